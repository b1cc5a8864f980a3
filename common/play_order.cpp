/*
 * Holds the one shared play-order flag, starting at 0, meaning none.
 */
#include "common/play_order.h"

std::atomic<uint8_t> PlayingList{0};
