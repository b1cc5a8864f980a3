// Files replaced whole. The new bytes go to a hidden temporary file in the same
// folder and reach the disk there; only then are they renamed over the old
// name, and the folder is flushed so that the new name lasts. A crash, a full
// disk or a refused write leaves the old file or the new one, never a mix and
// never a temporary file (but for a crash before the rename, whose temporary
// file the next write of that file removes). A path that is a symbolic link
// is written through: its final target is replaced and the link stays.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct PendingFile {
  std::string Path;      // the name the bytes are to take: a link's target
  std::string Temporary; // where they wait; empty when nothing waits
};

// Writes the bytes beside path and flushes them; false, with nothing left
// behind, on any failure. The file gets the mode of the one it replaces, or
// newMode less the umask when there is none.
bool PrepareFile(const std::string &path, std::span<const uint8_t> bytes, PendingFile &pending,
                 unsigned newMode = 0644);
// Renames the prepared file over its path and flushes the folder. False, with
// the temporary file removed, when the rename fails.
bool CommitFile(PendingFile &pending);
// Removes a prepared file that is not to be committed.
void DiscardFile(PendingFile &pending);
// Removes what killed writes of the file left beside it; PrepareFile does so
// too. For the files a program writes seldom, at its start.
void RemoveWriteLeftovers(const std::string &path);
// Prepare and commit in one step.
bool ReplaceFile(const std::string &path, std::span<const uint8_t> bytes, unsigned newMode = 0644);

inline std::span<const uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}
