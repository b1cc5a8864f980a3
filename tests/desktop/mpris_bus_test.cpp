// The media-player interface as a client sees it, on a bus of the test's own:
// the player's bus thread serves it, a GDBus client calls its methods and
// reads its properties and PropertiesChanged, and the test's thread is the
// window thread that carries the commands out against the real engine.
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdio>
#include <functional>
#include <map>

#include "app/command_line.h"
#include "app/hand_over.h"
#include "app/main_loop.h"
#include "app/mpris.h"
#include "common/events.h"
#include "tests/engine/engine_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS of the loaded
// libraries and of the bus threads, and can crash at exit; that TLS holds no
// pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

// One session bus for the whole program: the player's bus thread connects
// once and stays.
class PrivateBus : public ::testing::Environment {
public:
  void SetUp() override {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t daemon = fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr);
      _exit(127);
    }
    close(out[1]);
    // Left open: the daemon may write there again.
    FILE *printed = fdopen(out[0], "r");
    char address[512] = {};
    ASSERT_TRUE(fgets(address, sizeof address, printed));
    address[strcspn(address, "\n")] = 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
  }
  // No tear-down: the player's bus thread knows no other bus, and the daemon
  // is told to end when the program does.
};
[[maybe_unused]] ::testing::Environment *const Bus = ::testing::AddGlobalTestEnvironment(new PrivateBus);

constexpr const char *PlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr int64_t Second = 1000000;

class MprisTest : public EngineTest {
protected:
  GMainContext *ClientContext = nullptr;
  GDBusConnection *Client = nullptr;
  guint Subscription = 0;
  // The last value PropertiesChanged gave each flag.
  std::map<std::string, bool> Announced;

