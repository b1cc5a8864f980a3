// The interface model at scale 2, headless: the program draws in window
// pixels, the surfaces hold two device pixels for each, and nothing drawn on
// them is averaged into a blur on its way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui.h"

namespace {

uint32_t Pixel(cairo_surface_t *surface, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t *>(row)[x];
}

std::vector<uint8_t> EncodePng(cairo_surface_t *surface) {
  std::vector<uint8_t> bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void *closure, const unsigned char *data, unsigned int length) {
        static_cast<std::vector<uint8_t> *>(closure)->insert(static_cast<std::vector<uint8_t> *>(closure)->end(),
                                                             data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

constexpr uint32_t Black = 0xFF000000u, White = 0xFFFFFFFFu;

class ScaleTwo : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartUi(UiBackendKind::Headless));
    SetHeadlessScale(2);
    ASSERT_EQ(UiScale(), 2);
    ASSERT_TRUE(OpenWindow(20, 820, 560, "Velmora", 0x000000, 0));
  }
  void TearDown() override { StopUi(); }
};

TEST_F(ScaleTwo, CanvasesHoldDevicePixelsAndLinesStepInThem) {
  ASSERT_TRUE(CreateCanvas(20, 30, 770, 0, 50, 24));
  cairo_surface_t *canvas = CanvasSurface(30);
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(canvas), 100);
  EXPECT_EQ(cairo_image_surface_get_height(canvas), 48);
  FillBox(canvas, 0, 0, 50, 24, 0x000000);
  FillBox(canvas, 3, 5, 1, 1, 0xFFFFFF); // one window pixel: two by two device pixels
  for (auto [x, y, lit] : {std::tuple{6, 10, true}, {7, 11, true}, {5, 10, false}, {8, 11, false}, {6, 12, false}})
    EXPECT_EQ(Pixel(canvas, x, y), lit ? White : Black) << x << "," << y;

  FillBox(canvas, 0, 0, 50, 24, 0x000000);
  DrawLine(canvas, 20, 17, 11, 1, 0xFFFFFF); // a bar: (20..30, 17), two device pixels thick
  for (auto [x, y, lit] : {std::tuple{40, 34, true}, {61, 35, true}, {62, 34, false}, {40, 36, false}, {39, 35, false}})
    EXPECT_EQ(Pixel(canvas, x, y), lit ? White : Black) << x << "," << y;
  FillBox(canvas, 0, 0, 50, 24, 0x000000);
  // A diagonal from (20, 7) to (30, 17) steps by device pixels, so (42, 15)
  // is on it, which a line of whole window pixels would miss.
  DrawLine(canvas, 20, 7, 11, 11, 0xFFFFFF);
  for (auto [x, y, lit] : {std::tuple{40, 14, true}, {41, 15, true}, {42, 15, true}, {50, 24, true}, {51, 24, true}, {61, 35, true},
                           {62, 36, false}, {39, 14, false}, {44, 14, false}})
    EXPECT_EQ(Pixel(canvas, x, y), lit ? White : Black) << x << "," << y;
}

TEST_F(ScaleTwo, PicturesKeepEveryDevicePixelThroughGrabsAndDrawing) {
  // A picture drawn at twice the size, with one device pixel lit at an odd
  // place: half a window pixel, which any resampling would smear.
  cairo_surface_t *drawn = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t *cr = cairo_create(drawn);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(drawn) + 13 * cairo_image_surface_get_stride(drawn))[25] =
      White;
  cairo_surface_mark_dirty(drawn);
  std::vector<uint8_t> png = EncodePng(drawn);
  cairo_surface_destroy(drawn);
  ASSERT_TRUE(LoadImageFromMemory(40, png, 2));
  EXPECT_EQ(ImageWidth(40), 20);
  EXPECT_EQ(ImageHeight(40), 10);

  ASSERT_TRUE(GrabImage(41, 40, 10, 5, 6, 4)); // window pixels (10..15, 5..8)
  EXPECT_EQ(ImageWidth(41), 6);
  ASSERT_EQ(cairo_image_surface_get_width(ImageSurface(41)), 12);
  EXPECT_EQ(Pixel(ImageSurface(41), 5, 3), White);
  EXPECT_EQ(Pixel(ImageSurface(41), 4, 3), Black);
  EXPECT_EQ(Pixel(ImageSurface(41), 5, 2), Black);

  ASSERT_TRUE(CreateCanvas(20, 31, 100, 100, 30, 20));
  DrawImage(CanvasSurface(31), 41, 1, 1);
  EXPECT_EQ(Pixel(CanvasSurface(31), 7, 5), White);
  EXPECT_EQ(Pixel(CanvasSurface(31), 6, 5), Black);
  EXPECT_EQ(Pixel(CanvasSurface(31), 7, 4), Black);
}

