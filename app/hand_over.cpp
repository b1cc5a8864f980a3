#include "app/hand_over.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

#include "app/command_line.h"
#include "app/mpris.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/ui.h"

// ---- The starting copy -------------------------------------------------------------

bool SessionBusAvailable() {
  const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && address[0])
    return true;
  // The bus a user session keeps at a fixed place; anything else would start
  // a bus of its own, which a player must not do.
  const char *runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/')
    return false;
  struct stat status;
  return stat((std::string(runtime) + "/bus").c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

// The process's one connection to the session bus (the bus thread shares it),
// or null.
static GDBusConnection *SessionConnection() {
  if (!SessionBusAvailable())
    return nullptr;
  GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // The bus going away must not end the player.
  if (connection)
    g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

PlayerClaim ClaimPlayerName() {
  GDBusConnection *connection = SessionConnection();
  if (!connection)
    return PlayerClaim::NoBus;
  const guint32 DoNotQueue = 4, PrimaryOwner = 1, AlreadyOwner = 4;
  GVariant *reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", MprisBusName, DoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000,
      nullptr, nullptr);
  // The connection stays open (and the name ours) for the life of the process.
  if (!reply)
    return PlayerClaim::NoBus;
  guint32 answer = 0;
  g_variant_get(reply, "(u)", &answer);
  g_variant_unref(reply);
  return answer == PrimaryOwner || answer == AlreadyOwner ? PlayerClaim::Won : PlayerClaim::Lost;
}

// Calls a method of the copy that owns the player's bus name; the player may
// still be starting: it owns its name before it answers calls. Takes the
// arguments (a floating reference is sunk). True when it answered.
static bool CallRunningCopy(const char *object, const char *interface, const char *method, GVariant *arguments) {
  GDBusConnection *connection = SessionConnection();
  if (arguments)
    g_variant_ref_sink(arguments);
  bool sent = false;
  for (int attempt = 0; connection && attempt < 50 && !sent; attempt++) {
    GError *error = nullptr;
    GVariant *reply = g_dbus_connection_call_sync(connection, MprisBusName, object, interface, method, arguments,
                                                  nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 60000, nullptr, &error);
    if (reply) {
      g_variant_unref(reply);
      sent = true;
      break;
    }
    bool notYet = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                  g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    g_error_free(error);
    if (!notYet)
      break;
    g_usleep(100000);
  }
  if (arguments)
    g_variant_unref(arguments);
  if (connection) {
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  return sent;
}

bool HandPathsToRunningCopy(const std::vector<std::string> &paths) {
  // Byte strings: a file name need not be valid UTF-8.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("aay"));
  for (const std::string &path : paths)
    g_variant_builder_add_value(&list, g_variant_new_bytestring(path.c_str()));
  return CallRunningCopy(HandOverObjectPath, HandOverInterface, "AddPaths", g_variant_new("(aay)", &list));
}

bool RaiseRunningCopy() { return CallRunningCopy(MprisObjectPath, "org.mpris.MediaPlayer2", "Raise", nullptr); }

// ---- The player ---------------------------------------------------------------------

// Events for the main window that came before its loop ran; under ArrivalLock.
static std::mutex ArrivalLock;
static bool WindowReady = false;
static std::vector<WindowEvent> EarlyArrivals;

static void HandToWindow(WindowEvent event) {
  event.Window = MainWindow;
  std::lock_guard<std::mutex> hold(ArrivalLock);
  if (WindowReady)
    PostWindowEvent(event);
  else
    EarlyArrivals.push_back(std::move(event));
}

void HandPathsToWindow(std::vector<std::string> paths, int type) {
  if (paths.empty())
    return;
  WindowEvent event;
  event.Kind = EventKind::FilesDropped;
  event.Type = type;
  event.Paths = std::move(paths);
  HandToWindow(std::move(event));
}

void HandCommandToWindow(int number, int64_t value, int64_t subject) {
  WindowEvent event;
  event.Kind = EventKind::Desktop;
  event.Number = number;
  event.Value = value;
  event.Subject = subject;
  HandToWindow(std::move(event));
}

void HandCloseToWindow() {
  WindowEvent event;
  event.Kind = EventKind::CloseRequest;
  HandToWindow(std::move(event));
}

void OpenDesktopEvents() {
  std::vector<WindowEvent> early;
  if (!CommandLinePaths.empty()) {
    WindowEvent own;
    own.Kind = EventKind::FilesDropped;
    own.Type = HandedOverFiles;
    own.Window = MainWindow;
    own.Paths = CommandLinePaths;
    early.push_back(std::move(own));
  }
  // Under the lock, so that nothing handed over meanwhile can overtake these.
  std::lock_guard<std::mutex> hold(ArrivalLock);
  WindowReady = true;
  early.insert(early.end(), EarlyArrivals.begin(), EarlyArrivals.end());
  EarlyArrivals.clear();
  for (const WindowEvent &event : early)
    PostWindowEvent(event);
}
