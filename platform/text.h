// Text encodings. Texts live in memory as UTF-8; UTF-16 appears only in the
// file formats that call for it and in the output library's device names.
#pragma once

#include <span>
#include <string>
#include <string_view>

// Lossless for any bytes, as file names on Linux are bytes: each byte that is
// not part of valid UTF-8 becomes the lone low surrogate U+DC80 + (byte - 0x80)
// and turns back into that byte. Other lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends one code point (surrogates and values beyond U+10FFFF become U+FFFD).
void AppendUtf16(std::u16string &out, char32_t c);
bool IsValidUtf8(std::string_view bytes);
// Bytes made fit to be shown: valid UTF-8 sequences stay, every other byte is
// read as Windows-1252 (how most names of old rips were written).
std::string DisplayText(std::string_view bytes);
// The "system code page" of text files without a byte-order mark: the bytes
// as they are when they form valid UTF-8, else read as Windows-1252.
std::string DecodeAnsi(std::string_view bytes);
