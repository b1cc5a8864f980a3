// A dropped folder: which of its files are added, in order.
#pragma once

#include <string>
#include <vector>

// The folder path ends in "/". The audio files and sheets directly in it, by
// name, without those a sheet there cuts into tracks; empty when it cannot be
// listed. Any thread.
std::vector<std::string> FolderAudioPaths(const std::string &folder);
