// The verbs of the window thread: each leaves a command for the player thread
// and returns; the state they show (captions, the desktop's status) is the
// commanded one, the sound follows within a period or two. The snapshot of
// what is heard.
#include <algorithm>
#include <mutex>
#include <vector>

#include "audio/buffers.h"
#include "audio/decoding.h"
#include "audio/engine.h"
#include "audio/engine_state.h"
#include "audio/output_ring.h"
#include "audio/player.h"
#include "audio/stream_reader.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "platform/system.h"
#include "playlist/lists.h"

namespace {

std::atomic<uint8_t> CommandedStatus{static_cast<uint8_t>(EngineStatus::Idle)};
// The entry the newest start asked for, shown until its sound is heard: the
// window and the desktop see a command's effect when it is given, and a
// command given during another's fade acts on what that one chose.
struct CommandedTrack {
  bool Valid = false;
  uint64_t Generation = 0;
  int64_t From = 0;
  uint8_t List = 0;
  Track Entry;
};
std::mutex CommandedLock;
CommandedTrack Commanded;

void ForgetCommandedTrack() {
  std::lock_guard<std::mutex> hold(CommandedLock);
  Commanded.Valid = false;
}

void SetStatus(EngineStatus status) { CommandedStatus = static_cast<uint8_t>(status); }
EngineStatus Status() { return static_cast<EngineStatus>(CommandedStatus.load()); }

bool LocateTrack(int64_t trackId, uint8_t &list, int32_t &index) {
  for (int from : {1, 2}) {
    std::vector<Track> entries = CopyList(from);
    auto at = std::find_if(entries.begin(), entries.end(), [&](const Track &t) { return t.TrackId == trackId; });
    if (at != entries.end()) {
      list = static_cast<uint8_t>(from);
      index = static_cast<int32_t>(at - entries.begin());
      return true;
    }
  }
  return false;
}

} // namespace

bool StartPlayback(uint8_t list, int32_t index, int64_t from, bool fade) {
  Track entry;
  if ((list != 1 && list != 2) || !CopyListEntry(list, index, entry) || ListRate <= 0)
    return false;
  TransportCommand command;
  command.Kind = TransportCommand::Start;
  command.List = list;
  command.Index = index;
  command.From = std::max<int64_t>(from, 0) & ~int64_t(7);
  command.Fade = fade;
  command.NewOrder = PlayingList.load() == 0;
  command.Rate = ListRate;
  if (command.NewOrder) {
    SetStatus(EngineStatus::Playing);
    PlayRate = ListRate;
  } else if (fade) {
    // A Next plays on, also from a pause.
    SetStatus(EngineStatus::Playing);
  }
  PlayingList = list;
  std::lock_guard<std::mutex> hold(CommandedLock);
  Commanded.Generation = PostTransport(command);
  Commanded.Entry = std::move(entry);
  Commanded.From = command.From;
  Commanded.List = list;
  Commanded.Valid = true;
  return true;
}

void StopPlayback(bool fade) {
  ForgetCommandedTrack();
  const bool running = Status() != EngineStatus::Idle || PlayingList.load() != 0;
  SetStatus(EngineStatus::Idle);
  PlayingList = 0;
  // Heard at once, whatever the player thread is busy with.
  if (!fade)
    OutputSilenced.store(true, std::memory_order_release);
  if (running || !PlayerIdle()) {
    TransportCommand command;
    command.Kind = TransportCommand::Stop;
    command.Fade = fade;
    PostTransport(command);
  }
}

void PausePlayback() {
  if (Status() != EngineStatus::Playing)
    return;
  SetStatus(EngineStatus::Paused);
  PostPause(true);
}

void ResumePlayback() {
  if (Status() != EngineStatus::Paused)
    return;
  SetStatus(EngineStatus::Playing);
  PostPause(false);
}

void FollowEditedLists() {
  if (Status() != EngineStatus::Idle)
    PostListsEdited();
}