  void SetUp() override {
    EngineTest::SetUp();
    // Heard in real time, so that no track runs out while a case waits.
    setenv("VELMORA_NULL_SPEED", "1", 1);
    OpenDesktopEvents();
    StartDesktopBus();
    for (const char *name : {"a", "b", "c"}) {
      MakeWav(Music + name + ".wav", Rate * 20, Rate, 2, name[0]);
      Append(1, MakeTrack(Music + name + ".wav", "wav"));
    }
    ActiveList = 1;
    ClientContext = g_main_context_new();
    g_main_context_push_thread_default(ClientContext);
    Client = g_dbus_connection_new_for_address_sync(
        getenv("DBUS_SESSION_BUS_ADDRESS"),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(Client);
    Subscription = g_dbus_connection_signal_subscribe(
        Client, nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", MprisObjectPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &MprisTest::OnPropertiesChanged, this, nullptr);
    // The player serves its name once its thread has connected.
    bool served = false;
    for (int i = 0; i < 100 && !served; i++) {
      GVariant *status = Get("PlaybackStatus");
      served = status != nullptr;
      if (status)
        g_variant_unref(status);
      else
        g_usleep(100000);
    }
    ASSERT_TRUE(served);
  }
  void TearDown() override {
    if (Client) {
      g_dbus_connection_signal_unsubscribe(Client, Subscription);
      g_object_unref(Client);
    }
    g_main_context_pop_thread_default(ClientContext);
    g_main_context_unref(ClientContext);
    EngineTest::TearDown();
  }

  static void OnPropertiesChanged(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                                  GVariant *parameters, gpointer self) {
    GVariant *changed = g_variant_get_child_value(parameters, 1);
    GVariantIter iter;
    g_variant_iter_init(&iter, changed);
    const gchar *name;
    GVariant *value;
    while (g_variant_iter_next(&iter, "{&sv}", &name, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        static_cast<MprisTest *>(self)->Announced[name] = g_variant_get_boolean(value);
      g_variant_unref(value);
    }
    g_variant_unref(changed);
  }

  // A property of the player's interface; null when the call failed.
  GVariant *Get(const char *property) {
    GVariant *reply = g_dbus_connection_call_sync(
        Client, MprisBusName, MprisObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", PlayerInterface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (!reply)
      return nullptr;
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  bool Flag(const char *property) {
    GVariant *value = Get(property);
    bool flag = value && g_variant_get_boolean(value);
    if (value)
      g_variant_unref(value);
    return flag;
  }
  // Calls a method of the player's interface; false when it was refused.
  bool Call(const char *method, GVariant *arguments = nullptr) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(Client, MprisBusName, MprisObjectPath, PlayerInterface, method,
                                                  arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    if (reply)
      g_variant_unref(reply);
    return reply != nullptr;
  }

  // The main loop's part, with the client's signals taken in: whatever waits
  // is dispatched; once the queue is quiet and the state is the one wanted
  // (or time is up), it returns.
  bool RunLoopUntil(const std::function<bool()> &done, uint64_t ms = 15000) {
    uint64_t end = MonotonicMilliseconds() + ms;
    WindowEvent event;
    while (MonotonicMilliseconds() < end) {
      while (g_main_context_iteration(ClientContext, FALSE)) {
      }
      if (WaitWindowEvent(event, 50))
        DispatchMainEvent(event);
      else if (done())
        return true;
    }
    return false;
  }
  // Runs the loop for a while, whatever happens.
  void RunLoopFor(uint64_t ms) { RunLoopUntil([] { return false; }, ms); }

  static bool Hearing(const char *title, const char *status = "Playing") {
    PlayerSnapshot now = PublishedPlayerState();
    return now.Title == title && now.Status == status;
  }
  void Play() {
    WindowEvent event;
    event.Kind = EventKind::Menu;
    event.Window = MainWindow;
    event.Number = EventPlay;
    DispatchMainEvent(event);
    ASSERT_TRUE(RunLoopUntil([] { return Hearing("a"); }));
  }
  static std::vector<std::string> List1Titles() {
    std::vector<std::string> titles;
    for (const Track &track : List1)
      titles.push_back(track.Title);
    return titles;
  }
};

// SetPosition names the track it means: queued behind a Next, it must not
// move the track that Next started.
TEST_F(MprisTest, SetPositionForATrackNoLongerHeardDoesNothing) {
  Play();
  const std::string first = TrackPathOf(PublishedPlayerState());
  const uint32_t seeks = PublishedPlayerState().Seeks;
  Call("Next");
  Call("SetPosition", g_variant_new("(ox)", first.c_str(), 10 * Second));
  ASSERT_TRUE(RunLoopUntil([] { return Hearing("b"); }));
  RunLoopFor(500);
  EXPECT_EQ(PublishedPlayerState().Seeks, seeks);
  EXPECT_LT(PublishedPlayerState().PositionUs, 5 * Second);

  // For the heard track it seeks; past its end, or before its start, nothing.
  const std::string second = TrackPathOf(PublishedPlayerState());
  for (int64_t outside : {21 * Second, -Second, INT64_MAX, INT64_MIN})
    Call("SetPosition", g_variant_new("(ox)", second.c_str(), outside));
  Call("SetPosition", g_variant_new("(ox)", second.c_str(), 10 * Second));
  ASSERT_TRUE(RunLoopUntil([&] { return PublishedPlayerState().Seeks == seeks + 1; }));
  RunLoopFor(300);
  EXPECT_TRUE(Hearing("b"));
  EXPECT_EQ(PublishedPlayerState().Seeks, seeks + 1);
  EXPECT_GE(PublishedPlayerState().PositionUs, 10 * Second);
}

// Offsets from the bus may be any 64-bit number, at any rate the list plays:
// past the end is the next track, before the start is the start.
TEST_F(MprisTest, SeeksByAnyOffsetStayInsideThePlayOrder) {
  constexpr int HighRate = 192000;
  {
    std::lock_guard<std::mutex> hold(ListLock);
    List1.clear();
  }
  for (const char *name : {"a", "b", "c"}) {
    MakeWav(Music + name + ".wav", HighRate * 20, HighRate, 2, name[0]);
    Track track = MakeTrack(Music + name + ".wav", "wav");
    track.SampleRate = HighRate;
    Append(1, track);
  }
  ListRate = HighRate;
  Play();
  Call("Seek", g_variant_new("(x)", INT64_MAX));
  ASSERT_TRUE(RunLoopUntil([] { return Hearing("b"); })) << PublishedPlayerState().Title;
  RunLoopFor(1500);
  const uint32_t seeks = PublishedPlayerState().Seeks;
  Call("Seek", g_variant_new("(x)", INT64_MIN));
  ASSERT_TRUE(RunLoopUntil([&] { return PublishedPlayerState().Seeks == seeks + 1; }));
  EXPECT_TRUE(Hearing("b"));
  EXPECT_LT(PublishedPlayerState().PositionUs, Second);
  Call("Seek", g_variant_new("(x)", 5 * Second));
  ASSERT_TRUE(RunLoopUntil([&] { return PublishedPlayerState().Seeks == seeks + 2; }));
  EXPECT_TRUE(Hearing("b"));
  EXPECT_GE(PublishedPlayerState().PositionUs, 5 * Second);
  EXPECT_LT(PublishedPlayerState().PositionUs, 7 * Second);
}

// CanGoNext, CanGoPrevious and CanSeek say what Next, Previous and a seek
// would do now, and every change of them is announced.
TEST_F(MprisTest, TheAbilitiesFollowThePlayOrderAndAreAnnounced) {
  struct Step {
    const char *Action;
    std::function<void()> Do;
    std::function<bool()> Reached;
    bool Next, Previous, Seek;
  } steps[] = {
      {"stopped", [] {}, [] { return Hearing("", "Stopped"); }, false, false, false},
      {"first entry", [&] { Play(); }, [] { return Hearing("a"); }, true, false, true},
      {"paused", [&] { Call("Pause"); }, [] { return Hearing("a", "Paused"); }, true, false, true},
      {"second entry", [&] { Call("Next"); }, [] { return Hearing("b"); }, true, true, true},
      {"last entry", [&] { Call("Next"); }, [] { return Hearing("c"); }, false, true, true},
      {"an entry added after it", [&] { HandPathsToWindow({Music + "a.wav"}); },
       [] { return List1.size() == 4; }, true, true, true},
      {"stopped again", [&] { Call("Stop"); }, [] { return Hearing("", "Stopped"); }, false, false, false},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.Action);
    step.Do();
    ASSERT_TRUE(RunLoopUntil(step.Reached));
    RunLoopFor(300);
    EXPECT_EQ(Flag("CanGoNext"), step.Next);
    EXPECT_EQ(Flag("CanGoPrevious"), step.Previous);
    EXPECT_EQ(Flag("CanSeek"), step.Seek);
    // What was announced last is what is read now (the stopped player at the
    // start has announced nothing yet).
    EXPECT_EQ(Announced["CanGoNext"], step.Next);
    EXPECT_EQ(Announced["CanGoPrevious"], step.Previous);
    EXPECT_EQ(Announced["CanSeek"], step.Seek);
  }
}

// OpenUri plays what it opens when nothing plays (a folder from its first
// file), and only adds it while something does.
TEST_F(MprisTest, OpenUriStartsPlayingWhenStopped) {
  MakeWav(Music + "x.wav", Rate * 20, Rate, 2, 7);
  for (const char *name : {"album/y1.wav", "album/y2.wav", "more/z1.wav", "more/z2.wav"}) {
    MakeFolderPath(Music + std::string(name).substr(0, std::string(name).find('/')));
    MakeWav(Music + name, Rate * 20, Rate, 2, 8);
  }
  auto open = [&](const std::string &path) { Call("OpenUri", g_variant_new("(s)", FileUriOfPath(path).c_str())); };
  open(Music + "x.wav");
  ASSERT_TRUE(RunLoopUntil([] { return Hearing("x"); })) << PublishedPlayerState().Status;
  open(Music + "album");
  ASSERT_TRUE(RunLoopUntil([] { return List1.size() == 6; }));
  RunLoopFor(300);
  EXPECT_TRUE(Hearing("x"));
  Call("Stop");
  ASSERT_TRUE(RunLoopUntil([] { return Hearing("", "Stopped"); }));
  open(Music + "more");
  ASSERT_TRUE(RunLoopUntil([] { return Hearing("z1"); })) << PublishedPlayerState().Status;
  EXPECT_EQ(List1Titles(), (std::vector<std::string>{"a", "b", "c", "x", "y1", "y2", "z1", "z2"}));
}

} // namespace
