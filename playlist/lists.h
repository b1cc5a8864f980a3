// The two playlists, the Lists view's names and their bookkeeping.
//
// The lists are shared with the decoder thread, which opens entries by
// position while the window thread appends, empties, sorts and shuffles.
// Every change to List1 or List2 is made under ListLock; the decoder thread
// reads only through ListSize and CopyListEntry, which take it too. The window
// thread is the only writer, so it may read the lists directly. The lock is
// never held across decoding, probing or drawing.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What a file's tags say (for a CUE track, what its sheet says); empty or 0
// where they say nothing. Read when the entry is added, for the desktop; the
// list shows Caption.
struct TrackTags {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string AlbumArtist;
  int32_t TrackNumber = 0;
  int32_t DiscNumber = 0;
};

struct Track {
  std::string Path;
  std::string Title;
  std::string Ext;
  int32_t SampleRate = 0;
  std::string Album;
  std::string Caption;  // the text drawn for the entry
  std::string Duration; // "mmm:ss", right-aligned in the list line
  std::string SpareText1;
  std::string SpareText2;
  uint8_t IsCue = 0;
  int64_t CueStart = 0;
  int64_t CueEnd = 0;
  int64_t Length = 0; // bytes of decoded output
  int32_t TrackId = 0;
  uint32_t SpareValue = 0;
  std::string Cover;
  // A CUE track: the sheet it was read from and its place there (1 for the
  // sheet's first track), so that a saved playlist can find it again.
  std::string CueSheet;
  int32_t CueTrack = 0;
  TrackTags Tags;
  // Why its file could not be opened when a saved playlist was loaded
  // ("not found"); empty for an entry that opened. Such an entry is listed
  // greyed, passed over when playing and written back as it was saved.
  std::string Fault;
};

constexpr int MaxListEntries = 96;

extern std::vector<Track> List1;
extern std::vector<Track> List2;
extern std::vector<std::string> PlaylistNames;
// 1 = List1, 2 = List2, 3 = the saved playlists' names (PlaylistNames).
extern uint8_t ActiveList;
extern int32_t ListRate; // Hz; 0 while both lists are empty
extern int64_t List1Bytes;
extern int64_t List2Bytes;
extern int32_t List1Selected, List2Selected, NamesSelected;
extern int32_t List1Page, List2Page, NamesPage;
// Lines shown at once and lines per page step.
extern int32_t PageLines;
extern int32_t PageStep;
// Raised by 2 for every appended entry, never lowered.
extern int32_t NextTrackId;

extern std::mutex ListLock;

// List 1 or 2 (any other number: List2), with its selection, page and total.
std::vector<Track> &ListOf(int list);
int32_t &SelectedOf(int list);
int32_t &PageOf(int list);
int64_t &BytesOf(int list);

// Window thread: List1 or List2 is shown and holds 96 entries.
bool ActiveListFull();
// Any thread: the size of List1 or List2, and a copy of one entry (false when
// the index lies outside the list).
int ListSize(int list);
bool CopyListEntry(int list, int index, Track &entry);
// Any thread: a copy of the whole list.
std::vector<Track> CopyList(int list);

// The entry as its notices name it: a file by its name, a CUE track by its title.
std::string EntryName(const Track &entry);

// "  3:05" for 185 seconds: minutes right-aligned in 3 characters, seconds in 2.
std::string DurationText(int64_t seconds);
