// A dropped folder: its audio files into the active list.
#pragma once

#include <string>

// The folder path ends in "/". Returns how many of its audio files were left
// out because the list was full.
int ImportFolder(const std::string &folder);
