// A private folder per test, removed afterwards, and the environment pointed
// at it for one scope only: the tests share one process.
#pragma once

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
