// What the lists held when the program last ended, for the next start: both
// lists, each list's selection and page, the view shown and the main window's
// place. Kept in $XDG_STATE_HOME/velmora/lists in the form of lpi.lo (UTF-16LE
// with its mark, CR LF): a few lines of settings, then a block per list whose
// entries are lines of lpi.lo, CUE tracks as their sheet and place:
//
//   velmora lists 1
//   view 1
//   list 1 selected 3 page 0
//   list 2 selected 0 page 0
//   names selected 0 page 0
//   window 230 232
//   !List 1
//     /music/Album/01.flac
//    %/music/Image/Image.cue|2
//   !List 2
//
// A file that is missing, damaged or not ours gives empty lists, never a
// refused start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playlist/playlist_blocks.h"

struct ListState {
  bool Ours = false; // the file began as ours does
  uint8_t View = 3;  // the ActiveList shown
  // List 1, List 2 and the names of the Lists view.
  int32_t Selected[3] = {0, 0, 0};
  int32_t Page[3] = {0, 0, 0};
  bool HasWindowPlace = false;
  int32_t WindowX = 0, WindowY = 0;
  // At most MaxListEntries each, damaged lines included.
  std::vector<BlockEntry> Entries[2];
};

// The largest state file read: two full lists of the longest paths fit.
constexpr size_t ListStateFileCap = 6u << 20;

// $XDG_STATE_HOME/velmora/lists.
std::string ListStatePath();
// What the lines of a state file say; a part that cannot be read keeps its
// default, and lines that are not ours give the defaults all through.
ListState ParseListState(const std::vector<std::string> &lines);
// The lines of the file for the lists as they are now; the window's place
// only when known.
std::vector<std::string> ListStateLines(bool hasWindowPlace, int32_t windowX, int32_t windowY);

// Reads the state file once at start (and removes what killed writes of it
// left). Its window place is then known; RestoreLists fills the lists.
void ReadListState();
// The main window's place when the program ended; false when not known.
bool RememberedWindowPlace(int32_t &x, int32_t &y);
// Window thread, once the main window is up and the library can probe: gives
// the remembered entries of List 1 and List 2 to the entry reader, to be added
// as a saved playlist's are (files that are gone stay greyed, one box names
// what a sheet could not give; a line naming a folder imports it). When they
// are in, sets selections and pages within the lists and shows the view,
// unless the user chose another meanwhile.
void RestoreLists();
// Writes the state of the lists now, with the items still being added after
// each list's entries, and the main window's place (or the remembered one
// when the window is gone). Nothing is written when the file
// would not change. False when it could not be written.
bool WriteListState();
// Writes the state when an entry was added, removed or moved since it was last
// written or restored: cheap enough to call after every event.
void WriteListStateIfEdited();
