// The text side of the saved playlists, without files or windows: the blocks
// of lpi.lo, the rules for a playlist's name, the order of the names, and the
// bytes of a UTF-16LE file. Kept apart so that the fuzz target can drive it.
//
// lpi.lo holds one block per playlist: a header line "!" + name, then one line
// "  " + path per entry. A block ends where the next line beginning with "!"
// starts, or at the end of the file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text.h"

constexpr size_t PlaylistNameUnits = 60;

inline bool IsPlaylistHeader(std::string_view line) { return !line.empty() && line[0] == '!'; }

// Walks the lines of lpi.lo and tells for each whether it lies in a block of
// the name (its header included). A later block of the same name counts too,
// so a file edited by hand with two such blocks gives and loses both.
template <typename Visit>
void WalkPlaylistBlocks(const std::vector<std::string> &lines, std::string_view name, Visit visit) {
  bool inBlock = false;
  for (const std::string &line : lines) {
    if (IsPlaylistHeader(line))
      inBlock = std::string_view(line).substr(1) == name;
    visit(line, inBlock);
  }
}

// The line without its first count characters (UTF-8 sequences kept whole).
inline std::string_view DropLeadingCharacters(std::string_view line, size_t count) {
  size_t at = 0;
  for (size_t k = 0; k < count && at < line.size(); k++) {
    at++;
    while (at < line.size() && (static_cast<uint8_t>(line[at]) & 0xC0) == 0x80)
      at++;
  }
  return line.substr(at);
}

// The paths of the named playlist, in file order; empty lines give none.
inline std::vector<std::string> PlaylistPaths(const std::vector<std::string> &lines, std::string_view name) {
  std::vector<std::string> paths;
  WalkPlaylistBlocks(lines, name, [&](const std::string &line, bool inBlock) {
    if (!inBlock || IsPlaylistHeader(line))
      return;
    std::string_view path = DropLeadingCharacters(line, 2);
    if (!path.empty())
      paths.emplace_back(path);
  });
  return paths;
}

// Every line of lpi.lo but the named playlist's block and the empty lines.
inline std::vector<std::string> DropPlaylistBlock(const std::vector<std::string> &lines, std::string_view name) {
  std::vector<std::string> kept;
  WalkPlaylistBlocks(lines, name, [&](const std::string &line, bool inBlock) {
    if (!inBlock && !line.empty())
      kept.push_back(line);
  });
  return kept;
}

// The input of the naming dialog as a name: spaces cut at both ends, then at
// most 60 UTF-16 units, never half of a surrogate pair.
inline std::string CutPlaylistName(std::string_view input) {
  size_t first = input.find_first_not_of(' ');
  if (first == std::string_view::npos)
    return "";
  size_t last = input.find_last_not_of(' ');
  std::u16string wide = Utf8ToUtf16(input.substr(first, last - first + 1));
  if (wide.size() > PlaylistNameUnits) {
    size_t keep = PlaylistNameUnits;
    if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF)
      keep--;
    wide.resize(keep);
  }
  return Utf16ToUtf8(wide);
}

// A name starts with a digit, a letter A-Z or a-z, or a character whose
// UTF-16 value is above 192; and it is one line: a line break or other
// control character inside would tear the files' lines apart.
inline bool IsAllowedPlaylistName(std::string_view name) {
  std::u16string wide = Utf8ToUtf16(name);
  if (wide.empty())
    return false;
  char16_t first = wide[0];
  bool allowed = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') ||
                 first > 192;
  if (!allowed)
    return false;
  return std::none_of(wide.begin(), wide.end(), [](char16_t unit) { return unit < 0x20 || unit == 0x7F; });
}

// Order of the Lists view: by UTF-16 value with A-Z taken as a-z.
inline std::u16string NameSortKey(std::string_view name) {
  std::u16string key = Utf8ToUtf16(name);
  for (char16_t &unit : key)
    if (unit >= 'A' && unit <= 'Z')
      unit = static_cast<char16_t>(unit + ('a' - 'A'));
  return key;
}

// Stable: names equal but for case keep their order.
inline void SortPlaylistNames(std::vector<std::string> &names) {
  std::vector<std::pair<std::u16string, size_t>> keys;
  keys.reserve(names.size());
  for (size_t k = 0; k < names.size(); k++)
    keys.emplace_back(NameSortKey(names[k]), k);
  std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const auto &key : keys)
    sorted.push_back(std::move(names[key.second]));
  names = std::move(sorted);
}

// Lines as UTF-16LE, each ending in CR LF, after the mark FF FE when asked.
inline std::string EncodePlaylistLines(const std::vector<std::string> &lines, bool mark) {
  std::string bytes;
  if (mark)
    bytes += "\xFF\xFE";
  for (const std::string &line : lines) {
    for (char16_t unit : Utf8ToUtf16(line)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    bytes.append("\r\0\n\0", 4);
  }
  return bytes;
}
