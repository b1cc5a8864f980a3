// A private folder per test, removed afterwards, and the environment pointed
// at it for one scope only: the tests share one process.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct TempFolder {
  std::string Path; // ends in "/"
  TempFolder() {
    char pattern[] = "/tmp/velmora-test-XXXXXX";
    Path = std::string(mkdtemp(pattern)) + "/";
  }
  ~TempFolder() { std::filesystem::remove_all(Path); }
};

// Sets (or, given null, removes) an environment variable until the end of the
// scope, then puts back what was there.
struct ScopedEnv {
  std::string Name, Before;
  bool Had;
  ScopedEnv(const char *name, const char *value) : Name(name) {
    const char *before = getenv(name);
    Had = before != nullptr;
    Before = Had ? before : "";
    Set(value);
  }
  ScopedEnv(const char *name, const std::string &value) : ScopedEnv(name, value.c_str()) {}
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;
  void Set(const char *value) {
    if (value)
      setenv(Name.c_str(), value, 1);
    else
      unsetenv(Name.c_str());
  }
  ~ScopedEnv() { Set(Had ? Before.c_str() : nullptr); }
};

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// In one read: captures of whole play orders run to hundreds of MB, which a
// byte-by-byte copy takes minutes over in a sanitizer build.
inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

// The numbers of three processes, as names of leftovers carry them: one that
// has ended, one running this test program (a copy of "the program"), and one
// running another program. The two that run end with the scope.
struct ProcessNumbers {
  pid_t Ended = -1, Copy = -1, Other = -1;
  ProcessNumbers() {
    Ended = fork();
    if (Ended == 0)
      _exit(0);
    waitpid(Ended, nullptr, 0);
    Copy = fork();
    if (Copy == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (;;)
        pause();
    }
    Other = fork();
    if (Other == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    // Until the exec is done the other one still runs this program.
    std::string exe = "/proc/" + std::to_string(Other) + "/exe";
    std::error_code error;
    for (int k = 0; k < 500 && std::filesystem::read_symlink(exe, error).filename() != "sleep"; k++)
      usleep(2000);
  }
  ~ProcessNumbers() {
    for (pid_t pid : {Copy, Other}) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  ProcessNumbers(const ProcessNumbers &) = delete;
  ProcessNumbers &operator=(const ProcessNumbers &) = delete;
};
