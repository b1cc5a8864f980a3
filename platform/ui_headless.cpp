// The headless backend: the model with no display. Canvases still draw into
// their surfaces, input is injected by the caller, message boxes are recorded
// and answered at once.
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "ui_internal.h"

// Stands in for a display backend. Each window and control operation in the table either does
// nothing or only updates statics in this file. Callers set those statics ahead of time through
// the SetHeadless setters (cursor, file choice, scale, monitors, drag offset, idle hook). Message
// boxes are appended under RecordLock and echoed to standard error. Each window keeps a history of
// distinct opacity values, begun when it opens. Start resets only the scale and the monitor list.
static std::mutex RecordLock;
static std::vector<RecordedMessage> Recorded;
static std::vector<std::string> NextFileChoice;
static int CursorX = 0, CursorY = 0;
static std::function<void()> IdleHook;
static int DragX = 0, DragY = 0;
static std::map<int, std::vector<int>> OpacitySteps;
static int ScaleFactor = 1;
static std::vector<ScreenRect> Monitors;

static const char *IconName(MessageIcon icon) {
  switch (icon) {
  case MessageIcon::Information:
    return "information";
  case MessageIcon::Error:
    return "error";
  default:
    return "none";
  }
}

static void RecordMessage(std::string_view text, std::string_view caption, MessageIcon icon) {
  std::lock_guard<std::mutex> hold(RecordLock);
  Recorded.push_back({std::string(caption), std::string(text), icon});
  // The %.*s form takes an explicit length because a string_view need not end in a null byte.
  fprintf(stderr, "message box [%.*s] [%s] %.*s\n", static_cast<int>(caption.size()), caption.data(), IconName(icon),
          static_cast<int>(text.size()), text.data());
  fflush(stderr);
}

std::vector<RecordedMessage> RecordedMessages() {
  std::lock_guard<std::mutex> hold(RecordLock);
  // Hands back a copy made under the lock, so the caller can read it while other threads keep
  // recording.
  return Recorded;
}

void ClearRecordedMessages() {
  std::lock_guard<std::mutex> hold(RecordLock);
  Recorded.clear();
}

void SetHeadlessCursor(int x, int y) {
  CursorX = x;
  CursorY = y;
}

void SetHeadlessFileChoice(std::vector<std::string> paths) { NextFileChoice = std::move(paths); }

static bool HeadlessReadCursor(int &x, int &y) {
  x = CursorX;
  y = CursorY;
  return true;
}

static std::vector<std::string> HeadlessChooseFiles(std::string_view, std::span<const FileFilter>) {
  // std::exchange gives the set paths out once and leaves the choice empty, so a second request
  // without a new SetHeadlessFileChoice returns no files.
  return std::exchange(NextFileChoice, {});
}

static void HeadlessMinimise(WindowRecord &window) { InjectMinimised(window.Number, true); }

void SetHeadlessScale(int scale) { ScaleFactor = scale; }

void SetHeadlessMonitors(std::vector<ScreenRect> monitors) { Monitors = std::move(monitors); }

// With no monitors set, a 1920x1080 screen at the origin; otherwise the first monitor, which is
// where OpenWindow centres new windows.
static ScreenRect HeadlessScreen() { return Monitors.empty() ? ScreenRect{0, 0, 1920, 1080} : Monitors.front(); }

static std::vector<ScreenRect> HeadlessMonitors() {
  // Never empty: falls back to the single default screen.
  return Monitors.empty() ? std::vector<ScreenRect>{HeadlessScreen()} : Monitors;
}

void SetHeadlessIdleHook(std::function<void()> hook) { IdleHook = std::move(hook); }

void SetHeadlessDragOffset(int dx, int dy) {
  DragX = dx;
  DragY = dy;
}

std::vector<int> HeadlessOpacitySteps(int window) {
  auto found = OpacitySteps.find(window);
  return found == OpacitySteps.end() ? std::vector<int>{} : found->second;
}

// Opening restarts the history with the current alpha, so a reused window number loses its earlier
// steps.
static void HeadlessOpen(WindowRecord &window) { OpacitySteps[window.Number] = {window.Alpha}; }

static void HeadlessApplyState(WindowRecord &window) {
  std::vector<int> &steps = OpacitySteps[window.Number];
  // Only changes are kept: a move with unchanged alpha adds nothing, and alphas 255, 128, 128, 0
  // record 255, 128, 0.
  if (steps.empty() || steps.back() != window.Alpha)
    steps.push_back(window.Alpha);
}

static void HeadlessDrag(WindowRecord &window) {
  // Each offset applies once and is reset to zero, so a later drag leaves the window where it is.
  window.X += std::exchange(DragX, 0);
  window.Y += std::exchange(DragY, 0);
}

static void HeadlessPump(int timeoutMs) {
  static bool InHook = false;
  // Only once the program has taken what was already given to it.
  if (IdleHook && !InHook && !HasPostedEvents()) {
    // A copy, so that the hook may replace itself; never run from inside itself.
    std::function<void()> hook = IdleHook;
    // InHook keeps a hook that pumps from running itself again.
    InHook = true;
    hook();
    InHook = false;
  }
  // Pump(0), as UpdateWindows calls it, returns without waiting.
  if (timeoutMs > 0)
    WaitForPostedEvent(timeoutMs);
}

const UiBackend HeadlessUiBackend = {
    .Start =
        [] {
          ScaleFactor = 1;
          Monitors.clear();
          return true;
        },
    .Stop = [] {},
    .Screen = HeadlessScreen,
    .Monitors = HeadlessMonitors,
    .OpenWindow = HeadlessOpen,
    .CloseWindow = [](WindowRecord &) {},
    .ApplyWindowState = HeadlessApplyState,
    .ActivateWindow = [](WindowRecord &) {},
    .MinimiseWindow = HeadlessMinimise,
    .CreateControl = [](WindowRecord &, ControlRecord &) {},
    .FreeControl = [](WindowRecord &, ControlRecord &) {},
    .RefreshControl = [](WindowRecord &, ControlRecord &) {},
    .InputText = [](ControlRecord &control) { return control.Text; },
    .SetInputText = [](ControlRecord &) {},
    .FocusControl = [](ControlRecord &) {},
    .Pump = HeadlessPump,
    .WakeUp = WakePostedEventWaiters,
    .ReadCursor = HeadlessReadCursor,
    .ShowMessage = RecordMessage,
    .ShowMenu = [](const MenuRecord &, WindowRecord &) {},
    .SetMenuLook = [](const MenuLook &) {},
    .ChooseFiles = HeadlessChooseFiles,
    .DragWindow = HeadlessDrag,
    .SetWindowIcon = [](WindowRecord &, cairo_surface_t *) {},
    .Scale = [] { return ScaleFactor; },
};
