#include "playlist/text_lines.h"

#include <cstdint>

#include "platform/system.h"
#include "platform/text.h"

// The whole text as UTF-8, the mark removed.
static std::string DecodeText(std::string_view bytes) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  auto starts = [&](std::initializer_list<uint8_t> mark) {
    if (bytes.size() < mark.size())
      return false;
    size_t i = 0;
    for (uint8_t b : mark)
      if (at(i++) != b)
        return false;
    return true;
  };
  if (starts({0xFF, 0xFE, 0x00, 0x00}) || starts({0x00, 0x00, 0xFE, 0xFF})) {
    bool little = at(0) == 0xFF;
    std::u16string wide;
    // A cut-off last unit is dropped.
    for (size_t i = 4; i + 4 <= bytes.size(); i += 4) {
      char32_t c = little ? at(i) | at(i + 1) << 8 | at(i + 2) << 16 | static_cast<char32_t>(at(i + 3)) << 24
                          : static_cast<char32_t>(at(i)) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
      AppendUtf16(wide, c);
    }
    return Utf16ToUtf8(wide);
  }
  if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
    bool little = at(0) == 0xFF;
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 2 <= bytes.size(); i += 2)
      wide += static_cast<char16_t>(little ? at(i) | at(i + 1) << 8 : at(i) << 8 | at(i + 1));
    return Utf16ToUtf8(wide);
  }
  // Kept byte for byte, as the UTF-16 forms are: a name in it may be a file
  // name that is not valid UTF-8. Readers make texts they show fit to be shown.
  if (starts({0xEF, 0xBB, 0xBF}))
    return std::string(bytes.substr(3));
  return DecodeAnsi(bytes);
}

std::vector<std::string> SplitTextLines(std::string_view bytes) {
  std::string text = DecodeText(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      i++;
    start = i + 1;
  }
  if (start < text.size())
    lines.emplace_back(text, start);
  return lines;
}

bool ReadTextLines(const std::string &path, std::vector<std::string> &lines, size_t maxBytes) {
  lines.clear();
  int64_t size = FileSize(path);
  if (size <= 0 || static_cast<uint64_t>(size) > maxBytes)
    return false;
  std::vector<uint8_t> content;
  if (!ReadWholeFile(path, content) || content.size() > maxBytes)
    return false;
  lines = SplitTextLines(std::string_view(reinterpret_cast<const char *>(content.data()), content.size()));
  return true;
}
