// The audio libraries, bound by name at start: every call the player makes
// into orva, tesk and the two plug-ins goes through these tables.
#pragma once

#include <cstdint>
#include <string>

#include "common/bindings.h"


// Loads orva.dll, tesk.dll and (IsWindows10 0) pymo.dll and ulda.dll from the
// folder (ending in "/") and binds every function of the tables; false when a
// library cannot be loaded or lacks one of them (LibraryLoadFailure says which).
bool LoadAudioLibraries(const std::string &folder);
// The box for the last failed load: its text and caption; empty after success.
struct LibraryFailure {
  std::string Text;
  std::string Caption;
};
LibraryFailure LibraryLoadFailure();
// Releases what LoadAudioLibraries loaded (the program's end).
void UnloadAudioLibraries();
// The text an error code of either library stands for.
std::string AudioErrorText(int code);
