/*
 * Tests how FindCover picks an audio file's cover. A picture file beside the audio file wins;
 * otherwise the picture embedded in a FLAC or M4A file is written once into a covers cache folder,
 * named by 16 characters taken from the picture's bytes plus an extension that those bytes decide.
 * The fixture makes solid-colour pictures and a short tone with ffmpeg, and the Flac and M4a
 * helpers wrap them with the flac, metaflac and ffmpeg tools. MiddleOf decodes a result through
 * the player's own image loader so colours can be checked, and PictureLengthField walks the FLAC
 * metadata layout so a test can corrupt a picture's length in place.
 */
#include "playlist/embedded_cover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ui.h"
#include "playlist/adding.h"
#include "playlist/cover_art.h"
#include "playlist/lists.h"
#include "tests/support/player_fixture.h"

namespace {

// Point of the rendered main window where the label's middle is sampled; only the last test uses
// it.
constexpr int LabelMiddleX = 241 + 129, LabelMiddleY = 205 + 111;
// Image slot that MiddleOf and the oversize check borrow for decoding; each load there is followed
// by FreeImage.
constexpr int ScratchImage = 91;

struct Rgb {
  int R = 0, G = 0, B = 0;
};

// Reads one pixel of a 32-bit cairo image surface; the flush makes pending drawing visible in the
// data first. Cairo keeps each pixel as a native-endian 32-bit word with red in bits 16–23, green
// in 8–15 and blue in 0–7, so the shifts work on any byte order. x and y must lie inside the
// surface, which is not checked.
Rgb PixelAt(cairo_surface_t *surface, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t *row = cairo_image_surface_get_data(surface) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  uint32_t p = reinterpret_cast<const uint32_t *>(row)[x];
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// The colour in the middle of a picture file, as the player decodes it.
Rgb MiddleOf(const std::string &picture) {
  // A picture that cannot be decoded gives -1 in every channel, which no check with tolerance 2
  // accepts, so a failed load shows up as a colour mismatch.
  if (!LoadImageFromFile(ScratchImage, picture))
    return {-1, -1, -1};
  Rgb middle = PixelAt(ImageSurface(ScratchImage), ImageWidth(ScratchImage) / 2, ImageHeight(ScratchImage) / 2);
  FreeImage(ScratchImage);
  return middle;
}

int64_t ModifiedNanoseconds(const std::string &path) {
  struct stat info {};
  // -1 on a failed stat never equals a real modification time.
  if (stat(path.c_str(), &info) != 0)
    return -1;
  // Example: the 1000000000-second date set in the second test gives 10^18 nanoseconds, well
  // inside int64_t's range of about 9.2 × 10^18.
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  // The error_code form keeps a missing covers folder from throwing: the iterator starts at its
  // end and the list comes back empty, which the refusal test relies on. Sorting makes the order
  // fixed.
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Offset of the data-length field of the first PICTURE block of a FLAC file,
// and the block's own length; 0 when there is none.
size_t PictureLengthField(const std::vector<uint8_t> &flac, uint32_t &blockLength) {
  // Reads four bytes big-endian, as FLAC stores its fields; the first byte is cast to uint32_t so
  // shifting it by 24 cannot overflow int.
  auto big32 = [&](size_t at) {
    return static_cast<uint32_t>(flac[at]) << 24 | flac[at + 1] << 16 | flac[at + 2] << 8 | flac[at + 3];
  };
  // Metadata blocks follow the four-byte stream marker; each has a one-byte header (bit 7 marks
  // the last block, the low seven bits give its type) and a 24-bit length. Example: a 34-byte
  // STREAMINFO at offset 4 puts the next block at 4 + 4 + 34 = 42.
  for (size_t at = 4; at + 4 <= flac.size();) {
    bool last = flac[at] & 0x80;
    int type = flac[at] & 0x7F;
    // blockLength keeps the length of the block last visited, which is the PICTURE block when an
    // offset is returned.
    blockLength = static_cast<uint32_t>(flac[at + 1] << 16 | flac[at + 2] << 8 | flac[at + 3]);
    // Type 6 is PICTURE: its 4-byte picture type comes first, then the MIME type and description
    // each led by a 4-byte length, then four 4-byte numbers, so the result lands on the 4-byte
    // data length.
    if (type == 6) {
      size_t field = at + 4 + 4;
      field += 4 + big32(field);  // MIME type
      field += 4 + big32(field);  // description
      return field + 16;          // width, height, depth, colours
    }
    if (last)
      break;
    at += 4 + blockLength;
  }
  return 0;
}

class EmbeddedCoverTest : public PlayerTest {
protected:
  std::string Covers;

  void SetUp() override {
    PlayerTest::SetUp();
    // Every cached path a test gets back is compared against this prefix.
    Covers = Home.Path + "cache/velmora/covers/";
    // Red exists as both PNG and JPEG so one colour can be told apart by byte kind; blue gives a
    // second distinct picture.
    ASSERT_TRUE(RunQuiet("ffmpeg -y -f lavfi -i color=red:s=64x64 -frames:v 1 " + Music + "red.png"));
    ASSERT_TRUE(RunQuiet("ffmpeg -y -f lavfi -i color=blue:s=64x64 -frames:v 1 " + Music + "blue.png"));
    ASSERT_TRUE(RunQuiet("ffmpeg -y -f lavfi -i color=red:s=64x64 -frames:v 1 " + Music + "red.jpg"));
    MakeWav(Music + "tone.wav", 4410, 44100);
  }

  // A FLAC in a folder of its own carrying the pictures given as metaflac
  // picture specifications ("3||||file": front cover).
  std::string Flac(const std::string &folder, const std::vector<std::string> &pictures,
                   const std::string &name = "01.flac") {
    std::string path = Music + folder + "/" + name;
    MakeFolderPath(Music + folder);
    // EXPECT rather than ASSERT because gtest's ASSERT macros need a void function and this helper
    // returns a path. Paths are single-quoted for the shell.
    EXPECT_TRUE(RunQuiet("flac -s -f -o '" + path + "' " + Music + "tone.wav"));
    for (const std::string &spec : pictures)
      EXPECT_TRUE(RunQuiet("metaflac '--import-picture-from=" + spec + "' '" + path + "'")) << spec;
    return path;
  }

  std::string M4a(const std::string &folder, const std::string &picture) {
    std::string path = Music + folder + "/01.m4a";
    MakeFolderPath(Music + folder);
    // -c:v copy stores the picture's bytes unchanged as an attached picture, so this M4A holds the
    // same bytes as a FLAC made from the same picture file.
    EXPECT_TRUE(RunQuiet("ffmpeg -y -i " + Music + "tone.wav -i '" + picture +
                         "' -map 0 -map 1 -c:a alac -c:v copy -disposition:v attached_pic '" + path + "'"));
    return path;
  }
};

TEST_F(EmbeddedCoverTest, ThePictureInsideTheFileIsCachedUnderItsBytes) {
  std::string red = Music + "red.png", blue = Music + "blue.png";
  struct Case {
    std::string Audio;
    const char *Extension;
    Rgb Middle;
  } cases[] = {
      {Flac("front", {"3||||" + red}), ".png", {255, 0, 0}},
      {Flac("backfirst", {"4||||" + blue, "3||||" + red}), ".png", {255, 0, 0}},
      // Without a front cover the first picture serves.
      {Flac("backonly", {"4||||" + blue, "0||||" + red}), ".png", {0, 0, 255}},
      // The picture's own bytes name its kind, not the declared type.
      {Flac("jpeg", {"3|image/png||64x64x24|" + Music + "red.jpg"}), ".jpg", {254, 0, 0}},
      {Flac("upper", {"3||||" + red}, "01.FLAC"), ".png", {255, 0, 0}},
      {M4a("m4a", red), ".png", {255, 0, 0}},
  };
  // Each case checks the cached path's prefix, extension and length, then its decoded middle
  // colour within 2 per channel; the JPEG case expects 254 because JPEG coding does not keep pure
  // red exactly.
  for (const Case &c : cases) {
    std::string cover = FindCover(c.Audio);
    EXPECT_EQ(cover.rfind(Covers, 0), 0u) << c.Audio << " gave " << cover;
    EXPECT_TRUE(cover.ends_with(c.Extension)) << cover;
    // For ".png" the path is Covers.size() + 16 + 4 characters long: 16 characters of name between
    // prefix and extension.
    EXPECT_EQ(cover.size(), Covers.size() + 16 + strlen(c.Extension)) << cover;
    Rgb middle = MiddleOf(cover);
    EXPECT_NEAR(middle.R, c.Middle.R, 2) << c.Audio;
    EXPECT_NEAR(middle.G, c.Middle.G, 2) << c.Audio;
    EXPECT_NEAR(middle.B, c.Middle.B, 2) << c.Audio;
  }
  // The same picture in two files is one cache file; no temporary is left.
  EXPECT_EQ(FindCover(cases[0].Audio), FindCover(cases[5].Audio));
  // A name starting with a dot would be a hidden file left in the folder.
  for (const std::string &name : FolderNames(Covers))
    EXPECT_NE(name[0], '.') << name;
  // Three distinct byte sets: red.png (front, backfirst, upper and m4a), blue.png (backonly) and
  // red.jpg (jpeg).
  EXPECT_EQ(FolderNames(Covers).size(), 3u);

  // A picture file beside the audio file comes first.
  std::filesystem::copy_file(Music + "red.jpg", Music + "front/folder.jpg");
  EXPECT_EQ(FindCover(cases[0].Audio), Music + "front/folder.jpg");
}

TEST_F(EmbeddedCoverTest, TheCacheFileIsWrittenOnceAndMendedWhenCut) {
  std::string audio = Flac("album", {"3||||" + Music + "red.png"});
  std::string cover = FindCover(audio);
  ASSERT_FALSE(cover.empty());
  int64_t size = FileSize(cover);
  // Dated in the past, so that any rewrite shows.
  struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // With flags 0, both access and modification times become 10^9 seconds; FindCover then returning
  // the same path with that time unchanged shows the cached file was used, not rewritten.
  ASSERT_EQ(utimensat(AT_FDCWD, cover.c_str(), old, 0), 0);
  EXPECT_EQ(FindCover(audio), cover);
  EXPECT_EQ(ModifiedNanoseconds(cover), 1000000000LL * 1000000000);

  // A cut copy (left by a crash, say) is replaced, not used.
  ASSERT_EQ(truncate(cover.c_str(), size / 2), 0);
  EXPECT_EQ(FindCover(audio), cover);
  // The full size back and a new modification time show the cut file was rewritten.
  EXPECT_EQ(FileSize(cover), size);
  EXPECT_NE(ModifiedNanoseconds(cover), 1000000000LL * 1000000000);
}

TEST_F(EmbeddedCoverTest, BadOrOversizedPicturesAreRefused) {
  std::string red = Music + "red.png";
  std::vector<uint8_t> noise(4000);
  uint32_t seed = 99;
  // A fixed seed makes the noise the same on every run; each byte takes bits 16–23 of a linear
  // congruential step.
  for (uint8_t &byte : noise) {
    seed = seed * 1103515245 + 12345;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  WriteBytes(Music + "noise.bin", noise);
  std::vector<uint8_t> liar = ReadBytes(red);
  // Keeps only the PNG's eight-byte signature and puts noise after it, so the bytes look like a
  // PNG but cannot be decoded.
  liar.resize(8);
  liar.insert(liar.end(), noise.begin(), noise.end());
  WriteBytes(Music + "liar.png", liar);
  std::vector<uint8_t> cut = ReadBytes(red);
  cut.resize(cut.size() / 2);
  WriteBytes(Music + "cut.png", cut);

  // Over 16 MB, and a picture the player would otherwise show.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2400, 2400);
  uint8_t *pixels = cairo_image_surface_get_data(surface);
  for (int i = 0; i < cairo_image_surface_get_stride(surface) * 2400; i++) {
    seed = seed * 1103515245 + 12345;
    pixels[i] = static_cast<uint8_t>(seed >> 16);
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, (Music + "big.png").c_str());
  cairo_surface_destroy(surface);
  ASSERT_GT(FileSize(Music + "big.png"), static_cast<int64_t>(MaxEmbeddedCoverBytes));
  // That the file decodes shows that its size alone is what makes FindCover refuse it.
  ASSERT_TRUE(LoadImageFromFile(ScratchImage, Music + "big.png"));
  FreeImage(ScratchImage);

  std::vector<std::string> refused = {
      Flac("noise", {"3|image/png||64x64x24|" + Music + "noise.bin"}),
      Flac("liar", {"3|image/png||64x64x24|" + Music + "liar.png"}),
      Flac("cut", {"3|image/png||64x64x24|" + Music + "cut.png"}),
      M4a("big", Music + "big.png"),
  };
  // PICTURE blocks whose data length runs past the block, a little or far.
  for (uint32_t extra : {1u, 0x7FFFFFF0u}) {
    std::string path = Flac("long" + std::to_string(extra), {"3||||" + red});
    std::vector<uint8_t> flac = ReadBytes(path);
    uint32_t blockLength = 0;
    size_t field = PictureLengthField(flac, blockLength);
    ASSERT_GT(field, 0u);
    // The data length is read big-endian and extra added: 1 makes the data run one byte past the
    // block, 0x7FFFFFF0 far past it; with a 64x64 PNG's length the sum stays below 2^32.
    uint32_t length = static_cast<uint32_t>(flac[field] << 24 | flac[field + 1] << 16 | flac[field + 2] << 8 | flac[field + 3]);
    length += extra;
    // The new length is written back with its high byte first.
    for (int i = 0; i < 4; i++)
      flac[field + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    WriteBytes(path, flac);
    refused.push_back(path);
  }
  // Files not of the kind their name says, and kinds without a lookup.
  std::string flacWithCover = Flac("good", {"3||||" + red});
  std::string m4aWithCover = M4a("goodm4a", red);
  MakeFolderPath(Music + "renamed");
  std::filesystem::copy_file(m4aWithCover, Music + "renamed/01.flac");
  std::filesystem::copy_file(flacWithCover, Music + "renamed/02.m4a");
  std::filesystem::copy_file(flacWithCover, Music + "renamed/03.wav");
  // A pipe would block whoever opens it to read.
  ASSERT_EQ(mkfifo((Music + "renamed/04.flac").c_str(), 0644), 0);
  // The list ends with a path that does not exist and the renamed folder itself.
  refused.insert(refused.end(), {Music + "renamed/01.flac", Music + "renamed/02.m4a", Music + "renamed/03.wav",
                                 Music + "renamed/04.flac", Music + "renamed/missing.flac", Music + "renamed"});

  // No refused input may leave a cache file or raise a message box, and the good FLAC afterwards
  // shows the refusals leave the cache usable.
  for (const std::string &audio : refused)
    EXPECT_EQ(FindCover(audio), "") << audio;
  EXPECT_TRUE(FolderNames(Covers).empty());
  EXPECT_FALSE(FindCover(flacWithCover).empty());
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(EmbeddedCoverTest, AnUnwritableCacheGivesNoCoverAndNoMessage) {
  std::string audio = Flac("album", {"3||||" + Music + "red.png"});
  // A cache "folder" that is a file defeats every user, root too.
  WriteBytes(Home.Path + "cachefile", {1, 2, 3});
  // Overwriting the variable makes FindCover build its cache path under this file, where no folder
  // can be made.
  setenv("XDG_CACHE_HOME", (Home.Path + "cachefile").c_str(), 1);
  EXPECT_EQ(FindCover(audio), "");

  std::string locked = Home.Path + "locked/";
  MakeFolderPath(locked);
  chmod(locked.c_str(), 0500);
  setenv("XDG_CACHE_HOME", locked.c_str(), 1);
  // Root ignores the 0500 mode, so the check runs only when access reports the folder unwritable.
  if (access(locked.c_str(), W_OK) != 0) {
    EXPECT_EQ(FindCover(audio), "");
  }
  // Write permission is given back once the check is done.
  chmod(locked.c_str(), 0700);
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(EmbeddedCoverTest, AddedFlacAndCueTrackShowTheEmbeddedCoverOnTheLabel) {
  std::string audio = Flac("album", {"3||||" + Music + "red.png"});
  std::string sheet = "FILE \"01.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  WriteBytes(Music + "album/01.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
  // The sheet's one track and the FLAC itself give two entries, with the cue track first.
  RunDropFlow({Music + "album/01.cue", audio});
  WaitForAdding();
  ASSERT_EQ(List1.size(), 2u);
  std::string cover = FindCover(audio);
  EXPECT_EQ(List1[0].Cover, cover);
  EXPECT_EQ(List1[1].Cover, cover);
  EXPECT_EQ(List1[0].IsCue, 1);

  HideCover();
  ShowCover(List1[0].Cover);
  cairo_surface_t *window = RenderWindow(MainWindow);
  // Red darkened by black at 64 of 255, under the label mask.
  Rgb middle = PixelAt(window, LabelMiddleX, LabelMiddleY);
  cairo_surface_destroy(window);
  EXPECT_NEAR(middle.R, 191, 3);
  EXPECT_NEAR(middle.G, 0, 3);
  EXPECT_NEAR(middle.B, 0, 3);
}

} // namespace
