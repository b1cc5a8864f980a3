// System services of the platform layer: machine figures, the process list,
// per-user folders, files, shared libraries, pauses and the large zero-filled
// buffers. Plain functions; failures are reported by the result, never thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---- Machine -------------------------------------------------------------

struct MachineFigures {
  int64_t Processors = 0;       // processors configured on the machine
  uint64_t TotalMemory = 0;     // bytes of physical memory
  uint64_t AvailableMemory = 0; // bytes of physical memory available
};

using MachineFiguresReader = MachineFigures (*)();

// The start-up checks read their figures only through this function, so that
// tests can put a machine of any size in its place.
MachineFigures ReadMachineFigures();
// Replaces the reader; null restores the one that asks the system.
void SetMachineFiguresReader(MachineFiguresReader reader);

// 0 on this platform: the plug-ins are always installed, loaded and called.
constexpr uint8_t PlatformIsWindows10 = 0;

// ---- Processes -------------------------------------------------------------

// Executable base names of this user's running processes, read from /proc.
// Processes that vanish during the walk or cannot be inspected are left out.
std::vector<std::string> ListProcessNames();
// Full path of this process's executable, or an empty text.
std::string ExecutablePath();
// True when the process runs this program's executable (this process too).
// A process that is gone, or runs another program, is no copy; one that
// cannot be looked at counts as one, so that nothing a copy holds is taken.
bool IsRunningCopy(int64_t pid);

// ---- What killed copies leave behind ---------------------------------------

// The start of the name of a temporary file or folder that this process makes
// for itself: prefix + its process id + "-". mkstemp's six characters follow.
std::string OwnedPrefix(const std::string &prefix);
enum class LeftoverKind { File, Folder };
// Removes from the folder the entries that copies of this program made under
// OwnedPrefix(prefix) and left behind when they were killed: this user's
// regular files (or folders, with the files in them), named so, whose copy no
// longer runs. An entry named prefix + six characters alone, which tells no
// copy, goes too when it is older than unmarkedAge seconds; 0 keeps such
// entries. Returns how many were removed.
int RemoveLeftovers(const std::string &folder, const std::string &prefix, LeftoverKind kind,
                    int64_t unmarkedAge = 0);

// ---- Folders and files -----------------------------------------------------

// $XDG_DATA_HOME or ~/.local/share, $XDG_CONFIG_HOME or ~/.config, and
// $XDG_STATE_HOME or ~/.local/state, each ending in "/"; empty when neither the
// variable nor a home folder is known.
std::string DataHomeFolder();
std::string ConfigHomeFolder();
std::string StateHomeFolder();

bool FolderExists(const std::string &path);
bool FileExists(const std::string &path); // a regular file (not a folder)
// Creates one folder (its parent must exist); true when it exists afterwards.
bool MakeFolder(const std::string &path, unsigned mode = 0755);
// Creates the folder and every missing parent.
bool MakeFolderPath(const std::string &path, unsigned mode = 0755);
bool SetFolderMode(const std::string &path, unsigned mode);
// Size of a regular file, -1 when missing or not a regular file.
int64_t FileSize(const std::string &path);
// Whole content of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &content);
// Creates or truncates the file and writes the bytes; false on any failure.
bool WriteWholeFile(const std::string &path, std::span<const uint8_t> content, unsigned mode = 0644);

// ---- Shared libraries ------------------------------------------------------

// dlopen with RTLD_NOW | RTLD_GLOBAL; null on failure.
void *OpenSharedLibrary(const std::string &path);
void *FindLibrarySymbol(void *library, const char *name);
void CloseSharedLibrary(void *library);

// ---- Time ------------------------------------------------------------------

void Pause(int milliseconds);
uint64_t MonotonicMilliseconds();

// ---- Large buffers ---------------------------------------------------------

// Anonymous private mapping: reads as zero and costs no memory until touched.
// Null on failure.
void *AllocateZeroedBuffer(size_t size);
// Makes the whole buffer read as zero again and hands its pages back.
void ZeroBuffer(void *buffer, size_t size);
void FreeBuffer(void *buffer, size_t size);
