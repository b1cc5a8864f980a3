/*
 * Reads title, artist, album, album artist, track number and disc number from FLAC, M4A, WAV and
 * AIFF files through TagLib property maps. ReadTrackTags picks the format from the extension,
 * opens the file itself and hands the descriptor to a TagLib stream. ReadProperties parses that
 * stream with the matching TagLib file class. TagText and TagNumber turn single keys into bounded
 * display text and small integers. SilenceTagLib installs a listener that drops TagLib's messages
 * before a stream is read.
 */
#include "playlist/track_tags.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "platform/regular_file.h"
#include "platform/text.h"
#include "playlist/folder_listing.h"
#include "playlist/lists.h"

namespace {
struct QuietTagLib : TagLib::DebugListener {
  // Drops every message. The listener is a function-local static, so the pointer handed to TagLib
  // stays valid for the whole run.
  void printMessage(const TagLib::String &) override {}
};
} // namespace

void SilenceTagLib() {
  static QuietTagLib quiet;
  // Once, whichever thread comes first: the reader of new entries or the window.
  [[maybe_unused]] static const bool silenced = (TagLib::setDebugListener(&quiet), true);
}

// Longer texts are cut: no title needs more, and every entry keeps its copy.
static constexpr size_t MaxTagBytes = 1024;

static std::string TagText(const TagLib::PropertyMap &tags, const char *key) {
  auto found = tags.find(key);
  if (found == tags.end() || found->second.isEmpty())
    return "";
  // Only the first value of a multi-valued key is used, and to8Bit(true) gives it as UTF-8.
  std::string text = DisplayText(found->second.front().to8Bit(true));
  if (text.size() > MaxTagBytes) {
    size_t end = MaxTagBytes;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls at the start of a
    // character. If byte 1024 continues a three-byte sequence that began at 1022, the text keeps
    // 1022 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
      end--;
    text.resize(end);
  }
  return text;
}

// "3" and "3/12" give 3; anything without leading digits, or absurdly large, 0.
static int32_t TagNumber(const TagLib::PropertyMap &tags, const char *key) {
  std::string text = TagText(tags, key);
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + (c - '0');
    // Checked after every digit, so a long run of digits stops before int32_t could overflow:
    // "123456" returns 0 at the sixth digit. An empty text gives 0.
    if (value > 99999)
      return 0;
  }
  return value;
}

static TagLib::PropertyMap ReadProperties(TagLib::IOStream &stream, const std::string &kind) {
  if (kind == "FLAC") {
    // The final false tells TagLib not to read audio properties, because only the tags are needed.
    TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    return file.isValid() ? file.properties() : TagLib::PropertyMap();
  }
  if (kind == "M4A") {
    TagLib::MP4::File file(&stream, false);
    return file.isValid() ? file.properties() : TagLib::PropertyMap();
  }
  if (kind == "WAV") {
    TagLib::RIFF::WAV::File file(&stream, false);
    return file.isValid() ? file.properties() : TagLib::PropertyMap();
  }
  // Any other kind reaching this point is AIFF, since ReadTrackTags admits only four kinds.
  TagLib::RIFF::AIFF::File file(&stream, false);
  return file.isValid() ? file.properties() : TagLib::PropertyMap();
}

bool ReadTrackTags(const std::string &path, const std::string &ext, TrackTags &tags) {
  tags = TrackTags{};
  std::string kind = UpperCase(ext);
  // AIF and AIFF name the same format.
  if (kind == "AIF")
    kind = "AIFF";
  if (kind != "FLAC" && kind != "M4A" && kind != "WAV" && kind != "AIFF")
    return false;
  // Opened here, without waiting, so that a pipe by that name cannot hold
  // the window; the stream owns the descriptor from then on.
  int fd = OpenRegularFile(path);
  if (fd < 0)
    return false;
  SilenceTagLib();
  TagLib::FileStream stream(fd, true);
  if (!stream.isOpen()) {
    close(fd);
    return false;
  }
  TagLib::PropertyMap found = ReadProperties(stream, kind);
  tags.Title = TagText(found, "TITLE");
  tags.Artist = TagText(found, "ARTIST");
  tags.Album = TagText(found, "ALBUM");
  tags.AlbumArtist = TagText(found, "ALBUMARTIST");
  tags.TrackNumber = TagNumber(found, "TRACKNUMBER");
  tags.DiscNumber = TagNumber(found, "DISCNUMBER");
  // True as soon as any single field was found, so a file carrying only a disc number still
  // counts.
  return !tags.Title.empty() || !tags.Artist.empty() || !tags.Album.empty() || !tags.AlbumArtist.empty() ||
         tags.TrackNumber != 0 || tags.DiscNumber != 0;
}
