/*
 * Holds the engine's tunable timing values and the list of errors reported for the user. Fixed
 * pauses go through EngineDelay, which scales them by PauseScalePercent. Errors are appended under
 * ErrorLock and handed over all at once by TakeEngineErrors. A nonzero code also becomes LastError
 * until ForgetLastEngineError clears it.
 */
#include "audio/engine_state.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "audio/buffers.h"
#include "audio/engine.h"
#include "platform/system.h"

std::atomic<int32_t> PlayRate{0};
std::atomic<int> PauseScalePercent{100};
std::atomic<int> ReadDelayMs{0};
std::atomic<int64_t> DecodeRoundSize{static_cast<int64_t>(RoundSize)};

namespace {
std::mutex ErrorLock;
std::vector<EngineError> PendingErrors;
std::atomic<int> LastError{0};
} // namespace

int EngineDelay(int milliseconds) {
  int percent = PauseScalePercent.load(std::memory_order_relaxed);
  // The product is formed in 64 bits before dividing; for example 930 ms at 50 percent gives 465,
  // while 1 ms at 10 percent gives 0 and is raised to 1.
  int scaled = static_cast<int>(static_cast<int64_t>(milliseconds) * percent / 100);
  return scaled > 0 ? scaled : 1;
}

// A shortened pause still yields, so that polling loops never spin.
void EnginePause(int milliseconds) { Pause(EngineDelay(milliseconds)); }

void ReportEngineError(int code) {
  EngineError error;
  error.Code = code;
  ReportEngineError(error);
}

void ReportEngineError(const EngineError &error) {
  std::lock_guard<std::mutex> hold(ErrorLock);
  // A flood of failures still ends in a bounded list: the first ones matter.
  if (PendingErrors.size() < 256)
    PendingErrors.push_back(error);
  if (error.Code != 0)
    LastError = error.Code;
}

void ForgetLastEngineError() { LastError = 0; }

std::vector<EngineError> TakeEngineErrors() {
  std::lock_guard<std::mutex> hold(ErrorLock);
  std::vector<EngineError> taken;
  // The swap hands over the whole list and leaves it empty under the same lock, so each report
  // lands in exactly one batch.
  taken.swap(PendingErrors);
  return taken;
}

int LastEngineError() { return LastError.load(); }

void SetEngineReadDelay(int milliseconds) { ReadDelayMs = milliseconds; }

void SetEngineTiming(int pausePercent, int64_t roundBytes) {
  PauseScalePercent = pausePercent;
  // Rounded down to whole 8-byte frames, then bounded; for example 1003 becomes 1000, and 5
  // becomes 0 and is raised to 8.
  DecodeRoundSize = std::clamp<int64_t>(roundBytes & ~int64_t(7), 8, static_cast<int64_t>(RoundSize));
}
