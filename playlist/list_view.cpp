/*
 * Paints the list view: the list canvas and the three tab headers, and holds the paging and the
 * hit test of the list on show. ActiveList picks which list is shown: 1 and 2 show List 1 or List
 * 2, and 3 shows the playlist names. The selection and page used are the ones belonging to that
 * list. Entry i is drawn on row i - page·PageStep, and only rows 0 to PageLines - 1 are drawn.
 * SwitchList changes the view and, when nothing is playing and a cover mode is on, shows the first
 * entry's cover or hides it.
 */
#include "playlist/list_view.h"

#include <cmath>
#include <cstdio>

#include "common/play_order.h"
#include "common/choices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "playlist/cover_art.h"
#include "playlist/lists.h"

// Pixel height of one line; SelectLineAt divides by it to find the line under the cursor.
static constexpr int LinePitch = 32;
static constexpr int ListCanvasWidth = 570;
// Room kept free between a line's end and the canvas's edge or the cover.
static constexpr int LineEndGap = 8;

void DrawListLine(cairo_surface_t *canvas, int row, const std::string &caption, const std::string &duration,
                  Colour colour) {
  // Row r is drawn at y = 32r + 2, so row 3 lies at y 98.
  const int y = row * LinePitch + 2;
  const int x = duration.empty() ? 4 : 55;
  if (!duration.empty())
    DrawText(canvas, 40 - TextWidth(duration, FontSegoeLight12), y, duration, FontSegoeLight12, colour);
  int end = ListCanvasWidth;
  // LabelCoverLeft gives a negative value when no cover lies beside the line's height; otherwise
  // the line ends at the cover's left edge.
  if (int cover = LabelCoverLeft(y, y + TextHeight(caption, FontSegoeLight12)); cover >= 0)
    end = cover;
  // Width left for the caption: on a full-width line with a duration, 570 - 8 - 55 = 507 pixels.
  DrawTextFitted(canvas, x, y, caption, FontSegoeLight12, colour, end - LineEndGap - x);
}

Colour EntryColour(const Track &entry, bool selected) {
  if (selected)
    return ColorActive;
  return entry.Fault.empty() ? ColorText : ColorDimText;
}

void DrawPlaylist() {
  cairo_surface_t *canvas = CanvasSurface(ListCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, ListBackground, 0, 0);
  // A copy, so that a list changed by what the drawing calls cannot move under us.
  if (ActiveList == 3) {
    std::vector<std::string> names = PlaylistNames;
    for (size_t i = 0; i < names.size(); i++) {
      int row = static_cast<int>(i) - NamesPage * PageStep;
      Colour colour = static_cast<int>(i) == NamesSelected ? ColorActive : ColorText;
      if (row >= 0 && row < PageLines)
        DrawListLine(canvas, row, names[i], "", colour);
    }
  } else {
    std::vector<Track> list = ActiveList == 1 ? List1 : List2;
    int page = ActiveList == 1 ? List1Page : List2Page;
    int selected = ActiveList == 1 ? List1Selected : List2Selected;
    // Entries before or after the page are skipped, not drawn.
    for (size_t i = 0; i < list.size(); i++) {
      int row = static_cast<int>(i) - page * PageStep;
      if (row < 0 || row >= PageLines)
        continue;
      Colour colour = EntryColour(list[i], static_cast<int>(i) == selected);
      DrawListLine(canvas, row, list[i].Caption, list[i].Duration, colour);
    }
  }
  RefreshControl(ListCanvas);
}

// bytes / rate / 8 is taken as seconds. A quotient of 3907.4 gives seconds 3907, minutes 65 and
// hours 1, which prints as " 1:05:07"; a quotient of 2707 gives hours 0 and prints " 45:07".
std::string ListTimeText(int64_t bytes, int32_t rate) {
  // Each step cut to whole units, as the header has always counted.
  double seconds = std::trunc(static_cast<double>(bytes) / rate / 8);
  double minutes = std::trunc(static_cast<double>(bytes) / rate / 8 / 60);
  double hours = std::trunc(static_cast<double>(bytes) / rate / 8 / 60 / 60);
  long s = static_cast<long>(std::fmod(seconds, 60));
  char text[32];
  if (hours == 0)
    snprintf(text, sizeof text, "%3ld:%02ld", static_cast<long>(minutes), s);
  else
    snprintf(text, sizeof text, "%2ld:%02ld:%02ld", static_cast<long>(std::fmod(hours, 99)),
             static_cast<long>(std::fmod(minutes, 60)), s);
  return text;
}

