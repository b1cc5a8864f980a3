/*
 * Sets up the look and hit testing of the program's windows. InitPalette gives every colour its
 * value, and the font handles start at 0. ReadCursor stores the press position in CursorPos, which
 * CursorOverControl and CursorOverWindow then test against, so it must run before them for each
 * press. RateText formats a sample rate, and ShowRateText paints that text onto RateCanvas over
 * its background.
 */
#include "common/window_look.h"

#include "common/window_ids.h"

#include <cstdio>

FontHandle FontTahoma10 = 0;
FontHandle FontSegoe12 = 0;
FontHandle FontSegoe14 = 0;
FontHandle FontSegoeLight11 = 0;
FontHandle FontSegoeLight12 = 0;
FontHandle FontCalligraphy11 = 0;
FontHandle FontCalligraphy12 = 0;

// InitPalette gives each of these its value, so drawing with them before it runs uses whatever a
// Colour starts as.
Colour ColorBackground, ColorText, ColorActive, ColorLabel, ColorTabHot, ColorCaptionBack, ColorTitleBack,
    ColorInfoText, ColorCloseBack, ColorCloseHot, ColorMinimizeBack, ColorMinimizeHot, ColorGlyph, ColorChevron,
    ColorDialogText, ColorDialogBack, ColorDialogHot, ColorDisabledText, ColorMenuHotBack, ColorMenuLine,
    ColorDimText, ColorNoticeMark;

CursorPoint CursorPos;

void InitPalette() {
  ColorBackground = 0x101010;
  ColorText = 0xEFEFEF;
  ColorActive = 0x60F060;
  ColorLabel = 0xE0E0E0;
  ColorTabHot = 0xA0F0A0;
  ColorCaptionBack = 0x060606;
  ColorTitleBack = 0x000000;
  ColorInfoText = 0x828282;
  ColorCloseBack = 0x000000;
  ColorCloseHot = 0x332C85;
  ColorMinimizeBack = 0x000000;
  ColorMinimizeHot = 0x202060;
  ColorGlyph = 0xEFEFEF;
  ColorChevron = 0xA2A2A2;
  ColorDialogText = 0xFFFFFF;
  ColorDialogBack = 0x161616;
  ColorDialogHot = 0x60F060;
  ColorDisabledText = 0xA1A1A1;
  ColorMenuHotBack = 0x2A2A2A;
  ColorMenuLine = 0x404040;
  ColorDimText = 0x6E6E6E;
  ColorNoticeMark = 0x2E9CE8;
}

// ---- Hit tests ----------------------------------------------------------------------

// The place of the press or move being handled: a quick click and move must
// not hit whatever the pointer reached since. Other input goes by the pointer.
void ReadCursor() {
  // Reset first, so a failed read leaves (0, 0) rather than the previous press.
  CursorPos = {};
  int x, y;
  // The position carried by the event being handled is tried first; the live screen pointer is
  // only the fallback.
  if (ReadEventCursor(x, y) || ReadScreenCursor(x, y))
    CursorPos = {x, y};
}

// Half-open on both axes: with X = 10 and Width = 20, 10 through 29 are inside and 30 is not, so
// two controls sharing an edge never both claim a point.
static bool CursorInside(const ScreenRect &rect) {
  // Left and top edges belong to the rectangle, right and bottom do not.
  return CursorPos.X >= rect.X && CursorPos.X < rect.X + rect.Width && CursorPos.Y >= rect.Y &&
         CursorPos.Y < rect.Y + rect.Height;
}

bool CursorOverControl(int control) {
  ScreenRect rect;
  // A control whose rectangle cannot be read counts as not hit.
  return GetControlScreenRect(control, rect) && CursorInside(rect);
}

bool CursorOverWindow(int window) {
  ScreenRect rect;
  return GetWindowRect(window, rect) && CursorInside(rect);
}


std::string RateText(int32_t rate) {
  char text[32];
  // 44100 gives "44.1 kHz" and 96000 gives "96.0 kHz"; 32 bytes hold the text of any int32_t rate.
  snprintf(text, sizeof text, "%.1f kHz", rate / 1000.0);
  return text;
}

void ShowRateText(const std::string &text) {
  cairo_surface_t *canvas = CanvasSurface(RateCanvas);
  if (!canvas)
    return;
  // The background is painted first so that the previous text is covered, even when no new text
  // follows.
  DrawImage(canvas, RateBackground, 0, 0);
  // size() counts bytes, so passing an empty string clears the canvas to its background.
  if (text.size() > 2)
    DrawText(canvas, 1, 1, text, FontSegoeLight11, ColorActive);
  RefreshControl(RateCanvas);
}
