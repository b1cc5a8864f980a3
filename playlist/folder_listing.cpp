#include "playlist/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

std::string UpperCase(std::string text) {
  for (char &c : text)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string LowerCase(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string FileExtension(const std::string &name) {
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "";
  return name.substr(dot + 1);
}

bool IsListableExtension(const std::string &ext) {
  std::string upper = UpperCase(ext);
  return upper == "WAV" || upper == "FLAC" || upper == "AIF" || upper == "AIFF" || upper == "M4A" || upper == "CUE";
}

std::vector<std::string> ListFolderFiles(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return names;
  std::string base = folder;
  if (!base.empty() && base.back() != '/')
    base += '/';
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..")
      continue;
    struct stat info;
    // stat follows links: a link to a file counts as a file.
    if (stat((base + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
      continue;
    names.push_back(std::move(name));
  }
  closedir(dir);
  // The original platform lists folders by name without regard to case;
  // a Linux folder lists in hash order, which would shuffle an album.
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    std::string la = LowerCase(a), lb = LowerCase(b);
    return la != lb ? la < lb : a < b;
  });
  return names;
}
