/*
 * Wraps Linux system calls and /proc reads into plain functions that report failure through their
 * result. The leftover cleanup ties several of them together. RemoveLeftovers parses the process
 * id that OwnedPrefix put into a name, then asks IsRunningCopy whether that process still runs
 * this executable, and removes the entry only if it does not. IsRunningCopy compares the target of
 * /proc/<pid>/exe with ExecutablePath, and ReadLink reads both. ReadMachineFigures goes through a
 * function pointer held in an atomic, so a reader set on one thread is seen by later calls on
 * others. ReadWholeFile serves callers outside this file and the /proc/meminfo parsing here.
 */
#include "system.h"

#include "platform/regular_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

// ---- Machine -------------------------------------------------------------

// Reads one "Name:   123 kB" line of /proc/meminfo; 0 when absent.
static uint64_t ReadMeminfoValue(const char *text, const char *name) {
  // strstr matches anywhere in the text, so the callers pass the key with its colon to pin it to
  // one field.
  const char *at = strstr(text, name);
  if (!at)
    return 0;
  at += strlen(name);
  char *end = nullptr;
  // strtoull skips the spaces after the colon and stops at " kB". For example, "MemTotal:   16384
  // kB" gives 16384, which becomes 16777216 bytes.
  unsigned long long kib = strtoull(at, &end, 10);
  // end equal to at means no digits followed the key.
  if (end == at)
    return 0;
  return static_cast<uint64_t>(kib) * 1024;
}

static MachineFigures AskSystemForMachineFigures() {
  MachineFigures figures;
  // The machine's processors, not the process's affinity: a process pinned to
  // one core of a larger machine must still start.
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf returns -1 when it cannot tell, and the fallback keeps Processors at least 1.
  figures.Processors = configured > 0 ? configured : 1;
  std::vector<uint8_t> meminfo;
  if (ReadWholeFile("/proc/meminfo", meminfo)) {
    // The vector holds no terminator, so one is added to make strstr and strtoull stop at the end
    // of the data.
    meminfo.push_back(0);
    const char *text = reinterpret_cast<const char *>(meminfo.data());
    figures.TotalMemory = ReadMeminfoValue(text, "MemTotal:");
    // A missing field stays 0, and both fields stay 0 when the file cannot be read.
    figures.AvailableMemory = ReadMeminfoValue(text, "MemAvailable:");
  }
  return figures;
}

static std::atomic<MachineFiguresReader> FiguresReader{nullptr};

MachineFigures ReadMachineFigures() {
  // The acquire load pairs with the release store in SetMachineFiguresReader. A null reader means
  // the system is asked directly.
  MachineFiguresReader reader = FiguresReader.load(std::memory_order_acquire);
  return reader ? reader() : AskSystemForMachineFigures();
}

void SetMachineFiguresReader(MachineFiguresReader reader) {
  FiguresReader.store(reader, std::memory_order_release);
}

// ---- Processes -------------------------------------------------------------

