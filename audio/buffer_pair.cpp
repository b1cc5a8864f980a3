#include "audio/buffer_pair.h"

#include <cstring>

#include "audio/buffers.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/playback.h"
#include "audio/track_records.h"
#include "platform/system.h"

std::atomic<int64_t> FillA{0}, ReadPosA{0}, FillB{0}, ReadPosB{0};
std::atomic<int32_t> ActiveBuffer{0};
std::atomic<int32_t> TargetBuffer{1};
std::atomic<int32_t> BufferSwitched{0};
std::atomic<int32_t> OutputUnderrun{0};
std::atomic<int32_t> DecoderState{0};
std::atomic<int32_t> StopRequest{0};
std::atomic<int32_t> PlayRate{0};
std::atomic<int64_t> FirstDataReady{0};
std::atomic<int64_t> RoundFill{0};
std::atomic<ThreadHandle> DecoderThread{0};
std::atomic<int64_t> DecodeRoundSize{static_cast<int64_t>(RoundSize)};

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

// Bytes decoded of the track being decoded: its real length once it ends,
// whatever its header promised.
static int64_t TrackDecodedBytes = 0;

void StartTrackCount(int64_t from) { TrackDecodedBytes = from; }

void ReleaseCurrentStream() {
  uint32_t stream = CurrentStream.load();
  if (stream == 0)
    return;
  Orva.ChannelStop(stream);
  Orva.StreamFree(stream);
  CurrentStream = 0;
}

void ResetBufferPair() {
  FillA = 0, ReadPosA = 0, FillB = 0, ReadPosB = 0;
  FirstDataReady = 0;
  RoundFill = 0;
  BufferSwitched = 0;
  ActiveBuffer = 0;
  TargetBuffer = 1;
}

void DecodeRound(uint8_t *target) {
  const int64_t want = DecodeRoundSize.load();
  int64_t fill = 0;
  RoundFill = 0;
  for (;;) {
    if (StopRequest.load()) {
      ReleaseCurrentStream();
      return;
    }
    uint32_t stream = CurrentStream.load();
    if (stream == 0) {
      // The play order has no further data.
      DecoderState = 2;
      return;
    }
    int64_t length = want - fill;
    if (int64_t cueEnd = CueEndPosition.load(); cueEnd > 0) {
      int64_t position = static_cast<int64_t>(Orva.ChannelGetPosition(stream, 0));
      if (position + length >= cueEnd)
        length = cueEnd > position ? cueEnd - position : 0;
    }
    // Pieces of a few MB keep every library call short, so a stop is seen soon.
    for (int64_t done = 0; done < length && !StopRequest.load();) {
      int64_t piece = std::min(length - done, DecodePieceSize);
      uint32_t got = Orva.ChannelGetData(stream, target + fill, static_cast<uint32_t>(piece));
      // An ended stream (all ones) counts as a read of nothing: the track is
      // over and the next one follows, even at a round boundary.
      int64_t taken = got == ~uint32_t(0) ? 0 : std::min<int64_t>(got, piece) & ~int64_t(7);
      fill += taken;
      done += taken;
      TrackDecodedBytes += taken;
      RoundFill = fill;
      if (taken < piece)
        break;
    }
    if (StopRequest.load())
      continue;
    if (fill >= want)
      return;
    // Less than asked, or the CUE end reached: the track is over, and the
    // heard-track record learns where it really ends before the next one is
    // queued behind it.
    SetLastTrackLength(TrackDecodedBytes);
    ReleaseCurrentStream();
    OpenNextTrack();
  }
}

static bool MayDecode(int rounds, int32_t waitFor) {
  return (rounds < 2 || ActiveBuffer.load() != waitFor) && PlayRate.load() > 0 && CurrentStream.load() != 0 &&
         DecoderState.load() == 1;
}

// One decoding round handed to the target buffer; false when stopped.
static bool DecodeIntoTarget(int &rounds, int32_t &waitFor) {
  if (BufferSwitched.load() == 1) {
    EnginePause(60);
    BufferSwitched = 0;
  }
  if (rounds != 0)
    TargetBuffer = TargetBuffer.load() == 2 ? 1 : 2;
  if (rounds < 2)
    ++rounds;
  // The output reads the other buffer meanwhile, and takes this one only once
  // its read position is set to 0 below.
  const bool intoA = TargetBuffer.load() == 1;
  DecodeRound(intoA ? OutputBufferA : OutputBufferB);
  if (StopRequest.load())
    return false;
  EnginePause(20);
  const int64_t bytes = RoundFill.load();
  if (intoA) {
    waitFor = 8;
    FillA.store(bytes, std::memory_order_release);
    ReadPosA.store(0, std::memory_order_release);
  } else {
    waitFor = 6;
    FillB.store(bytes, std::memory_order_release);
    ReadPosB.store(0, std::memory_order_release);
  }
  FirstDataReady = bytes;
  return true;
}

bool PlayOrderDrained() {
  // The end is known before the last round is handed over: until the decoder
  // thread has ended, an output that has caught up is only waiting for it.
  return DecoderState.load() == 2 && !IsThreadRunning(DecoderThread.load()) &&
         ((FillA.load() <= ReadPosA.load() && FillB.load() <= ReadPosB.load()) || OutputUnderrun.load() == 1);
}

static thread_local bool DecoderThreadHere = false;

bool OnDecoderThread() { return DecoderThreadHere; }

void AudioThread(void *) {
  DecoderThreadHere = true;
  int rounds = 0;
  int32_t waitFor = 0;
  for (;;) {
    if (MayDecode(rounds, waitFor)) {
      if (!DecodeIntoTarget(rounds, waitFor))
        return;
      if (rounds == 1)
        continue;
    }
    for (;;) {
      if (StopRequest.load() || DecoderState.load() >= 2)
        return;
      if (ActiveBuffer.load() != waitFor)
        break;
      Pause(1);
    }
  }
}
