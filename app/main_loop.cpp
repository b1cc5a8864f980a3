#include "app/main_loop.h"

#include <algorithm>
#include <utility>

#include "app/hand_over.h"
#include "app/interface.h"
#include "app/mpris.h"
#include "app/startup.h"
#include "app/transport_commands.h"
#include "audio/engine.h"
#include "audio/libraries.h"
#include "common/events.h"
#include "common/notices.h"
#include "common/play_order.h"
#include "playlist/adding.h"
#include "playlist/entry_reader.h"
#include "playlist/cover_art.h"
#include "playlist/list_editing.h"
#include "playlist/list_state.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "playlist/saved_playlists.h"

struct ShortcutKey {
  uint32_t Key;
  unsigned Modifiers;
  int Event;
};

static const ShortcutKey MainShortcuts[] = {
    {KeySpace, 0, EventPause},
    {'N', 0, EventNext},
    {'S', 0, EventStop},
    {'P', 0, EventPlay},
    {KeyDelete, 0, EventRemoveEntry},
    {KeyUp, 0, EventPageUp},
    {KeyDown, 0, EventPageDown},
    {KeyUp, ModifierShift, EventMoveEntryUp},
    {KeyDown, ModifierShift, EventMoveEntryDown},
    {'C', ModifierShift, EventEmptyBothLists},
    {'B', 0, EventPrevious},
    {KeyLeft, 0, EventSeekBack},
    {KeyRight, 0, EventSeekForward},
    {KeyReturn, 0, EventPlayEntry},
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
  SetMenuLook({ColorText, ColorBackground, ColorTabHot, ColorMenuHotBack, ColorMenuLine});
  if (CreatePopupMenu(ListMenu)) {
    AddMenuEntry(ListMenu, EventSortByName, "Sort by name");
    AddMenuEntry(ListMenu, EventSortByRandom, "Sort by random");
    AddMenuSeparator(ListMenu);
    AddMenuEntry(ListMenu, EventWritePlaylist, "Write Playlist");
  }
  if (CreatePopupMenu(NamesMenu))
    AddMenuEntry(NamesMenu, EventDeletePlaylist, "Delete Playlist");
  for (const ShortcutKey &shortcut : MainShortcuts)
    AddShortcut(MainWindow, shortcut.Key, shortcut.Modifiers, shortcut.Event);
  AcceptFileDrops(MainWindow, true);
  EnableWindow(MainWindow, true);
  ReadPlaylistIndex();
  ActiveList = 3;
  // The lists of the last run, on the view then shown; the Lists view when
  // nothing is remembered.
  RestoreLists();
}

// Fades out a running playback and stops it before the window goes.
void CloseMainWindow() {
  // What is still being read is written as it was given; the reader is left
  // to its read, which nothing waits for.
  WriteListState();
  AbandonEntryReader();
  // The fade is heard to its end, but the program ends within a second.
  if (ReadEngineSnapshot().Status == EngineStatus::Playing) {
    StopPlayback(true);
    WaitEngineIdle(950);
  }
  StopPlayback(false);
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
// A click on the now-playing bar seeks to that point of the heard track.
static void SeekToBarPoint() {
  ScreenRect bar;
  const EngineSnapshot now = ReadEngineSnapshot();
  if (now.TrackId == 0 || !GetControlScreenRect(TitleCanvas, bar))
    return;
  const int x = std::clamp(CursorPos.X - bar.X, 0, NowPlayingBarWidth);
  SeekCommand(now.TrackLength * x / NowPlayingBarWidth);
}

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
  else if (CursorOverControl(TitleCanvas))
    SeekToBarPoint();
  else if (CursorOverControl(ListCanvas)) {
    SelectLineAt(ListCanvas);
    DrawPlaylist();
  } else if (CursorOverControl(PageUpButton))
    PageUp();
  else if (CursorOverControl(PageDownButton))
    PageDown();
  else if (CursorOverControl(CloseButton))
    CloseMainWindow();
  else if (CursorOverControl(MinimizeButton))
    MinimiseWindow(MainWindow);
}

// Plays the selected entry of the list on show.
static void PlaySelectedEntry() {
  if ((ActiveList == 1 || ActiveList == 2) && SelectedOf(ActiveList) >= 0 &&
      SelectedOf(ActiveList) < static_cast<int32_t>(ListOf(ActiveList).size()))
    PlayEntryCommand(ActiveList, SelectedOf(ActiveList));
}

