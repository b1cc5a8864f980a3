#include "playlist/folder_import.h"

#include <algorithm>
#include <vector>

#include "playlist/adding.h"
#include "playlist/cue_sheet.h"
#include "playlist/folder_listing.h"
#include "playlist/lists.h"

int ImportFolder(const std::string &folder) {
  // Every path is collected first, so that the folder is closed before any file is opened.
  std::vector<std::string> paths;
  for (const std::string &name : ListFolderFiles(folder)) {
    if (name.empty() || name[0] == '.')
      continue;
    if (IsListableExtension(FileExtension(name)))
      paths.push_back(folder + name);
  }
  // An image that a sheet here cuts into tracks comes in through the sheet
  // only; added whole as well, the album would play twice.
  std::vector<std::string> cut;
  for (const std::string &path : paths)
    if (UpperCase(FileExtension(path)) == "CUE")
      for (std::string &audio : CueSheetAudioPaths(path))
        cut.push_back(std::move(audio));
  std::erase_if(paths, [&](const std::string &path) { return std::find(cut.begin(), cut.end(), path) != cut.end(); });
  int leftOut = 0;
  BeginAddingBatch();
  for (size_t n = 0; n < paths.size(); ++n) {
    // Once the list is full nothing more can be added; probing the rest of a
    // large folder would only cost time.
    if (ActiveListFull()) {
      leftOut = static_cast<int>(paths.size() - n);
      break;
    }
    if (CloseWaitingWhileAdding())
      break;
    std::string ext = UpperCase(FileExtension(paths[n]));
    if (IsListableExtension(ext) && ProbeAudioFile(paths[n], ext))
      AppendTrack();
  }
  EndAddingBatch();
  return leftOut;
}
