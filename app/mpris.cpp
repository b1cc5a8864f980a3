/*
 * Serves the MPRIS interfaces and a path hand-over method on the session bus, from a thread with
 * its own GLib main context. After each event the window thread builds a PlayerSnapshot from the
 * engine and the lists (PublishPlayerState) and stores it under BusLock. When the announced state
 * or the seek count changed, it queues AnnounceChanges or AnnounceSeek onto the bus context.
 * Property reads on the bus thread answer from that stored snapshot. Bus method calls become
 * commands handed to the window thread, which runs them through RunDesktopCommand. Until
 * StartDesktopBus has a context running, states are stored but nothing is announced.
 */
#include "app/mpris.h"

#include <gio/gio.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/desktop_types.h"
#include "app/hand_over.h"
#include "app/transport_commands.h"
#include "audio/engine.h"
#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/ui.h"

// RunBusThread registers the interface whose name matches HandOverInterface at HandOverObjectPath
// and every other one at MprisObjectPath. Rate and Volume are writable here, but WriteProperty
// drops what is written.
static const char IntrospectionXml[] = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
  <interface name="org.velmora.Velmora1">
    <method name="AddPaths"><arg name="Paths" type="aay" direction="in"/></method>
  </interface>
</node>)";

// ReadProperty treats any interface other than this one as the player interface; CallMethod also
// checks HandOverInterface before doing the same.
static const char RootInterface[] = "org.mpris.MediaPlayer2";
static const char PlayerInterface[] = "org.mpris.MediaPlayer2.Player";

// Shared between the window thread and the bus thread, under BusLock.
static std::mutex BusLock;
// The state the window thread last published. Property reads and both announcers see it only
// through PublishedPlayerState.
static PlayerSnapshot Snapshot;

// The properties that follow the play order, by name.
static constexpr std::pair<const char *, bool PlayerSnapshot::*> StateFlags[] = {
    {"CanGoNext", &PlayerSnapshot::CanGoNext},
    {"CanGoPrevious", &PlayerSnapshot::CanGoPrevious},
    {"CanSeek", &PlayerSnapshot::CanSeek},
};

// Bus thread only.
static PlayerSnapshot AnnouncedSnapshot;
// Set on the bus thread before BusContext, so no announcer can run while it is still null on a
// working bus.
static GDBusConnection *BusConnection = nullptr;

// Null until the bus thread has registered its objects, and it stays null when there is no bus.
// PublishPlayerState queues nothing while it is null.
static std::atomic<GMainContext *> BusContext{nullptr};
// The exchange lets only the first call go on, even when that call then finds no session bus;
// later calls never try again.
static std::atomic<bool> BusStarted{false};

// ---- Snapshot and metadata ------------------------------------------------------------

bool SameAnnouncedState(const PlayerSnapshot &a, const PlayerSnapshot &b) {
  // The position moves all the time and a seek has its own signal (Seeked):
  // neither is a change of the properties.
  PlayerSnapshot withoutPosition = b;
  withoutPosition.PositionUs = a.PositionUs;
  withoutPosition.Seeks = a.Seeks;
  return a == withoutPosition;
}

// For a title such as "03 A - B", this returns the text between the first space and the first " -
// " after it: space is 2, dash is 4, so the result is "A". The result is empty when the title has
// no space or starts with one, when anything before the space is not a digit, or when the name
// would be empty.
std::string CueArtist(const std::string &title) {
  size_t space = title.find(' ');
  if (space == std::string::npos || space == 0)
    return "";
  for (size_t i = 0; i < space; i++)
    if (title[i] < '0' || title[i] > '9')
      return "";
  size_t dash = title.find(" - ", space + 1);
  if (dash == std::string::npos || dash <= space + 1)
    return "";
  return title.substr(space + 1, dash - space - 1);
}

