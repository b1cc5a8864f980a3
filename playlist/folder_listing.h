// Folder listings in the order a user expects: by name, ignoring case.
#pragma once

#include <string>
#include <vector>

// Names of the regular files directly in the folder, sorted by name without
// regard to case (ties by exact bytes). Empty when the folder cannot be read.
std::vector<std::string> ListFolderFiles(const std::string &folder);
// The extension of a file name without the dot ("" when none), as written.
std::string FileExtension(const std::string &name);
std::string UpperCase(std::string text);
std::string LowerCase(std::string text);
// One of WAV, FLAC, AIF, AIFF, M4A, CUE, in any case.
bool IsListableExtension(const std::string &ext);
