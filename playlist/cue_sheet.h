// CUE sheets: one audio file cut into exact tracks.
#pragma once

#include <cstdint>
#include <string>

// Appends the sheet's audio tracks to the active list; always false.
bool ReadCueSheet(const std::string &path);
// A probe stream for a file the sheet names; 0 without a message.
uint32_t OpenCueAudio(const std::string &path);
// Byte offset of an index text "mm:ss:ff" at the rate; 0 for an empty text.
int64_t CueIndexBytes(const std::string &index, int32_t rate);