// Status maps Idle to Stopped, Paused to Paused and any other status to Playing. Only that status
// is filled when nothing is heard, and HasTrack then stays false.
PlayerSnapshot MakePlayerSnapshot(const EngineSnapshot &engine, const Track *entry) {
  PlayerSnapshot snapshot;
  snapshot.Status = engine.Status == EngineStatus::Idle     ? "Stopped"
                    : engine.Status == EngineStatus::Paused ? "Paused"
                                                            : "Playing";
  if (engine.Status == EngineStatus::Idle || engine.TrackId == 0)
    return snapshot;
  snapshot.HasTrack = true;
  snapshot.TrackId = engine.TrackId;
  snapshot.Title = engine.Title;
  snapshot.Album = engine.Album;
  // The rate the device runs at: the lists may already hold another one.
  if (engine.Rate > 0) {
    // Byte counts become frames at 8 bytes each, and frames become microseconds at the device
    // rate. For example 3528000 bytes at 44100 is 441000 frames, which is 10 s or 10000000 us.
    snapshot.LengthUs = static_cast<int64_t>(static_cast<double>(engine.TrackLength) / 8.0 / engine.Rate * 1e6);
    snapshot.PositionUs = static_cast<int64_t>(static_cast<double>(engine.PlayedBytes) / 8.0 / engine.Rate * 1e6);
  }
  // The engine's cover comes first; the entry's cover is used only when the engine has none.
  std::string cover = engine.Cover;
  // Tag title and album replace the engine's only when they are not empty. The artist falls back
  // to CueArtist of the engine title only for cue entries.
  if (entry) {
    const TrackTags &tags = entry->Tags;
    if (!tags.Title.empty())
      snapshot.Title = tags.Title;
    if (!tags.Album.empty())
      snapshot.Album = tags.Album;
    snapshot.Artist = tags.Artist;
    if (snapshot.Artist.empty() && entry->IsCue)
      snapshot.Artist = CueArtist(engine.Title);
    snapshot.AlbumArtist = tags.AlbumArtist;
    snapshot.TrackNumber = tags.TrackNumber;
    snapshot.DiscNumber = tags.DiscNumber;
    snapshot.Url = FileUriOfPath(entry->Path);
    if (cover.empty())
      cover = entry->Cover;
  }
  snapshot.ArtUrl = FileUriOfPath(cover);
  return snapshot;
}

// Bus texts must be UTF-8; a title read from an old sheet may not be.
static GVariant *TextVariant(const std::string &text) {
  // Valid text goes in as it is. Otherwise g_utf8_make_valid replaces the bad bytes, and the copy
  // is freed because g_variant_new_string keeps its own.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return g_variant_new_string(text.c_str());
  char *valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GVariant *value = g_variant_new_string(valid);
  g_free(valid);
  return value;
}

static constexpr std::string_view TrackPathPrefix = "/org/velmora/track/";

// A negative id is written as 0. For example, id 42 gives the prefix followed by "42".
std::string TrackPathOf(const PlayerSnapshot &snapshot) {
  return std::string(TrackPathPrefix) + std::to_string(snapshot.TrackId < 0 ? 0 : snapshot.TrackId);
}

// This undoes TrackPathOf. The text after the prefix must be digits only, read without overflow
// and above zero, so prefix+"42" gives 42, while prefix+"42x", prefix+"0", prefix+"-5" or a
// foreign path give 0.
int64_t TrackIdOfPath(std::string_view path) {
  if (!path.starts_with(TrackPathPrefix))
    return 0;
  const std::string_view digits = path.substr(TrackPathPrefix.size());
  int64_t id = 0;
  auto [end, problem] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return problem == std::errc() && end == digits.data() + digits.size() && id > 0 ? id : 0;
}

