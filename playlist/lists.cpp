/*
 * Holds the two track lists, the saved playlists' names, each list's selection, page and byte
 * total, and the lock that guards them. The reference accessors pick List1 for 1 and List2 for any
 * other number. The size and copy functions take ListLock, so callers get values or copies to use
 * after it is released.
 */
#include "playlist/lists.h"

#include <cstdio>

#include "platform/text.h"

std::vector<Track> List1;
std::vector<Track> List2;
std::vector<std::string> PlaylistNames;
uint8_t ActiveList = 3;
int32_t ListRate = 0;
int64_t List1Bytes = 0;
int64_t List2Bytes = 0;
int32_t List1Selected = 0, List2Selected = 0, NamesSelected = 0;
int32_t List1Page = 0, List2Page = 0, NamesPage = 0;
int32_t PageLines = 12;
int32_t PageStep = 6;
int32_t NextTrackId = 0;
std::mutex ListLock;

std::vector<Track> &ListOf(int list) { return list == 1 ? List1 : List2; }
int32_t &SelectedOf(int list) { return list == 1 ? List1Selected : List2Selected; }
int32_t &PageOf(int list) { return list == 1 ? List1Page : List2Page; }
int64_t &BytesOf(int list) { return list == 1 ? List1Bytes : List2Bytes; }

bool ActiveListFull() {
  // The 1-or-2 test comes first because ListOf would map 3, the names view, onto List2.
  return (ActiveList == 1 || ActiveList == 2) && ListOf(ActiveList).size() >= MaxListEntries;
}

int ListSize(int list) {
  std::lock_guard<std::mutex> hold(ListLock);
  return static_cast<int>(ListOf(list).size());
}

bool CopyListEntry(int list, int index, Track &entry) {
  std::lock_guard<std::mutex> hold(ListLock);
  const std::vector<Track> &entries = ListOf(list);
  if (index < 0 || index >= static_cast<int>(entries.size()))
    return false;
  entry = entries[static_cast<size_t>(index)];
  return true;
}

std::vector<Track> CopyList(int list) {
  std::lock_guard<std::mutex> hold(ListLock);
  return ListOf(list);
}

std::string EntryName(const Track &entry) {
  // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is used.
  return entry.IsCue ? entry.Title : DisplayText(entry.Path.substr(entry.Path.find_last_of('/') + 1));
}

std::string DurationText(int64_t seconds) {
  // A negative length shows as "  0:00".
  if (seconds < 0)
    seconds = 0;
  char minutes[32];
  snprintf(minutes, sizeof minutes, "%3lld", static_cast<long long>(seconds / 60));
  // More than 3 digits keep their first 3, as the right-aligning has always done.
  std::string text(minutes, 3);
  char rest[8];
  snprintf(rest, sizeof rest, ":%02d", static_cast<int>(seconds % 60));
  return text + rest;
}
