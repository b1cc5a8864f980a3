// Commands from the desktop that arrive while a command of the window runs: a
// start, a stop, a Next, the Open flow and the naming dialog. Each waits in
// the queue and is carried out once that command is done, as the main loop
// would; what came of it is read from the player's published state and the
// lists. And what a close or a drop during the start-up fade-in becomes.
#include <functional>

#include "app/hand_over.h"
#include "app/interface.h"
#include "app/main_loop.h"
#include "app/mpris.h"
#include "common/events.h"
#include "playlist/saved_playlists.h"
#include "tests/engine/engine_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS block of the
// loaded audio libraries (their error codes) and can crash at exit; that TLS
// holds no pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

enum class Situation { Start, Stop, Next, OpenFlow, NamingDialog };
// A DesktopEvent, or 0 for files handed over (a later start, OpenUri).
using Command = int;
constexpr Command HandOver = 0;

struct Outcome {
  const char *Status;
  const char *Title; // "" when any
  std::vector<std::string> List1;
};

struct Case {
  Situation During;
  Command Sent;
  Outcome Expected;
};

std::string Describe(const Case &c) {
  static const char *const During[] = {"Start", "Stop", "Next", "OpenFlow", "NamingDialog"};
  const char *sent = c.Sent == HandOver           ? "HandOver"
                     : c.Sent == DesktopPlayPause ? "PlayPause"
                     : c.Sent == DesktopPlay      ? "Play"
                     : c.Sent == DesktopNext      ? "Next"
                                                  : "Stop";
  return std::string(sent) + "During" + During[static_cast<int>(c.During)];
}
void PrintTo(const Case &c, std::ostream *out) { *out << Describe(c); }

class DesktopCommandTest : public EngineTest, public ::testing::WithParamInterface<Case> {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Heard in real time, so that no track runs out while a case waits.
    setenv("VELMORA_NULL_SPEED", "1", 1);
    OpenDesktopEvents();
    for (const char *name : {"a", "b", "c"}) {
      MakeWav(Music + name + ".wav", 44100 * 20, Rate, 2, name[0]);
      Append(1, MakeTrack(Music + name + ".wav", "wav"));
    }
    for (const char *name : {"o1", "o2", "x"})
      MakeWav(Music + name + ".wav", 4410, Rate, 2, name[0]);
    ActiveList = 1;
  }

  static void Dispatch(EventKind kind, int number = 0) {
    WindowEvent event;
    event.Kind = kind;
    event.Window = MainWindow;
    event.Number = number;
    DispatchMainEvent(event);
  }
  static void ClickOn(int control) {
    ScreenRect rect;
    ASSERT_TRUE(GetControlScreenRect(control, rect));
    SetHeadlessCursor(rect.X + rect.Width / 2, rect.Y + rect.Height / 2);
    Dispatch(EventKind::LeftButtonDown);
  }
  // The main loop's part: whatever waits is dispatched; once the queue is
  // quiet and the state is the one wanted (or time is up), it returns.
  static bool RunLoopUntil(const std::function<bool()> &done) {
    uint64_t end = MonotonicMilliseconds() + 15000;
    WindowEvent event;
    while (MonotonicMilliseconds() < end) {
      if (WaitWindowEvent(event, 50))
        DispatchMainEvent(event);
      else if (done())
        return true;
    }
    return false;
  }
  static std::vector<std::string> List1Titles() {
    std::vector<std::string> titles;
    for (const Track &track : List1)
      titles.push_back(track.Title);
    return titles;
  }
  static bool Reached(const Outcome &want) {
    PlayerSnapshot now = PublishedPlayerState();
    return now.Status == want.Status && (want.Title[0] == 0 || now.Title == want.Title) &&
           List1Titles() == want.List1;
  }
};

TEST_P(DesktopCommandTest, ACommandSentMeanwhileIsCarriedOutAfterIt) {
  const Case &c = GetParam();
  if (c.During != Situation::Start) {
    Dispatch(EventKind::Menu, EventPlay);
    ASSERT_EQ(PublishedPlayerState().Status, "Playing");
  }
  if (c.Sent == HandOver)
    HandPathsToWindow({Music + "x.wav"});
  else
    HandCommandToWindow(c.Sent);
  switch (c.During) {
  case Situation::Start:
    Dispatch(EventKind::Menu, EventPlay);
    break;
  case Situation::Stop:
    Dispatch(EventKind::Menu, EventStop);
    break;
  case Situation::Next:
    Dispatch(EventKind::Menu, EventNext);
    break;
  case Situation::OpenFlow:
    SetHeadlessFileChoice({Music + "o1.wav", Music + "o2.wav"});
    ClickOn(OpenButton);
    break;
  case Situation::NamingDialog:
    SetHeadlessIdleHook([] {
      ScreenRect ok;
      if (!GetControlScreenRect(DialogOk, ok))
        return;
      SetControlText(DialogInput, "Named");
      InjectMouseDown(PlaylistDialog, ok.X + 2, ok.Y + 2, false, false);
    });
    Dispatch(EventKind::Menu, EventWritePlaylist);
    SetHeadlessIdleHook({});
    ASSERT_EQ(PlaylistNames, std::vector<std::string>{"Named"});
    break;
  }
  EXPECT_TRUE(RunLoopUntil([&] { return Reached(c.Expected); }))
      << "status " << PublishedPlayerState().Status << ", title " << PublishedPlayerState().Title << ", "
      << List1Titles().size() << " entries in List 1";
}