static std::string BaseName(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

static std::string ReadLink(const std::string &path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  // readlink neither terminates nor reports truncation. A result that fills the whole buffer may
  // be cut, so it counts as a failure, like an error or an empty link.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer))
    return {};
  std::string target(buffer, static_cast<size_t>(n));
  // An executable replaced on disk while it runs keeps its name.
  static const std::string Deleted = " (deleted)";
  // The strict size test leaves a target that is only the suffix unchanged.
  if (target.size() > Deleted.size() && target.ends_with(Deleted))
    target.resize(target.size() - Deleted.size());
  return target;
}

// The executable's name of one process: from its exe link when we may read it,
// else from the first word of its command line (processes of other users).
static std::string ProcessExecutableName(const std::string &pidFolder) {
  std::string exe = ReadLink(pidFolder + "/exe");
  if (!exe.empty())
    return BaseName(exe);
  std::vector<uint8_t> cmdline;
  // An empty command line yields no name, so ListProcessNames leaves the process out.
  if (!ReadWholeFile(pidFolder + "/cmdline", cmdline) || cmdline.empty())
    return {};
  size_t end = 0;
  // The command line holds NUL-separated arguments, and the scan keeps the first. For example,
  // "/bin/sh\0-c\0..." gives "/bin/sh", and then BaseName gives "sh".
  while (end < cmdline.size() && cmdline[end] != 0)
    end++;
  return BaseName(std::string(cmdline.begin(), cmdline.begin() + static_cast<ptrdiff_t>(end)));
}

std::vector<std::string> ListProcessNames() {
  std::vector<std::string> names;
  DIR *proc = opendir("/proc");
  if (!proc)
    return names;
  while (dirent *entry = readdir(proc)) {
    const char *name = entry->d_name;
    // Only all-digit entries are process folders, so names such as "self" are skipped. The
    // empty-name test stops a zero-length name from passing, since for it strspn and strlen are
    // both 0.
    if (!*name || strspn(name, "0123456789") != strlen(name))
      continue;
    // Another user's copy is theirs: it neither blocks nor counts as ours.
    struct stat owner;
    // A stat that fails, because the process ended meanwhile, skips the entry just as a foreign
    // owner does.
    if (stat((std::string("/proc/") + name).c_str(), &owner) != 0 || owner.st_uid != geteuid())
      continue;
    std::string exe = ProcessExecutableName(std::string("/proc/") + name);
    if (!exe.empty())
      names.push_back(std::move(exe));
  }
  closedir(proc);
  return names;
}

std::string ExecutablePath() { return ReadLink("/proc/self/exe"); }

bool IsRunningCopy(int64_t pid) {
  // The upper bound keeps the cast to pid_t from changing the value. Non-positive ids would make
  // kill address process groups, so they are refused.
  if (pid <= 0 || pid > INT32_MAX)
    return false;
  if (pid == getpid())
    return true;
  // Signal 0 only probes the process. Only ESRCH proves it gone; EPERM, for another user's
  // process, goes on to the exe check.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
    return false;
  std::string own = ExecutablePath();
  // errno is cleared so that the test below sees only what ReadLink left. A link too long for the
  // buffer leaves errno at 0, and such a process counts as a copy.
  errno = 0;
  std::string exe = ReadLink("/proc/" + std::to_string(pid) + "/exe");
  // ENOENT: gone meanwhile, or a zombie, which holds nothing any more.
  if (exe.empty())
    return errno != ENOENT && errno != ESRCH;
  // When this process's own path is unknown, any live process whose exe link can be read counts as
  // a copy.
  return own.empty() || exe == own;
}

// ---- What killed copies leave behind ---------------------------------------

std::string OwnedPrefix(const std::string &prefix) { return prefix + std::to_string(getpid()) + "-"; }

// mkstemp's and mkdtemp's six characters.
static bool IsTemporarySuffix(std::string_view text) {
  // The cast keeps bytes above 0x7F from reaching isalnum as negative values.
  return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return isalnum(static_cast<uint8_t>(c)); });
}

// The process id a leftover's name carries; 0 for an unmarked name, -1 for a
// name that is not one of ours.
static int64_t LeftoverOwner(std::string_view rest) {
  // Exactly six characters after the prefix is an unmarked name: a temporary suffix with no
  // process id.
  if (IsTemporarySuffix(rest))
    return 0;
  size_t dash = rest.find('-');
  // The dash may stand at most at index 10, so the id has at most ten digits and fits int64_t. For
  // example, "1234-aB3xYz" gives 1234, while "0-abcdef" gives -1.
  if (dash == std::string_view::npos || dash == 0 || dash > 10 || !IsTemporarySuffix(rest.substr(dash + 1)))
    return -1;
  int64_t pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9')
      return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid > 0 ? pid : -1;
}

// Empties and removes a folder of files; what is not a plain file in it (a
// folder someone put there) is kept, and keeps the folder.
static bool RemoveFolderOfFiles(int parent, const char *name) {
  // O_NOFOLLOW refuses a symbolic link in the folder's place. Opening relative to parent keeps the
  // walk inside the listed folder.
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return false;
  // On success fdopendir owns fd and closedir closes it; on failure fd has to be closed here.
  if (DIR *folder = fdopendir(fd)) {
    while (dirent *entry = readdir(folder)) {
      struct stat info;
      // "." and ".." are folders, so the S_ISDIR test skips them. An entry that cannot be examined
      // stays.
      if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode))
        unlinkat(fd, entry->d_name, 0);
    }
    closedir(folder);
  } else {
    close(fd);
  }
  // Removing the folder fails while anything is left in it, so such a folder is not counted as
  // removed.
  return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

int RemoveLeftovers(const std::string &folder, const std::string &prefix, LeftoverKind kind, int64_t unmarkedAge) {
  // An empty folder name means the current working folder.
  DIR *listing = opendir(folder.empty() ? "." : folder.c_str());
  if (!listing)
    return 0;
  // The *at calls below resolve names against this descriptor, which closedir releases.
  int fd = dirfd(listing);
  int removed = 0;
  time_t now = time(nullptr);
  while (dirent *entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix))
      continue;
    // A name equal to the prefix leaves an empty rest, which LeftoverOwner rejects.
    int64_t owner = LeftoverOwner(name.substr(prefix.size()));
    struct stat info;
    // AT_SYMLINK_NOFOLLOW makes a symbolic link count as itself. A link is neither a regular file
    // nor a folder, so the kind test skips it.
    if (owner < 0 || fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != geteuid())
      continue;
    if (kind == LeftoverKind::File ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode))
      continue;
    // For example, with unmarkedAge 3600 an unmarked entry last changed 7200 seconds ago is
    // removed, because 7200 > 3600.
    bool left = owner > 0 ? !IsRunningCopy(owner) : unmarkedAge > 0 && now - info.st_mtime > unmarkedAge;
    if (!left)
      continue;
    if (kind == LeftoverKind::File ? unlinkat(fd, entry->d_name, 0) == 0 : RemoveFolderOfFiles(fd, entry->d_name))
      removed++;
  }
  closedir(listing);
  return removed;
}

