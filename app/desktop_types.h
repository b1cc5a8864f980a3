// What the program tells the desktop about itself: the name of its desktop
// entry and the types of file it opens. The desktop entry's MimeType line and
// the media-player interface's SupportedMimeTypes are both made from this list.
#pragma once

inline constexpr const char *DesktopEntryName = "velmora";

inline constexpr const char *DesktopMimeTypes[] = {
    "audio/flac",      "audio/x-flac", "audio/wav", "audio/x-wav", "audio/vnd.wave",   "audio/aiff",
    "audio/x-aiff",    "audio/mp4",    "audio/x-m4a", "application/x-cue",
};
