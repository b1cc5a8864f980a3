#include "audio/output_callback.h"

#include <algorithm>

#include "audio/output_ring.h"
#include "common/bindings.h"

TeskAsioProc OutputCallback = &AsioProc;

uint32_t AsioProc(int, uint32_t, void *buffer, uint32_t length, void *) {
  uint8_t *out = static_cast<uint8_t *>(buffer);
  const int64_t n = length & ~uint32_t(7);
  if (OutputSilenced.load(std::memory_order_acquire)) {
    ZeroWords(out, length);
    return length;
  }
  CallbackBusy.store(true, std::memory_order_seq_cst);
  const int64_t read = ReadPos.load(std::memory_order_relaxed);
  const int64_t end = WriteEnd.load(std::memory_order_seq_cst);
  const int64_t take = std::clamp<int64_t>(end - read, 0, n);
  CopyFromRing(read, out, take);
  ReadPos.store(read + take, std::memory_order_seq_cst);
  CallbackBusy.store(false, std::memory_order_release);
  ZeroWords(out + take, length - take);
  // A device that is never late asks again for the rest, so its short block
  // only waits for the decoder; on a paced one the gap was heard.
  if (take < n && !DataComplete.load(std::memory_order_acquire) && !(Tesk.IsUnpaced && Tesk.IsUnpaced()))
    OutputUnderrun.store(true, std::memory_order_release);
  return static_cast<uint32_t>(take);
}
