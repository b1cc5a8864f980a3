#include "audio/output_callback.h"

#include <algorithm>

#include "audio/buffer_pair.h"
#include "audio/buffers.h"
#include "audio/engine_state.h"
#include "audio/track_records.h"
#include "common/bindings.h"

namespace {

struct BufferView {
  uint8_t *Bytes;
  std::atomic<int64_t> &Fill;
  std::atomic<int64_t> &ReadPos;
  int32_t State; // ActiveBuffer value naming it
};

// Takes up to count bytes from the start of a buffer just entered, never past
// its fill level; the rest of the block becomes silence.
void TakeFromStart(const BufferView &from, int64_t fill, uint8_t *out, int64_t count) {
  int64_t take = std::clamp<int64_t>(fill, 0, count);
  CopyWords(from.Bytes, out, take);
  ZeroWords(out + take, count - take);
}

// A short block is an underrun, except on a device that is never late: that
// one asks again for the rest, so the block only waits for the decoder.
void MarkShortBlock(bool neverLate) {
  if (!neverLate)
    OutputUnderrun.store(1, std::memory_order_release);
}

} // namespace

std::atomic<bool> OutputHeld{false};
TeskAsioProc OutputCallback = &AsioProc;

uint32_t AsioProc(int, uint32_t, void *buffer, uint32_t length, void *) {
  const int64_t n = length;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  if (OutputHeld.load(std::memory_order_acquire)) {
    ZeroWords(out, n);
    ReleaseSemaphore(OutputSemaphore, 1);
    return length;
  }
  int64_t written = n;
  const bool neverLate = Tesk.IsUnpaced && Tesk.IsUnpaced();
  const bool onA = ActiveBuffer.load(std::memory_order_acquire) == 6;
  BufferView a{OutputBufferA, FillA, ReadPosA, 6}, b{OutputBufferB, FillB, ReadPosB, 8};
  const BufferView &current = onA ? a : b;
  const BufferView &other = onA ? b : a;

  const int64_t position = current.ReadPos.load(std::memory_order_acquire);
  const int64_t fill = current.Fill.load(std::memory_order_acquire);
  if (fill - position > n) {
    CopyWords(current.Bytes + position, out, n);
    current.ReadPos.store(position + n, std::memory_order_release);
  } else if (fill > position) {
    // The block takes the rest of this buffer and goes on in the other one.
    const int64_t rem = fill - position;
    CopyWords(current.Bytes + position, out, rem);
    current.Fill.store(position, std::memory_order_release);
    const int64_t otherPosition = other.ReadPos.load(std::memory_order_acquire);
    const int64_t otherFill = other.Fill.load(std::memory_order_acquire);
    if (otherPosition == 0 && otherFill > 0) {
      TakeFromStart(other, otherFill, out + rem, n - rem);
      other.ReadPos.store(n - rem, std::memory_order_release);
      ActiveBuffer.store(other.State, std::memory_order_release);
      BufferSwitched.store(1, std::memory_order_release);
    } else if (rem < n) {
      ZeroWords(out + rem, n - rem);
      MarkShortBlock(neverLate);
      written = rem;
    }
    // A block that took the last bytes whole lost nothing: the other buffer
    // may still arrive before the next block.
  } else if (fill == position && fill > 0) {
    // This buffer was used up by an earlier block.
    if (other.ReadPos.load(std::memory_order_acquire) == 0) {
      TakeFromStart(other, other.Fill.load(std::memory_order_acquire), out, n);
      other.ReadPos.store(n, std::memory_order_release);
      ActiveBuffer.store(other.State, std::memory_order_release);
      BufferSwitched.store(1, std::memory_order_release);
    } else {
      ZeroWords(out, n);
      MarkShortBlock(neverLate);
      written = 0;
    }
  } else {
    ZeroWords(out, n);
    MarkShortBlock(neverLate);
    written = 0;
  }

  // What a device that is never late asks again is counted when it is given.
  if (OutputUnderrun.load(std::memory_order_acquire) == 0)
    CountPlayedBytes(neverLate ? written : n);
  ReleaseSemaphore(OutputSemaphore, 1);
  return static_cast<uint32_t>(written);
}
