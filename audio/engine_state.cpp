#include "audio/engine_state.h"

std::atomic<uint8_t> PlayingList{0};
CountingSemaphore OutputSemaphore;
