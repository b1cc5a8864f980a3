// Saved playlists: names in lpi.la, paths in lpi.lo, both UTF-16LE with a mark.
#pragma once

#include <cstdint>
#include <string>

// Fills PlaylistNames from lpi.la, sorted ignoring case.
void ReadPlaylistIndex();
// Asks for a name and stores the active list under it.
void WritePlaylist();
// Adds the files of the named playlist to the active list.
void LoadPlaylist(const std::string &name);
// Asks for confirmation and removes the playlist at the index of PlaylistNames.
void DeletePlaylist(int32_t index);
// Rewrites lpi.la from PlaylistNames.
void WritePlaylistIndex();
