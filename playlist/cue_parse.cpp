// The sheet's text alone: which files, which tracks, where they start and end.
// Kept apart from the file opening so that it can be fuzzed on its own.
#include <cmath>
#include <limits>
#include <string_view>

#include "playlist/cue_sheet.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i]))
    i++;
  return text.substr(i);
}

// A command counts only as the line's first word, so that a title or a name
// holding "FILE" or "INDEX 01" is never taken for one. `rest` is what follows
// the word, blanks skipped.
bool IsCommand(std::string_view line, std::string_view word, std::string_view &rest) {
  line = SkipBlanks(line);
  if (line.substr(0, word.size()) != word)
    return false;
  line.remove_prefix(word.size());
  if (!line.empty() && !IsBlank(line[0]))
    return false;
  rest = SkipBlanks(line);
  return true;
}

// The text between the line's first and second double quote; "" when it has
// fewer than two.
std::string QuotedValue(std::string_view line) {
  size_t open = line.find('"');
  if (open == std::string_view::npos)
    return {};
  size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos)
    return {};
  return std::string(line.substr(open + 1, close - open - 1));
}

// The first `count` characters (not bytes: the lines are UTF-8).
std::string FirstCharacters(std::string_view text, size_t count) {
  size_t end = 0;
  for (size_t seen = 0; end < text.size(); end++) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      continue;
    if (seen++ == count)
      break;
  }
  return std::string(text.substr(0, end));
}

bool KeyedValue(std::string_view line, std::string_view word, std::string &value) {
  std::string_view rest;
  if (!IsCommand(line, word, rest))
    return false;
  value = QuotedValue(line);
  return !value.empty();
}

// A FILE line that names a file: the name with "\" read as "/".
bool FileLine(std::string_view line, std::string &name) {
  if (!KeyedValue(line, "FILE", name))
    return false;
  for (char &c : name)
    if (c == '\\')
      c = '/';
  return true;
}

// INDEX 00 or INDEX 01 with a value; the value is its first 8 characters.
bool IndexLine(std::string_view line, std::string_view number, std::string &value) {
  std::string_view rest;
  if (!IsCommand(line, "INDEX", rest) || !IsCommand(rest, number, rest))
    return false;
  value = FirstCharacters(rest, 8);
  return !value.empty();
}

// An audio track's number; data tracks (no AUDIO) are not tracks here.
bool TrackLine(std::string_view line, std::string &number) {
  std::string_view rest;
  if (!IsCommand(line, "TRACK", rest) || rest.find("AUDIO") == std::string_view::npos)
    return false;
  number = FirstCharacters(rest, 2);
  return true;
}

} // namespace

CueSheetText ParseCueSheet(const std::vector<std::string> &lines) {
  CueSheetText sheet;
  std::string value;
  for (const std::string &line : lines) {
    if (sheet.AlbumPerformer.empty() && KeyedValue(line, "PERFORMER", value))
      sheet.AlbumPerformer = value;
    if (sheet.AlbumTitle.empty() && KeyedValue(line, "TITLE", value))
      sheet.AlbumTitle = value;
  }

  size_t next = 0;
  while (next < lines.size()) {
    const std::string &line = lines[next++];
    std::string name;
    if (FileLine(line, name)) {
      sheet.Files.push_back({name, {}});
      continue;
    }
    CueTrackText track;
    if (!TrackLine(line, track.Number))
      continue;
    // Up to the track's INDEX 01. A FILE line on the way (the common layout
    // that keeps a pregap in the previous file) moves the track to that file.
    while (next < lines.size() && track.Index01.empty()) {
      const std::string &inner = lines[next++];
      if (FileLine(inner, name))
        sheet.Files.push_back({name, {}});
      else if (track.Performer.empty() && KeyedValue(inner, "PERFORMER", value))
        track.Performer = value;
      else if (track.Title.empty() && KeyedValue(inner, "TITLE", value))
        track.Title = value;
      else if (track.Index00.empty() && IndexLine(inner, "00", value))
        track.Index00 = value;
      else if (IndexLine(inner, "01", value))
        track.Index01 = value;
    }
    // The track ends where the next INDEX 01 of the same file begins; a FILE
    // line or the sheet's end first means the end of the file. An INDEX 00
    // alone (a pregap kept in this file) does not end it.
    if (!track.Index01.empty()) {
      for (size_t ahead = next; ahead < lines.size(); ahead++) {
        if (FileLine(lines[ahead], name))
          break;
        if (IndexLine(lines[ahead], "01", value)) {
          track.EndIndex = value;
          break;
        }
      }
    }
    // Nothing to cut a track from before the first FILE line, and nothing to
    // cut for a track that never gets its INDEX 01 (a sheet cut short).
    if (!sheet.Files.empty() && !track.Index01.empty())
      sheet.Files.back().Tracks.push_back(std::move(track));
  }
  return sheet;
}

namespace {

// Leading decimal digits; none gives 0, and the value stops growing at a
// bound far beyond any real index so that nothing overflows.
int64_t IndexField(std::string_view text) {
  constexpr int64_t bound = 1'000'000'000;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
    if (value >= bound)
      return bound;
  }
  return value;
}

} // namespace

int64_t CueIndexBytes(const std::string &index, int32_t rate) {
  if (index.empty() || rate <= 0)
    return 0;
  int64_t fields[3] = {0, 0, 0};
  std::string_view rest = index;
  for (int64_t &field : fields) {
    size_t colon = rest.find(':');
    field = IndexField(rest.substr(0, colon));
    if (colon == std::string_view::npos)
      break;
    rest.remove_prefix(colon + 1);
  }
  const int64_t r = rate;
  const int64_t perFrame = static_cast<int64_t>(std::trunc(static_cast<double>(rate) / 75.0));
  // Each term is below 2^30 * 60 * 2^31, so the sum fits in 128 bits easily.
  __int128 bytes = (static_cast<__int128>(fields[0]) * 60 * r + static_cast<__int128>(fields[1]) * r +
                    static_cast<__int128>(fields[2]) * perFrame) *
                   8;
  constexpr int64_t most = std::numeric_limits<int64_t>::max();
  return bytes > most ? most : static_cast<int64_t>(bytes);
}