// On a list, a double click plays the entry under it; on the Lists view a
// saved playlist opens, only into an empty list, List 1 first.
static void HandleDoubleClick() {
  if (!CursorOverWindow(MainWindow) || !CursorOverControl(ListCanvas))
    return;
  if (ActiveList == 1 || ActiveList == 2) {
    const int32_t line = SelectLineAt(ListCanvas);
    const int32_t index = PageOf(ActiveList) * PageStep + line - 1;
    DrawPlaylist();
    if (line >= 1 && index < static_cast<int32_t>(ListOf(ActiveList).size()))
      PlaySelectedEntry();
    return;
  }
  if (ActiveList != 3 || PlaylistNames.empty())
    return;
  int index = NameIndexOfLine(SelectLineAt(ListCanvas));
  if (index < 0)
    return;
  if (List1.empty())
    ActiveList = 1;
  else if (List2.empty())
    ActiveList = 2;
  else {
    ShowNotice("Both lists are in use: clear one first");
    return;
  }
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
  const bool onList = ActiveList == 1 || ActiveList == 2;
  switch (number) {
  case EventPause:
    PauseCommand(CommandSource::Key);
    return;
  case EventNext:
    NextCommand();
    return;
  case EventStop:
    StopCommand(CommandSource::Key);
    return;
  case EventPlay:
    PlayCommand();
    return;
  case EventRemoveEntry:
    RemoveSelectedEntry();
    return;
  case EventPlayEntry:
    PlaySelectedEntry();
    return;
  case EventPageUp:
    PageUp();
    return;
  case EventPageDown:
    PageDown();
    return;
  case EventMoveEntryUp:
  case EventMoveEntryDown:
    if (onList)
      MoveEntry(number == EventMoveEntryUp ? 1 : 2, ActiveList, SelectedOf(ActiveList));
    return;
  case EventEmptyBothLists:
    EmptyBothLists();
    return;
  case EventWritePlaylist:
    if (ActiveList == 1 || ActiveList == 2)
      WritePlaylist();
    return;
  case EventDeletePlaylist:
    if (ActiveList == 3 && PlaylistNames.size() >= 2) {
      CursorPos = MenuCursorPos;
      int index = NameIndexOfLine(SelectLineAt(ListCanvas));
      if (index >= 0)
        DeletePlaylist(index);
    }
    return;
  case EventSortByName:
  case EventSortByRandom:
    SortActiveList(number == EventSortByName ? 1 : 2);
    return;
  case EventPrevious:
    PreviousCommand();
    return;
  case EventSeekBack:
  case EventSeekForward:
    SeekByCommand(number == EventSeekBack ? -10 : 10);
    return;
  default:
    return;
  }
}

static void DispatchEvent(const WindowEvent &event);

// Files a burst of named files could not add. Many starts at once each hand
// over their files: one box says what all of them left out, once they have
// been quiet for a moment.
static int NotAddedFiles = 0;
constexpr int NotAddedQuietMs = 1000;

static void ShowNotAddedFiles() {
  StopTimer(MainWindow, NotAddedTimer);
  ShowNotAddedBox(std::exchange(NotAddedFiles, 0));
}

// Files named from the desktop were asked for by name: unlike a drag onto the
// Lists view they go to List 1. What a full list cannot take is said: for a
// drag once it is added, for named files once their burst is over.
// Files opened as a URI while nothing plays start playing, from the first one
// added, as soon as it is in the list.
static void RunHandedOrDroppedFiles(const WindowEvent &event) {
  const bool named = event.Type == HandedOverFiles || event.Type == OpenedUriFiles;
  const bool startPlaying = event.Type == OpenedUriFiles && ReadEngineSnapshot().Status == EngineStatus::Idle;
  if (named && ActiveList == 3)
    SwitchList(1);
  AddingActions actions;
  actions.Done = [named](int leftOut) {
    if (named && leftOut > 0) {
      NotAddedFiles += leftOut;
      StartTimer(MainWindow, NotAddedTimer, NotAddedQuietMs);
    } else {
      ShowNotAddedBox(leftOut);
    }
  };
  if (startPlaying)
    actions.FirstAdded = [](int list, int index) {
      // Unless the user started something else meanwhile.
      if (list != ActiveList || ReadEngineSnapshot().Status != EngineStatus::Idle)
        return;
      SelectedOf(list) = index;
      DrawPlaylist();
      PlayCommand();
    };
  RunDropFlow(event.Paths, std::move(actions));
}

static void HandleControlEvent(int control, int type) {
  if (control == CloseButton)
    type == ControlEnter ? DrawCloseButtonHot() : DrawCloseButton();
  else if (control == MinimizeButton)
    type == ControlEnter ? DrawMinimizeButtonHot() : DrawMinimizeButton();
}

static void HandleTimer(int timer) {
  if (timer == ProgressTimer)
    UpdateProgress();
  else if (timer == NotAddedTimer)
    ShowNotAddedFiles();
  else if (timer == NoticeTimer)
    EndNotice();
}

// What follows the heard track follows the lists: any event may have edited
// them (a key, a menu, a drop, the desktop), so each is compared after it.
static void FollowListEdits() {
  static std::vector<int64_t> seen;
  std::vector<int64_t> now;
  for (int list : {1, 2}) {
    for (const Track &entry : ListOf(list))
      now.push_back(entry.TrackId);
    now.push_back(0);
  }
  if (now != seen) {
    seen.swap(now);
    FollowEditedLists();
  }
}

void DispatchMainEvent(const WindowEvent &event) {
  DispatchEvent(event);
  FollowListEdits();
  // A crash then loses no edit of the lists.
  WriteListStateIfEdited();
  PublishPlayerState();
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
  case EventKind::Scroll:
    ReadCursor();
    if (event.Window == MainWindow && CursorOverWindow(MainWindow) && CursorOverControl(ListCanvas))
      TurnPages(event.Number);
    return;
  case EventKind::Control:
    HandleControlEvent(event.Number, event.Type);
    return;
  case EventKind::Menu:
    HandleMenuEvent(event.Number);
    return;
  case EventKind::FilesDropped:
    RunHandedOrDroppedFiles(event);
    return;
  case EventKind::EntriesRead:
    AppendReadEntries();
    return;
  case EventKind::Desktop:
    RunDesktopCommand(event.Number, event.Value, event.Subject);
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
      WriteListState();
      AbandonEntryReader();
      EndEngine();
      Orva.Free();
      EndProgram();
    }
    WindowEvent event;
    if (WaitWindowEvent(event, -1))
      DispatchMainEvent(event);
  }
}
