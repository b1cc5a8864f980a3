// Why an audio file could not be opened, in the words of the boxes and
// notices that name it.
#pragma once

#include <string>

// Looks at the file itself first (there, a regular file, readable, not
// empty), then at what its first bytes are against the library's error code
// of the failed open: a file that begins as its kind does but was refused is
// damaged. "not found", "not readable", "not a regular file", "empty",
// "not a supported format" or "damaged".
std::string FileFaultText(const std::string &path, int libraryCode);