// With no track, only mpris:trackid (as NoTrackPath) is sent. With a track, the id and title are
// always sent, and every other key only when it has a value.
GVariant *MetadataOf(const PlayerSnapshot &snapshot) {
  GVariantBuilder entries;
  g_variant_builder_init(&entries, G_VARIANT_TYPE("a{sv}"));
  if (!snapshot.HasTrack) {
    g_variant_builder_add(&entries, "{sv}", "mpris:trackid", g_variant_new_object_path(NoTrackPath));
    return g_variant_builder_end(&entries);
  }
  g_variant_builder_add(&entries, "{sv}", "mpris:trackid", g_variant_new_object_path(TrackPathOf(snapshot).c_str()));
  if (snapshot.LengthUs > 0)
    g_variant_builder_add(&entries, "{sv}", "mpris:length", g_variant_new_int64(snapshot.LengthUs));
  g_variant_builder_add(&entries, "{sv}", "xesam:title", TextVariant(snapshot.Title));
  if (!snapshot.Album.empty())
    g_variant_builder_add(&entries, "{sv}", "xesam:album", TextVariant(snapshot.Album));
  // Performers are lists on the bus; ours hold one name each.
  for (auto [key, name] : {std::pair{"xesam:artist", &snapshot.Artist}, {"xesam:albumArtist", &snapshot.AlbumArtist}})
    if (!name->empty()) {
      GVariant *one = TextVariant(*name);
      // One string is wrapped in an array of length 1, since the bus type of these keys is a list
      // of strings.
      g_variant_builder_add(&entries, "{sv}", key, g_variant_new_array(G_VARIANT_TYPE_STRING, &one, 1));
    }
  if (snapshot.TrackNumber > 0)
    g_variant_builder_add(&entries, "{sv}", "xesam:trackNumber", g_variant_new_int32(snapshot.TrackNumber));
  if (snapshot.DiscNumber > 0)
    g_variant_builder_add(&entries, "{sv}", "xesam:discNumber", g_variant_new_int32(snapshot.DiscNumber));
  if (!snapshot.ArtUrl.empty())
    g_variant_builder_add(&entries, "{sv}", "mpris:artUrl", g_variant_new_string(snapshot.ArtUrl.c_str()));
  if (!snapshot.Url.empty())
    g_variant_builder_add(&entries, "{sv}", "xesam:url", g_variant_new_string(snapshot.Url.c_str()));
  return g_variant_builder_end(&entries);
}

// The copy is taken whole under the lock, so a reader never sees half of a snapshot being written.
PlayerSnapshot PublishedPlayerState() {
  std::lock_guard<std::mutex> hold(BusLock);
  return Snapshot;
}

// ---- Commands on the window thread ------------------------------------------------------

// A seek to a byte of the heard track, from a number of microseconds into it
// (SetPosition) or on from the heard position (Seek). Any 64-bit value comes
// from the bus, so the sum is taken in floating point: before the start is
// the start, at or past the end is the next track.
static void SeekFromDesktop(const EngineSnapshot &now, double baseBytes, int64_t microseconds) {
  // Microseconds become frames at the heard rate, cut toward zero, and each frame is 8 bytes. For
  // example, +2000000 us at 44100 is 88200 frames, which moves 705600 bytes on from the base.
  // Negative offsets move back the same way.
  const double frames = std::trunc(static_cast<double>(microseconds) * now.Rate / 1e6);
  const double byte = baseBytes + frames * 8;
  if (byte >= static_cast<double>(now.TrackLength))
    NextCommand();
  else
    SeekCommand(byte <= 0 ? 0 : static_cast<int64_t>(byte));
}

// Runs on the window thread for a command the bus thread handed over. Value is the Seek offset or
// the SetPosition microseconds, and track is the id taken from the SetPosition path.
void RunDesktopCommand(int number, int64_t value, int64_t track) {
  switch (number) {
  case DesktopPlayPause:
    PauseCommand(CommandSource::Key);
    return;
  case DesktopPlay:
    // With nothing playing in any list, Play starts. Otherwise it only resumes a pause, because
    // PauseCommand toggles; Play during playback does nothing.
    if (PlayingList == 0)
      PlayCommand();
    else if (ReadEngineSnapshot().Status == EngineStatus::Paused)
      PauseCommand(CommandSource::Key);
    return;
  case DesktopPause:
    // Pause is sent only while playing, since PauseCommand on a paused track would resume it.
    if (ReadEngineSnapshot().Status == EngineStatus::Playing)
      PauseCommand(CommandSource::Key);
    return;
  case DesktopStop:
    StopCommand(CommandSource::Click);
    return;
  case DesktopNext:
    NextCommand();
    return;
  case DesktopPrevious:
    PreviousCommand();
    return;
  case DesktopSeek: {
    const EngineSnapshot now = ReadEngineSnapshot();
    // A relative seek needs a heard track and a known rate; the offset counts from the bytes
    // played so far.
    if (now.Status != EngineStatus::Idle && now.TrackId != 0 && now.Rate > 0)
      SeekFromDesktop(now, static_cast<double>(now.PlayedBytes), value);
    return;
  }
  case DesktopSetPosition: {
    // Judged as the command runs: a Next given before it has changed the
    // track since the caller read its id. Only a place inside the named track
    // counts.
    const EngineSnapshot now = ReadEngineSnapshot();
    // A position exactly at the end passes this check and then goes to Next in SeekFromDesktop. At
    // 44100 with 3528000 bytes (10 s), 10000000 us passes and 10000001 us is dropped.
    if (now.Status == EngineStatus::Idle || now.TrackId == 0 || now.TrackId != track || now.Rate <= 0 ||
        value < 0 || static_cast<double>(value) * now.Rate / 1e6 * 8 > static_cast<double>(now.TrackLength))
      return;
    SeekFromDesktop(now, 0, value);
    return;
  }
  case DesktopRaise:
    if (WindowExists(MainWindow))
      ActivateWindow(MainWindow);
    return;
  default:
    return;
  }
}

