// The commands that change a list after adding.
#pragma once

#include <cstdint>

void EmptyActiveList();
void EmptyBothLists();
void RemoveSelectedEntry();
// Direction 1 = one place up, 2 = one place down.
void MoveEntry(uint8_t direction, int list, int32_t index);
// Mode 1 = by title, 2 = random order.
void SortActiveList(uint8_t mode);
