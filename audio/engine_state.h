// The engine's own state, shared by its files and by the tests of its parts;
// the window side uses audio/engine.h only.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine.h"
#include "common/play_order.h"

// Hz at which the running play order plays; 0 when idle.
extern std::atomic<int32_t> PlayRate;

// Every fixed pause of the engine goes through EnginePause or EngineDelay,
// scaled by this percentage (100 = as designed; tests may shorten them).
extern std::atomic<int> PauseScalePercent;
void EnginePause(int milliseconds);
int EngineDelay(int milliseconds);

// Bytes of a decoding round: RoundSize; tests may lower it (a multiple of 8,
// at most RoundSize) to pass the ring's wrap with small files.
extern std::atomic<int64_t> DecodeRoundSize;
// A round is read in pieces of at most this many bytes, with a look at the
// mailbox between them, so that no command waits for a whole round.
constexpr int64_t DecodePieceSize = 4 << 20;

// Tests: every read of the decoder waits this long first, as on a disk that
// stalls.
extern std::atomic<int> ReadDelayMs;

// Any thread but the callback: a library error for the user, shown by the
// window side (TakeEngineErrors), and remembered as the last error; the
// second form names the entry it concerns.
void ReportEngineError(int code);
void ReportEngineError(const EngineError &error);
void ForgetLastEngineError();
int LastEngineError();