static void DrawListTab(int control, int background, int64_t bytes, const char *caption, uint8_t highlighted) {
  cairo_surface_t *canvas = CanvasSurface(control);
  if (!canvas)
    return;
  Colour colour = highlighted == 1 ? ColorTabHot : ColorLabel;
  DrawImage(canvas, background, 0, 0);
  // Without a rate there is no time to show (and nothing to divide by).
  if (bytes == 0 || ListRate <= 0)
    DrawText(canvas, 4, 2, caption, FontCalligraphy12, colour);
  else
    DrawText(canvas, 1, 2, ListTimeText(bytes, ListRate), FontCalligraphy12, colour);
  RefreshControl(control);
}

void DrawList1Tab(uint8_t highlighted) { DrawListTab(List1Tab, List1TabBackground, List1Bytes, "List 1", highlighted); }

void DrawList2Tab(uint8_t highlighted) { DrawListTab(List2Tab, List2TabBackground, List2Bytes, "List 2", highlighted); }

void DrawListsTab(uint8_t highlighted) {
  cairo_surface_t *canvas = CanvasSurface(ListsTab);
  if (!canvas)
    return;
  DrawImage(canvas, ListsTabBackground, 0, 0);
  DrawText(canvas, 4, 2, "Lists", FontCalligraphy12, highlighted == 1 ? ColorTabHot : ColorLabel);
  RefreshControl(ListsTab);
}

// A value outside 1 to 3 draws no header.
void HighlightTab(int which) {
  if (which < 1 || which > 3)
    return;
  DrawList1Tab(which == 1);
  DrawList2Tab(which == 2);
  DrawListsTab(which == 3);
}

void ClearListCanvas() {
  if (cairo_surface_t *canvas = CanvasSurface(ListCanvas)) {
    DrawImage(canvas, ListBackground, 0, 0);
    RefreshControl(ListCanvas);
  }
}

// The page, selection and size of the list on show.
static int32_t &ShownPage() { return ActiveList == 3 ? NamesPage : PageOf(ActiveList); }
static int32_t &ShownSelection() { return ActiveList == 3 ? NamesSelected : SelectedOf(ActiveList); }
static int32_t ShownSize() {
  return static_cast<int32_t>(ActiveList == 3 ? PlaylistNames.size() : ListOf(ActiveList).size());
}

int32_t SelectLineAt(int control) {
  ScreenRect rect;
  if (!GetControlScreenRect(control, rect))
    return 0;
  // y is measured from the top of the canvas; at y 70 the line is 2, and the function returns 3.
  int32_t y = CursorPos.Y - rect.Y;
  // Above the canvas there is no line (and integer division would give line 0).
  if (y < 0)
    return 0;
  int32_t line = y / LinePitch;
  int32_t index = ShownPage() * PageStep + line;
  // A press below the last entry leaves the selection as it was, but the line number is still
  // returned.
  if (index < ShownSize())
    ShownSelection() = index;
  return line + 1;
}

void PageUp() {
  int32_t &page = ShownPage();
  if (page >= 1) {
    page--;
    DrawPlaylist();
  }
}

void PageDown() {
  int32_t &page = ShownPage();
  // A page turns only while entries remain beyond the current page's last shown line.
  if (page * PageStep + PageLines < ShownSize()) {
    page++;
    DrawPlaylist();
  }
}

void TurnPages(int steps) {
  for (; steps > 0; steps--)
    PageDown();
  for (; steps < 0; steps++)
    PageUp();
}

void SwitchList(int which) {
  if (which == 1 || which == 2) {
    ActiveList = static_cast<uint8_t>(which);
    // A cover is shown only when nothing is playing; an entry whose Cover has four characters or
    // fewer counts as having none.
    if (PlayingList.load() == 0 && ViewCoverMode != 0) {
      const std::vector<Track> &list = ListOf(which);
      if (!list.empty() && list.front().Cover.size() > 4)
        ShowCover(list.front().Cover);
      else
        HideCover();
    }
    DrawPlaylist();
    HighlightTab(which);
  } else if (which == 3) {
    ActiveList = 3;
    DrawPlaylist();
    HighlightTab(3);
    if (PlayingList.load() == 0 && ViewCoverMode != 0)
      HideCover();
  }
}
