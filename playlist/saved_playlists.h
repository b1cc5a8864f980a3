// Saved playlists: names in lpi.la, paths in lpi.lo, both UTF-16LE with a mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BlockEntry;
struct ReadItem;
struct Track;
enum class ReadItemKind : uint8_t;

// The naming and the confirmation dialog share one window number; their
// controls are numbered apart from every other window's.
constexpr int PlaylistDialog = 24;
constexpr int DialogFrame = 70;
constexpr int DialogCaption = 71;
constexpr int DialogOk = 72;
constexpr int DialogCancel = 73;
constexpr int DialogInput = 74; // naming: the field for the name
constexpr int DialogName = 75;  // confirmation: the name to delete
constexpr int DialogEscapeEvent = 420;
constexpr int DialogReturnEvent = 421;

// Fills PlaylistNames from lpi.la, sorted ignoring case.
void ReadPlaylistIndex();
// Asks for a name and stores the active list under it.
void WritePlaylist();
// The line of lpi.lo that names the entry: its file, or its CUE sheet and place.
std::string EntryLineOf(const Track &entry);
// Adds the files of the named playlist to the active list, through the entry
// reader: a file that cannot be opened stays greyed, and one box at the end
// names what could not be added from a CUE sheet, and damaged lines, each once.
void LoadPlaylist(const std::string &name);
// The entries of a file of blocks as the reader's items of that kind, for the
// list (0: the job's).
std::vector<ReadItem> SavedItems(const std::vector<BlockEntry> &entries, ReadItemKind kind, int list);
// One box for a whole load: the first few problems, then how many more.
void ShowLoadProblems(std::vector<std::string> problems);
// Asks for confirmation and removes the playlist at the index of PlaylistNames.
void DeletePlaylist(int32_t index);
// Rewrites lpi.la from PlaylistNames.
void WritePlaylistIndex();
