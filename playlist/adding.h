// Adding files to the lists: the Open flow, drops and hand-overs, saved
// playlists. The files are read by the entry reader (playlist/entry_reader.h);
// the window thread only appends what it hands back and applies the rules of
// the lists, which depend on window state: the list rate, the device's highest
// rate, a full list. Each action is one job, added in order after the earlier
// ones, and says what it left out once, at its end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"
#include "playlist/entry_reader.h"

// What the window does as a job goes on; every call on the window thread.
struct AddingActions {
  // The job's first appended entry, where it now stands.
  std::function<void(int list, int index)> FirstAdded;
  // At the job's end: how many files a full list left out (a drop or Open;
  // without it, the box says so) ...
  std::function<void(int leftOut)> Done;
  // ... or, for a load of saved entries, every problem as a line of the box
  // the caller shows: given, Done is not called.
  std::function<void(std::vector<std::string> problems)> Loaded;
};

// Window thread, on each EntriesRead event: appends what the reader handed
// back, and ends the jobs it finished.
void AppendReadEntries();
// Window thread: appends as entries come until every job has ended, or the
// time is up (false). For waits that must see a whole job done.
bool FinishAdding(int timeoutMs);
// True while a job has not ended.
bool AddingUnderway();
// The items of unfinished jobs that are not in the lists yet, for that list,
// in order: what the state file keeps when the program ends meanwhile.
std::vector<PlaylistEntry> EntriesNotYetAdded(int list);
// Gives the reader the items; entries go to list (1 or 2; for a drop, list 1
// when it holds a folder).
void AddItems(std::vector<ReadItem> items, int list, AddingActions actions, std::string fileName = "");

// The box for files a full list left out; nothing for 0.
void ShowNotAddedBox(int count);
void DrawEntryLine(int32_t index, const std::string &caption, const std::string &duration, Colour colour);
// The "Open" button: the requester, then every chosen file; one box or
// notice says what was left out.
void RunOpenFlow();
// The dropped or handed-over paths ("file:" URIs are read too), in order:
// each folder as a folder import, each file as itself. Without a Done action
// the box for what a full list left out is shown at the end.
void RunDropFlow(const std::vector<std::string> &paths, AddingActions actions = {});
