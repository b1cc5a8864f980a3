#include "playlist/folder_import.h"

#include <algorithm>

#include "playlist/cue_sheet.h"
#include "playlist/folder_listing.h"

std::vector<std::string> FolderAudioPaths(const std::string &folder) {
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
  return paths;
}
