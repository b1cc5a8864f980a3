#include "audio/output_ring.h"

#include <algorithm>
#include <cstring>
#include <thread>

uint8_t *RingMemory = nullptr;
int64_t RingCapacity = 0;
std::atomic<int64_t> WriteEnd{0};
std::atomic<int64_t> ReadPos{0};
std::atomic<bool> CallbackBusy{false};
std::atomic<bool> DataComplete{true};
std::atomic<bool> OutputUnderrun{false};
std::atomic<bool> OutputSilenced{false};

void CopyWords(const void *source, void *destination, int64_t count) {
  if (count <= 0)
    return;
  auto from = reinterpret_cast<uintptr_t>(source), to = reinterpret_cast<uintptr_t>(destination);
  if ((from | to | static_cast<uintptr_t>(count)) % 8 != 0) {
    // Never touch a byte outside the two ranges, whatever their alignment.
    std::memmove(destination, source, static_cast<size_t>(count));
    return;
  }
  const uint64_t *s = static_cast<const uint64_t *>(source);
  uint64_t *d = static_cast<uint64_t *>(destination);
  for (int64_t k = 0, words = count / 8; k < words; ++k)
    d[k] = s[k];
}

void ZeroWords(void *address, int64_t count) {
  if (count > 0)
    std::memset(address, 0, static_cast<size_t>(count));
}

void ResetRing(uint8_t *memory, int64_t capacity) {
  RingMemory = memory;
  RingCapacity = capacity & ~int64_t(7);
  WriteEnd.store(0, std::memory_order_seq_cst);
  ReadPos.store(0, std::memory_order_seq_cst);
  DataComplete.store(true, std::memory_order_seq_cst);
  OutputUnderrun.store(false, std::memory_order_seq_cst);
}

int64_t RingRoom() {
  return RingCapacity - (WriteEnd.load(std::memory_order_relaxed) - ReadPos.load(std::memory_order_acquire));
}

uint8_t *RingAddress(int64_t at, int64_t &contiguous) {
  const int64_t offset = at % RingCapacity;
  contiguous = RingCapacity - offset;
  return RingMemory + offset;
}

void CopyIntoRing(int64_t at, const uint8_t *source, int64_t count) {
  while (count > 0) {
    int64_t room = 0;
    uint8_t *to = RingAddress(at, room);
    const int64_t n = std::min(room, count);
    CopyWords(source, to, n);
    at += n, source += n, count -= n;
  }
}

void CopyFromRing(int64_t at, uint8_t *destination, int64_t count) {
  while (count > 0) {
    int64_t room = 0;
    const uint8_t *from = RingAddress(at, room);
    const int64_t n = std::min(room, count);
    CopyWords(from, destination, n);
    at += n, destination += n, count -= n;
  }
}

void ScaleRing(int64_t from, int64_t to, float level) {
  while (from < to) {
    int64_t room = 0;
    float *samples = reinterpret_cast<float *>(RingAddress(from, room));
    const int64_t n = std::min(room, to - from);
    for (int64_t k = 0; k < n / 4; ++k)
      samples[k] *= level;
    from += n;
  }
}

int64_t ClaimFuture(int64_t at, int64_t &oldEnd) {
  oldEnd = WriteEnd.load(std::memory_order_seq_cst);
  // Past the end there is nothing of the old future to keep.
  at = std::min(at, oldEnd);
  for (;;) {
    WriteEnd.store(at, std::memory_order_seq_cst);
    // A copy that began before the store may still read past at: wait it
    // out. One that begins after it sees the new end (both sides are
    // sequentially consistent, so one of them sees the other).
    while (CallbackBusy.load(std::memory_order_seq_cst))
      std::this_thread::yield();
    const int64_t read = ReadPos.load(std::memory_order_seq_cst);
    if (read <= at)
      return at;
    // The callback took old data past the place asked: cut where it stands.
    at = read;
  }
}
