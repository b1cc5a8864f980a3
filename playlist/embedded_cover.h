// Cover pictures carried inside FLAC and M4A files, written once to the
// user's cache so that they are shown like a picture file beside the album.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Larger pictures are not used: no album cover needs them.
constexpr size_t MaxEmbeddedCoverBytes = 16 * 1024 * 1024;

// Path of the cached copy of the picture embedded in a .flac or .m4a file
// (written on first use), or "" when the file carries no usable picture or
// the cache cannot be written.
std::string FindEmbeddedCover(const std::string &audioPath);

// The bytes of the picture the file carries: a FLAC's front cover, else its
// first picture; an M4A's first cover item. False when there is none, the
// file is neither kind, or the picture is over MaxEmbeddedCoverBytes.
bool ReadEmbeddedPicture(const std::string &audioPath, std::vector<uint8_t> &picture);

// "png" or "jpg" from the picture's leading bytes, "" for anything else.
const char *PictureExtension(const std::vector<uint8_t> &picture);
