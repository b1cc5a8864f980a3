// libFuzzer target: any bytes as lpi.lo or lpi.la. The lines of a block are
// picked and dropped for a name taken from the data, and what the player
// would write back must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "playlist/playlist_blocks.h"
#include "playlist/text_lines.h"

static void CheckAt(bool truth, int line) {
  if (truth)
    return;
  fprintf(stderr, "check failed at line %d\n", line);
  abort();
}
#define Check(truth) CheckAt(truth, __LINE__)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> lines = SplitTextLines(bytes);

  // The name of one of the file's own blocks, chosen by the first byte, so
  // that most runs find a block; else the first line as it stands.
  std::vector<size_t> headers;
  for (size_t k = 0; k < lines.size(); k++)
    if (IsPlaylistHeader(lines[k]))
      headers.push_back(k);
  std::string name;
  if (!headers.empty())
    name = lines[headers[static_cast<uint8_t>(bytes[0]) % headers.size()]].substr(1);
  else if (!lines.empty())
    name = lines[0];

  std::vector<BlockEntry> entries = PlaylistEntries(lines, name);
  std::vector<std::string> kept = DropPlaylistBlock(lines, name);
  Check(entries.size() <= lines.size() && kept.size() <= lines.size());
  // Each entry, written as the player writes it, is one line of the block
  // again and reads back the same.
  for (const BlockEntry &read : entries) {
    const PlaylistEntry &entry = read.Entry;
    Check(read.Line >= 1 && read.Line <= lines.size());
    if (read.Damaged) {
      Check(entry.Path.empty());
      continue;
    }
    Check(!entry.Path.empty() && entry.Path.size() < MaxEntryPathBytes && entry.CueTrack >= 0);
    std::string line = PlaylistEntryLine(entry);
    PlaylistEntry again;
    Check(!IsPlaylistHeader(line) && ParsePlaylistEntry(line, again) == EntryLine::Entry && again == entry);
    Check(SplitTextLines(EncodePlaylistLines({line}, true)) == std::vector<std::string>{line});
  }
  for (const std::string &line : kept)
    Check(!line.empty() && !(IsPlaylistHeader(line) && std::string_view(line).substr(1) == name));
  Check(PlaylistEntries(kept, name).empty());
  Check(DropPlaylistBlock(kept, name) == kept);

  // Rewritten as the player writes it, the file reads back line for line
  // (unless its first line starts with U+0000: the mark then reads as UTF-32).
  if (kept.empty() || kept[0][0] != '\0')
    Check(SplitTextLines(EncodePlaylistLines(kept, true)) == kept);

  // The name as the naming dialog would take it.
  std::string cut = CutPlaylistName(name);
  Check(Utf8ToUtf16(cut).size() <= PlaylistNameUnits);
  // Cut after trimming: a space may end it, none begins it.
  Check(cut.empty() || cut[0] != ' ');
  if (IsAllowedPlaylistName(cut)) {
    Check(SplitTextLines(EncodePlaylistLines({cut}, true)) == std::vector<std::string>{cut});
    std::vector<std::string> block = {"!" + cut, "  " + cut};
    std::vector<BlockEntry> one = PlaylistEntries(block, cut);
    Check(one.size() == 1 && !one[0].Damaged && (one[0].Entry == PlaylistEntry{cut, 0}));
  }

  // Sorting keeps every name and puts them in order.
  std::vector<std::string> sorted = lines;
  SortPlaylistNames(sorted);
  Check(sorted.size() == lines.size());
  for (size_t k = 1; k < sorted.size(); k++)
    Check(!(NameSortKey(sorted[k]) < NameSortKey(sorted[k - 1])));
  return 0;
}
