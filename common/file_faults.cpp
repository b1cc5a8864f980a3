#include "common/file_faults.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regular_file.h"

// The library's codes for a known container around an encoding it does not
// decode, or a sample format it does not take.
static constexpr int CodecCode = 44;
static constexpr int SampleFormatCode = 6;

// True when the first bytes are those of one of the kinds the player reads.
static bool BeginsAsAudio(const unsigned char *head, ssize_t size) {
  auto at = [&](int offset, const char *tag) {
    const ssize_t length = static_cast<ssize_t>(strlen(tag));
    return size >= offset + length && memcmp(head + offset, tag, static_cast<size_t>(length)) == 0;
  };
  return at(0, "fLaC") || at(0, "ID3") || ((at(0, "RIFF") || at(0, "RF64") || at(0, "BW64")) && at(8, "WAVE")) ||
         (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) || at(4, "ftyp");
}

std::string FileFaultText(const std::string &path, int libraryCode) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR)
      return "not found";
    return errno == EINVAL ? "not a regular file" : "not readable";
  }
  unsigned char head[12];
  ssize_t got;
  do
    got = read(fd, head, sizeof head);
  while (got < 0 && errno == EINTR);
  close(fd);
  if (got < 0)
    return "not readable";
  if (got == 0)
    return "empty";
  if (!BeginsAsAudio(head, got) || libraryCode == CodecCode || libraryCode == SampleFormatCode)
    return "not a supported format";
  return "damaged";
}
