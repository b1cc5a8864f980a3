// The interface's event queue: the FIFO, the timers that feed it, raw input
// turned into events, and the loops' ways of taking from it.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "sync.h"
#include "system.h"
#include "ui_internal.h"

// ---- State shared with other threads (under QueueLock) -----------------------

struct TimerRecord {
  // Repeat period in milliseconds. StartTimer only stores values above 0.
  int Interval = 0;
  // Time on the MonotonicMilliseconds clock at which the timer next fires.
  uint64_t NextDue = 0;
};

// Never destroyed: a reader thread may post into them while the process
// ends.
static std::mutex &QueueLock = *new std::mutex;
static std::condition_variable &QueueChanged = *new std::condition_variable;
static std::deque<WindowEvent> &Queue = *new std::deque<WindowEvent>;
// Keyed by (window, timer). Starting the same pair again overwrites its record.
static std::map<std::pair<int, int>, TimerRecord> Timers; // (window, timer)
// Set by WakePostedEventWaiters and cleared by the waiter it released, so one wake-up ends at most
// one wait.
static bool WakeRequested = false;
// The window whose loop waits for events now (a modal dialog); 0: any window.
static int TakingWindow = 0;

// The place of the event being dispatched (interface thread).
static bool EventHasPlace = false;
static int EventX = 0, EventY = 0;

// An event the waiting loop may take; under QueueLock.
static bool Takeable(const WindowEvent &event) { return TakingWindow == 0 || event.Window == TakingWindow; }

// Checked under QueueLock by each caller.
static bool TakeableEventQueued() { return std::any_of(Queue.begin(), Queue.end(), Takeable); }

// Menu counts as user input, shortcut keys included. Close requests, timers and state changes do
// not.
bool IsUserInput(const WindowEvent &event) {
  switch (event.Kind) {
  case EventKind::LeftButtonDown:
  case EventKind::LeftDoubleClick:
  case EventKind::RightButtonDown:
  case EventKind::MouseMove:
  case EventKind::Scroll:
  case EventKind::Menu:
    return true;
  default:
    return false;
  }
}

// ---- Queue -------------------------------------------------------------------------

void WaitForPostedEvent(int timeoutMs) {
  // The predicate is checked under the lock before sleeping, so an event posted just before the
  // call ends the wait at once.
  std::unique_lock<std::mutex> hold(QueueLock);
  QueueChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                        [] { return WakeRequested || TakeableEventQueued(); });
  WakeRequested = false;
}

bool HasPostedEvents() {
  std::lock_guard<std::mutex> hold(QueueLock);
  return TakeableEventQueued();
}

void WakePostedEventWaiters() {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    WakeRequested = true;
  }
  QueueChanged.notify_all();
}

void ClearEventQueue() {
  std::lock_guard<std::mutex> hold(QueueLock);
  Queue.clear();
  Timers.clear();
}

void ForgetWindowEvents(int window) {
  // Events of a closed window must not reach the next one of that number.
  std::lock_guard<std::mutex> hold(QueueLock);
  std::erase_if(Queue, [window](const WindowEvent &event) { return event.Window == window; });
}

void PostWindowEvent(const WindowEvent &event) {
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    Queue.push_back(event);
  }
  // Notified after the lock is released, so woken threads do not block on it at once.
  QueueChanged.notify_all();
  const UiBackend *backend = CurrentBackend();
  // From another thread, the backend's own loop is woken as well, because it may be blocked in
  // Pump rather than on the condition variable.
  if (backend && !IsMainThread())
    backend->WakeUp();
}

// Drops pointer, scroll and menu events already queued for one window. Other kinds stay.
void DiscardUserInput(int window) {
  std::lock_guard<std::mutex> hold(QueueLock);
  std::erase_if(Queue, [window](const WindowEvent &event) { return event.Window == window && IsUserInput(event); });
}

bool CloseRequestWaiting(int window) {
  std::lock_guard<std::mutex> hold(QueueLock);
  return std::any_of(Queue.begin(), Queue.end(), [window](const WindowEvent &event) {
    return event.Kind == EventKind::CloseRequest && event.Window == window;
  });
}

