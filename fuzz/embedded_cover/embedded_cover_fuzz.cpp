// libFuzzer target: the first byte chooses .flac or .m4a, the rest is the
// file whose embedded picture is read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "playlist/embedded_cover.h"

// The picture check decodes through the window layer, which this target
// leaves out: nothing here gets that far.
bool PictureDecodes(std::span<const uint8_t>) { return false; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static std::string folder;
  if (folder.empty()) {
    char name[] = "/tmp/velmora-fuzz-XXXXXX";
    if (!mkdtemp(name))
      abort();
    folder = name;
    atexit([] { rmdir(folder.c_str()); });
  }
  if (size == 0)
    return 0;
  std::string path = folder + ((data[0] & 1) ? "/in.m4a" : "/in.flac");
  FILE *file = fopen(path.c_str(), "wb");
  if (!file)
    abort();
  fwrite(data + 1, 1, size - 1, file);
  fclose(file);
  std::vector<uint8_t> picture;
  if (ReadEmbeddedPicture(path, picture) && (picture.empty() || picture.size() > MaxEmbeddedCoverBytes))
    __builtin_trap();
  unlink(path.c_str());
  return 0;
}
