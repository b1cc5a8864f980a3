/*
 * Keeps the placed tracks in a mutex-guarded deque sorted by StartAt, oldest first. Placing a
 * track trims the entries at or after its start, so decoding again from an earlier place replaces
 * them. Lookups return copies, so callers hold nothing under the lock.
 */
#include "audio/track_records.h"

#include <deque>
#include <mutex>

namespace {
std::mutex TrackLock;
std::deque<PlacedTrack> Placed; // in ring order
} // namespace

void EmptyPlacedTracks() {
  std::lock_guard<std::mutex> hold(TrackLock);
  Placed.clear();
}

void DropTracksFrom(int64_t at) {
  std::lock_guard<std::mutex> hold(TrackLock);
  while (!Placed.empty() && Placed.back().StartAt >= at)
    Placed.pop_back();
}

void PlaceTrack(const PlacedTrack &track) {
  std::lock_guard<std::mutex> hold(TrackLock);
  while (!Placed.empty() && Placed.back().StartAt >= track.StartAt)
    Placed.pop_back();
  Placed.push_back(track);
}

void SetLastTrackLength(int64_t length) {
  std::lock_guard<std::mutex> hold(TrackLock);
  if (!Placed.empty())
    Placed.back().TrackLength = length;
}

void ForgetTracksBefore(int64_t position) {
  std::lock_guard<std::mutex> hold(TrackLock);
  // The heard track is kept: the front entry goes only when the next one already begins at or
  // before position.
  while (Placed.size() > 1 && Placed[1].StartAt <= position)
    Placed.pop_front();
}

static const PlacedTrack *TrackAt(int64_t position, size_t &index) {
  const PlacedTrack *found = nullptr;
  // The scan runs from the front while StartAt <= position, and the last match wins. With starts
  // 0, 1000, 5000 and position 3000, it yields the entry at 1000, index 1.
  for (size_t k = 0; k < Placed.size() && Placed[k].StartAt <= position; ++k)
    found = &Placed[k], index = k;
  return found;
}

bool FindTrackAt(int64_t position, PlacedTrack &copy) {
  std::lock_guard<std::mutex> hold(TrackLock);
  size_t index = 0;
  const PlacedTrack *found = TrackAt(position, index);
  copy = found ? *found : PlacedTrack{};
  return found != nullptr;
}

bool FindTrackAfter(int64_t position, PlacedTrack &copy) {
  std::lock_guard<std::mutex> hold(TrackLock);
  size_t index = 0;
  if (!TrackAt(position, index) || index + 1 >= Placed.size()) {
    copy = {};
    return false;
  }
  copy = Placed[index + 1];
  return true;
}

bool FindLastTrack(PlacedTrack &copy) {
  std::lock_guard<std::mutex> hold(TrackLock);
  copy = Placed.empty() ? PlacedTrack{} : Placed.back();
  return !Placed.empty();
}