// ---- Announcing changes ---------------------------------------------------------------------

// Bus thread.
static gboolean AnnounceChanges(gpointer) {
  // Several queued calls may run one after another. Once the first has announced, the later ones
  // find nothing new and return. G_SOURCE_REMOVE makes each queued call run once.
  PlayerSnapshot now = PublishedPlayerState();
  if (!BusConnection || SameAnnouncedState(now, AnnouncedSnapshot))
    return G_SOURCE_REMOVE;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  if (now.Status != AnnouncedSnapshot.Status)
    g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(now.Status.c_str()));
  // Status and the flags are copied back from the announced state, so any difference left, apart
  // from position and seeks, lies in the metadata. A pause alone therefore sends only
  // PlaybackStatus.
  PlayerSnapshot trackOnly = now;
  trackOnly.Status = AnnouncedSnapshot.Status;
  for (auto [flag, member] : StateFlags) {
    if (now.*member != AnnouncedSnapshot.*member)
      g_variant_builder_add(&changed, "{sv}", flag, g_variant_new_boolean(now.*member));
    trackOnly.*member = AnnouncedSnapshot.*member;
  }
  if (!SameAnnouncedState(trackOnly, AnnouncedSnapshot))
    g_variant_builder_add(&changed, "{sv}", "Metadata", MetadataOf(now));
  // Updated before the emit, so a failed emit is not tried again for the same state.
  AnnouncedSnapshot = now;
  // A bus that went away makes this fail; the player goes on without it.
  const gchar *none[] = {nullptr};
  // The list of invalidated properties is empty: every changed value is sent in the dictionary.
  g_dbus_connection_emit_signal(BusConnection, nullptr, MprisObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(sa{sv}^as)", PlayerInterface, &changed, none),
                                nullptr);
  return G_SOURCE_REMOVE;
}

// Bus thread: the position jumped (a seek, by any way in).
static gboolean AnnounceSeek(gpointer) {
  // Sends the position published when this runs, which may already be later than the seek itself.
  if (BusConnection)
    g_dbus_connection_emit_signal(BusConnection, nullptr, MprisObjectPath, PlayerInterface, "Seeked",
                                  g_variant_new("(x)", PublishedPlayerState().PositionUs), nullptr);
  return G_SOURCE_REMOVE;
}

