// Saved playlists: names in lpi.la, paths in lpi.lo, both UTF-16LE with a mark.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BlockEntry;
struct Track;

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
// Adds the files of the named playlist to the active list.
void LoadPlaylist(const std::string &name);
// Adds entries read from a file of blocks (fileName names it in messages) to
// the active list as LoadPlaylist does: files that are gone are passed over;
// what cannot be added from a CUE sheet, and damaged lines, are added to
// problems, each once.
void AddPlaylistEntries(const std::vector<BlockEntry> &entries, std::string_view fileName,
                        std::vector<std::string> &problems);
// One box for a whole load: the first few problems, then how many more.
void ShowLoadProblems(const std::vector<std::string> &problems);
// Asks for confirmation and removes the playlist at the index of PlaylistNames.
void DeletePlaylist(int32_t index);
// Rewrites lpi.la from PlaylistNames.
void WritePlaylistIndex();
