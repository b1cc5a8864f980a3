// The engine's own state, shared by its files and by the tests of its parts;
// the window side uses audio/engine.h only.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/play_order.h"
#include "platform/sync.h"

// Released by every output callback, taken once by every track opening while
// the output runs.
extern CountingSemaphore OutputSemaphore;

// The play order: index within PlayingList of the next track to open, the
// stream being decoded (0 = none) and the byte at which its decoding stops
// (a CUE track's end; 0 = the end of the stream). Written by the window
// thread before the decoder thread starts and by the decoder thread after.
extern std::atomic<int32_t> NextTrackIndex;
extern std::atomic<uint32_t> CurrentStream;
extern std::atomic<int64_t> CueEndPosition;
// True from the output's start to its stop: only then do openings wait for
// the output's callbacks (before it, nothing would release them).
extern std::atomic<bool> OutputRunning;
extern std::atomic<bool> PlaybackPaused;

// Every fixed pause of the engine goes through EnginePause, scaled by this
// percentage (100 = as designed; tests may shorten them).
extern std::atomic<int> PauseScalePercent;
void EnginePause(int milliseconds);

// Any thread but the callback: a library error for the user, shown by the
// window side (TakeEngineErrors), and remembered as the last error.
void ReportEngineError(int code);
void ForgetLastEngineError();
int LastEngineError();
