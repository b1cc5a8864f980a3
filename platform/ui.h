// The user-interface model: numbered windows with numbered controls, images,
// fonts, timers, shortcuts, popup menus, message boxes and one FIFO of events.
// Two backends show it: GTK 3 on a display, and a headless one for tests that
// draws into the same surfaces, takes injected input and records message boxes.
//
// Everything here runs on the interface thread, except where a comment says
// "any thread". Colours are 0xBBGGRR. Positions of controls are window pixels;
// mouse positions and window rectangles are screen pixels. Both are logical
// pixels: on a screen with UiScale() device pixels per pixel the layout stays
// the same, and canvases and images hold that many device pixels per pixel
// each way, so that what is drawn on them is as sharp as the screen.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using Colour = uint32_t; // 0xBBGGRR

struct ScreenRect {
  int X = 0, Y = 0, Width = 0, Height = 0;
};

// ---- Backend ----------------------------------------------------------------

enum class UiBackendKind { Headless, Gtk };

// Starts the model on the calling thread, which becomes the interface thread.
// The GTK backend fails (false) when no display can be opened.
bool StartUi(UiBackendKind kind);
// Closes every window and forgets all controls, images, menus and timers.
void StopUi();
bool IsUiStarted();
UiBackendKind ActiveUiBackend();
// Size of the screen windows are centred on.
ScreenRect ScreenArea();
// Every monitor's area, the one windows are centred on first.
std::vector<ScreenRect> MonitorAreas();
// Headless backend: the monitors it reports from now on (empty: one of 1920 x 1080).
void SetHeadlessMonitors(std::vector<ScreenRect> monitors);
// Device pixels per logical pixel of the screen: 2 on a HiDPI screen (or with
// GDK_SCALE=2), 1 on the headless backend unless a test sets it.
int UiScale();
// Headless backend: the scale it reports from now on (1 to 4).
void SetHeadlessScale(int scale);

// ---- Events -------------------------------------------------------------------
// One FIFO for all windows. Nothing is dropped from it except by the two rules
// below (a closed window's events, and user input given while a command runs),
// so close requests, drops and desktop commands always reach the loop that
// waits for them, in the order they came.

enum class EventKind : uint8_t {
  None,
  Timer,           // Number = timer
  LeftButtonDown,  // X, Y = screen position
  LeftDoubleClick, // X, Y
  RightButtonDown, // X, Y
  MouseMove,       // X, Y
  Control,         // Number = control, Type = ControlEnter / ControlLeave
  Menu,            // Number = menu entry or shortcut event
  FilesDropped,    // Paths, each one path as given (a name may hold any byte but NUL)
  Minimised,
  Restored,
  CloseRequest,
  Desktop,         // Number = a command from outside the program (the session bus)
  Scroll,          // X, Y; Number = wheel steps, positive away from the user (down the page)
  EntriesRead,     // entries read off the window thread wait to be appended
};

enum ControlEventType { ControlEnter = 1, ControlLeave = 2 };

struct WindowEvent {
  EventKind Kind = EventKind::None;
  int Window = 0;
  int Number = 0;
  int Type = 0;
  int X = 0, Y = 0;
  std::vector<std::string> Paths;
  int64_t Value = 0;   // a desktop command's argument: a position in microseconds
  int64_t Subject = 0; // and what it acts on: the track a position is in
};

// Takes the oldest event of the program's windows. Waits at most timeoutMs for
// one (0: look without waiting; negative: without limit). False when none came.
bool WaitWindowEvent(WindowEvent &event, int timeoutMs);
// The same for one window only (a modal dialog's loop). The rest of the program
// takes no input meanwhile: keys and clicks given to other windows are dropped,
// and all their other events stay queued, in order, for the main loop.
bool WaitWindowEventFor(int window, WindowEvent &event, int timeoutMs);
// Appends an event to the FIFO. Any thread.
void PostWindowEvent(const WindowEvent &event);
// The keys and clicks (with moves and menu choices) of a hand: the only events
// a running command may drop. Drops, close requests, desktop commands, timers,
// window states and hover changes are never user input in this sense.
bool IsUserInput(const WindowEvent &event);
// Drops the user input waiting for the window (given during a long job).
void DiscardUserInput(int window);
// True when a close request of the window waits in the FIFO. Any thread.
bool CloseRequestWaiting(int window);
// True when an event that match accepts waits in the FIFO; nothing is taken.
// Any thread.
bool WindowEventWaiting(bool (*match)(const WindowEvent &event));

// Raw input as the backends report it (tests call these on the headless
// backend). The model turns it into events: input to a missing or disabled
// window is dropped, keys become shortcut events, moves give control events.
void InjectMouseDown(int window, int screenX, int screenY, bool right, bool doubleClick);
void InjectMouseMove(int window, int screenX, int screenY);
// A turn of the wheel by steps notches, positive down (away from the user).
void InjectScroll(int window, int screenX, int screenY, int steps);
void InjectMouseLeave(int window);
// True when the key was a shortcut of the window (and so taken).
bool InjectKey(int window, uint32_t key, unsigned modifiers);
void InjectFilesDropped(int window, std::vector<std::string> paths);
void InjectCloseRequest(int window);
void InjectMinimised(int window, bool minimised);
void InjectMenuChoice(int window, int event);

