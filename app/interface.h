// The interface's start and the main window: palette, window and control
// numbers, the hit-test services every window uses, and the turntable window.
#pragma once

#include <cstdint>

#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/ui.h"



// Opens the interface and runs it; leaves only through EndProgram.
[[noreturn]] void StartInterface();

// The parts of StartInterface, in their order, for the tests.
// Fonts, library options, settings and palette; true when the user is to be
// asked for device and options (no usable lp.is).
bool PrepareInterface();
// The start window with the saved-driver check; gives the final ask flag.
bool RunStartWindow(bool ask);
// Device window, options window and lp.is, when asked.
void AskDeviceAndOptions(bool ask);
// Alpha 5, 10, ... 255 with 1 ms between the steps.
void FadeInMainWindow();
// Drops the clicks and keys given to the main window during the fade-in, until
// two looks in a row find none; a close request or a drop stays for the loop.
void DrainEventQueue();

void OpenMainWindow();
void SetWindowAlpha(int window, int alpha);

void DrawCloseButton();
void DrawCloseButtonHot();
void DrawMinimizeButton();
void DrawMinimizeButtonHot();
void DrawPageButtons();
void WipeListCanvas();

