#include "playlist/folder_import.h"

#include <vector>

#include "playlist/adding.h"
#include "playlist/folder_listing.h"
#include "playlist/lists.h"

void ImportFolder(const std::string &folder) {
  // Every path is collected first, so that the folder is closed before any file is opened.
  std::vector<std::string> paths;
  for (const std::string &name : ListFolderFiles(folder)) {
    if (name.empty() || name[0] == '.')
      continue;
    if (IsListableExtension(FileExtension(name)))
      paths.push_back(folder + name);
  }
  for (const std::string &path : paths) {
    // Once the list is full nothing more can be added; probing the rest of a
    // large folder would only cost time and repeat error boxes.
    if (ActiveListFull())
      break;
    std::string ext = UpperCase(FileExtension(path));
    if (IsListableExtension(ext) && ProbeAudioFile(path, ext))
      AppendTrack();
  }
}
