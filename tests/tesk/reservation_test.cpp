// Taking a card from a sound server through device reservation, without
// sound hardware: the ALSA open is replaced by one that answers EBUSY while
// the test's "sound server" holds the card, and a fake reservation owner on
// the session bus (the test runs under dbus-run-session) stands in for it.
#include "reservation.h"
#include "tesk_internal.h"
#include "tesk_test_util.h"

#include <alsa/asoundlib.h>
#include <gio/gio.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>

using namespace tesktest;
using Clock = std::chrono::steady_clock;

namespace {

// Five fake cards. The tests mostly give each scenario its own index, and SetUp clears both arrays
// before every test.
constexpr int Cards = 5;
// Read by OpenTestPcm on tesk's thread and written by FakeOwner on its own thread, hence atomic.
std::atomic<bool> CardHeld[Cards]; // the sound server has the card open
// Counts every open attempt on each card, busy or not, so a test can tell how often tesk retried.
std::atomic<int> Opens[Cards];

// Stands in for the ALSA open. A name not of the form "hw:N,M" with N from 0 to 4 gets -ENOENT. A
// held card gets -EBUSY, and that attempt is still counted. Otherwise the ALSA "null" PCM is
// opened for nonblocking playback, so "hw:2,0" opens a sink that discards what it gets.
int OpenTestPcm(snd_pcm_t **pcm, const char *name) {
  int card = -1, device = -1;
  if (std::sscanf(name, "hw:%d,%d", &card, &device) != 2 || card < 0 || card >= Cards)
    return -ENOENT;
  ++Opens[card];
  if (CardHeld[card])
    return -EBUSY;
  return snd_pcm_open(pcm, "null", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
}

// Lists all five cards, each with PCM "hw:c,0" so that OpenTestPcm parses it back to card c. The
// size_t argument is ignored.
void ListTestCards(std::vector<tesk::DeviceEntry> &list, size_t) {
  for (int c = 0; c < Cards; ++c) {
    tesk::DeviceEntry e;
    e.Name = "Test card " + std::to_string(c);
    e.Name16 = tesk::ToUtf16(e.Name);
    e.Pcm = "hw:" + std::to_string(c) + ",0";
    e.Funcs = &tesk::AlsaOutput;
    list.push_back(std::move(e));
  }
}

// Per-card reservation name and object path: card 3 gives names ending in Audio3 for both.
std::string ReserveName(int card) { return "org.freedesktop.ReserveDevice1.Audio" + std::to_string(card); }
std::string ReservePath(int card) { return "/org/freedesktop/ReserveDevice1/Audio" + std::to_string(card); }

// Opens a separate connection to the given address and registers with the bus so it gets a unique
// name. Errors are dropped, so failure shows only as a null return.
GDBusConnection *Connect(const char *address) {
  return g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// A call from a client of the test's; nullopt when it failed.
std::optional<GVariant *> Call(GDBusConnection *bus, const std::string &dest, const std::string &path,
                               const char *interface, const char *method, GVariant *args, const char *type) {
  // Blocks up to 5000 ms. A reply whose signature differs from type counts as a failure. A
  // returned reply belongs to the caller, who must unref it.
  GVariant *reply = g_dbus_connection_call_sync(bus, dest.c_str(), path.c_str(), interface, method, args,
                                                G_VARIANT_TYPE(type), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!reply)
    return std::nullopt;
  return reply;
}

// The unique name owning name, "" when nobody does.
std::string NameOwner(GDBusConnection *bus, const std::string &name) {
  // The bus answers GetNameOwner for an unowned name with an error, which Call turns into nullopt,
  // hence the empty string.
  auto reply = Call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                    g_variant_new("(s)", name.c_str()), "(s)");
  if (!reply)
    return "";
  const gchar *owner = nullptr;
  // With &s the string is borrowed from the reply, so it is copied before the unref below.
  g_variant_get(*reply, "(&s)", &owner);
  std::string result = owner;
  g_variant_unref(*reply);
  return result;
}

// How the fake owner answers RequestRelease: it agrees and gives the card up, refuses, or keeps
// the call open without a reply.
enum class Answer { Agree, Refuse, Silent };

// The sound server's side: owns the card's name (allowing replacement) and
// answers RequestRelease; agreeing closes the card.
struct FakeOwner {
  int Card;
  Answer Mode;
  GDBusConnection *Bus = nullptr;
  GMainContext *Context = nullptr;
  // Id of the exported object, needed to unregister it in the destructor.
  guint Registration = 0;
  // Iterates Context so that calls are answered while the test thread is blocked inside tesk or in
  // Call.
  std::thread Thread;
  std::atomic<bool> Quit{false};
  // RequestRelease calls seen so far; the tests expect exact counts.
  std::atomic<int> Requests{0};
  // Priority of the latest request. It keeps its initial value until a request arrives.
  std::atomic<int> AskedPriority{-1000};
  std::vector<GDBusMethodInvocation *> Unanswered; // the fake's thread only
  std::string UniqueName;

  // The default address is read from the environment at each construction, so a test that points
  // tesk at another bus passes that bus explicitly. If the connection fails, the object stays
  // inert: Bus is null, no name is requested and the card is not marked held.
  FakeOwner(int card, Answer mode, const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      : Card(card), Mode(mode) {
    static const char xml[] = "<node><interface name='org.freedesktop.ReserveDevice1'>"
                              "<method name='RequestRelease'><arg type='i' direction='in'/>"
                              "<arg type='b' direction='out'/></method></interface></node>";
    static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {}};
    Bus = Connect(address);
    if (!Bus)
      return;
    UniqueName = g_dbus_connection_get_unique_name(Bus);
    Context = g_main_context_new();
    GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Registering while Context is the thread default makes calls to the object dispatch in
    // Context, which only the fake's thread iterates.
    g_main_context_push_thread_default(Context);
    // The object is exported before the name is requested, so a RequestRelease sent as soon as the
    // name is owned finds it.
    Registration = g_dbus_connection_register_object(Bus, ReservePath(card).c_str(), node->interfaces[0], &vtable,
                                                     this, nullptr, nullptr);
    g_main_context_pop_thread_default(Context);
    g_dbus_node_info_unref(node);
    // Blocks in each iteration until Quit is set; the destructor's wakeup lets a blocked iteration
    // return and see Quit.
    Thread = std::thread([this] {
      g_main_context_push_thread_default(Context);
      while (!Quit)
        g_main_context_iteration(Context, TRUE);
      g_main_context_pop_thread_default(Context);
    });
    // Under the D-Bus RequestName flags, 1 lets another client replace this owner and 4 refuses to
    // queue. A reply of 1 means the fake became the primary owner.
    auto reply = Call(Bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      g_variant_new("(su)", ReserveName(card).c_str(), 1u | 4u), "(u)");
    guint32 answer = 0;
    if (reply) {
      g_variant_get(*reply, "(u)", &answer);
      g_variant_unref(*reply);
    }
    EXPECT_EQ(answer, 1u) << "the fake owner did not get the name";
    // Marked held only after the name is requested, so from here tesk's open of this card gets
    // -EBUSY until the fake agrees to a release.
    CardHeld[card] = true;
  }

  // Order matters here. The object is unregistered and the thread is stopped and joined before
  // Unanswered is read, since only that thread fills it. Held calls then get an error reply
  // instead of waiting out their timeout. CardHeld is left as it is; SetUp clears it.
  ~FakeOwner() {
    if (!Bus)
      return;
    g_dbus_connection_unregister_object(Bus, Registration);
    Quit = true;
    g_main_context_wakeup(Context);
    Thread.join();
    for (auto *invocation : Unanswered)
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "gone");
    // Closing the connection also drops any name it still owns.
    g_dbus_connection_close_sync(Bus, nullptr, nullptr);
    g_object_unref(Bus);
    g_main_context_unref(Context);
  }

  // Runs on the fake's thread. Agree clears CardHeld before replying, so once the caller reads
  // true the card opens. Silent keeps the invocation for the destructor to answer.
  static void OnCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                     GVariant *params, GDBusMethodInvocation *invocation, gpointer user) {
    auto &fake = *static_cast<FakeOwner *>(user);
    gint32 priority = 0;
    g_variant_get(params, "(i)", &priority);
    fake.AskedPriority = priority;
    ++fake.Requests;
    switch (fake.Mode) {
    case Answer::Agree:
      CardHeld[fake.Card] = false;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
      break;
    case Answer::Refuse:
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      break;
    case Answer::Silent:
      fake.Unanswered.push_back(invocation);
      break;
    }
  }
};

