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
// One line of a list on row 0 to 11 of the canvas: the duration right-aligned
// to x = 40, the caption from x = 55 (a name of the Lists view, without
// duration, from x = 4). A caption that would run off the canvas or onto the
// cover on the label ends in "…" before it.
void DrawListLine(cairo_surface_t *canvas, int row, const std::string &caption, const std::string &duration,
                  Colour colour);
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
// The wheel turned by steps notches over the list: a page each, down for
// positive steps, as PageDown and PageUp.
void TurnPages(int steps);
// A tab header clicked: 1, 2 or 3.
void SwitchList(int which);
