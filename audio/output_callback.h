// The output library's callback: copies each block from the buffer pair.
#pragma once

#include <atomic>
#include <cstdint>

#include "tesk.h"

// Fills buffer with length bytes of the play order and returns the bytes
// taken from fresh data; whatever it could not take is silence. Never blocks,
// never allocates.
uint32_t AsioProc(int input, uint32_t channel, void *buffer, uint32_t length, void *user);

// While set, the callback plays silence and takes nothing: the start of a
// playback holds the data back instead of muting it away.
extern std::atomic<bool> OutputHeld;

// What the output is started with: AsioProc, or a wrapper of it that a
// benchmark puts here to measure the callback.
extern TeskAsioProc OutputCallback;
