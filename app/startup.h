// Start-up and the single exit of the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/engine.h"
#include "common/choices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "playlist/lists.h"

// Per-user folder holding the library files, ending in "/".
extern std::string LibraryFolder;


// Special-folder number of the user's local application data.
constexpr int FolderLocalAppData = 0x1C;

// The whole start-up, in order, ending in StartInterface; never returns.
[[noreturn]] void RunStartUp();
// Releases the loaded libraries and the interface and ends the process with
// exit code 0, without a message.
[[noreturn]] void EndProgram();

// Machine checks: at least 2 processors, 3800 MiB of memory of which 2600 MiB
// available; otherwise the message and EndProgram.
void CheckMachine();
// Returns only when exactly one running process carries one of the program's
// executable names; otherwise EndProgram.
void CheckSingleInstance();
// Builds LibraryFolder and writes the carried library images into it.
void InstallLibraries();
// Path of a special folder ending in "/", or an empty text.
std::string GetSpecialFolderPath(int folder);
// Makes the carried script face usable by this process as "Lucida Calligraphy"
// (and the carried stand-ins of the other faces under their names).
void RegisterCarriedFonts();
// Loads the seven interface fonts.
void CreateFonts();
// Empties the lists shared between the subsystems.
void CreateSharedLists();

// LoadAudioLibraries from LibraryFolder; EndProgram after its message when it fails.
void LoadLibrariesOrEnd();