TEST_F(ScaleTwo, ScaledPicturesFitTheirWindowSizeAtDevicePixels) {
  // A cover of its own pixels: left half black, right half white.
  cairo_surface_t *cover = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2, 1);
  FillBox(cover, 0, 0, 1, 1, 0x000000);
  FillBox(cover, 1, 0, 1, 1, 0xFFFFFF);
  ASSERT_TRUE(LoadImageFromMemory(42, EncodePng(cover)));
  cairo_surface_destroy(cover);
  EXPECT_EQ(ImageWidth(42), 2);

  ASSERT_TRUE(ScaleImage(42, 6, 3, false));
  cairo_surface_t *repeated = ImageSurface(42);
  EXPECT_EQ(ImageWidth(42), 6);
  ASSERT_EQ(cairo_image_surface_get_width(repeated), 12);
  ASSERT_EQ(cairo_image_surface_get_height(repeated), 6);
  for (int x = 0; x < 12; x++)
    EXPECT_EQ(Pixel(repeated, x, 5), x < 6 ? Black : White) << x;

  ASSERT_TRUE(ScaleImage(42, 258, 222, true));
  cairo_surface_t *fitted = ImageSurface(42);
  EXPECT_EQ(ImageWidth(42), 258);
  EXPECT_EQ(ImageHeight(42), 222);
  ASSERT_EQ(cairo_image_surface_get_width(fitted), 516);
  // The whole picture fills the whole surface: black on the left, white on
  // the right, down to the last row.
  for (int y : {0, 443}) {
    EXPECT_EQ(Pixel(fitted, 10, y), Black) << y;
    EXPECT_EQ(Pixel(fitted, 505, y), White) << y;
  }

  ASSERT_TRUE(CreateImage(43, 5, 4, 0x00FF00));
  EXPECT_EQ(ImageWidth(43), 5);
  EXPECT_EQ(cairo_image_surface_get_width(ImageSurface(43)), 10);
  EXPECT_EQ(Pixel(ImageSurface(43), 9, 7), 0xFF00FF00u);
}

// On a display at GDK_SCALE=2 (scale_under_xvfb.sh runs this; elsewhere it is
// skipped): the pointer, the events and the window's place are all read in
// logical pixels, so the hit tests hold.
TEST(GtkAtScaleTwo, PointerEventsAndPlacesAreLogicalPixels) {
  const char *scale = getenv("GDK_SCALE");
  if (!getenv("DISPLAY") || !scale || std::string(scale) != "2")
    GTEST_SKIP() << "needs a display at GDK_SCALE=2";
  ASSERT_TRUE(StartUi(UiBackendKind::Gtk));
  EXPECT_EQ(UiScale(), 2);
  ASSERT_TRUE(OpenWindow(20, 200, 100, "scale probe", 0x000000, 0));
  WindowEvent event;
  for (int k = 0; k < 20; k++) // mapped and placed by the window manager
    WaitWindowEvent(event, 50);
  ScreenRect window;
  ASSERT_TRUE(GetWindowRect(20, window));
  // Device pixel (2x + 1, 2y + 1) lies in logical pixel (x, y).
  int x = window.X + 10, y = window.Y + 20;
  std::string press = "xdotool mousemove " + std::to_string(2 * x + 1) + " " + std::to_string(2 * y + 1) +
                      " mousedown 1 && sleep 0.2 && xdotool mouseup 1";
  ASSERT_EQ(system(press.c_str()), 0);
  bool pressed = false;
  for (int k = 0; k < 100 && !pressed; k++)
    pressed = WaitWindowEvent(event, 50) && event.Kind == EventKind::LeftButtonDown;
  ASSERT_TRUE(pressed);
  EXPECT_EQ(event.Window, 20);
  EXPECT_EQ(event.X, x);
  EXPECT_EQ(event.Y, y);
  int cursorX = 0, cursorY = 0;
  ASSERT_TRUE(ReadScreenCursor(cursorX, cursorY));
  EXPECT_EQ(cursorX, x);
  EXPECT_EQ(cursorY, y);
  StopUi();
}

} // namespace
