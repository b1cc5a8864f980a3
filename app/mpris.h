// The media-player interface on the session bus (media keys, sound menus,
// playerctl) and the private door through which a second start hands over its
// files.
//
// The bus runs on a small thread of its own with its own main context. Method
// calls never act there: they become events of the main window's queue
// (Desktop events, drops and close requests, see hand_over.h) and run on the
// window thread like a menu choice. Properties are answered from a snapshot that the
// window thread publishes after every event it dispatches, so a read never
// reaches the engine.
#pragma once

#include <glib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "audio/engine.h"
#include "common/events.h"
#include "playlist/lists.h"

inline constexpr const char *MprisBusName = "org.mpris.MediaPlayer2.velmora";
inline constexpr const char *MprisObjectPath = "/org/mpris/MediaPlayer2";
inline constexpr const char *HandOverObjectPath = "/org/velmora/Velmora";
inline constexpr const char *HandOverInterface = "org.velmora.Velmora1";
inline constexpr const char *NoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// What the bus answers about the player.
struct PlayerSnapshot {
  std::string Status = "Stopped"; // "Playing", "Paused" or "Stopped"
  bool HasTrack = false;
  int64_t TrackId = 0;
  std::string Title;
  std::string Album;
  std::string Artist;      // empty: none named
  std::string AlbumArtist; // empty: none named
  int32_t TrackNumber = 0; // 0: none
  int32_t DiscNumber = 0;  // 0: none
  std::string ArtUrl;
  std::string Url;
  int64_t LengthUs = 0;
  int64_t PositionUs = 0; // read, never announced
  uint32_t Seeks = 0;     // seeks made so far: a new one is announced as Seeked
  // What Next, Previous and a seek would do now: move to another entry, and
  // move inside the heard track.
  bool CanGoNext = false;
  bool CanGoPrevious = false;
  bool CanSeek = false;

  bool operator==(const PlayerSnapshot &) const = default;
};

// True when nothing announced by PropertiesChanged differs.
bool SameAnnouncedState(const PlayerSnapshot &a, const PlayerSnapshot &b);
// The performer in a CUE track's title "NN Performer - Title"; "" when none.
std::string CueArtist(const std::string &title);
// The snapshot of a player state: the engine's, and the heard track's list
// entry when found (for the file, its tags, the cover and whether it is a CUE
// track). Where the tags say nothing, the list's names stand in.
PlayerSnapshot MakePlayerSnapshot(const EngineSnapshot &engine, const Track *entry);
// The object path that names the snapshot's track.
std::string TrackPathOf(const PlayerSnapshot &snapshot);
// The TrackId an object path of TrackPathOf names; 0 for any other path.
int64_t TrackIdOfPath(std::string_view path);
// The Metadata property (a{sv}) of a snapshot; a floating reference.
GVariant *MetadataOf(const PlayerSnapshot &snapshot);

// Start-up: connects to the session bus on the bus thread and serves the
// player's name there. Without a session bus nothing happens, and nothing is
// said.
void StartDesktopBus();
// Window thread: refreshes the snapshot, and announces on the bus what changed.
void PublishPlayerState();
// Window thread: runs a DesktopEvent with its argument and the TrackId it names
// (SetPosition); other numbers are ignored.
void RunDesktopCommand(int number, int64_t value = 0, int64_t track = 0);
// The snapshot as the bus last saw it (tests).
PlayerSnapshot PublishedPlayerState();