// Runs on the window thread after every dispatched event.
void PublishPlayerState() {
  EngineSnapshot engine = ReadEngineSnapshot();
  const Track *entry = nullptr;
  if (engine.TrackId != 0) {
    // The heard record carries no path: find its entry, in its own list first.
    for (int list : {engine.TrackList == 2 ? 2 : 1, engine.TrackList == 2 ? 1 : 2}) {
      for (const Track &track : ListOf(list))
        if (track.TrackId == engine.TrackId) {
          // The pointer into the list is used only inside this call, before any event can edit the
          // lists.
          entry = &track;
          break;
        }
      if (entry)
        break;
    }
  }
  PlayerSnapshot now = MakePlayerSnapshot(engine, entry);
  // A new seek count marks a seek even when the position it reached equals the one already
  // published.
  now.Seeks = SeeksMade;
  // As Next and Previous act: from the heard track to the entry after or
  // before it in play order (past the last one Next only stops).
  uint8_t list = 0;
  int32_t index = 0;
  // List and index only receive the found entry and are then unused; the two searches share them.
  now.CanGoNext = now.HasTrack && FindEntryAfterHeard(list, index);
  now.CanGoPrevious = now.HasTrack && FindEntryBeforeHeard(list, index);
  now.CanSeek = now.HasTrack && now.LengthUs > 0;
  bool changed, seeked;
  {
    std::lock_guard<std::mutex> hold(BusLock);
    // The comparison is against the last published state, not the last announced one;
    // AnnounceChanges compares again on the bus thread.
    changed = !SameAnnouncedState(now, Snapshot);
    seeked = now.Seeks != Snapshot.Seeks;
    Snapshot = now;
  }
  GMainContext *context = BusContext.load();
  if (changed && context)
    g_main_context_invoke(context, AnnounceChanges, nullptr);
  if (seeked && context)
    g_main_context_invoke(context, AnnounceSeek, nullptr);
}

// ---- The bus thread ---------------------------------------------------------------------------

static GVariant *StringList(std::initializer_list<const char *> texts) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const char *text : texts)
    g_variant_builder_add(&list, "s", text);
  return g_variant_builder_end(&list);
}

// Root properties have fixed answers. Player properties are read from the published snapshot,
// taking the lock once per read. A name not matched gets an UnknownProperty error.
static GVariant *ReadProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *interface,
                              const gchar *name, GError **error, gpointer) {
  std::string_view property(name);
  if (g_strcmp0(interface, RootInterface) == 0) {
    if (property == "CanQuit" || property == "CanRaise")
      return g_variant_new_boolean(TRUE);
    if (property == "HasTrackList")
      return g_variant_new_boolean(FALSE);
    if (property == "Identity")
      return g_variant_new_string("Velmora");
    if (property == "DesktopEntry")
      return g_variant_new_string(DesktopEntryName);
    if (property == "SupportedUriSchemes")
      return StringList({"file"});
    if (property == "SupportedMimeTypes") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const char *type : DesktopMimeTypes)
        g_variant_builder_add(&list, "s", type);
      return g_variant_builder_end(&list);
    }
  } else {
    if (property == "PlaybackStatus")
      return g_variant_new_string(PublishedPlayerState().Status.c_str());
    if (property == "Metadata")
      return MetadataOf(PublishedPlayerState());
    if (property == "Position")
      return g_variant_new_int64(PublishedPlayerState().PositionUs);
    // The rate range and the volume are fixed at 1.0.
    if (property == "Rate" || property == "MinimumRate" || property == "MaximumRate" || property == "Volume")
      return g_variant_new_double(1.0);
    if (property == "CanPlay" || property == "CanPause" || property == "CanControl")
      return g_variant_new_boolean(TRUE);
    for (auto [flag, member] : StateFlags)
      if (property == flag)
        return g_variant_new_boolean(PublishedPlayerState().*member);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
  return nullptr;
}

// Rate and Volume stay 1.0: the player neither resamples nor scales samples.
static gboolean WriteProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *,
                              GVariant *, GError **, gpointer) {
  // Every write is accepted and has no effect.
  return TRUE;
}

