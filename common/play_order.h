// Whether a play order runs, which every subsystem asks before it acts.
#pragma once

#include <atomic>
#include <cstdint>

// 0 = no play order, 1 or 2 = playing in List1 or List2, 255 = the decoder has
// passed the end of the lists. Written by the window and decoder threads.
extern std::atomic<uint8_t> PlayingList;
