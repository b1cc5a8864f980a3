// The list view painted on the photo: the list canvas and the three tab headers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

struct Track;

// The colour of an entry's line: the selection's, or greyed when its file
// could not be opened.
Colour EntryColour(const Track &entry, bool selected);
// Full redraw of ListCanvas for ActiveList.
void DrawPlaylist();
// Only the background over the whole list canvas: no lines.
void ClearListCanvas();
void DrawList1Tab(uint8_t highlighted);
void DrawList2Tab(uint8_t highlighted);
void DrawListsTab(uint8_t highlighted);
// Draws all three headers, the given one (1, 2 or 3) highlighted.
void HighlightTab(int which);
// A list's playing time as its tab header shows it: " 45:07", " 1:05:07".
std::string ListTimeText(int64_t bytes, int32_t rate);
// Hit test of the last press on the canvas: sets the active list's selection
// and returns the 1-based line of the view under the press (0 when the press
// lies above the canvas).
int32_t SelectLineAt(int control);
void PageUp();
void PageDown();
// A tab header clicked: 1, 2 or 3.
void SwitchList(int which);