// Counts SilenceProc calls from the playback side. Tests wait for it to pass 3 as proof that
// playback is running.
std::atomic<uint64_t> Callbacks{0};

// Fills each request with silence and reports the whole length as written.
uint32_t SilenceProc(int, uint32_t, void *buffer, uint32_t length, void *) {
  std::memset(buffer, 0, length);
  ++Callbacks;
  // The null PCM takes data as fast as it comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return length;
}

class TeskReservation : public testing::Test {
protected:
  GDBusConnection *Client = nullptr; // a bystander's view of the bus

  // Routes tesk's ALSA open and card listing to the fakes above, and clears the file-scope state
  // that earlier tests left behind.
  void SetUp() override {
    tesk::OpenAlsaPcm = OpenTestPcm;
    tesk::ListAlsaHardware = ListTestCards;
    for (int c = 0; c < Cards; ++c) {
      CardHeld[c] = false;
      Opens[c] = 0;
    }
    const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address && *address) << "run under dbus-run-session";
    Client = Connect(address);
    ASSERT_NE(Client, nullptr);
  }

  void TearDown() override {
    // Frees whatever a failed assertion left open; the result is not checked.
    Tesk_ASIO_Free();
    if (Client)
      g_object_unref(Client);
  }

  // Looks the fake card up by its PCM name; the tests treat a negative result as not found.
  static int Device(int card) { return FindDevice(("hw:" + std::to_string(card) + ",0").c_str()); }
};

