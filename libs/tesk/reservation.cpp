// Device reservation over GDBus. tesk is a library inside the player, whose
// main loop we cannot rely on, so a reservation runs on a private connection
// with a private main context, dispatched by a small thread of our own while
// the name is held. Every outgoing call is synchronous with a timeout.
#include "reservation.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace tesk {

namespace {

constexpr char ReserveInterface[] = "org.freedesktop.ReserveDevice1";
constexpr char IntrospectionXml[] =
    "<node><interface name='org.freedesktop.ReserveDevice1'>"
    "<method name='RequestRelease'><arg name='priority' type='i' direction='in'/>"
    "<arg name='result' type='b' direction='out'/></method>"
    "<property name='Priority' type='i' access='read'/>"
    "<property name='ApplicationName' type='s' access='read'/>"
    "<property name='ApplicationDeviceName' type='s' access='read'/>"
    "</interface></node>";

// RequestName flags and answers of the bus.
constexpr guint32 NameAllowReplacement = 1;
constexpr guint32 NameReplaceExisting = 2;
constexpr guint32 NameDoNotQueue = 4;
constexpr guint32 NamePrimaryOwner = 1;
constexpr guint32 NameExists = 3;
constexpr guint32 NameAlreadyOwner = 4;

// Calls to the bus daemon itself answer at once; this only bounds a stuck one.
constexpr int BusDaemonTimeoutMs = 1000;
// How long an owner that did not answer is left alone.
constexpr auto UnansweredPause = std::chrono::seconds(30);

std::atomic<void (*)()> LossHandler{nullptr};

// The reservation. Written only with tesk's API lock held; the bus thread
// reads Card, Name and DeviceName, which are fixed while it runs.
GDBusConnection *Bus = nullptr;
GMainContext *Context = nullptr;
std::thread *BusThread = nullptr;
guint Registration = 0;
guint LostSubscription = 0;
int Card = -1;
std::string Name, ObjectPath, DeviceName;
std::atomic<bool> NameHeld{false};
std::atomic<bool> Ending{false};
[[gnu::tls_model("initial-exec")]] thread_local bool OnBusThread = false;

int UnansweredCard = -1;
ReserveClock::time_point UnansweredAt;

void RunBusThread(GMainContext *context) {
  OnBusThread = true;
  g_main_context_push_thread_default(context);
  while (!Ending.load(std::memory_order_acquire))
    g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
}

void GiveUpCard() {
  void (*handler)() = LossHandler.load();
  if (NameHeld.load() && handler)
    handler();
}

void OnMethodCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                  GVariant *parameters, GDBusMethodInvocation *invocation, gpointer) {
  if (std::strcmp(method, "RequestRelease") != 0) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No such method");
    return;
  }
  gint32 priority = 0;
  g_variant_get(parameters, "(i)", &priority);
  const bool release = priority > ReservePriority;
  if (release)
    GiveUpCard();
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", gboolean(release)));
}

GVariant *OnGetProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *property,
                        GError **error, gpointer) {
  if (std::strcmp(property, "Priority") == 0)
    return g_variant_new_int32(ReservePriority);
  if (std::strcmp(property, "ApplicationName") == 0)
    return g_variant_new_string("Velmora");
  if (std::strcmp(property, "ApplicationDeviceName") == 0)
    return g_variant_new_string(DeviceName.c_str());
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property");
  return nullptr;
}

// Someone took the name without asking (we allow replacement, as the
// protocol wants): the card is theirs now.
void OnNameLost(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                gpointer) {
  GiveUpCard();
}

const GDBusInterfaceVTable ReserveVTable = {OnMethodCall, OnGetProperty, nullptr, {}};

int RemainingMs(ReserveClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ReserveClock::now()).count();
  return left < 1 ? 1 : left > 1000 ? 1000 : int(left);
}

// A call of ours; null on any error, with *timedOut telling a silent peer.
GVariant *CallBus(const char *destination, const char *path, const char *interface, const char *method,
                  GVariant *arguments, const char *replyType, int timeoutMs, bool *timedOut = nullptr) {
  GError *error = nullptr;
  GVariant *reply =
      g_dbus_connection_call_sync(Bus, destination, path, interface, method, arguments,
                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, &error);
  if (timedOut)
    *timedOut = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  g_clear_error(&error);
  return reply;
}

// The bus's answer to RequestName, 0 on error. The daemon answers at once,
// so it gets a moment even when the owner used up the time.
guint32 RequestName(guint32 flags, int timeoutMs) {
  timeoutMs = std::max(timeoutMs, 100);
  GVariant *reply = CallBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                            g_variant_new("(su)", Name.c_str(), flags), "(u)", timeoutMs);
  guint32 answer = 0;
  if (reply) {
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
  }
  return answer;
}

