// Engine state that the window thread, the lists and the start-up read.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"

// 0 = no play order, 1 or 2 = playing in List1 or List2, 255 = the decoder has
// passed the end of the lists. Written by the window and decoder threads.
extern std::atomic<uint8_t> PlayingList;
// Released by every output callback, taken once by every track opening.
extern CountingSemaphore OutputSemaphore;