// Runs on the bus thread, and each command only queues work for the window thread, so the reply
// goes out before the command runs. On the root interface, any method other than Raise closes the
// window.
static void CallMethod(GDBusConnection *, const gchar *, const gchar *, const gchar *interface, const gchar *name,
                       GVariant *parameters, GDBusMethodInvocation *invocation, gpointer) {
  std::string_view method(name);
  if (g_strcmp0(interface, RootInterface) == 0) {
    if (method == "Raise")
      HandCommandToWindow(DesktopRaise);
    else
      HandCloseToWindow();
  } else if (g_strcmp0(interface, HandOverInterface) == 0) {
    GVariantIter *iter = nullptr;
    // Each element is a byte string. Only absolute paths are kept, and the rest are dropped
    // without an error.
    g_variant_get(parameters, "(aay)", &iter);
    std::vector<std::string> paths;
    GVariant *item;
    while ((item = g_variant_iter_next_value(iter))) {
      // The text is copied into the std::string before the item is released, because
      // g_variant_get_bytestring points into the item.
      std::string path = g_variant_get_bytestring(item);
      g_variant_unref(item);
      if (!path.empty() && path[0] == '/')
        paths.push_back(std::move(path));
    }
    g_variant_iter_free(iter);
    HandPathsToWindow(std::move(paths));
  } else if (method == "OpenUri") {
    const gchar *uri = nullptr;
    g_variant_get(parameters, "(&s)", &uri);
    std::string path;
    // A good URI is handed over as OpenedUriFiles, which starts playback when nothing plays. Each
    // failure replies with its own error and returns, so no empty reply follows it.
    switch (PathOfFileUri(uri, path)) {
    case UriProblem::None:
      HandPathsToWindow({path}, OpenedUriFiles);
      break;
    case UriProblem::NotFile:
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Only local file: URIs can be opened");
      return;
    case UriProblem::Malformed:
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                            "Not a valid file: URI");
      return;
    case UriProblem::Missing:
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND,
                                            "No such file or folder");
      return;
    }
  } else if (method == "PlayPause") {
    HandCommandToWindow(DesktopPlayPause);
  } else if (method == "Play") {
    HandCommandToWindow(DesktopPlay);
  } else if (method == "Pause") {
    HandCommandToWindow(DesktopPause);
  } else if (method == "Stop") {
    HandCommandToWindow(DesktopStop);
  } else if (method == "Next") {
    HandCommandToWindow(DesktopNext);
  } else if (method == "Previous") {
    HandCommandToWindow(DesktopPrevious);
  } else if (method == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    HandCommandToWindow(DesktopSeek, offset);
  } else if (method == "SetPosition") {
    const gchar *track = nullptr;
    gint64 position = 0;
    // "&o" borrows the path text from parameters, so no free is needed.
    g_variant_get(parameters, "(&ox)", &track, &position);
    // The window thread judges it against the track heard when it runs:
    // commands queued before it may change that track.
    if (const int64_t id = TrackIdOfPath(track))
      HandCommandToWindow(DesktopSetPosition, position, id);
  }
  // A player method name not matched above also gets this empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

static const GDBusInterfaceVTable Callbacks = {CallMethod, ReadProperty, WriteProperty, {}};

static void RunBusThread() {
  // The context is pushed as this thread's default before any object is registered, so bus method
  // calls and property reads are dispatched on this thread's loop.
  GMainContext *context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusNodeInfo *node = connection ? g_dbus_node_info_new_for_xml(IntrospectionXml, nullptr) : nullptr;
  // Without a connection or a parsed description, all setup is undone and BusContext stays null,
  // so PublishPlayerState announces nothing.
  if (!node) {
    if (connection)
      g_object_unref(connection);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return;
  }
  // The bus going away must not end the player.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  BusConnection = connection;
  for (GDBusInterfaceInfo **info = node->interfaces; *info; info++) {
    bool own = g_strcmp0((*info)->name, HandOverInterface) == 0;
    g_dbus_connection_register_object(connection, own ? HandOverObjectPath : MprisObjectPath, *info, &Callbacks,
                                      nullptr, nullptr, nullptr);
  }
  // The name is asked for without waiting and without callbacks, so failing to own it is not seen
  // here.
  g_bus_own_name_on_connection(connection, MprisBusName, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr,
                               nullptr);
  // Stored only after registration, so the window thread never queues onto a context whose objects
  // are not yet in place.
  BusContext = context;
  GMainLoop *loop = g_main_loop_new(context, FALSE);
  // Runs for the life of the process: the thread is detached and the loop is never quit.
  g_main_loop_run(loop);
}

void StartDesktopBus() {
  if (BusStarted.exchange(true) || !SessionBusAvailable())
    return;
  std::thread(RunBusThread).detach();
}
