// How the program's windows look and are hit: the palette, the fonts, the
// hit tests of the last press, and the rate text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

extern Colour ColorBackground;
extern Colour ColorText;
extern Colour ColorActive;
extern Colour ColorLabel;
extern Colour ColorTabHot;
extern Colour ColorCaptionBack;
extern Colour ColorTitleBack;
extern Colour ColorInfoText;
extern Colour ColorCloseBack;
extern Colour ColorCloseHot;
extern Colour ColorMinimizeBack;
extern Colour ColorMinimizeHot;
extern Colour ColorGlyph;
extern Colour ColorChevron;
extern Colour ColorDialogText;
extern Colour ColorDialogBack;
extern Colour ColorDialogHot;
extern Colour ColorDisabledText;
// The popup menus: the entry under the pointer, the frame and separators.
extern Colour ColorMenuHotBack;
extern Colour ColorMenuLine;
// A list entry whose file could not be opened.
extern Colour ColorDimText;
// The amber edge of a notice on the face.
extern Colour ColorNoticeMark;

struct CursorPoint {
  int32_t X = 0, Y = 0;
};
// Where the pointer was when last read: every hit test uses this, not the
// live position, so a press is judged where it happened.
extern CursorPoint CursorPos;

extern FontHandle FontTahoma10;
extern FontHandle FontSegoe12;
extern FontHandle FontSegoe14;
extern FontHandle FontSegoeLight11;
extern FontHandle FontSegoeLight12;
extern FontHandle FontCalligraphy11;
extern FontHandle FontCalligraphy12;

void InitPalette();
// Stores the pointer's screen position in CursorPos (0, 0 when unreadable).
void ReadCursor();
// Left and top edges inside, right and bottom edges outside.
bool CursorOverControl(int control);
bool CursorOverWindow(int window);

// Draws the rate text ("44.1 kHz") on RateCanvas; a text of 2 characters or
// fewer leaves only the background.
void ShowRateText(const std::string &text);
// The rate text of a rate in Hz: "44.1 kHz", "96.0 kHz".
std::string RateText(int32_t rate);
