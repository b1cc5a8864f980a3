// A dropped folder: its audio files into the active list.
#pragma once

#include <string>

// The folder path ends in "/".
void ImportFolder(const std::string &folder);
