// CUE sheets: one audio file cut into exact tracks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playlist/lists.h"

// Sheets larger than this are refused unread.
constexpr size_t MaxCueSheetBytes = 16u << 20;

// A probe stream for a file the sheet names; 0 without a message.
uint32_t OpenCueAudio(const std::string &path);
// The path of the audio file a FILE line names, relative to the sheet's folder
// (ending in "/"). Sheets are often written elsewhere than their files, so
// when no file has that name exactly, a file in that folder whose name differs
// only in the case of ASCII letters, or is the same name written in
// Windows-1252, is taken.
std::string CueAudioPath(const std::string &sheetFolder, const std::string &name);
// The audio files the sheet cuts into tracks, as ReadCueSheet opens them;
// empty when the sheet cannot be read.
std::vector<std::string> CueSheetAudioPaths(const std::string &sheetPath);
// Byte offset of an index text "mm:ss:ff" at the rate (8 bytes a frame); a
// field that is no number counts 0, and an empty text or a rate below 1 gives 0.
int64_t CueIndexBytes(const std::string &index, int32_t rate);

// What the sheet says, before any file is opened.
struct CueTrackText {
  std::string Number; // the first 2 characters after TRACK
  std::string Performer;
  std::string Title;
  std::string Index00; // index texts: at most 8 characters, "" when absent
  std::string Index01;
  std::string EndIndex; // the next INDEX 01 in the same file; "" = the file's end
};

struct CueFileText {
  std::string Name; // relative to the sheet's folder, with "/" between folders
  std::vector<CueTrackText> Tracks;
};

struct CueSheetText {
  std::string AlbumPerformer;
  std::string AlbumTitle;
  // In sheet order. Tracks that come before any FILE line, or that never get
  // an INDEX 01, are left out.
  std::vector<CueFileText> Files;
};

// Reads the sheet's lines; touches no file and no library.
CueSheetText ParseCueSheet(const std::vector<std::string> &lines);

// A sheet read once for the staging of any number of its tracks. Each audio
// file it names is probed, and its cover searched, only when a track of that
// file is first staged, and then never again.
struct CueAudioFile {
  std::string Path;
  int32_t FirstPlace = 0; // the place of its first track
  bool Probed = false;
  bool Usable = false; // opened, with a length and a rate
  int64_t Length = 0;  // bytes of decoded output
  int32_t Rate = 0;
  std::string Cover;
};

struct LoadedCueSheet {
  std::string Path;
  CueSheetText Text;
  std::vector<CueAudioFile> Files; // one per entry of Text.Files
};

// Reads and parses the sheet; false when it is missing, not a regular file,
// too large or unreadable.
bool LoadCueSheet(const std::string &path, LoadedCueSheet &sheet);

enum class CueTrackResult {
  Staged,        // ready to be appended
  NoSuchTrack,   // the sheet has no track at that place
  NoAudio,       // its audio file cannot be opened
  NothingToPlay, // its indexes lie past the audio's end or go backwards
};

// The audio file that the track at place stands in; null when none does.
const CueAudioFile *CueAudioOfPlace(const LoadedCueSheet &sheet, int32_t place);
// Fills t with the track at that place (1 for the sheet's first track), its
// rate that of its audio file, without TrackId; the cover is searched only
// when covers are on. Touches no state but the sheet's: any thread.
CueTrackResult ReadCueTrack(LoadedCueSheet &sheet, int32_t place, bool covers, Track &t);
