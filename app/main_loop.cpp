#include "app/main_loop.h"

#include "app/interface.h"
#include "app/mpris.h"
#include "app/startup.h"
#include "audio/buffer_pair.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/progress.h"
#include "audio/transport.h"
#include "playlist/adding.h"
#include "playlist/cover_art.h"
#include "playlist/list_editing.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "playlist/saved_playlists.h"

struct ShortcutKey {
  uint32_t Key;
  unsigned Modifiers;
  int Event;
};

static const ShortcutKey MainShortcuts[] = {
    {KeySpace, 0, 200},          {'N', 0, 201},  {'S', 0, 202},
    {'P', 0, 203},               {KeyDelete, 0, 206}, {KeyUp, 0, 207},
    {KeyDown, 0, 208},           {KeyUp, ModifierShift, 209}, {KeyDown, ModifierShift, 210},
    {'C', ModifierShift, 211},
};

// Where the right button was pressed: "Delete Playlist" acts on the line under
// that press, whatever the pointer did while the menu was up.
static CursorPoint MenuCursorPos;

void SetUpMainLoop() {
  Orva.Init(0, 44100, 0x1000, nullptr, nullptr);
  Orva.SetDevice(0);
  Orva.SetConfig(1, 0);
  ActiveList = 1;
  PageStep = 6;
  PageLines = 12;
  if (CreatePopupMenu(ListMenu)) {
    AddMenuEntry(ListMenu, 216, "Sort by name");
    AddMenuEntry(ListMenu, 217, "Sort by random");
    AddMenuSeparator(ListMenu);
    AddMenuEntry(ListMenu, 214, "Write Playlist");
  }
  if (CreatePopupMenu(NamesMenu))
    AddMenuEntry(NamesMenu, 215, "Delete Playlist");
  for (const ShortcutKey &shortcut : MainShortcuts)
    AddShortcut(MainWindow, shortcut.Key, shortcut.Modifiers, shortcut.Event);
  AcceptFileDrops(MainWindow, true);
  EnableWindow(MainWindow, true);
  ReadPlaylistIndex();
  ActiveList = 3;
  DrawPlaylist();
  HighlightTab(3);
}

// Fades out a running playback and stops it before the window goes.
void CloseMainWindow() {
  if (PlayingList != 0)
    FadeOut();
  StopPlayback(0);
  CloseRequested = false;
  MainWindowGone = true;
  CloseWindow(MainWindow);
  Orva.Free();
  EndProgram();
}

// The index in PlaylistNames of a line of the Lists view, or -1 when the line
// shows no name.
static int NameIndexOfLine(int line) {
  int index = NamesPage * PageStep + line - 1;
  return line >= 1 && index < static_cast<int>(PlaylistNames.size()) ? index : -1;
}

// The press first moves the window (it returns when the button is let go);
// then the press, where it happened, is judged against where things are now.
static void HandleLeftPress() {
  DragWindowWithPointer(MainWindow);
  if (!CursorOverWindow(MainWindow))
    return;
  if (CursorOverControl(List1Tab))
    SwitchList(1);
  else if (CursorOverControl(List2Tab))
    SwitchList(2);
  else if (CursorOverControl(ListsTab))
    SwitchList(3);
  else if (CursorOverControl(EmptyButton)) {
    if (ViewCoverMode != 0)
      HideCover();
    EmptyActiveList();
  } else if (CursorOverControl(NextCaption))
    NextCommand();
  else if (CursorOverControl(PauseCaption))
    PauseCommand(CommandSource::Click);
  else if (CursorOverControl(StopCaption))
    StopCommand(CommandSource::Click);
  else if (CursorOverControl(PlayCaption))
    PlayCommand();
  else if (CursorOverControl(OpenButton))
    RunOpenFlow();
  else if (CursorOverControl(ListCanvas)) {
    if (PlayingList == 0) {
      SelectLineAt(ListCanvas);
      DrawPlaylist();
    }
  } else if (CursorOverControl(PageUpButton))
    PageUp();
  else if (CursorOverControl(PageDownButton))
    PageDown();
  else if (CursorOverControl(CloseButton))
    CloseMainWindow();
  else if (CursorOverControl(MinimizeButton))
    MinimiseWindow(MainWindow);
}

