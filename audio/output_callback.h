// The output library's callback: copies each block from the ring.
#pragma once

#include <cstdint>

#include "tesk.h"

// Fills buffer with length bytes of the play order and returns the bytes
// taken from the ring; whatever it could not take is silence. Never blocks,
// never allocates, takes no lock.
uint32_t AsioProc(int input, uint32_t channel, void *buffer, uint32_t length, void *user);

// What the output is started with: AsioProc, or a wrapper of it that a
// benchmark puts here to measure the callback.
extern TeskAsioProc OutputCallback;