// Runs once probing rates and once playing. Each pass builds a fresh owner holding card 0. Tesk
// must ask it exactly once at tesk::ReservePriority, take the name over and keep it until Free.
TEST_F(TeskReservation, AnOwnerThatAgreesLendsTheCardUntilFree) {
  for (const bool play : {false, true}) {
    SCOPED_TRACE(play ? "opened to play" : "opened to probe rates");
    FakeOwner fake(0, Answer::Agree);
    const int device = Device(0);
    ASSERT_GE(device, 0);
    if (play) {
      Callbacks = 0;
      StartDevice(device, 44100, SilenceProc, nullptr);
      // Passing 3 callbacks shows the card really opened after the release.
      ASSERT_TRUE(WaitFor([] { return Callbacks > 3; }));
    } else {
      ASSERT_TRUE(Tesk_ASIO_Init(device, 0)) << Tesk_ASIO_ErrorGetCode();
      EXPECT_TRUE(Tesk_ASIO_CheckRate(44100));
    }
    EXPECT_EQ(fake.Requests, 1);
    EXPECT_EQ(fake.AskedPriority, tesk::ReservePriority);
    const std::string holder = NameOwner(Client, ReserveName(0));
    EXPECT_NE(holder, "");
    EXPECT_NE(holder, fake.UniqueName) << "tesk must hold the name while the device is open";

    if (play) {
      // Others can see who holds the card, and how firmly.
      auto name = Call(Client, ReserveName(0), ReservePath(0), "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.freedesktop.ReserveDevice1", "ApplicationName"), "(v)");
      ASSERT_TRUE(name);
      GVariant *value = nullptr;
      g_variant_get(*name, "(v)", &value);
      EXPECT_STREQ(g_variant_get_string(value, nullptr), "Velmora");
      g_variant_unref(value);
      g_variant_unref(*name);
      ASSERT_TRUE(Tesk_ASIO_Stop());
      EXPECT_EQ(NameOwner(Client, ReserveName(0)), holder) << "stopped but still open: the card stays ours";
    }
    ASSERT_TRUE(Tesk_ASIO_Free());
    EXPECT_EQ(NameOwner(Client, ReserveName(0)), "") << "the name goes back after Free";
  }
}

