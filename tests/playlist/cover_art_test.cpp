/*
 * Tests that the cover code finds a picture beside a track, works out a whole-number enlargement
 * for the label, and paints the picture in the window, the list canvas or the corner canvas,
 * depending on ViewCoverMode and BlendPicture. The helpers write PNGs with cairo, build PNG and
 * JPEG headers that claim a huge size, and read single pixels back from a rendered window or
 * canvas, so the tests compare colours rather than internal state. The player tests call ShowCover
 * and HideCover in sequence and check CoverShown after each call.
 */
#include "playlist/cover_art.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "playlist/list_view.h"
#include "tests/support/player_fixture.h"

namespace {

// A colour read back from a surface, each channel 0..255, with alpha left out.
struct Rgb {
  int R = 0, G = 0, B = 0;
};

// Reads one 32-bit pixel from a cairo image surface, with no check of x and y against its size.
// The flush makes any pending drawing visible in the data. The row is found by the stride rather
// than by width * 4, because cairo may pad rows. Red sits in bits 16-23 of the native-order word,
// and for ARGB32 the values are premultiplied by alpha.
Rgb PixelAt(cairo_surface_t *surface, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t *row = cairo_image_surface_get_data(surface) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
  uint32_t p = reinterpret_cast<const uint32_t *>(row)[x];
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// Takes a full render of the main window, reads one pixel and destroys the surface, so each call
// costs a whole render.
Rgb WindowPixel(int x, int y) {
  cairo_surface_t *window = RenderWindow(MainWindow);
  Rgb pixel = PixelAt(window, x, y);
  cairo_surface_destroy(window);
  return pixel;
}

// Failures carry the label what; a tolerance of 0 asks for an exact match, used where nothing is
// scaled or blended.
void ExpectNear(Rgb got, Rgb want, const std::string &what, int tolerance = 2) {
  EXPECT_NEAR(got.R, want.R, tolerance) << what;
  EXPECT_NEAR(got.G, want.G, tolerance) << what;
  EXPECT_NEAR(got.B, want.B, tolerance) << what;
}

// A picture of one colour (0xAARRGGBB, not premultiplied), or noise when
// noisy, so that it compresses badly and a cut lands inside the pixel data.
void WritePng(const std::string &path, int width, int height, uint32_t argb, bool noisy = false) {
  // The SOURCE operator makes the fill replace the pixels instead of blending over them, so
  // 0x00000000 leaves a fully transparent picture.
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t *cr = cairo_create(surface);
  cairo_set_source_rgba(cr, (argb >> 16 & 0xFF) / 255.0, (argb >> 8 & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        (argb >> 24) / 255.0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // Every byte of every row, stride padding included, is overwritten from a linear congruential
  // sequence with a fixed seed, and alpha is set opaque. The file is therefore the same on every
  // run, and it is large: the test later expects more than 100000 bytes for 300 x 300. mark_dirty
  // tells cairo that the data was changed directly.
  if (noisy) {
    cairo_surface_flush(surface);
    uint8_t *data = cairo_image_surface_get_data(surface);
    uint32_t seed = 12345;
    for (int i = 0; i < cairo_image_surface_get_stride(surface) * height; i += 4) {
      seed = seed * 1103515245 + 12345;
      data[i] = static_cast<uint8_t>(seed >> 16);
      data[i + 1] = static_cast<uint8_t>(seed >> 8);
      data[i + 2] = static_cast<uint8_t>(seed >> 24);
      data[i + 3] = 0xFF;
    }
    cairo_surface_mark_dirty(surface);
  }
  cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
}

// Bitwise CRC-32 with the reflected polynomial, the checksum PNG puts after each chunk, so the
// forged chunks pass a CRC check.
uint32_t Crc32(const uint8_t *data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++)
      crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

// Appends the value most significant byte first, the order PNG uses for lengths, sizes and CRCs.
void PutBig32(std::vector<uint8_t> &bytes, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(v >> shift));
}

// Only the header of a PNG that claims to be 20000 x 20000: what a decoder
// that trusts it would allocate is 1.6 GB.
std::vector<uint8_t> HugePngHeader() {
  std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // A chunk is written as length, type, body, then a CRC over type and body together, which is why
  // type and body are joined in typed before hashing.
  auto chunk = [&](const char *type, std::vector<uint8_t> body) {
    PutBig32(bytes, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    bytes.insert(bytes.end(), typed.begin(), typed.end());
    PutBig32(bytes, Crc32(typed.data(), typed.size()));
  };
  std::vector<uint8_t> header;
  // Width and height of 20000 each; 20000 x 20000 x 4 bytes gives the 1.6 GB. The remaining IHDR
  // fields follow.
  PutBig32(header, 20000);
  PutBig32(header, 20000);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  // The data chunk is tiny, so the file holds far fewer pixels than the header claims.
  chunk("IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  chunk("IEND", {});
  return bytes;
}

// A real JPEG whose frame header is changed to say 20000 x 20000.
std::vector<uint8_t> HugeJpeg(const std::string &scratch) {
  // Needs ffmpeg on the PATH. An empty result means that either the conversion failed or no frame
  // header was found, and the caller asserts that it is not empty.
  WritePng(scratch + ".png", 16, 16, 0xFF00FF00);
  if (!RunQuiet("ffmpeg -y -i " + scratch + ".png " + scratch + ".jpg"))
    return {};
  std::vector<uint8_t> bytes = ReadBytes(scratch + ".jpg");
  // Scans from offset 2, past the start marker, for the first C0 or C2 frame marker. The bound i +
  // 9 < size keeps bytes[i + 8] in range. Height and width both become 20000: high byte 0x4E, low
  // byte 0x20.
  for (size_t i = 2; i + 9 < bytes.size(); i++)
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
      // FF C0, length (2), precision (1), height (2), width (2)
      bytes[i + 5] = bytes[i + 7] = 20000 >> 8;
      bytes[i + 6] = bytes[i + 8] = 20000 & 0xFF;
      return bytes;
    }
  return {};
}

// The middle of the record label, where the mask lets the whole picture through.
constexpr int LabelMiddleX = 241 + 129, LabelMiddleY = 205 + 111;

} // namespace

TEST(CoverSearch, FindsTheFirstPictureInSearchOrder) {
  struct Case {
    std::vector<std::string> Files;
    std::string Found;
  } cases[] = {
      {{"Folder.jpg", "Art/cover.png"}, "Art/cover.png"},
      {{"front.jpg", "cover.png"}, "cover.png"},
      {{"Art/cover.jpg", "cover.png"}, "cover.png"},
      {{"Art/folder.jpg", "front.jpg"}, "Art/folder.jpg"},
      {{"folder.png", "cover.png"}, "cover.png"},
      {{"cover2.png", "AlbumCover.jpg", "cover.jpeg", "cover", "front.png.txt", "Scans/cover.png"}, ""},
      {{"Cover.PNG"}, "Cover.PNG"},
      {{"FOLDER.jpg"}, "FOLDER.jpg"},
      {{"ART/Front.Jpg", "folder.jpg"}, "ART/Front.Jpg"},
      {{"art/cover.png", "Art/front.png"}, "Art/front.png"},
      {{"cover.png/inside.txt", "front.jpg"}, "front.jpg"}, // a folder named like a picture
      {{}, ""},
  };
  for (const Case &c : cases) {
    TempFolder album;
    for (const std::string &file : c.Files) {
      std::filesystem::create_directories(std::filesystem::path(album.Path + file).parent_path());
      WriteBytes(album.Path + file, {1, 2, 3});
    }
    EXPECT_EQ(FindCover(album.Path + "01.flac"), c.Found.empty() ? "" : album.Path + c.Found) << c.Files.size()
                                                                                               << " " << c.Found;
  }
  // A folder that doesn't exist yields an empty path rather than an error.
  EXPECT_EQ(FindCover("/nonexistent-velmora-folder/01.flac"), "");
}

// Factors are whole numbers of at least 1. A width of 258 still gets 2, while 300 x 250 gets 1.
// The 2048-pixel limit cuts 10 x 1000 from 26 to 2048 / 1000 = 2, and 1 x 16384, already over the
// limit, still gets 1.
TEST(CoverSearch, LabelEnlargementIsWholeAndBounded) {
  struct Case {
    int Width, Height, Factor;
  } cases[] = {
      {200, 200, 2}, {100, 100, 3}, {120, 120, 3}, {300, 250, 1}, {600, 600, 1}, {258, 200, 2},
      {1000, 10, 1}, {1, 1, 259},
      // A narrow, tall picture would grow to 26 x its height: held to 2048 pixels.
      {10, 1000, 2}, {1, 16384, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(LabelEnlargement(c.Width, c.Height), c.Factor) << c.Width << " x " << c.Height;
}

// Uses the fixture's default mode, in which ShowCover sets CoverShown to 2. The pictures cover the
// cases the label must handle: a small red PNG that must be enlarged, a large JPEG made by ffmpeg,
// a fully transparent PNG and a 2 x 5000 strip.
TEST_F(PlayerTest, LabelModeShowsThePictureUnderTheMaskAndHideRestoresThePhoto) {
  WritePng(Music + "red.png", 120, 120, 0xFFFF0000);
  WritePng(Music + "blue.png", 600, 600, 0xFF0000FF);
  ASSERT_TRUE(RunQuiet("ffmpeg -y -i " + Music + "blue.png -q:v 2 " + Music + "blue.jpg"));
  WritePng(Music + "clear.png", 200, 200, 0x00000000);
  WritePng(Music + "narrow.png", 2, 5000, 0xFF00FF00);

  // Sampled before any cover is shown: photo at the label middle, and beside at a point outside
  // the mask that must never change.
  Rgb photo = WindowPixel(LabelMiddleX, LabelMiddleY);
  Rgb beside = WindowPixel(200, 205);
  // The same darkening the cases expect for a picture, each channel times 191/255: a channel of
  // 200 becomes 200 * 191 / 255 = 149.
  Rgb darkPhoto = {photo.R * 191 / 255, photo.G * 191 / 255, photo.B * 191 / 255};
  struct Case {
    const char *File;
    Rgb Middle; // black at 64 of 255 darkens the picture
  } cases[] = {{"red.png", {191, 0, 0}}, {"blue.jpg", {0, 0, 191}}, {"narrow.png", {0, 191, 0}},
               // Transparent parts show the photo, not the picture shown before.
               {"clear.png", darkPhoto}};
  for (const Case &c : cases) {
    // Red is shown first each time, so a case passes only if the new picture fully replaces it;
    // for clear.png, no red may show through.
    ShowCover(Music + "red.png");
    ShowCover(Music + c.File);
    EXPECT_EQ(CoverShown, 2);
    ExpectNear(WindowPixel(LabelMiddleX, LabelMiddleY), c.Middle, c.File, 3);
    // The list canvas lies 100 pixels right of and 122 below the window origin, so the same label
    // point is read there at the shifted coordinates.
    cairo_surface_t *list = CanvasSurface(ListCanvas);
    ExpectNear(PixelAt(list, LabelMiddleX - 100, LabelMiddleY - 122), c.Middle, c.File, 3);
    ExpectNear(WindowPixel(200, 205), beside, c.File, 0);
  }
  // After HideCover, the label middle must match the photo exactly.
  HideCover();
  EXPECT_EQ(CoverShown, 0);
  ExpectNear(WindowPixel(LabelMiddleX, LabelMiddleY), photo, "hidden", 0);
}

// Reopening the window after ViewCoverMode = 1 puts the player in corner mode, in which ShowCover
// sets CoverShown to 1. The window point checked is 64 pixels into the corner at (680, 32), the
// same offset read from CornerBackground.
TEST_F(PlayerTest, CornerModeShowsThePictureWithAndWithoutBlending) {
  ViewCoverMode = 1;
  OpenMainWindow();
  WritePng(Music + "red.png", 40, 70, 0xFFFF0000);
  Rgb photo = PixelAt(ImageSurface(CornerBackground), 64, 64);
  ExpectNear(WindowPixel(680 + 64, 32 + 64), photo, "before", 0);

  // Without blending, the picture is drawn opaque: pure red in the window and at (127, 127) of the
  // corner canvas, even though the picture is only 40 x 70.
  BlendPicture = 0;
  ShowCover(Music + "red.png");
  EXPECT_EQ(CoverShown, 1);
  ExpectNear(WindowPixel(680 + 64, 32 + 64), {255, 0, 0}, "unblended", 0);
  ExpectNear(PixelAt(CanvasSurface(CoverCanvas), 127, 127), {255, 0, 0}, "unblended corner", 0);

  BlendPicture = 1;
  ShowCover(Music + "red.png");
  // The blend is red weighted 159/255 plus the photo weighted 96/255. A photo channel of 100 gives
  // (255 * 159 + 100 * 96) / 255 = 196 for red, and 100 * 96 / 255 = 37 for green. The default
  // tolerance of 2 absorbs differences in rounding.
  Rgb blended = {(255 * 159 + photo.R * 96) / 255, photo.G * 96 / 255, photo.B * 96 / 255};
  ExpectNear(WindowPixel(680 + 64, 32 + 64), blended, "blended");

  HideCover();
  EXPECT_EQ(CoverShown, 0);
  ExpectNear(WindowPixel(680 + 64, 32 + 64), photo, "hidden", 0);
}

TEST_F(PlayerTest, CoverModeOffShowsNothing) {
  ViewCoverMode = 0;
  OpenMainWindow();
  // Zeroed first, so a nonzero value afterwards can only come from ShowCover or HideCover.
  CoverShown = 0;
  WritePng(Music + "red.png", 300, 300, 0xFFFF0000);
  cairo_surface_t *before = RenderWindow(MainWindow);
  ShowCover(Music + "red.png");
  HideCover();
  EXPECT_EQ(CoverShown, 0);
  EXPECT_FALSE(ControlExists(CoverCanvas));
  cairo_surface_t *after = RenderWindow(MainWindow);
  cairo_surface_flush(before);
  cairo_surface_flush(after);
  // Compares stride * 560 bytes, so both renders must share a stride and be at least 560 rows
  // tall.
  size_t size = static_cast<size_t>(cairo_image_surface_get_stride(before)) * 560;
  EXPECT_EQ(memcmp(cairo_image_surface_get_data(before), cairo_image_surface_get_data(after), size), 0);
  cairo_surface_destroy(before);
  cairo_surface_destroy(after);
}

TEST_F(PlayerTest, UnreadablePicturesLeaveThePreviousCover) {
  // Every folder holds a file that FindCover accepts by name but that can't be shown. The label is
  // painted red first, and each bad picture must leave CoverShown at 2 and the label pixel exactly
  // as it was.
  WritePng(Music + "red.png", 300, 300, 0xFFFF0000);
  WritePng(Music + "noise.png", 300, 300, 0, true);
  std::vector<uint8_t> noise = ReadBytes(Music + "noise.png");
  ASSERT_GT(noise.size(), 100000u);
  // Halving the noisy file cuts it inside the compressed pixel data, not in the header.
  noise.resize(noise.size() / 2);
  MakeFolderPath(Music + "cut");
  WriteBytes(Music + "cut/cover.png", noise);
  MakeFolderPath(Music + "text");
  std::string text = "not a picture\n";
  WriteBytes(Music + "text/cover.png", std::vector<uint8_t>(text.begin(), text.end()));
  MakeFolderPath(Music + "huge");
  WriteBytes(Music + "huge/cover.png", HugePngHeader());
  MakeFolderPath(Music + "hugejpeg");
  std::vector<uint8_t> hugeJpeg = HugeJpeg(Music + "scratch");
  ASSERT_FALSE(hugeJpeg.empty());
  WriteBytes(Music + "hugejpeg/cover.jpg", hugeJpeg);
  // A good picture followed by 1 GiB that takes no disk: refused before it is read.
  MakeFolderPath(Music + "big");
  WritePng(Music + "big/cover.png", 16, 16, 0xFF00FF00);
  // ftruncate grows the file past the end of the PNG, and the added bytes read as zeros.
  int fd = open((Music + "big/cover.png").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1LL << 30), 0);
  close(fd);

  ShowCover(Music + "red.png");
  Rgb shown = WindowPixel(LabelMiddleX, LabelMiddleY);
  ExpectNear(shown, {191, 0, 0}, "red", 3);
  for (const char *folder : {"cut", "text", "huge", "hugejpeg", "big"}) {
    std::string found = FindCover(Music + folder + "/01.flac");
    EXPECT_FALSE(found.empty()) << folder;
    ShowCover(found);
    EXPECT_EQ(CoverShown, 2) << folder;
    ExpectNear(WindowPixel(LabelMiddleX, LabelMiddleY), shown, folder, 0);
  }
  // A missing file, a folder, an endless device and an empty path must also leave the red label
  // unchanged.
  for (const std::string &path : {Music + "gone.png", Music + "cut", std::string("/dev/zero"), std::string()})
    ShowCover(path);
  ExpectNear(WindowPixel(LabelMiddleX, LabelMiddleY), shown, "missing", 0);
}