// A saved playlist opens only into an empty list, List 1 first.
static void HandleDoubleClick() {
  if (!CursorOverWindow(MainWindow) || !CursorOverControl(ListCanvas) || ActiveList != 3 || PlaylistNames.empty())
    return;
  int index = NameIndexOfLine(SelectLineAt(ListCanvas));
  if (index < 0)
    return;
  if (List1.empty())
    ActiveList = 1;
  else if (List2.empty())
    ActiveList = 2;
  else
    return;
  DrawPlaylist();
  HighlightTab(ActiveList);
  LoadPlaylist(PlaylistNames[static_cast<size_t>(index)]);
}

static void HandleRightPress() {
  if (!CursorOverWindow(MainWindow) || !CursorOverControl(ListCanvas))
    return;
  MenuCursorPos = CursorPos;
  ShowPopupMenu(ActiveList == 3 ? NamesMenu : ListMenu, MainWindow);
}

static void HandleMenuEvent(int number) {
  bool idleList = PlayingList == 0 && (ActiveList == 1 || ActiveList == 2);
  switch (number) {
  case 200:
    PauseCommand(CommandSource::Key);
    return;
  case 201:
    NextCommand();
    return;
  case 202:
    StopCommand(CommandSource::Key);
    return;
  case 203:
    PlayCommand();
    return;
  case 206:
    if (PlayingList == 0)
      RemoveSelectedEntry();
    return;
  case 207:
    PageUp();
    return;
  case 208:
    PageDown();
    return;
  case 209:
  case 210:
    if (idleList)
      MoveEntry(number == 209 ? 1 : 2, ActiveList, SelectedOf(ActiveList));
    return;
  case 211:
    EmptyBothLists();
    return;
  case 214:
    if (ActiveList == 1 || ActiveList == 2)
      WritePlaylist();
    return;
  case 215:
    if (ActiveList == 3 && PlaylistNames.size() >= 2) {
      CursorPos = MenuCursorPos;
      int index = NameIndexOfLine(SelectLineAt(ListCanvas));
      if (index >= 0)
        DeletePlaylist(index);
    }
    return;
  case 216:
  case 217:
    SortActiveList(number == 216 ? 1 : 2);
    return;
  default:
    RunDesktopCommand(number);
    return;
  }
}

static void DispatchEvent(const WindowEvent &event);

static void HandleControlEvent(int control, int type) {
  if (control == CloseButton)
    type == ControlEnter ? DrawCloseButtonHot() : DrawCloseButton();
  else if (control == MinimizeButton)
    type == ControlEnter ? DrawMinimizeButtonHot() : DrawMinimizeButton();
}

static void HandleTimer(int timer) {
  if (timer == ProgressTimer) {
    if (PlayingList != 0)
      UpdateProgress();
  } else if (timer == EndTimer) {
    FinishPlayback();
    EnableWindow(MainWindow, true);
  }
}

void DispatchMainEvent(const WindowEvent &event) {
  DispatchEvent(event);
  PublishPlayerState();
  // A close taken while a command drained events waits until that command
  // has finished, so the engine is never left half-stopped.
  if (CloseRequested && WindowExists(MainWindow))
    CloseMainWindow();
}

static void DispatchEvent(const WindowEvent &event) {
  switch (event.Kind) {
  case EventKind::Timer:
    if (event.Window == MainWindow)
      HandleTimer(event.Number);
    return;
  case EventKind::LeftButtonDown:
    if (event.Window != MainWindow)
      return;
    ReadCursor();
    HandleLeftPress();
    return;
  case EventKind::LeftDoubleClick:
    ReadCursor();
    HandleDoubleClick();
    return;
  case EventKind::RightButtonDown:
    ReadCursor();
    HandleRightPress();
    return;
  case EventKind::Control:
    HandleControlEvent(event.Number, event.Type);
    return;
  case EventKind::Menu:
    HandleMenuEvent(event.Number);
    return;
  case EventKind::FilesDropped:
    RunDropFlow(event.Text);
    return;
  case EventKind::Minimised:
    EnableWindow(MainWindow, false);
    return;
  case EventKind::Restored:
    EnableWindow(MainWindow, true);
    // It was hot when clicked, and no leave came while minimised.
    DrawMinimizeButton();
    return;
  case EventKind::CloseRequest:
    if (event.Window == MainWindow)
      CloseMainWindow();
    return;
  default:
    return;
  }
}

void RunMainLoop() {
  SetUpMainLoop();
  OpenDesktopEvents();
  for (;;) {
    if (!WindowExists(MainWindow)) {
      EndDecoderThread();
      while (Tesk.IsStarted()) {
        Tesk.Stop();
        Tesk.Free();
      }
      Orva.Free();
      EndProgram();
    }
    WindowEvent event;
    if (WaitWindowEvent(event, -1))
      DispatchMainEvent(event);
  }
}