// Answers only whether a match is queued, looking at every window and ignoring TakingWindow.
bool WindowEventWaiting(bool (*match)(const WindowEvent &event)) {
  std::lock_guard<std::mutex> hold(QueueLock);
  return std::any_of(Queue.begin(), Queue.end(), match);
}

// Takes the oldest takeable event, or else a due timer of a takeable window;
// under QueueLock.
static bool TakeEvent(WindowEvent &event, uint64_t now, uint64_t &nextDue) {
  // While a modal window takes events, user input meant for other windows is thrown away rather
  // than kept for later. Their other events stay queued.
  if (TakingWindow != 0)
    std::erase_if(Queue, [](const WindowEvent &queued) { return !Takeable(queued) && IsUserInput(queued); });
  auto found = std::find_if(Queue.begin(), Queue.end(), Takeable);
  if (found != Queue.end()) {
    event = std::move(*found);
    Queue.erase(found);
    return true;
  }
  // UINT64_MAX means no timer is pending for a takeable window, and the caller sleeps on that
  // basis.
  nextDue = UINT64_MAX;
  auto earliest = Timers.end();
  for (auto timer = Timers.begin(); timer != Timers.end(); ++timer)
    if ((TakingWindow == 0 || timer->first.first == TakingWindow) &&
        (earliest == Timers.end() || timer->second.NextDue < earliest->second.NextDue))
      earliest = timer;
  if (earliest == Timers.end())
    return false;
  if (earliest->second.NextDue > now) {
    nextDue = earliest->second.NextDue;
    return false;
  }
  event = WindowEvent{};
  event.Kind = EventKind::Timer;
  event.Window = earliest->first.first;
  event.Number = earliest->first.second;
  // A late timer fires once and starts over: ticks are not saved up.
  earliest->second.NextDue = now + static_cast<uint64_t>(earliest->second.Interval);
  return true;
}

static void NoteEventPlace(const WindowEvent &event) {
  // Only pointer events carry a place. For any other event, ReadEventCursor reports nothing.
  EventHasPlace = event.Kind == EventKind::LeftButtonDown || event.Kind == EventKind::LeftDoubleClick ||
                  event.Kind == EventKind::RightButtonDown || event.Kind == EventKind::MouseMove ||
                  event.Kind == EventKind::Scroll;
  EventX = event.X;
  EventY = event.Y;
}

// timeoutMs 0 polls once, a negative value waits without limit, and a positive value waits until
// the deadline. Returns false when nothing was taken in time.
static bool TakeWindowEvent(WindowEvent &event, int timeoutMs) {
  EventHasPlace = false;
  const UiBackend *backend = CurrentBackend();
  if (!backend)
    return false;
  uint64_t deadline = MonotonicMilliseconds() + static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    // Each round first serves pending requests and lets the backend turn native input into queued
    // events without waiting, then tries to take.
    ServeMessageRequests();
    backend->Pump(0);
    uint64_t now = MonotonicMilliseconds();
    uint64_t nextDue;
    {
      std::lock_guard<std::mutex> hold(QueueLock);
      if (TakeEvent(event, now, nextDue)) {
        NoteEventPlace(event);
        return true;
      }
    }
    if (timeoutMs == 0 || (timeoutMs > 0 && now >= deadline))
      return false;
    // Sleeps until the earlier of the deadline and the next timer. For example, a deadline in 300
    // ms and a timer in 120 ms give a wait of 120 ms, capped at 1000 ms below.
    uint64_t until = timeoutMs < 0 ? nextDue : std::min(deadline, nextDue);
    // Without limit and without timers, wake up now and then all the same.
    uint64_t wait = until == UINT64_MAX ? 1000 : (until > now ? until - now : 0);
    backend->Pump(static_cast<int>(std::min<uint64_t>(wait, 1000)));
  }
}

