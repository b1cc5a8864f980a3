// The text side of the saved playlists, without files or windows: the blocks
// of lpi.lo, the rules for a playlist's name, the order of the names, and the
// bytes of a UTF-16LE file. Kept apart so that the fuzz target can drive it.
//
// lpi.lo holds one block per playlist: a header line "!" + name, then one line
// per entry. A block ends where the next line beginning with "!" starts, or at
// the end of the file.
//
// An entry line is "  " + the path of a whole file, byte for byte. Two kinds
// of entry cannot be written so: a path holding CR or LF, which would split
// its line, and a track of a CUE sheet, which is the sheet plus the track's
// place in it. Their line is " %" + the path with each '%', '|', CR and LF
// written as '%' and two upper-case hex digits; a CUE track then adds '|'
// and its place (1 for the sheet's first track):
//   " %/music/Album/Album.cue|3"   the third track of Album.cue
//   " %/music/Two%0Dlines.wav"     the file "Two\rlines.wav"
// A reader that knows only the first form takes such a line for a file that
// does not exist, and passes over it.
#pragma once

#include <algorithm>
#include <charconv>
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

// The line without its first count characters: a valid UTF-8 sequence is one
// character, and so is each byte outside one (as a file name may hold).
inline std::string_view DropLeadingCharacters(std::string_view line, size_t count) {
  size_t at = 0;
  for (size_t k = 0; k < count && at < line.size(); k++) {
    uint8_t lead = static_cast<uint8_t>(line[at]);
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    at += length > 1 && at + length <= line.size() && IsValidUtf8(line.substr(at, length)) ? length : 1;
  }
  return line.substr(at);
}

struct PlaylistEntry {
  std::string Path;     // the file, or for a CUE track the sheet
  int32_t CueTrack = 0; // the track's place in the sheet; 0 for a whole file
  bool operator==(const PlaylistEntry &) const = default;
};

inline constexpr std::string_view EscapedEntryMark = " %";

inline bool IsEscapedEntryByte(char c) { return c == '%' || c == '|' || c == '\r' || c == '\n'; }

inline std::string PlaylistEntryLine(const PlaylistEntry &entry) {
  if (entry.CueTrack == 0 && entry.Path.find_first_of("\r\n") == std::string::npos)
    return "  " + entry.Path;
  std::string line(EscapedEntryMark);
  for (char c : entry.Path) {
    if (IsEscapedEntryByte(c)) {
      static constexpr char Hex[] = "0123456789ABCDEF";
      line += '%';
      line += Hex[static_cast<uint8_t>(c) >> 4];
      line += Hex[static_cast<uint8_t>(c) & 15];
    } else {
      line += c;
    }
  }
  if (entry.CueTrack != 0)
    line += "|" + std::to_string(entry.CueTrack);
  return line;
}

// The longest path an entry names: the system's limit, its terminator
// included. A longer line is refused before its path is built, so that a
// line of any length costs no more than its reading.
constexpr size_t MaxEntryPathBytes = 4096;

enum class EntryLine {
  Blank,   // empty or only blanks: names nothing, and is nothing wrong
  Entry,   // names a file or a CUE track
  Damaged, // names nothing any file can have: cut, edited, or not ours
};

// What a line inside a block holds.
inline EntryLine ParsePlaylistEntry(std::string_view line, PlaylistEntry &entry) {
  entry = {};
  if (line.find_first_not_of(" \t") == std::string_view::npos)
    return EntryLine::Blank;
  // Each byte of a path takes at most three characters escaped, and a place
  // at most eleven more.
  if (line.size() > EscapedEntryMark.size() + 3 * MaxEntryPathBytes + 11)
    return EntryLine::Damaged;
  std::string_view text;
  if (line.starts_with(EscapedEntryMark)) {
    text = line.substr(EscapedEntryMark.size());
    // The writer escapes every '|' of a path: a bare one begins the place,
    // which is a count from 1 and nothing else.
    size_t bar = text.rfind('|');
    if (bar != std::string_view::npos) {
      int32_t place = 0;
      const char *end = text.data() + text.size();
      if (std::from_chars(text.data() + bar + 1, end, place).ptr != end || place < 1)
        return EntryLine::Damaged;
      entry.CueTrack = place;
      text = text.substr(0, bar);
    }
    for (size_t k = 0; k < text.size(); k++) {
      uint8_t byte = 0;
      const char *digits = text.data() + k + 1;
      if (text[k] == '%' && k + 2 < text.size() && std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
        entry.Path += static_cast<char>(byte);
        k += 2;
      } else {
        entry.Path += text[k];
      }
    }
  } else {
    entry.Path = DropLeadingCharacters(line, 2);
  }
  // A NUL would end the name early for the system and name another file.
  bool named = entry.Path.find_first_not_of(" \t") != std::string::npos;
  if (!named || entry.Path.size() >= MaxEntryPathBytes || entry.Path.find('\0') != std::string::npos) {
    entry = {};
    return EntryLine::Damaged;
  }
  return EntryLine::Entry;
}

// A line of a block that is not blank.
struct BlockEntry {
  PlaylistEntry Entry; // empty when damaged
  size_t Line = 0;     // its number in the file, from 1
  bool Damaged = false;
};

// The entries of the named playlist, in file order, the damaged ones too.
inline std::vector<BlockEntry> PlaylistEntries(const std::vector<std::string> &lines, std::string_view name) {
  std::vector<BlockEntry> entries;
  size_t number = 0;
  WalkPlaylistBlocks(lines, name, [&](const std::string &line, bool inBlock) {
    number++;
    if (!inBlock || IsPlaylistHeader(line))
      return;
    BlockEntry entry;
    entry.Line = number;
    EntryLine kind = ParsePlaylistEntry(line, entry.Entry);
    if (kind == EntryLine::Blank)
      return;
    entry.Damaged = kind == EntryLine::Damaged;
    entries.push_back(std::move(entry));
  });
  return entries;
}

// True when lpi.lo holds a block of the name.
inline bool HasPlaylistBlock(const std::vector<std::string> &lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string &line) { return IsPlaylistHeader(line) && line.substr(1) == name; });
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