// For an owner that refuses and one that never replies, Init fails with the driver error within
// the bounded wait, and the fake keeps both the name and the card.
TEST_F(TeskReservation, AnOwnerThatRefusesOrDoesNotAnswerLeavesTheCardBusy) {
  const struct {
    const char *name;
    int card;
    Answer answer;
    int requestsAfterSecondTry; // a silent owner is not asked again at once
  } rows[] = {
      {"refuses", 1, Answer::Refuse, 2},
      {"does not answer", 2, Answer::Silent, 1},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    FakeOwner fake(row.card, row.answer);
    const int device = Device(row.card);
    const auto begin = Clock::now();
    EXPECT_FALSE(Tesk_ASIO_Init(device, 0));
    EXPECT_EQ(Tesk_ASIO_ErrorGetCode(), TESK_ERROR_DRIVER);
    const auto waited = std::chrono::duration<double>(Clock::now() - begin).count();
    // The wait is bounded by 1 s; the margin is for loaded machines.
    EXPECT_LT(waited, 3.0);
    // Prints the measured wait so that slow runs show in the log.
    std::printf("%s: busy after %.3f s\n", row.name, waited);
    EXPECT_EQ(fake.Requests, 1);
    EXPECT_EQ(NameOwner(Client, ReserveName(row.card)), fake.UniqueName);
    EXPECT_TRUE(CardHeld[row.card]);

    // A second Init asks a refusing owner again but leaves a silent one alone, as the row's count
    // states.
    EXPECT_FALSE(Tesk_ASIO_Init(device, 0));
    EXPECT_EQ(fake.Requests, row.requestsAfterSecondTry);
    EXPECT_EQ(NameOwner(Client, ReserveName(row.card)), fake.UniqueName);
  }
}

// While tesk plays card 3, a bystander asks for the card. At tesk's own priority the request is
// refused and playback goes on; one higher and tesk gives the card up.
TEST_F(TeskReservation, AClientWithAHigherPriorityStopsPlaybackAndGetsTheCard) {
  FakeOwner fake(3, Answer::Agree);
  const int device = Device(3);
  Callbacks = 0;
  StartDevice(device, 44100, SilenceProc, nullptr);
  ASSERT_TRUE(WaitFor([] { return Callbacks > 3; }));
  const std::string holder = NameOwner(Client, ReserveName(3));

  const struct {
    int32_t priority;
    bool released;
  } rows[] = {{tesk::ReservePriority, false}, {tesk::ReservePriority + 1, true}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.priority);
    auto reply = Call(Client, ReserveName(3), ReservePath(3), "org.freedesktop.ReserveDevice1", "RequestRelease",
                      g_variant_new("(i)", row.priority), "(b)");
    ASSERT_TRUE(reply);
    gboolean released = FALSE;
    g_variant_get(*reply, "(b)", &released);
    g_variant_unref(*reply);
    EXPECT_EQ(bool(released), row.released);
    if (!row.released) {
      EXPECT_TRUE(Tesk_ASIO_IsStarted());
      EXPECT_EQ(NameOwner(Client, ReserveName(3)), holder);
      continue;
    }
    // By the answer the device is closed and the name given back.
    EXPECT_FALSE(Tesk_ASIO_IsStarted());
    // With the device closed, CheckRate fails with TESK_ERROR_INIT.
    EXPECT_FALSE(Tesk_ASIO_CheckRate(44100));
    EXPECT_EQ(Tesk_ASIO_ErrorGetCode(), TESK_ERROR_INIT);
    EXPECT_NE(NameOwner(Client, ReserveName(3)), holder);
    // The counter is sampled and checked again after 50 ms, so a callback still arriving late
    // would show.
    const uint64_t calls = Callbacks;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Callbacks, calls) << "no callback after the card was given up";
  }
  // The player's stop sequence runs on as after a lost device.
  Tesk_ASIO_ChannelReset(0, -1, 3);
  // Stop and Free both report failure because the device is already closed.
  EXPECT_FALSE(Tesk_ASIO_Stop());
  EXPECT_FALSE(Tesk_ASIO_Free());
  // And the next open works as usual (the card is free now).
  ASSERT_TRUE(Tesk_ASIO_Init(device, 1)) << Tesk_ASIO_ErrorGetCode();
  ASSERT_TRUE(Tesk_ASIO_Free());
}

