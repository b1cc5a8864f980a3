// Lines of the text files the lists read: CUE sheets and saved playlists.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Splits the bytes of a text file into UTF-8 lines. The encoding comes from the
// byte-order mark: UTF-8, UTF-16 or UTF-32 in either byte order; without a mark
// the system code page (UTF-8 when valid, else Windows-1252). Lines end at CR,
// LF or CR LF; a last line without an end counts. Bytes after a UTF-8 mark that
// are not valid UTF-8 are kept as they are, as are the escaped bytes of the
// UTF-16 forms (see Utf16ToUtf8), so that file names survive.
std::vector<std::string> SplitTextLines(std::string_view bytes);
// Reads a regular file of at most maxBytes bytes and splits it. False (and no
// lines) when it is missing, not a regular file, empty, larger or unreadable.
bool ReadTextLines(const std::string &path, std::vector<std::string> &lines, size_t maxBytes);
