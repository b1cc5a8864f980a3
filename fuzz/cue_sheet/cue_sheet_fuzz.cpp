// libFuzzer target: any bytes as a CUE sheet, through the line decoding and
// the parse, with every index text turned into bytes at a few rates.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playlist/cue_sheet.h"
#include "playlist/text_lines.h"

namespace {

void CheckIndex(const std::string &index) {
  if (index.size() > 8 * 4) // 8 characters of at most 4 bytes
    __builtin_trap();
  for (int32_t rate : {44100, 192000, 768000, 2147483647, 0, -1}) {
    int64_t bytes = CueIndexBytes(index, rate);
    if (bytes < 0 || (rate <= 0 && bytes != 0))
      __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  CueSheetText sheet = ParseCueSheet(SplitTextLines(bytes));
  for (const CueFileText &file : sheet.Files) {
    if (file.Name.empty() || file.Name.find('\\') != std::string::npos)
      __builtin_trap();
    for (const CueTrackText &track : file.Tracks) {
      if (track.Index01.empty())
        __builtin_trap();
      CheckIndex(track.Index00);
      CheckIndex(track.Index01);
      CheckIndex(track.EndIndex);
    }
  }
  return 0;
}