// ---- Windows ------------------------------------------------------------------

enum WindowFlags : unsigned {
  WindowKeepAbove = 1, // stays above other windows (start-up windows)
};

// Opens a borderless window of fixed size, centred on the screen. A window of
// the same number is closed first.
bool OpenWindow(int window, int width, int height, std::string_view title, Colour background, unsigned flags);
void CloseWindow(int window);
bool WindowExists(int window);
bool GetWindowRect(int window, ScreenRect &rect);
void MoveWindowTo(int window, int screenX, int screenY);
// 0 = invisible, 255 = opaque.
void SetWindowOpacity(int window, uint8_t alpha);
int WindowOpacity(int window); // -1 when no such window
// Brings the window up as the user asked for it: restored when minimised,
// raised and given the focus.
void ActivateWindow(int window);
// The picture the desktop shows for the window (task bar, window switcher).
void SetWindowIcon(int window, int image);
void MinimiseWindow(int window);
bool IsWindowMinimised(int window);
// A disabled window takes no mouse or keyboard input; timers still fire.
void EnableWindow(int window, bool enabled);
bool IsWindowEnabled(int window);
void AcceptFileDrops(int window, bool accept);
// Moves the window with the pointer until the left button is released (the
// borderless window's caption drag); returns at once on the headless backend.
void DragWindowWithPointer(int window);
// Lets the screen catch up with what was drawn, before or during a long job on
// the interface thread (and shows the boxes other threads asked for); input
// that arrives meanwhile waits in the FIFO.
void UpdateWindows();
// Paints the whole window (background and controls) as it is shown: for tests
// and for the GTK backend. Null when there is no such window; the caller
// destroys the surface.
cairo_surface_t *RenderWindow(int window);

// ---- Controls -----------------------------------------------------------------
// Control numbers are unique in the program, as the windows use them.

using FontHandle = int; // 0 = none

// A canvas owns an image surface of its size at UiScale() that the program
// draws on in window pixels (the surface's device scale); call RefreshControl
// after drawing so that the screen follows.
bool CreateCanvas(int window, int control, int x, int y, int width, int height);
bool CreateTextControl(int window, int control, int x, int y, int width, int height, std::string_view text,
                       FontHandle font, Colour textColour, Colour background, bool centred);
bool CreateImageControl(int window, int control, int x, int y, int width, int height, int image);
// An editable single-line text field without a border.
bool CreateInputControl(int window, int control, int x, int y, int width, int height, FontHandle font,
                        Colour text, Colour background);
void FreeControl(int control);
bool ControlExists(int control);
void SetControlRect(int control, int x, int y, int width, int height);
bool GetControlScreenRect(int control, ScreenRect &rect);
void SetControlText(int control, std::string_view text);
std::string ControlText(int control);
void SetControlColours(int control, Colour text, Colour background);
Colour ControlTextColour(int control);
void SetControlFont(int control, FontHandle font);
void FocusControl(int control);
cairo_surface_t *CanvasSurface(int control); // null when not a canvas
void RefreshControl(int control);

// ---- Cursor -------------------------------------------------------------------

// The pointer's screen position; false when it cannot be read.
bool ReadScreenCursor(int &x, int &y);
// Where the pointer was at the event WaitWindowEvent gave last, when that was
// a button press or a move; false for any other event, or when none was given.
// Hit tests go by this, as the pointer may have moved on since.
bool ReadEventCursor(int &x, int &y);
// Headless backend: where the pointer is (the injected mouse input moves it too).
void SetHeadlessCursor(int x, int y);
// Headless backend: called on the interface thread whenever the program looks
// for input and none is waiting, so that a test can act when a window has come
// up. Empty: none.
void SetHeadlessIdleHook(std::function<void()> hook);
// Headless backend: the next window drag moves the window by this much.
void SetHeadlessDragOffset(int dx, int dy);
// Headless backend: each opacity a window was given, in order.
std::vector<int> HeadlessOpacitySteps(int window);

// ---- Timers ---------------------------------------------------------------------

// Any thread. A timer event is queued when the interval has passed and the
// waiting loop has nothing else to take, never more than one per timer.
void StartTimer(int window, int timer, int milliseconds);
void StopTimer(int window, int timer);
void StopAllTimers(int window);

// ---- Shortcuts ------------------------------------------------------------------

enum Key : uint32_t {
  KeyReturn = 0x0D,
  KeyEscape = 0x1B,
  KeySpace = 0x20,
  KeyDelete = 0x7F,
  KeyUp = 0x100,
  KeyDown = 0x101,
  KeyLeft = 0x102,
  KeyRight = 0x103,
  // Letters are their upper-case ASCII codes.
};
enum Modifier : unsigned { ModifierShift = 1, ModifierControl = 2 };

