#include "playlist/embedded_cover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>

#include "platform/file_write.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/folder_listing.h"
#include "playlist/track_tags.h"

// An atom walk gives up after this many siblings: real files have a handful.
static constexpr int MaxSiblingAtoms = 4096;

// ---- Reading the file -----------------------------------------------------------

static bool ReadAt(int fd, int64_t offset, uint8_t *into, size_t size) {
  while (size > 0) {
    ssize_t got = pread(fd, into, size, offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    into += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

static uint32_t Big32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Finds the child atom called name in [begin, end): its contents' start and
// its declared end (which may lie beyond the file). False when absent.
static bool FindAtom(int fd, int64_t begin, int64_t end, const char *name, int64_t &contents, int64_t &atomEnd) {
  int64_t at = begin;
  for (int count = 0; count < MaxSiblingAtoms && end - at >= 8; count++) {
    uint8_t header[16];
    if (!ReadAt(fd, at, header, 8))
      return false;
    uint64_t size = Big32(header);
    int64_t headerSize = 8;
    if (size == 1) {
      if (end - at < 16 || !ReadAt(fd, at + 8, header + 8, 8))
        return false;
      size = static_cast<uint64_t>(Big32(header + 8)) << 32 | Big32(header + 12);
      headerSize = 16;
    } else if (size == 0) {
      size = static_cast<uint64_t>(end - at);
    }
    if (size < static_cast<uint64_t>(headerSize) || size > static_cast<uint64_t>(INT64_MAX - at))
      return false;
    if (memcmp(header + 4, name, 4) == 0) {
      contents = at + headerSize;
      atomEnd = at + static_cast<int64_t>(size);
      return true;
    }
    at += static_cast<int64_t>(size);
  }
  return false;
}

// The declared size of the M4A's cover item, read before TagLib is let
// loose on the file, because TagLib reads every item whole. 0 when there is
// no cover item, -1 when the file has no MP4 layout.
static int64_t CoverItemSize(int fd, int64_t fileSize) {
  int64_t contents = 0, atomEnd = 0;
  if (!FindAtom(fd, 0, fileSize, "ftyp", contents, atomEnd))
    return -1;
  const char *path[] = {"moov", "udta", "meta", "ilst", "covr"};
  int64_t begin = 0, end = fileSize;
  for (const char *name : path) {
    if (!FindAtom(fd, begin, end, name, contents, atomEnd))
      return 0;
    if (strcmp(name, "covr") == 0)
      return atomEnd - contents;
    begin = contents;
    end = std::min(atomEnd, fileSize);
    // meta is usually a full box (four bytes of version and flags before
    // its children); some writers leave them out.
    uint8_t flags[4];
    if (strcmp(name, "meta") == 0 && end - begin >= 4 && ReadAt(fd, begin, flags, 4) && Big32(flags) == 0)
      begin += 4;
  }
  return 0;
}

static bool ReadFlacPicture(const std::string &path, std::vector<uint8_t> &picture) {
  TagLib::FLAC::File file(path.c_str(), false);
  TagLib::List<TagLib::FLAC::Picture *> pictures = file.pictureList();
  const TagLib::FLAC::Picture *chosen = nullptr;
  for (const TagLib::FLAC::Picture *candidate : pictures)
    if (candidate && candidate->type() == TagLib::FLAC::Picture::FrontCover) {
      chosen = candidate;
      break;
    }
  if (!chosen && !pictures.isEmpty())
    chosen = pictures.front();
  if (!chosen)
    return false;
  TagLib::ByteVector data = chosen->data();
  if (data.isEmpty() || data.size() > MaxEmbeddedCoverBytes)
    return false;
  picture.assign(data.begin(), data.end());
  return true;
}

static bool ReadM4aPicture(const std::string &path, int fd, int64_t fileSize, std::vector<uint8_t> &picture) {
  int64_t declared = CoverItemSize(fd, fileSize);
  // The item holds a small data header besides the picture.
  if (declared <= 0 || declared > static_cast<int64_t>(MaxEmbeddedCoverBytes) + 4096)
    return false;
  TagLib::MP4::File file(path.c_str(), false);
  TagLib::MP4::Tag *tag = file.isValid() ? file.tag() : nullptr;
  if (!tag || !tag->contains("covr"))
    return false;
  TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
  if (covers.isEmpty())
    return false;
  TagLib::ByteVector data = covers.front().data();
  if (data.isEmpty() || data.size() > MaxEmbeddedCoverBytes)
    return false;
  picture.assign(data.begin(), data.end());
  return true;
}

bool ReadEmbeddedPicture(const std::string &audioPath, std::vector<uint8_t> &picture) {
  picture.clear();
  // TagLib is handed only the two kinds it reads quickly and safely, and only
  // when the file starts as that kind says.
  std::string ext = LowerCase(FileExtension(audioPath));
  bool flac = ext == "flac", m4a = ext == "m4a";
  if (!flac && !m4a)
    return false;
  // Not blocking: a pipe named like an album track must not hang the window.
  int fd = open(audioPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return false;
  struct stat info;
  uint8_t start[12];
  bool found = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAt(fd, 0, start, sizeof start)) {
    SilenceTagLib();
    if (flac && (memcmp(start, "fLaC", 4) == 0 || memcmp(start, "ID3", 3) == 0))
      found = ReadFlacPicture(audioPath, picture);
    else if (m4a && memcmp(start + 4, "ftyp", 4) == 0)
      found = ReadM4aPicture(audioPath, fd, info.st_size, picture);
  }
  close(fd);
  if (!found)
    picture.clear();
  return found;
}

// ---- The cache --------------------------------------------------------------------

const char *PictureExtension(const std::vector<uint8_t> &picture) {
  static const uint8_t PngMark[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (picture.size() >= 8 && memcmp(picture.data(), PngMark, 8) == 0)
    return "png";
  if (picture.size() >= 3 && picture[0] == 0xFF && picture[1] == 0xD8 && picture[2] == 0xFF)
    return "jpg";
  return "";
}

static std::string CoverCacheFolder() {
  // A relative XDG folder is not valid and is ignored, as the convention asks.
  const char *cache = getenv("XDG_CACHE_HOME");
  std::string base;
  if (cache && cache[0] == '/') {
    base = cache;
  } else {
    const char *home = getenv("HOME");
    if (!home || home[0] != '/')
      return "";
    base = std::string(home) + "/.cache";
  }
  if (base.back() != '/')
    base += '/';
  return base + "velmora/covers/";
}

// 64-bit FNV-1a: the same picture in every track of an album lands in one file.
static std::string PictureHash(const std::vector<uint8_t> &picture) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t byte : picture) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string FindEmbeddedCover(const std::string &audioPath) {
  std::vector<uint8_t> picture;
  if (!ReadEmbeddedPicture(audioPath, picture))
    return "";
  const char *ext = PictureExtension(picture);
  std::string folder = CoverCacheFolder();
  if (*ext == '\0' || folder.empty())
    return "";
  std::string path = folder + PictureHash(picture) + "." + ext;
  // Only pictures that decoded were ever put there.
  if (FileSize(path) == static_cast<int64_t>(picture.size()))
    return path;
  // Renamed into place: a reader never meets half a picture, even while
  // another copy of the player writes the same one.
  if (!PictureDecodes(picture) || !MakeFolderPath(folder, 0700) || !ReplaceFile(path, picture))
    return "";
  return path;
}
