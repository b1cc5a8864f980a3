// The output library's callback: copies each block from the buffer pair.
#pragma once

#include <cstdint>

// Fills buffer with length bytes of the play order and returns the bytes
// taken from fresh data; whatever it could not take is silence. Never blocks,
// never allocates.
uint32_t AsioProc(int input, uint32_t channel, void *buffer, uint32_t length, void *user);