void AddShortcut(int window, uint32_t key, unsigned modifiers, int event);
void RemoveShortcut(int window, int event);
void RemoveAllShortcuts(int window);

// ---- Popup menus ----------------------------------------------------------------

bool CreatePopupMenu(int menu);
bool AddMenuEntry(int menu, int event, std::string_view text);
bool AddMenuSeparator(int menu);
// Shows the menu at the pointer; a choice arrives later as a Menu event.
void ShowPopupMenu(int menu, int window);
// How every popup menu is drawn from now on, instead of in the desktop's theme:
// text and back, and the same for the entry under the pointer.
struct MenuLook {
  Colour Text = 0, Back = 0, HotText = 0, HotBack = 0, Line = 0;
};
void SetMenuLook(const MenuLook &look);

// ---- Message boxes --------------------------------------------------------------

enum class MessageIcon { None, Information, Error };

// Shows a modal box with an OK button and waits until it is closed. Any thread:
// from another thread the box comes up when the interface thread next waits
// for events (WaitWindowEvent), and the caller waits until it is closed.
void ShowMessageBox(std::string_view text, std::string_view caption, MessageIcon icon);

struct RecordedMessage {
  std::string Caption;
  std::string Text;
  MessageIcon Icon = MessageIcon::None;
};
// Headless backend: the boxes shown so far, oldest first. Each box is also
// written to standard error, so that a test can see boxes shown by a process
// that ended.
std::vector<RecordedMessage> RecordedMessages();
void ClearRecordedMessages();

// ---- File requester -------------------------------------------------------------

struct FileFilter {
  std::string Name;
  std::vector<std::string> Extensions; // without dot, matched in any case
};
// Several files may be chosen; empty when the user chooses nothing.
std::vector<std::string> ChooseFilesToOpen(std::string_view title, std::span<const FileFilter> filters);
// Headless backend: what the next requester answers.
void SetHeadlessFileChoice(std::vector<std::string> paths);

// ---- Images -----------------------------------------------------------------------
// Images are numbered, ARGB surfaces; a number in use is replaced. Sizes and
// places are logical pixels; each image keeps the device pixels per pixel it
// was made at (its surface's device scale).

// PNG or JPEG. scale: device pixels per pixel the picture was drawn for (a
// picture drawn at twice the size for a scale-2 screen has 2).
bool LoadImageFromMemory(int image, std::span<const uint8_t> data, int scale = 1);
// Any thread: true when the bytes decode as LoadImageFromMemory would take them.
bool PictureDecodes(std::span<const uint8_t> data);
bool LoadImageFromFile(int image, const std::string &path);
// At UiScale().
bool CreateImage(int image, int width, int height, Colour fill);
// A copy of the rectangle of source (parts outside it are transparent), at the
// source's scale.
bool GrabImage(int image, int source, int x, int y, int width, int height);
bool CopyImage(int image, int source);
// The result is at UiScale(), so that a picture fitted to the window is as
// sharp as the screen.
bool ScaleImage(int image, int width, int height, bool smooth);
void FreeImage(int image);
bool ImageExists(int image);
int ImageWidth(int image);
int ImageHeight(int image);
cairo_surface_t *ImageSurface(int image);

// ---- Drawing on a canvas's or an image's surface ----------------------------------

// alpha 255 replaces the pixels; below it the box is blended over them.
void FillBox(cairo_surface_t *target, int x, int y, int width, int height, Colour colour, uint8_t alpha = 255);
// A one-pixel line from (x, y) spanning width x height pixels (negative spans
// go left or up), so (20, 7) spanning 11 x 11 ends at (30, 17). On a surface
// of scale s it is s device pixels thick and steps in device pixels.
void DrawLine(cairo_surface_t *target, int x, int y, int width, int height, Colour colour);
// Blends the image over the target at the given overall opacity.
void DrawImage(cairo_surface_t *target, int image, int x, int y, uint8_t opacity = 255);
// Transparent text: only the glyphs are drawn, top-left at (x, y).
void DrawText(cairo_surface_t *target, int x, int y, std::string_view text, FontHandle font, Colour colour);
// The same within maxWidth pixels: a longer text ends in "…" after the last
// whole letter that fits, and nothing is drawn beyond x + maxWidth.
void DrawTextFitted(cairo_surface_t *target, int x, int y, std::string_view text, FontHandle font, Colour colour,
                    int maxWidth);
int TextWidth(std::string_view text, FontHandle font);
int TextHeight(std::string_view text, FontHandle font);

// ---- Fonts --------------------------------------------------------------------------

// Makes the faces of a font file usable by this process only; with a family
// given, they also answer to that family name.
bool RegisterAppFont(const std::string &path, std::string_view family);
// A font by family name and size in points at 96 dots per inch, normal weight.
FontHandle LoadFont(std::string_view family, int points);
// The family the font system actually picked for a request.
std::string ResolvedFontFamily(FontHandle font);