// ---- Folders and files -----------------------------------------------------

static std::string HomeFolder() {
  // A non-empty HOME wins over the password entry; an empty one falls through to getpwuid.
  const char *home = getenv("HOME");
  if (home && *home)
    return home;
  if (passwd *entry = getpwuid(getuid()); entry && entry->pw_dir)
    return entry->pw_dir;
  return {};
}

static std::string XdgFolder(const char *variable, const char *fallback) {
  std::string folder;
  const char *value = getenv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (value && value[0] == '/') {
    folder = value;
  } else {
    std::string home = HomeFolder();
    if (home.empty())
      return {};
    // Each fallback begins with '/', so the home folder "/home/u" gives "/home/u/.config".
    folder = home + fallback;
  }
  // folder cannot be empty here, since it starts either with '/' or with a non-empty home. The
  // test appends the slash only when it is missing, so "/x" becomes "/x/".
  if (folder.back() != '/')
    folder += '/';
  return folder;
}

std::string DataHomeFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }
std::string ConfigHomeFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }
std::string StateHomeFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }

bool FolderExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileExists(const std::string &path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool MakeFolder(const std::string &path, unsigned mode) {
  if (path.empty())
    return false;
  if (mkdir(path.c_str(), mode) == 0)
    return true;
  // EEXIST alone is not enough, because a file of that name gives it too, so the path must also be
  // a folder.
  return errno == EEXIST && FolderExists(path);
}

bool MakeFolderPath(const std::string &path, unsigned mode) {
  if (path.empty())
    return false;
  // Starting the search at index 1 skips the leading '/' of an absolute path. For "/a/b/c" the
  // loop makes "/a" and then "/a/b", and the last step makes "/a/b/c".
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string parent = path.substr(0, slash);
    if (!FolderExists(parent) && !MakeFolder(parent, mode))
      return false;
  }
  return FolderExists(path) || MakeFolder(path, mode);
}

bool SetFolderMode(const std::string &path, unsigned mode) { return chmod(path.c_str(), mode) == 0; }

int64_t FileSize(const std::string &path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return -1;
  return static_cast<int64_t>(info.st_size);
}

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &content) {
  content.clear();
  int fd = OpenRegularFile(path);
  if (fd < 0)
    return false;
  // Files under /proc report size 0, so read until the end whatever the size.
  uint8_t chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal is retried.
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      close(fd);
      // content is emptied so that a false result never comes with partial data.
      content.clear();
      return false;
    }
    if (n == 0)
      break;
    content.insert(content.end(), chunk, chunk + n);
  }
  close(fd);
  return true;
}

bool WriteWholeFile(const std::string &path, std::span<const uint8_t> content, unsigned mode) {
  // The mode applies only when the file is created, and the umask narrows it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < content.size()) {
    // write may take fewer bytes than offered, so the loop resumes at done.
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    // A zero result with bytes still to write counts as a failure, which keeps the loop from
    // spinning.
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  // The result of close is checked because a delayed write error may surface there.
  return close(fd) == 0;
}

// ---- Shared libraries ------------------------------------------------------

void *OpenSharedLibrary(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL); }

void *FindLibrarySymbol(void *library, const char *name) { return library ? dlsym(library, name) : nullptr; }

void CloseSharedLibrary(void *library) {
  if (library)
    dlclose(library);
}

// ---- Time ------------------------------------------------------------------

void Pause(int milliseconds) {
  // Zero or negative durations return at once.
  if (milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t MonotonicMilliseconds() {
  using namespace std::chrono;
  // steady_clock does not follow changes of the wall clock. Its epoch is unspecified, so only
  // differences of these values mean anything.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- Large buffers ---------------------------------------------------------

void *AllocateZeroedBuffer(size_t size) {
  // mmap refuses a zero length, so zero returns null up front.
  if (size == 0)
    return nullptr;
  // The pages of an anonymous mapping read as zero and take physical memory only once touched.
  void *buffer = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return buffer == MAP_FAILED ? nullptr : buffer;
}

// buffer must be page-aligned for madvise, as a pointer from AllocateZeroedBuffer is. memset is
// used only when madvise fails: it zeroes the buffer, but the pages stay resident.
void ZeroBuffer(void *buffer, size_t size) {
  // On a private anonymous mapping the dropped pages come back as zeros.
  if (buffer && size && madvise(buffer, size, MADV_DONTNEED) != 0)
    memset(buffer, 0, size);
}

void FreeBuffer(void *buffer, size_t size) {
  // The size must be the one the buffer was mapped with, so that munmap releases the whole
  // mapping.
  if (buffer && size)
    munmap(buffer, size);
}
