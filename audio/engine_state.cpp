#include "audio/engine_state.h"

#include <mutex>
#include <vector>

#include "audio/engine.h"
#include "platform/system.h"

CountingSemaphore OutputSemaphore;

std::atomic<int32_t> NextTrackIndex{0};
std::atomic<uint32_t> CurrentStream{0};
std::atomic<int64_t> CueEndPosition{0};
std::atomic<bool> OutputRunning{false};
std::atomic<bool> PlaybackPaused{false};

std::atomic<int> PauseScalePercent{100};

namespace {
std::mutex ErrorLock;
std::vector<int> PendingErrors;
std::atomic<int> LastError{0};
} // namespace

void EnginePause(int milliseconds) {
  int percent = PauseScalePercent.load(std::memory_order_relaxed);
  int scaled = static_cast<int>(static_cast<int64_t>(milliseconds) * percent / 100);
  // A shortened pause still yields, so that polling loops never spin.
  Pause(scaled > 0 ? scaled : 1);
}

void PrepareEngine() { InitSemaphore(OutputSemaphore, 0, 0x7FFFFFFF); }

void ReportEngineError(int code) {
  std::lock_guard<std::mutex> hold(ErrorLock);
  // A flood of failures still ends in a bounded list: the first ones matter.
  if (PendingErrors.size() < 256)
    PendingErrors.push_back(code);
  LastError = code;
}

void ForgetLastEngineError() { LastError = 0; }

std::vector<int> TakeEngineErrors() {
  std::lock_guard<std::mutex> hold(ErrorLock);
  std::vector<int> taken;
  taken.swap(PendingErrors);
  return taken;
}

int LastEngineError() { return LastError.load(); }