// With no address, or one that leads nowhere, tesk cannot ask anyone. A held card then fails with
// the driver error after exactly one open attempt.
TEST_F(TeskReservation, WithoutASessionBusABusyCardStaysBusy) {
  // SetUp asserted that the variable is set, so building a string from it is valid here; it is
  // restored after the loop.
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  for (const char *address : {static_cast<const char *>(nullptr), "unix:path=/nonexistent/velmora-test-bus"}) {
    SCOPED_TRACE(address ? address : "no address");
    if (address)
      setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    else
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    CardHeld[0] = true;
    Opens[0] = 0;
    EXPECT_FALSE(Tesk_ASIO_Init(Device(0), 0));
    EXPECT_EQ(Tesk_ASIO_ErrorGetCode(), TESK_ERROR_DRIVER);
    EXPECT_EQ(Opens[0], 1);
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

// A bus of the test's own, so that it can go away while tesk holds a card.
struct PrivateBus {
  std::string Address;
  pid_t Pid = 0;
  // Starts a forked dbus-daemon that prints its address and then its pid on stdout, one per line,
  // and cuts the newline from the address. If popen or a read fails, Address stays empty or Pid
  // stays 0, which the test asserts against.
  PrivateBus() {
    FILE *out = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (!out)
      return;
    char line[512];
    if (std::fgets(line, sizeof line, out))
      Address = std::string(line, strcspn(line, "\n"));
    if (std::fgets(line, sizeof line, out))
      Pid = pid_t(std::atoi(line));
    pclose(out);
  }
  // Sends SIGTERM once; Pid is cleared so that the destructor does not signal again.
  void Kill() {
    if (Pid > 0)
      kill(Pid, SIGTERM);
    Pid = 0;
  }
  ~PrivateBus() { Kill(); }
};

// Tesk and the fake share a private bus, which is killed while card 4 plays. Playback continues,
// Stop and Free finish within 3 s, and a busy card later fails as it would without reservation.
TEST_F(TeskReservation, TheBusGoingAwayWhileACardIsHeldEndsNothing) {
  PrivateBus bus;
  ASSERT_FALSE(bus.Address.empty());
  ASSERT_GT(bus.Pid, 0);
  const std::string saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Set before anything opens, so tesk, whose behaviour depends on this variable, uses the private
  // bus too.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address.c_str(), 1);
  {
    FakeOwner fake(4, Answer::Agree, bus.Address.c_str());
    const int device = Device(4);
    Callbacks = 0;
    StartDevice(device, 44100, SilenceProc, nullptr);
    ASSERT_TRUE(WaitFor([] { return Callbacks > 3; }));
    // From here no RequestRelease can reach tesk.
    bus.Kill();
    // Playing goes on: nobody asked for the card.
    const uint64_t calls = Callbacks;
    EXPECT_TRUE(WaitFor([&] { return Callbacks > calls + 3; }));
    const auto begin = Clock::now();
    EXPECT_TRUE(Tesk_ASIO_Stop());
    EXPECT_TRUE(Tesk_ASIO_Free());
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - begin).count(), 3.0);
    // Busy again with the bus gone: as without reservation.
    CardHeld[4] = true;
    EXPECT_FALSE(Tesk_ASIO_Init(device, 0));
    EXPECT_EQ(Tesk_ASIO_ErrorGetCode(), TESK_ERROR_DRIVER);
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

} // namespace
