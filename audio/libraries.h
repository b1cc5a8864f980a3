// The audio libraries, bound by name at start: every call the player makes
// into orva, tesk and the two plug-ins goes through these tables.
#pragma once

#include <cstdint>
#include <string>

#include "common/bindings.h"


// Loads orva.dll, tesk.dll and (IsWindows10 0) pymo.dll and ulda.dll from the
// folder (ending in "/") and binds every function of the tables; a library
// that cannot be loaded or lacks one of them gives its message and false.
bool LoadAudioLibraries(const std::string &folder);
// Releases what LoadAudioLibraries loaded (the program's end).
void UnloadAudioLibraries();
// The text an error code of either library stands for.
std::string AudioErrorText(int code);
// A modal error box with that text, caption "Error".
void ShowAudioError(int code);
