#include "audio/engine_state.h"

#include "platform/system.h"

CountingSemaphore OutputSemaphore;

std::atomic<int32_t> NextTrackIndex{0};
std::atomic<uint32_t> CurrentStream{0};
std::atomic<int64_t> CueEndPosition{0};

std::atomic<int> PauseScalePercent{100};

void EnginePause(int milliseconds) {
  int percent = PauseScalePercent.load(std::memory_order_relaxed);
  int scaled = static_cast<int>(static_cast<int64_t>(milliseconds) * percent / 100);
  // A shortened pause still yields, so that polling loops never spin.
  Pause(scaled > 0 ? scaled : 1);
}
