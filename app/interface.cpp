/*
 * Builds the program's windows and runs the start-up sequence. StartInterface loads the settings
 * and shows the splash window, where a saved driver may be accepted. If needed, it then asks for a
 * device and options. After that it builds the main window from canvases cut out of the turntable
 * photo, fades the window in, and allocates the audio buffers. It throws away input queued during
 * the fade and enters the main loop. Buttons and canvases are drawn through CanvasSurface plus
 * RefreshControl, and each drawing step does nothing when the surface is missing.
 */
#include "app/interface.h"

#include <algorithm>
#include <string>

#include "app/asio_driver.h"
#include "app/carried.h"
#include "app/device_window.h"
#include "app/main_loop.h"
#include "app/options_window.h"
#include "app/settings.h"
#include "app/startup.h"
#include "audio/buffers.h"
#include "audio/libraries.h"
#include "platform/system.h"
#include "platform/text.h"
#include "playlist/cover_art.h"
#include "playlist/list_state.h"
#include "playlist/list_view.h"

void SetWindowAlpha(int window, int alpha) {
  // The alpha is clamped to 0..255, so 300 becomes 255 and -5 becomes 0.
  if (WindowExists(window))
    SetWindowOpacity(window, static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
}

// ---- The window buttons -------------------------------------------------------------

static void DrawCloseGlyph(Colour back) {
  cairo_surface_t *canvas = CanvasSurface(CloseButton);
  if (!canvas)
    return;
  FillBox(canvas, 0, 0, 50, 24, back);
  DrawLine(canvas, 20, 7, 11, 11, ColorGlyph);
  DrawLine(canvas, 20, 17, 11, -11, ColorGlyph);
  RefreshControl(CloseButton);
}

static void DrawMinimizeGlyph(Colour back) {
  cairo_surface_t *canvas = CanvasSurface(MinimizeButton);
  if (!canvas)
    return;
  FillBox(canvas, 0, 0, 50, 24, back);
  DrawLine(canvas, 20, 17, 11, 1, ColorGlyph);
  RefreshControl(MinimizeButton);
}

void DrawCloseButton() { DrawCloseGlyph(ColorCloseBack); }
void DrawCloseButtonHot() { DrawCloseGlyph(ColorCloseHot); }
void DrawMinimizeButton() { DrawMinimizeGlyph(ColorMinimizeBack); }
void DrawMinimizeButtonHot() { DrawMinimizeGlyph(ColorMinimizeHot); }

static void DrawChevron(cairo_surface_t *canvas, int apexX, int apexY, int dy) {
  DrawLine(canvas, apexX, apexY, -7, dy, ColorChevron);
  DrawLine(canvas, apexX, apexY, 7, dy, ColorChevron);
}

void DrawPageButtons() {
  if (cairo_surface_t *up = CanvasSurface(PageUpButton)) {
    DrawImage(up, PageUpBackground, 0, 0);
    DrawChevron(up, 17, 9, 7);
    DrawChevron(up, 17, 17, 7);
    RefreshControl(PageUpButton);
  }
  if (cairo_surface_t *down = CanvasSurface(PageDownButton)) {
    DrawImage(down, PageDownBackground, 0, 0);
    DrawChevron(down, 17, 17, -7);
    DrawChevron(down, 17, 25, -7);
    RefreshControl(PageDownButton);
  }
}

void WipeListCanvas() {
  if (cairo_surface_t *canvas = CanvasSurface(ListCanvas)) {
    DrawImage(canvas, ListBackground, 0, 0);
    RefreshControl(ListCanvas);
  }
}

// ---- The main window ----------------------------------------------------------------

// On a screen of scale 2 or more the picture drawn at twice the size
// (name@2x.png) is taken where there is one, so that it shows every pixel.
static bool LoadCarriedPicture(int image, std::string_view name) {
  if (UiScale() >= 2 && name.ends_with(".png")) {
    std::string sharp = std::string(name.substr(0, name.size() - 4)) + "@2x.png";
    if (const CarriedFile *file = FindCarriedFile(sharp))
      return LoadImageFromMemory(image, file->Bytes, 2);
  }
  const CarriedFile *file = FindCarriedFile(name);
  return file && LoadImageFromMemory(image, file->Bytes);
}

// A canvas whose background image is the piece of the photo under it, drawn
// at once so that the canvas looks like a hole in the window.
static void CreatePhotoCanvas(int control, int x, int y, int width, int height, int background) {
  CreateCanvas(MainWindow, control, x, y, width, height);
  // TurntableImage must be loaded first. The photo starts PhotoTop pixels down the window, so the
  // grab row is the canvas's y minus PhotoTop.
  GrabImage(background, TurntableImage, x, y - PhotoTop, width, height);
}

static void DrawBackground(int control, int background) {
  if (cairo_surface_t *canvas = CanvasSurface(control)) {
    DrawImage(canvas, background, 0, 0);
    RefreshControl(control);
  }
}

static void DrawButtonCaption(int control, int background, const char *caption) {
  if (cairo_surface_t *canvas = CanvasSurface(control)) {
    DrawImage(canvas, background, 0, 0);
    DrawText(canvas, 4, 2, caption, FontCalligraphy12, ColorLabel);
    RefreshControl(control);
  }
}

struct CaptionPlace {
  int Control;
  const char *Text;
  int X, Y;
};
static const CaptionPlace Captions[] = {
    {PauseCaption, "Pause", 12, 82},
    {NextCaption, "Next", 12, 124},
    {StopCaption, "Stop", 12, 166},
    {PlayCaption, "Play", 12, 208},
};

// The window where it was when the program last ended, moved in to lie wholly
// on the monitor that holds its middle. When that monitor is gone (the middle
// lies on none), it stays centred.
static void PlaceAsRemembered(int window) {
  ScreenRect rect;
  int32_t x, y;
  if (!RememberedWindowPlace(x, y) || !GetWindowRect(window, rect))
    return;
  // 64-bit sums keep coordinates and sizes near the int32 limit from overflowing.
  const int64_t middleX = int64_t{x} + rect.Width / 2, middleY = int64_t{y} + rect.Height / 2;
  for (const ScreenRect &m : MonitorAreas()) {
    const int64_t right = int64_t{m.X} + m.Width, bottom = int64_t{m.Y} + m.Height;
    // Only the monitor that contains the window's middle is used.
    if (middleX < m.X || middleX >= right || middleY < m.Y || middleY >= bottom)
      continue;
    // A window larger than its monitor keeps its top left corner on it.
    const int64_t left = std::max<int64_t>(m.X, std::min<int64_t>(x, right - rect.Width));
    const int64_t top = std::max<int64_t>(m.Y, std::min<int64_t>(y, bottom - rect.Height));
    MoveWindowTo(window, static_cast<int>(left), static_cast<int>(top));
    return;
  }
}

void OpenMainWindow() {
  // New canvases show no cover.
  CoverShown = 0;
  OpenWindow(MainWindow, 820, 560, "Velmora", ColorBackground, 0);
  PlaceAsRemembered(MainWindow);
  LoadCarriedPicture(IconImage, "velmora-128.png");
  SetWindowIcon(MainWindow, IconImage);
  // The window starts fully transparent while it is built, and FadeInMainWindow makes it visible.
  SetWindowAlpha(MainWindow, 0);

  LoadCarriedPicture(TurntableImage, "turntable.png");
  CreateImageControl(MainWindow, TurntableView, 0, PhotoTop, 820, 536, TurntableImage);
  LoadCarriedPicture(LabelMask, "labelmask.png");

  // Mode 1 adds a cover canvas in the top right corner. Mode 2 instead copies between the two list
  // backgrounds before the list is drawn.
  if (ViewCoverMode == 1) {
    CreatePhotoCanvas(CoverCanvas, 680, 32, 128, 128, CornerBackground);
    DrawBackground(CoverCanvas, CornerBackground);
  }

  CreateTextControl(MainWindow, InfoText, 0, 0, 0, 0, "", FontSegoeLight12, ColorInfoText, ColorTitleBack, false);

  CreateCanvas(MainWindow, CloseButton, 770, 0, 50, 24);
  DrawCloseButton();
  CreateCanvas(MainWindow, MinimizeButton, 720, 0, 50, 24);
  DrawMinimizeButton();

  CreatePhotoCanvas(RateCanvas, 12, 32, 76, 22, RateBackground);
  DrawBackground(RateCanvas, RateBackground);
  CreatePhotoCanvas(TitleCanvas, 150, 80, 470, 28, TitleBackground);
  DrawBackground(TitleCanvas, TitleBackground);
  CreatePhotoCanvas(ListCanvas, 100, 122, 570, 400, ListBackground);
  if (ViewCoverMode == 2)
    CopyImage(PlainListBackground, ListBackground);
  DrawBackground(ListCanvas, ListBackground);

  CreatePhotoCanvas(PageUpButton, 744, 224, 36, 36, PageUpBackground);
  CreatePhotoCanvas(PageDownButton, 744, 392, 36, 36, PageDownBackground);
  DrawPageButtons();

  for (const CaptionPlace &caption : Captions)
    CreateTextControl(MainWindow, caption.Control, caption.X, caption.Y, 0, 0, caption.Text, FontCalligraphy12,
                      ColorLabel, ColorCaptionBack, false);

  CreatePhotoCanvas(List1Tab, 8, 270, 76, 26, List1TabBackground);
  DrawList1Tab(0);
  CreatePhotoCanvas(List2Tab, 8, 310, 76, 26, List2TabBackground);
  DrawList2Tab(0);
  CreatePhotoCanvas(ListsTab, 8, 354, 76, 26, ListsTabBackground);
  DrawListsTab(0);

  CreatePhotoCanvas(OpenButton, 8, 410, 76, 26, OpenBackground);
  CreatePhotoCanvas(EmptyButton, 8, 450, 76, 26, EmptyBackground);
  DrawButtonCaption(OpenButton, OpenBackground, "Open");
  DrawButtonCaption(EmptyButton, EmptyBackground, "Clear");

  // The info line and the captions are created with zero size and only get their size here, after
  // every control exists.
  SetControlRect(InfoText, 0, 0, 720, 24);
  for (const CaptionPlace &caption : Captions)
    SetControlRect(caption.Control, caption.X, caption.Y, 62, 30);
}

void FadeInMainWindow() {
  // 51 steps of 5, each followed by Pause(1).
  for (int alpha = 5; alpha <= 255; alpha += 5) {
    SetWindowAlpha(MainWindow, alpha);
    Pause(1);
  }
}

// ---- Start ---------------------------------------------------------------------------

bool PrepareInterface() {
  // The defaults are set before LoadSettings and are replaced only when the settings loaded with
  // status 1.
  CreateFonts();
  Tesk.SetUnicode(1);
  Orva.SetConfig(42, 1);
  OutputChannel = 0;
  ViewCoverMode = 2;
  CoverTrack = 0;
  BlendPicture = 1;
  LoadSettings();
  // Asking for the device and options is the default, and it is skipped only when saved settings
  // were read.
  bool ask = true;
  if (SettingsLoaded == 1) {
    OutputChannel = SavedOutputChannel;
    ViewCoverMode = SavedViewCoverMode;
    CoverTrack = SavedCoverTrack;
    BlendPicture = SavedBlendPicture;
    ask = false;
  }
  InitPalette();
  return ask;
}

static std::string DriverName(int device, bool &listed) {
  TeskDeviceInfo info{};
  // A false listed means the index is past the driver list, and callers stop scanning there.
  listed = Tesk.GetDeviceInfo(device, &info) != 0;
  if (!listed || !info.name)
    return {};
  return Utf16ToUtf8(static_cast<const char16_t *>(info.name));
}

// Is the remembered driver still there, unchanged in what lp.is recorded of
// it? Then it becomes the choice without asking.
static bool AcceptSavedDriver() {
  for (int device = 0; device < 12; device++) {
    bool listed;
    std::string name = DriverName(device, listed);
    // As in ListAudioDevices, the first gap in the driver list ends the search.
    if (!listed)
      return false;
    // Only the first driver whose name matches is examined. A later driver of the same name is
    // never tried.
    if (name != SavedDriverName)
      continue;
    if (!Tesk.Init(device, 0)) {
      Tesk.Free();
      return false;
    }
    AsioDriverEntry entry;
    TestRateFamily(entry, 0);
    // The 48 kHz family is tested only when 44.1 kHz was accepted. Without 44.1 kHz the entry
    // fails the check below in either case.
    if (entry.Rate44k1)
      TestRateFamily(entry, 1);
    Tesk.Free();
    // The saved choice stands only when the driver still accepts 44.1 kHz and its 96, 192 and 384
    // kHz flags match the saved ones.
    if (entry.Rate44k1 == 1 && entry.Rate96k == SavedRate96k && entry.Rate192k == SavedRate192k &&
        entry.Rate384k == SavedRate384k) {
      entry.Name = name;
      ChosenDevice = entry;
      AsioDevice = static_cast<uint8_t>(device);
      return true;
    }
    return false;
  }
  return false;
}

bool RunStartWindow(bool ask) {
  OpenWindow(SplashWindow, 420, 280, "Velmora pcm", ColorBackground, WindowKeepAbove);
  CreateCanvas(SplashWindow, SplashCanvas, 0, 0, 420, 280);
  if (cairo_surface_t *canvas = CanvasSurface(SplashCanvas)) {
    FillBox(canvas, 0, 0, 420, 280, ColorBackground);
    // The splash image is freed right after drawing, and the picture remains only on the canvas.
    if (LoadCarriedPicture(SplashImage, "splash.png"))
      DrawImage(canvas, SplashImage, 0, 0);
    FreeImage(SplashImage);
    RefreshControl(SplashCanvas);
  }
  // The driver check below may take a moment: show the picture meanwhile.
  UpdateWindows();
  // The saved driver is only checked when settings were loaded. Its result decides whether to ask
  // unless a key or click overrides it.
  if (!ask)
    ask = !AcceptSavedDriver();
  StartTimer(SplashWindow, SplashTimer, 800);
  AddShortcut(SplashWindow, KeyReturn, 0, ReturnEvent);
  AddShortcut(SplashWindow, KeySpace, 0, SpaceEvent);
  for (bool waiting = true; waiting;) {
    WindowEvent event;
    // With a zero wait, an empty queue is polled again every 20 pauses.
    if (!WaitWindowEvent(event, 0)) {
      Pause(20);
      continue;
    }
    if (event.Kind == EventKind::LeftButtonDown) {
      ask = true;
      waiting = false;
    } else if (event.Kind == EventKind::Menu && event.Number == ReturnEvent) {
      ask = true;
      waiting = false;
    } else if (event.Kind == EventKind::Menu && event.Number == SpaceEvent) {
      // Space returns false whether or not the saved driver was accepted. A click or Return always
      // asks.
      ask = false;
      waiting = false;
    } else if (event.Kind == EventKind::Timer && event.Number == SplashTimer) {
      // When the timer fires first, the outcome of the driver check stands.
      waiting = false;
    } else {
      Pause(20);
    }
  }
  // Timers and shortcuts are removed before the window closes, so none reach the windows opened
  // later.
  StopAllTimers(SplashWindow);
  RemoveAllShortcuts(SplashWindow);
  CloseWindow(SplashWindow);
  return ask;
}

void AskDeviceAndOptions(bool ask) {
  // ChooseAudioDevice may end the program. The options and the save follow only after a pick.
  if (!ask)
    return;
  ChooseAudioDevice();
  ShowOptions();
  SaveSettings();
}

// Only user input aimed at the main window counts. Other events stay queued for the main loop.
static bool MainWindowInput(const WindowEvent &event) { return event.Window == MainWindow && IsUserInput(event); }

void DrainEventQueue() {
  int quiet = 0;
  // The loop ends only after two passes in a row find no main-window input. Any input found resets
  // the count, so clicks made during the fade-in are thrown away.
  while (quiet < 2) {
    UpdateWindows();
    if (WindowEventWaiting(MainWindowInput)) {
      DiscardUserInput(MainWindow);
      quiet = 0;
      Pause(1);
    } else {
      quiet++;
    }
  }
}

void StartInterface() {
  // The settings are read before the splash window, because whether the saved driver is checked
  // depends on them.
  bool ask = PrepareInterface();
  ask = RunStartWindow(ask);
  AskDeviceAndOptions(ask);
  ReadListState();
  OpenMainWindow();
  ActivateWindow(MainWindow);
  Pause(20);
  FadeInMainWindow();
  // The buffers are allocated only after the window is visible, so a failure is reported in a
  // message box before the program ends.
  if (!AllocateAudioBuffers()) {
    // Playback would write through a missing buffer: say so instead.
    ShowMessageBox("Not enough memory for the audio buffers", "Velmora", MessageIcon::Information);
    EndProgram();
  }
  DrainEventQueue();
  Pause(200);
  RunMainLoop();
}