const std::vector<std::string> Three = {"a", "b", "c"};
const std::vector<std::string> ThreeAndX = {"a", "b", "c", "x"};
const std::vector<std::string> Opened = {"a", "b", "c", "o1", "o2"};
const std::vector<std::string> OpenedAndX = {"a", "b", "c", "o1", "o2", "x"};

INSTANTIATE_TEST_SUITE_P(
    EveryCommandInEveryCommand, DesktopCommandTest,
    ::testing::Values(
        // PlayPause from a stopped player starts it, as Space does.
        Case{Situation::Start, DesktopPlayPause, {"Paused", "a", Three}},
        Case{Situation::Start, DesktopNext, {"Playing", "b", Three}},
        Case{Situation::Start, DesktopStop, {"Stopped", "", Three}},
        Case{Situation::Start, HandOver, {"Playing", "a", ThreeAndX}},
        Case{Situation::Stop, DesktopPlayPause, {"Playing", "a", Three}},
        Case{Situation::Stop, DesktopPlay, {"Playing", "a", Three}},
        Case{Situation::Stop, HandOver, {"Stopped", "", ThreeAndX}},
        Case{Situation::Next, DesktopPlayPause, {"Paused", "b", Three}},
        Case{Situation::Next, DesktopNext, {"Playing", "c", Three}},
        Case{Situation::Next, DesktopStop, {"Stopped", "", Three}},
        Case{Situation::Next, HandOver, {"Playing", "b", ThreeAndX}},
        Case{Situation::OpenFlow, DesktopPlayPause, {"Paused", "a", Opened}},
        Case{Situation::OpenFlow, DesktopNext, {"Playing", "b", Opened}},
        Case{Situation::OpenFlow, DesktopStop, {"Stopped", "", Opened}},
        Case{Situation::OpenFlow, HandOver, {"Playing", "a", OpenedAndX}},
        Case{Situation::NamingDialog, DesktopPlayPause, {"Paused", "a", Three}},
        Case{Situation::NamingDialog, DesktopNext, {"Playing", "b", Three}},
        Case{Situation::NamingDialog, DesktopStop, {"Stopped", "", Three}},
        Case{Situation::NamingDialog, HandOver, {"Playing", "a", ThreeAndX}}),
    [](const ::testing::TestParamInfo<Case> &info) { return Describe(info.param); });

// What comes while the main window fades in: its clicks and keys are dropped,
// a close request and a drop wait for the main loop.
using StartUpInputTest = PlayerTest;

TEST_F(StartUpInputTest, TheDrainAfterTheFadeInKeepsACloseRequestAndADrop) {
  EnableWindow(MainWindow, true);
  AcceptFileDrops(MainWindow, true);
  AddShortcut(MainWindow, 'P', 0, EventPlay);
  ScreenRect window;
  ASSERT_TRUE(GetWindowRect(MainWindow, window));
  InjectKey(MainWindow, 'P', 0);
  InjectCloseRequest(MainWindow);
  InjectMouseDown(MainWindow, window.X + 5, window.Y + 5, false, false);
  InjectFilesDropped(MainWindow, {Music + "a.wav"});
  DrainEventQueue();
  std::vector<EventKind> kept;
  WindowEvent event;
  while (WaitWindowEvent(event, 0))
    kept.push_back(event.Kind);
  EXPECT_EQ(kept, (std::vector<EventKind>{EventKind::CloseRequest, EventKind::FilesDropped}));
}

} // namespace

namespace {

// Files named from the desktop while the Lists view is shown go to List 1,
// and what a full list cannot take is said, once for a burst of callers; a
// drag there is passed over as before.
TEST_F(EngineTest, FilesNamedFromTheDesktopAreNeverPassedOverSilently) {
  MakeWav(Music + "first.wav", 4410, Rate, 2, 1);
  MakeWav(Music + "named.wav", 4410, Rate, 2, 2);
  Append(1, MakeTrack(Music + "first.wav", "wav"));
  auto send = [&](int type, std::vector<std::string> paths) {
    WindowEvent event;
    event.Kind = EventKind::FilesDropped;
    event.Window = MainWindow;
    event.Type = type;
    event.Paths = std::move(paths);
    ActiveList = 3;
    DispatchMainEvent(event);
    WaitForAdding();
  };
  send(0, {Music + "named.wav"});
  EXPECT_EQ(List1.size(), 1u) << "a drag onto the Lists view";
  send(HandedOverFiles, {Music + "named.wav"});
  EXPECT_EQ(List1.size(), 2u);
  EXPECT_EQ(ActiveList, 1);
  EXPECT_TRUE(RecordedMessages().empty());
  std::vector<std::string> many(MaxListEntries, Music + "named.wav");
  send(HandedOverFiles, many);
  EXPECT_EQ(List1.size(), static_cast<size_t>(MaxListEntries));
  OpenDesktopEvents();
  for (int caller = 0; caller < 3; caller++)
    HandPathsToWindow({Music + "named.wav"});
  const uint64_t end = MonotonicMilliseconds() + 10000;
  WindowEvent event;
  while (MonotonicMilliseconds() < end)
    if (WaitWindowEvent(event, 50))
      DispatchMainEvent(event);
    else if (!RecordedMessages().empty())
      break;
  std::vector<RecordedMessage> boxes = RecordedMessages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Text, "5 files were not added: the list holds 96 entries at most.");
}

} // namespace