// Takes for the given window (0: any) for the time of one wait.
static bool TakeEventFor(int window, WindowEvent &event, int timeoutMs) {
  // Saving the previous window and restoring it afterwards lets modal loops nest. For example, a
  // dialog 3 opened inside dialog 2's loop switches 2 to 3 and back to 2.
  int outer;
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    outer = std::exchange(TakingWindow, window);
  }
  bool taken = TakeWindowEvent(event, timeoutMs);
  std::lock_guard<std::mutex> hold(QueueLock);
  TakingWindow = outer;
  return taken;
}

bool WaitWindowEvent(WindowEvent &event, int timeoutMs) { return TakeEventFor(0, event, timeoutMs); }

bool WaitWindowEventFor(int window, WindowEvent &event, int timeoutMs) {
  // Window 0 means any window, so it is refused here instead of turning into an unrestricted wait.
  return window != 0 && TakeEventFor(window, event, timeoutMs);
}

// Gives the screen position of the event last taken, and only if it was a pointer event.
bool ReadEventCursor(int &x, int &y) {
  if (!CurrentBackend() || !EventHasPlace)
    return false;
  x = EventX;
  y = EventY;
  return true;
}

// ---- Input -------------------------------------------------------------------------

static WindowRecord *InputWindow(int window) {
  WindowRecord *record = FindWindowRecord(window);
  // Disabled and minimised windows take no pointer, key or drop input.
  return record && record->Enabled && !record->Minimised ? record : nullptr;
}

static WindowEvent MakeEvent(EventKind kind, int window) {
  WindowEvent event;
  event.Kind = kind;
  event.Window = window;
  return event;
}

static bool ControlContains(const WindowRecord &window, const ControlRecord &control, int screenX, int screenY) {
  // Screen coordinates are made window-relative before comparing with the control's rectangle.
  int x = screenX - window.X, y = screenY - window.Y;
  return x >= control.X && x < control.X + control.Width && y >= control.Y && y < control.Y + control.Height;
}

static int CanvasUnder(const WindowRecord &window, int screenX, int screenY) {
  // Searched from the end of the window's control list, so where canvases overlap the one listed
  // last wins.
  for (auto number = window.Controls.rbegin(); number != window.Controls.rend(); ++number) {
    const ControlRecord *control = FindControlRecord(*number);
    if (control && control->Kind == ControlKind::Canvas && ControlContains(window, *control, screenX, screenY))
      return control->Number;
  }
  return 0;
}

// Posts ControlLeave for the old control before ControlEnter for the new one. Nothing is posted if
// the control has not changed.
static void SetHoverControl(WindowRecord &window, int control) {
  if (window.HoverControl == control)
    return;
  if (window.HoverControl) {
    WindowEvent leave = MakeEvent(EventKind::Control, window.Number);
    leave.Number = window.HoverControl;
    leave.Type = ControlLeave;
    PostWindowEvent(leave);
  }
  window.HoverControl = control;
  if (control) {
    WindowEvent enter = MakeEvent(EventKind::Control, window.Number);
    enter.Number = control;
    enter.Type = ControlEnter;
    PostWindowEvent(enter);
  }
}

void InjectMouseDown(int window, int screenX, int screenY, bool right, bool doubleClick) {
  // The headless cursor follows every injected pointer position, even when the window then refuses
  // the input.
  if (ActiveUiBackend() == UiBackendKind::Headless)
    SetHeadlessCursor(screenX, screenY);
  if (!InputWindow(window))
    return;
  EventKind kind = right ? EventKind::RightButtonDown
                         : (doubleClick ? EventKind::LeftDoubleClick : EventKind::LeftButtonDown);
  WindowEvent event = MakeEvent(kind, window);
  event.X = screenX;
  event.Y = screenY;
  PostWindowEvent(event);
}

void InjectMouseMove(int window, int screenX, int screenY) {
  if (ActiveUiBackend() == UiBackendKind::Headless)
    SetHeadlessCursor(screenX, screenY);
  WindowRecord *record = InputWindow(window);
  if (!record)
    return;
  WindowEvent event = MakeEvent(EventKind::MouseMove, window);
  event.X = screenX;
  event.Y = screenY;
  PostWindowEvent(event);
  SetHoverControl(*record, CanvasUnder(*record, screenX, screenY));
}