// Connects and exports our object for the card, its calls dispatched on the
// bus thread. False without a usable bus.
bool OpenReservation(int card) {
  // Without a session bus of the user's, nothing changes; GDBus must not
  // try to start one for us.
  const char *address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address)
    return false;
  GError *error = nullptr;
  Bus = g_dbus_connection_new_for_address_sync(
      address,
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_clear_error(&error);
  if (!Bus)
    return false;
  g_dbus_connection_set_exit_on_close(Bus, FALSE);

  Card = card;
  const std::string n = std::to_string(card);
  Name = std::string(ReserveInterface) + ".Audio" + n;
  ObjectPath = "/org/freedesktop/ReserveDevice1/Audio" + n;
  DeviceName = "hw:" + n;
  Context = g_main_context_new();

  GDBusNodeInfo *node = g_dbus_node_info_new_for_xml(IntrospectionXml, nullptr);
  if (!node)
    return false;
  // GDBus dispatches to the context that is the thread default here.
  g_main_context_push_thread_default(Context);
  Registration = g_dbus_connection_register_object(Bus, ObjectPath.c_str(), node->interfaces[0], &ReserveVTable,
                                                   nullptr, nullptr, nullptr);
  LostSubscription = g_dbus_connection_signal_subscribe(Bus, "org.freedesktop.DBus", "org.freedesktop.DBus",
                                                        "NameLost", "/org/freedesktop/DBus", Name.c_str(),
                                                        G_DBUS_SIGNAL_FLAGS_NONE, OnNameLost, nullptr, nullptr);
  g_main_context_pop_thread_default(Context);
  g_dbus_node_info_unref(node);
  if (!Registration)
    return false;
  try {
    BusThread = new std::thread(RunBusThread, Context);
  } catch (...) {
    return false;
  }
  return true;
}

} // namespace

void SetCardLossHandler(void (*handler)()) { LossHandler.store(handler); }

bool ReservationEnding() { return Ending.load(std::memory_order_acquire); }

void ReleaseCard() {
  if (!Bus && !Context)
    return;
  if (NameHeld.exchange(false) && !g_dbus_connection_is_closed(Bus)) {
    GVariant *reply = CallBus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                              g_variant_new("(s)", Name.c_str()), "(u)", BusDaemonTimeoutMs);
    if (reply)
      g_variant_unref(reply);
  }
  // The bus thread cannot wait for itself: after a loss it idles until the
  // player frees or opens a device, which calls here again.
  if (OnBusThread)
    return;
  Ending.store(true, std::memory_order_release);
  if (Bus && Registration)
    g_dbus_connection_unregister_object(Bus, Registration);
  if (Bus && LostSubscription)
    g_dbus_connection_signal_unsubscribe(Bus, LostSubscription);
  Registration = LostSubscription = 0;
  if (BusThread) {
    g_main_context_wakeup(Context);
    BusThread->join();
    delete BusThread;
    BusThread = nullptr;
  }
  if (Bus) {
    g_dbus_connection_close_sync(Bus, nullptr, nullptr);
    g_object_unref(Bus);
    Bus = nullptr;
  }
  if (Context) {
    g_main_context_unref(Context);
    Context = nullptr;
  }
  Card = -1;
  Ending.store(false, std::memory_order_release);
}

bool ReserveCard(int card, ReserveClock::time_point deadline, bool *ownerReleased) {
  *ownerReleased = false;
  ReleaseCard(); // an earlier reservation lost on the bus thread
  if (card < 0)
    return false;
  if (card == UnansweredCard && ReserveClock::now() - UnansweredAt < UnansweredPause)
    return false;
  if (!OpenReservation(card)) {
    ReleaseCard();
    return false;
  }
  guint32 answer = RequestName(NameAllowReplacement | NameDoNotQueue, RemainingMs(deadline));
  if (answer == NameExists) {
    // The sound server has it: ask it to close the card for us.
    bool timedOut = false;
    GVariant *reply = CallBus(Name.c_str(), ObjectPath.c_str(), ReserveInterface, "RequestRelease",
                              g_variant_new("(i)", ReservePriority), "(b)", RemainingMs(deadline), &timedOut);
    gboolean released = FALSE;
    if (reply) {
      g_variant_get(reply, "(b)", &released);
      g_variant_unref(reply);
    }
    if (timedOut) {
      UnansweredCard = card;
      UnansweredAt = ReserveClock::now();
    }
    if (released) {
      *ownerReleased = true;
      answer = RequestName(NameAllowReplacement | NameReplaceExisting | NameDoNotQueue, RemainingMs(deadline));
    }
  }
  if (answer != NamePrimaryOwner && answer != NameAlreadyOwner) {
    ReleaseCard();
    return false;
  }
  NameHeld.store(true);
  return true;
}

} // namespace tesk
