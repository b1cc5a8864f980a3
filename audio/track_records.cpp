#include "audio/track_records.h"

#include <atomic>
#include <mutex>

#include "platform/system.h"

namespace {

NowPlayingRecord Slots[TrackRingSlots];
// The callback reads lengths only from here, never from Slots.
std::atomic<int64_t> SlotLength[TrackRingSlots];
// Absolute record numbers: Head is NowPlaying, Tail one past the last record.
std::atomic<uint64_t> Head{0};
std::atomic<uint64_t> Tail{0};
std::atomic<int64_t> PlayedBytes{0};
// Odd while the callback moves Head and PlayedBytes, so that a reader can
// take both as one.
std::atomic<uint64_t> CountSequence{0};
std::mutex RecordLock;

void StoreSlot(uint64_t number, const NowPlayingRecord &record) {
  std::lock_guard<std::mutex> hold(RecordLock);
  NowPlayingRecord &slot = Slots[number % TrackRingSlots];
  slot = record;
  slot.PlayedBytes = 0;
  SlotLength[number % TrackRingSlots].store(record.TrackLength, std::memory_order_relaxed);
}

} // namespace

void EmptyNowPlaying() {
  std::lock_guard<std::mutex> hold(RecordLock);
  Head.store(0, std::memory_order_relaxed);
  Tail.store(0, std::memory_order_relaxed);
  PlayedBytes.store(0, std::memory_order_relaxed);
  Slots[0] = {};
  SlotLength[0].store(0, std::memory_order_release);
}

void EmptyPendingTracks() {
  uint64_t head = Head.load(std::memory_order_acquire);
  if (Tail.load(std::memory_order_acquire) > head)
    Tail.store(head + 1, std::memory_order_release);
}

void WriteNowPlaying(const NowPlayingRecord &record, int64_t playedBytes) {
  uint64_t head = Head.load(std::memory_order_acquire);
  StoreSlot(head, record);
  PlayedBytes.store(playedBytes, std::memory_order_relaxed);
  Tail.store(head + 1, std::memory_order_release);
}

bool AppendPendingTrack(const NowPlayingRecord &record, bool (*stopRequested)()) {
  uint64_t tail = Tail.load(std::memory_order_relaxed);
  // A full ring would overwrite NowPlaying: wait for the output to move on.
  while (tail - Head.load(std::memory_order_acquire) >= TrackRingSlots - 1) {
    if (stopRequested && stopRequested())
      return false;
    Pause(1);
  }
  StoreSlot(tail, record);
  Tail.store(tail + 1, std::memory_order_release);
  return true;
}

bool ReadNowPlaying(NowPlayingRecord &copy) {
  std::lock_guard<std::mutex> hold(RecordLock);
  uint64_t head, sequence;
  int64_t played;
  do {
    sequence = CountSequence.load(std::memory_order_acquire);
    head = Head.load(std::memory_order_acquire);
    played = PlayedBytes.load(std::memory_order_acquire);
  } while ((sequence & 1) || CountSequence.load(std::memory_order_acquire) != sequence);
  // Under the lock no slot is written, and the one at head cannot be reused
  // before the output has passed it.
  if (Tail.load(std::memory_order_acquire) <= head) {
    copy = {};
    copy.PlayedBytes = played;
    return false;
  }
  copy = Slots[head % TrackRingSlots];
  copy.PlayedBytes = played;
  return true;
}

void SetLastTrackLength(int64_t length) {
  uint64_t tail = Tail.load(std::memory_order_acquire);
  if (tail == 0)
    return;
  std::lock_guard<std::mutex> hold(RecordLock);
  Slots[(tail - 1) % TrackRingSlots].TrackLength = length;
  SlotLength[(tail - 1) % TrackRingSlots].store(length, std::memory_order_release);
}

int PendingTrackCount() {
  uint64_t head = Head.load(std::memory_order_acquire);
  uint64_t tail = Tail.load(std::memory_order_acquire);
  return tail > head + 1 ? static_cast<int>(tail - head - 1) : 0;
}

void CountPlayedBytes(int64_t n) {
  CountSequence.fetch_add(1, std::memory_order_acq_rel);
  int64_t played = PlayedBytes.load(std::memory_order_relaxed) + n;
  uint64_t head = Head.load(std::memory_order_relaxed);
  // Tail first: a record queued behind this one comes after the real length
  // of this one was stored.
  const bool followed = Tail.load(std::memory_order_acquire) > head + 1;
  int64_t length = SlotLength[head % TrackRingSlots].load(std::memory_order_acquire);
  if (played >= length && followed) {
    played -= length;
    Head.store(head + 1, std::memory_order_release);
  }
  PlayedBytes.store(played, std::memory_order_release);
  CountSequence.fetch_add(1, std::memory_order_release);
}