void InjectScroll(int window, int screenX, int screenY, int steps) {
  if (ActiveUiBackend() == UiBackendKind::Headless)
    SetHeadlessCursor(screenX, screenY);
  if (steps == 0 || !InputWindow(window))
    return;
  WindowEvent event = MakeEvent(EventKind::Scroll, window);
  event.X = screenX;
  event.Y = screenY;
  event.Number = steps;
  PostWindowEvent(event);
}

void InjectMouseLeave(int window) {
  if (WindowRecord *record = FindWindowRecord(window))
    SetHoverControl(*record, 0);
}

// The first shortcut matching both key and modifiers exactly becomes a Menu event. True means the
// key was consumed.
bool InjectKey(int window, uint32_t key, unsigned modifiers) {
  WindowRecord *record = InputWindow(window);
  if (!record)
    return false;
  for (const ShortcutRecord &shortcut : record->Shortcuts) {
    if (shortcut.Key == key && shortcut.Modifiers == modifiers) {
      WindowEvent event = MakeEvent(EventKind::Menu, window);
      event.Number = shortcut.Event;
      PostWindowEvent(event);
      return true;
    }
  }
  return false;
}

void InjectFilesDropped(int window, std::vector<std::string> paths) {
  WindowRecord *record = InputWindow(window);
  if (!record || !record->AcceptDrops || paths.empty())
    return;
  WindowEvent event = MakeEvent(EventKind::FilesDropped, window);
  event.Paths = std::move(paths);
  PostWindowEvent(event);
}

void InjectCloseRequest(int window) {
  // Only existence is checked, so disabled or minimised windows can still be asked to close.
  if (FindWindowRecord(window))
    PostWindowEvent(MakeEvent(EventKind::CloseRequest, window));
}

void InjectMinimised(int window, bool minimised) {
  WindowRecord *record = FindWindowRecord(window);
  // Repeating the current state posts nothing.
  if (!record || record->Minimised == minimised)
    return;
  record->Minimised = minimised;
  // The pointer is no longer over anything of a minimised window: coming back
  // over a control after the restore enters it anew.
  if (minimised)
    record->HoverControl = 0;
  PostWindowEvent(MakeEvent(minimised ? EventKind::Minimised : EventKind::Restored, window));
}

void InjectMenuChoice(int window, int event) {
  if (!FindWindowRecord(window))
    return;
  WindowEvent choice = MakeEvent(EventKind::Menu, window);
  choice.Number = event;
  PostWindowEvent(choice);
}

// ---- Timers --------------------------------------------------------------------------------

void StartTimer(int window, int timer, int milliseconds) {
  // A non-positive interval is ignored. It does not stop a running timer.
  if (milliseconds <= 0)
    return;
  {
    std::lock_guard<std::mutex> hold(QueueLock);
    TimerRecord &record = Timers[{window, timer}];
    record.Interval = milliseconds;
    record.NextDue = MonotonicMilliseconds() + static_cast<uint64_t>(milliseconds);
  }
  // The interface thread may be asleep for longer than this timer's interval.
  WakePostedEventWaiters();
  const UiBackend *backend = CurrentBackend();
  if (backend && !IsMainThread())
    backend->WakeUp();
}

void StopTimer(int window, int timer) {
  std::lock_guard<std::mutex> hold(QueueLock);
  Timers.erase({window, timer});
  // Also drops any queued Timer event of this pair, so none arrives after the stop.
  std::erase_if(Queue, [&](const WindowEvent &event) {
    return event.Kind == EventKind::Timer && event.Window == window && event.Number == timer;
  });
}

void StopAllTimers(int window) {
  std::lock_guard<std::mutex> hold(QueueLock);
  // Removes the timers only. Timer events already queued for the window are kept.
  std::erase_if(Timers, [window](const auto &entry) { return entry.first.first == window; });
}
