#include "platform/file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system.h"

static bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

static std::string FolderOf(const std::string &path) { return path.substr(0, path.find_last_of('/') + 1); }

// The file a path names in the end: a link (dotfile managers keep settings so)
// is followed to its target, which is what is replaced, beside which the new
// bytes wait, and which a dangling link creates. False for a loop.
static bool FinalTarget(const std::string &path, std::string &target) {
  target = path;
  for (int hops = 0;; hops++) {
    struct stat info;
    if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
      return true;
    // As many as the system follows itself.
    if (hops == 40) {
      errno = ELOOP;
      return false;
    }
    char text[4096];
    ssize_t length = readlink(target.c_str(), text, sizeof text);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof text))
      return false;
    std::string next(text, static_cast<size_t>(length));
    target = next[0] == '/' ? next : FolderOf(target) + next;
  }
}

// What a killed write left is hidden and found by nobody; an older one without
// its copy's number goes once no write can still be under way.
static constexpr int64_t UnmarkedTemporaryAge = 3600;

// Hidden, so that nobody listing the folder takes it for the real file.
static std::string TemporaryPrefix(const std::string &path) {
  return "." + path.substr(FolderOf(path).size()) + "-";
}

void RemoveWriteLeftovers(const std::string &named) {
  std::string path;
  if (FinalTarget(named, path))
    RemoveLeftovers(FolderOf(path), TemporaryPrefix(path), LeftoverKind::File, UnmarkedTemporaryAge);
}

bool PrepareFile(const std::string &named, std::span<const uint8_t> bytes, PendingFile &pending, unsigned newMode) {
  pending = {};
  std::string path;
  if (!FinalTarget(named, path))
    return false;
  RemoveWriteLeftovers(path);
  std::string folder = FolderOf(path);
  std::string temporary = folder + OwnedPrefix(TemporaryPrefix(path)) + "XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0)
    return false;
  struct stat old;
  mode_t mode;
  if (stat(path.c_str(), &old) == 0) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = newMode & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(temporary.c_str());
    return false;
  }
  pending.Path = path;
  pending.Temporary = temporary;
  return true;
}

bool CommitFile(PendingFile &pending) {
  if (pending.Temporary.empty())
    return false;
  if (rename(pending.Temporary.c_str(), pending.Path.c_str()) != 0) {
    DiscardFile(pending);
    return false;
  }
  pending.Temporary.clear();
  // The new name lasts only once the folder is on disk too.
  std::string folder = FolderOf(pending.Path);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

void DiscardFile(PendingFile &pending) {
  if (!pending.Temporary.empty())
    unlink(pending.Temporary.c_str());
  pending.Temporary.clear();
}

bool ReplaceFile(const std::string &path, std::span<const uint8_t> bytes, unsigned newMode) {
  PendingFile pending;
  return PrepareFile(path, bytes, pending, newMode) && CommitFile(pending);
}
