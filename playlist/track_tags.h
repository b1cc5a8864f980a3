// The tags of an audio file, read once when it is added, for the desktop's
// view of what plays. The list itself shows the file's own names.
#pragma once

#include <string>

struct TrackTags;

// Fills tags from the file's tags, by the extension (any case): Vorbis
// comments of FLAC, MP4 items of M4A, ID3v2 or INFO of WAV, ID3v2 of AIF and
// AIFF. Fields the file does not carry are left empty or 0; false (and all
// empty) when it carries none or cannot be read. On the reader of new entries:
// never on the window's, the decoder's or the output's, which must not wait
// for a disk. Each call uses its own stream, so calls may run side by side.
bool ReadTrackTags(const std::string &path, const std::string &ext, TrackTags &tags);

// Keeps TagLib's complaints about damaged files off standard error.
void SilenceTagLib();