bool FindHeardEntry(uint8_t &list, int32_t &index) {
  const EngineSnapshot now = ReadEngineSnapshot();
  return now.TrackId != 0 && LocateTrack(now.TrackId, list, index);
}

bool FindEntryAfterHeard(uint8_t &list, int32_t &index) {
  const EngineSnapshot now = ReadEngineSnapshot();
  return now.TrackId != 0 && LocateTrack(now.TrackId, list, index) &&
         FindEntryAfter(list, index, now.TrackId, list, index);
}

bool FindEntryBeforeHeard(uint8_t &list, int32_t &index) {
  if (!FindHeardEntry(list, index))
    return false;
  if (index > 0) {
    --index;
    return true;
  }
  if (list == 2 && ListSize(1) > 0) {
    list = 1;
    index = ListSize(1) - 1;
    return true;
  }
  return false;
}

void PrepareEngine() {}

static bool WaitFor(bool (*reached)(), int timeoutMs) {
  const uint64_t end = MonotonicMilliseconds() + static_cast<uint64_t>(std::max(timeoutMs, 0));
  while (!reached()) {
    if (MonotonicMilliseconds() >= end)
      return false;
    Pause(1);
  }
  return true;
}

bool EndEngine() {
  SetStatus(EngineStatus::Idle);
  PlayingList = 0;
  OutputSilenced.store(true, std::memory_order_release);
  // The player gives up a read that stalls; the reader holding it is left to
  // end with the process. Readers let go normally end within moments.
  const bool ended = EndPlayer(1000);
  return WaitFor([] { return LiveStreamReaders() == 0; }, 200) && ended;
}

bool WaitEngineIdle(int timeoutMs) { return WaitFor(&PlayerIdle, timeoutMs); }

bool WaitEngineSettled(int timeoutMs) { return WaitFor(&PlayerSettled, timeoutMs); }

PlaybackEnd ServicePlayback() {
  const PlaybackEnd end = TakePlayerEnd();
  if (end != PlaybackEnd::None) {
    SetStatus(EngineStatus::Idle);
    PlayingList = 0;
    ForgetCommandedTrack();
  }
  return end;
}

EngineSnapshot ReadEngineSnapshot() {
  EngineSnapshot snapshot;
  snapshot.Status = Status();
  snapshot.PlayingList = PlayingList.load();
  if (snapshot.Status == EngineStatus::Idle)
    return snapshot;
  snapshot.Rate = PlayRate.load();
  snapshot.LastError = LastEngineError();
  {
    std::lock_guard<std::mutex> hold(CommandedLock);
    if (Commanded.Valid && TransportHeard(Commanded.Generation))
      Commanded.Valid = false;
    if (Commanded.Valid) {
      const Track &entry = Commanded.Entry;
      snapshot.TrackId = entry.TrackId;
      snapshot.TrackList = Commanded.List;
      snapshot.Title = entry.Title;
      snapshot.Album = entry.Album;
      snapshot.Cover = entry.Cover;
      snapshot.TrackLength = entry.IsCue ? entry.CueEnd - entry.CueStart : entry.Length;
      snapshot.PlayedBytes = std::clamp<int64_t>(Commanded.From, 0, snapshot.TrackLength);
      return snapshot;
    }
  }
  const int64_t position = ReadPos.load(std::memory_order_acquire);
  PlacedTrack heard;
  if (FindTrackAt(position, heard)) {
    snapshot.TrackId = heard.TrackId;
    snapshot.TrackList = heard.ListNumber;
    snapshot.Title = std::move(heard.Title);
    snapshot.Album = std::move(heard.Album);
    snapshot.Cover = std::move(heard.Cover);
    snapshot.TrackLength = heard.TrackLength;
    snapshot.PlayedBytes = std::clamp<int64_t>(heard.From + position - heard.StartAt, 0, heard.TrackLength);
  }
  return snapshot;
}
