// Images, drawing on surfaces, fonts and text of the interface model.
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>

#include <fontconfig/fontconfig.h>
#include <jpeglib.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <png.h>

#include "system.h"
#include "ui_internal.h"

// Pictures larger than this are refused rather than allocated: no cover or
// asset comes near it, and a hostile header cannot make us take gigabytes.
static constexpr int MaxImageSide = 16384;
// Limits that AcceptableSize applies to every decoded or created picture, in device pixels. The
// products are computed in 64 bits. For example, 16384 x 4096 is exactly 64 Mi pixels and is
// accepted, while 16384 x 16384 passes the side limit but fails the pixel limit.
static constexpr int64_t MaxImagePixels = 64LL * 1024 * 1024;

// Maps each image number to the surface that owns its pixels. StoreImage and FreeImage are the
// only places that add or destroy entries.
static std::map<int, cairo_surface_t *> Images;

// A zero or negative side is refused here. This keeps callers from asking cairo for empty or
// negative surfaces.
static bool AcceptableSize(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= MaxImageSide && height <= MaxImageSide &&
         width * height <= MaxImagePixels;
}

// The limits hold for the device pixels, whatever the scale.
static bool AcceptableScaledSize(int64_t width, int64_t height, int scale) {
  // The logical size is multiplied out before checking. For example, 5000 x 100 at scale 4 becomes
  // 20000 device pixels wide and is refused, although 5000 alone would pass.
  return AcceptableSize(width * scale, height * scale);
}

// Freeing first makes reuse of an image number release the old surface instead of leaking it. This
// also holds when the new surface was drawn from the old one, as in GrabImage with image equal to
// source, because the drawing is finished before this call.
static void StoreImage(int image, cairo_surface_t *surface) {
  FreeImage(image);
  Images[image] = surface;
}

// cairo hands back an error surface rather than null when it cannot allocate, so the status is
// checked and the error surface is released here. Callers then only have to test for nullptr.
static cairo_surface_t *NewSurface(int width, int height) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return surface;
}

// The returned surface holds width*scale by height*scale device pixels. It carries a device scale,
// so drawing on it still uses logical coordinates.
cairo_surface_t *NewScaledSurface(int width, int height, int scale) {
  if (width < 0 || height < 0 || width > MaxImageSide || height > MaxImageSide || scale < 1)
    return nullptr;
  cairo_surface_t *surface = NewSurface(width * scale, height * scale);
  if (surface && scale != 1)
    cairo_surface_set_device_scale(surface, scale, scale);
  return surface;
}

// Reads only the horizontal device scale and rounds it to a whole number of at least 1. Surfaces
// made here always use the same scale on both axes.
int SurfaceScale(cairo_surface_t *surface) {
  double x = 1, y = 1;
  cairo_surface_get_device_scale(surface, &x, &y);
  return std::max(1, static_cast<int>(std::lround(x)));
}

// ---- Decoding ------------------------------------------------------------------

static uint32_t Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Converts straight alpha to the premultiplied form that cairo's ARGB32 expects, with rounding.
  // For example, red 200 at alpha 128 gives (200*128+127)/255 = 100.
  auto scale = [a](uint8_t v) { return static_cast<uint32_t>((v * a + 127) / 255); };
  return static_cast<uint32_t>(a) << 24 | scale(r) << 16 | scale(g) << 8 | scale(b);
}

// Uses libpng's simplified API to read into a straight-alpha RGBA buffer. It then premultiplies
// each pixel into a new cairo surface.
static cairo_surface_t *DecodePng(std::span<const uint8_t> data) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Reads only the header here, so the size check below runs before any pixel memory is allocated.
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
    return nullptr;
  if (!AcceptableSize(image.width, image.height)) {
    png_image_free(&image);
    return nullptr;
  }
  // Asks libpng to convert whatever the file holds (palette, grey, 16-bit) into 8-bit RGBA, 4
  // bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  // With a row stride of 0, PNG_IMAGE_SIZE is width*4*height bytes. The row arithmetic in the loop
  // below assumes this packing.
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  cairo_surface_t *surface = NewSurface(width, height);
  if (!surface)
    return nullptr;
  // cairo rows may be padded, so rows are addressed through the surface's own stride, never
  // through width*4.
  uint8_t *rows = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; y++) {
    auto *row = reinterpret_cast<uint32_t *>(rows + static_cast<ptrdiff_t>(y) * stride);
    const uint8_t *in = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; x++, in += 4)
      row[x] = Premultiplied(in[0], in[1], in[2], in[3]);
  }
  // Tells cairo the pixels were changed behind its back, so it drops any cached copy.
  cairo_surface_mark_dirty(surface);
  return surface;
}

// libjpeg's error manager extended with a jump target. Because Manager is the first member, the
// err pointer libjpeg passes back can be cast to the whole record.
struct JpegFailure {
  jpeg_error_mgr Manager;
  jmp_buf Jump;
};

// Replaces libjpeg's default error exit, which would end the process. A fatal decode error instead
// jumps back to the setjmp in RunJpegJob, which then returns false.
static void LeaveJpeg(j_common_ptr info) { longjmp(reinterpret_cast<JpegFailure *>(info->err)->Jump, 1); }
// Swallows warnings and messages that libjpeg would otherwise print to stderr.
static void QuietJpeg(j_common_ptr) {}

// Everything that must survive a longjmp lives in this record, outside the
// frame that setjmp saves.
struct JpegJob {
  // Owned by DecodeJpeg's frame. RunJpegJob only fills it, and DecodeJpeg destroys it on success
  // and failure alike.
  jpeg_decompress_struct Info;
  JpegFailure Failure;
  // Set once the pixel surface exists. After a failed decode, DecodeJpeg uses it to find and free
  // a half-filled surface.
  cairo_surface_t *Surface = nullptr;
  // Holds one decoded scanline of width*components bytes.
  std::vector<uint8_t> Row;
};

// Returns false on any failure, including a longjmp out of libjpeg. Whatever it had allocated is
// left in job for the caller to release.
static bool RunJpegJob(JpegJob &job, std::span<const uint8_t> data) {
  job.Info.err = jpeg_std_error(&job.Failure.Manager);
  job.Failure.Manager.error_exit = LeaveJpeg;
  job.Failure.Manager.output_message = QuietJpeg;
  // Returns a non-zero value only when LeaveJpeg jumps back here, at any later point inside this
  // function.
  if (setjmp(job.Failure.Jump))
    return false;
  jpeg_create_decompress(&job.Info);
  jpeg_mem_src(&job.Info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&job.Info, TRUE) != JPEG_HEADER_OK)
    return false;
  // Adobe-style CMYK and YCCK files are decoded to CMYK. Everything else is decoded to RGB, so
  // grey images come out as 3 components.
  bool cmyk = job.Info.jpeg_color_space == JCS_CMYK || job.Info.jpeg_color_space == JCS_YCCK;
  job.Info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  // Checked on the header before jpeg_start_decompress allocates the decoder's buffers.
  if (!AcceptableSize(job.Info.image_width, job.Info.image_height))
    return false;
  jpeg_start_decompress(&job.Info);
  int width = static_cast<int>(job.Info.output_width), height = static_cast<int>(job.Info.output_height);
  int components = job.Info.output_components;
  // Checked again on the output size that libjpeg settled on. Any component count other than RGB
  // or CMYK is refused because the loop below reads fixed offsets.
  if (!AcceptableSize(width, height) || (components != 3 && components != 4))
    return false;
  job.Surface = NewSurface(width, height);
  if (!job.Surface)
    return false;
  job.Row.resize(static_cast<size_t>(width) * static_cast<size_t>(components));
  uint8_t *rows = cairo_image_surface_get_data(job.Surface);
  int stride = cairo_image_surface_get_stride(job.Surface);
  // Flushes before writing to the pixel data directly, as cairo requires. mark_dirty follows at
  // the end.
  cairo_surface_flush(job.Surface);
  // Reads one scanline per round. output_scanline gives the row index before the read, which
  // places each row into the surface.
  while (job.Info.output_scanline < job.Info.output_height) {
    int y = static_cast<int>(job.Info.output_scanline);
    JSAMPROW row = job.Row.data();
    if (jpeg_read_scanlines(&job.Info, &row, 1) != 1)
      return false;
    auto *out = reinterpret_cast<uint32_t *>(rows + static_cast<ptrdiff_t>(y) * stride);
    const uint8_t *in = job.Row.data();
    for (int x = 0; x < width; x++, in += components) {
      if (cmyk) {
        // Such files store inverted ink values (Adobe's convention).
        unsigned k = in[3];
        // Each channel is scaled by the black value. For example, a stored 200 with k = 128 gives
        // 200*128/255 = 100. The result is always opaque.
        out[x] = Premultiplied(static_cast<uint8_t>(in[0] * k / 255), static_cast<uint8_t>(in[1] * k / 255),
                               static_cast<uint8_t>(in[2] * k / 255), 255);
      } else {
        out[x] = Premultiplied(in[0], in[1], in[2], 255);
      }
    }
  }
  jpeg_finish_decompress(&job.Info);
  cairo_surface_mark_dirty(job.Surface);
  return true;
}

// Turns RunJpegJob's outcome into a surface or nullptr. The decompressor is destroyed on every
// path, and a partial surface is destroyed on failure.
static cairo_surface_t *DecodeJpeg(std::span<const uint8_t> data) {
  JpegJob job;
  // Zeroed before any libjpeg call, because destruction below also runs when RunJpegJob failed
  // before creating the decompressor.
  memset(&job.Info, 0, sizeof job.Info);
  bool done = RunJpegJob(job, data);
  jpeg_destroy_decompress(&job.Info);
  if (!done && job.Surface) {
    cairo_surface_destroy(job.Surface);
    job.Surface = nullptr;
  }
  return job.Surface;
}

// Chooses the decoder by the file's leading bytes: the 8-byte PNG signature, or the JPEG
// start-of-image marker followed by another marker byte. Any other data, or data too short, gives
// nullptr.
static cairo_surface_t *DecodePicture(std::span<const uint8_t> data) {
  static const uint8_t PngMark[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (data.size() >= 8 && memcmp(data.data(), PngMark, 8) == 0)
    return DecodePng(data);
  if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return DecodeJpeg(data);
  return nullptr;
}

// Decodes the whole picture and throws it away. True means a later load of the same bytes would
// succeed.
bool PictureDecodes(std::span<const uint8_t> data) {
  cairo_surface_t *surface = DecodePicture(data);
  if (surface)
    cairo_surface_destroy(surface);
  return surface != nullptr;
}

// The scale (1 to 4) marks the picture as holding that many device pixels per logical pixel. For
// example, a 400x400 file loaded at scale 2 reports a size of 200x200.
bool LoadImageFromMemory(int image, std::span<const uint8_t> data, int scale) {
  if (scale < 1 || scale > 4)
    return false;
  cairo_surface_t *surface = DecodePicture(data);
  if (!surface)
    return false;
  if (scale != 1)
    cairo_surface_set_device_scale(surface, scale, scale);
  StoreImage(image, surface);
  return true;
}

bool LoadImageFromFile(int image, const std::string &path) {
  std::vector<uint8_t> data;
  return ReadWholeFile(path, data) && LoadImageFromMemory(image, data);
}

// ---- Image operations ---------------------------------------------------------------

bool CreateImage(int image, int width, int height, Colour fill) {
  // The new image follows the interface scale, so its device size is width and height times
  // UiScale().
  int scale = UiScale();
  if (!AcceptableScaledSize(width, height, scale))
    return false;
  cairo_surface_t *surface = NewScaledSurface(width, height, scale);
  if (!surface)
    return false;
  // Takes logical coordinates, so this covers the whole surface at any scale.
  FillBox(surface, 0, 0, width, height, fill);
  StoreImage(image, surface);
  return true;
}

// Copies the logical rectangle at (x, y) of source into a new image of the same scale.
bool GrabImage(int image, int source, int x, int y, int width, int height) {
  cairo_surface_t *from = ImageSurface(source);
  if (!from || !AcceptableScaledSize(width, height, SurfaceScale(from)))
    return false;
  cairo_surface_t *surface = NewScaledSurface(width, height, SurfaceScale(from));
  if (!surface)
    return false;
  cairo_t *cr = cairo_create(surface);
  // Offsetting the source by -x, -y puts the point (x, y) at the new surface's origin.
  cairo_set_source_surface(cr, from, -x, -y);
  // SOURCE replaces pixels, alpha included. Parts of the rectangle outside the source stay
  // transparent instead of being blended.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  StoreImage(image, surface);
  return true;
}

bool CopyImage(int image, int source) {
  // Copying an image onto itself changes nothing, so the result only reports whether it exists.
  if (image == source)
    return ImageExists(image);
  return ImageExists(source) && GrabImage(image, source, 0, 0, ImageWidth(source), ImageHeight(source));
}

// Pixel repetition: each target pixel takes the source pixel it falls in, so a
// whole factor k repeats every pixel k x k times.
static void ScaleNearest(cairo_surface_t *from, cairo_surface_t *to) {
  // Works on raw device pixels, so it ignores both surfaces' device scales.
  int fromWidth = cairo_image_surface_get_width(from), fromHeight = cairo_image_surface_get_height(from);
  int toWidth = cairo_image_surface_get_width(to), toHeight = cairo_image_surface_get_height(to);
  int fromStride = cairo_image_surface_get_stride(from), toStride = cairo_image_surface_get_stride(to);
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const uint8_t *in = cairo_image_surface_get_data(from);
  uint8_t *out = cairo_image_surface_get_data(to);
  for (int y = 0; y < toHeight; y++) {
    // Integer mapping done in 64 bits so that y*fromHeight cannot overflow. For example, 3 source
    // rows stretched to 6 give source rows 0,0,1,1,2,2.
    int sy = static_cast<int>(static_cast<int64_t>(y) * fromHeight / toHeight);
    auto *row = reinterpret_cast<uint32_t *>(out + static_cast<ptrdiff_t>(y) * toStride);
    auto *source = reinterpret_cast<const uint32_t *>(in + static_cast<ptrdiff_t>(sy) * fromStride);
    for (int x = 0; x < toWidth; x++)
      row[x] = source[static_cast<int64_t>(x) * fromWidth / toWidth];
  }
  cairo_surface_mark_dirty(to);
}

// Logical size of a surface, for scaling in logical pixels.
static double LogicalWidth(cairo_surface_t *surface) {
  return static_cast<double>(cairo_image_surface_get_width(surface)) / SurfaceScale(surface);
}
static double LogicalHeight(cairo_surface_t *surface) {
  return static_cast<double>(cairo_image_surface_get_height(surface)) / SurfaceScale(surface);
}

// Draws from onto to through a scaled cairo context with a smoothing filter, replacing every
// target pixel.
static void ScaleSmooth(cairo_surface_t *from, cairo_surface_t *to) {
  // Both device scales apply on top of this one, so it is the ratio of the
  // logical sizes.
  double sx = LogicalWidth(to) / LogicalWidth(from);
  // Example: a 100-wide image at scale 1 drawn into a 50-wide image at scale 2 gives sx = 0.5,
  // even though the target has 100 device pixels.
  double sy = LogicalHeight(to) / LogicalHeight(from);
  cairo_t *cr = cairo_create(to);
  cairo_scale(cr, sx, sy);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_pattern_t *pattern = cairo_get_source(cr);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  // Pad rather than fade to transparent at the edges.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  // SOURCE keeps transparent areas of the picture transparent instead of blending them over the
  // new surface's initial content.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
}

// Replaces the image with a width x height copy at the current interface scale. Smooth uses
// filtered drawing, otherwise pixels are repeated or dropped.
bool ScaleImage(int image, int width, int height, bool smooth) {
  cairo_surface_t *from = ImageSurface(image);
  int scale = UiScale();
  if (!from || !AcceptableScaledSize(width, height, scale))
    return false;
  cairo_surface_t *to = NewScaledSurface(width, height, scale);
  if (!to)
    return false;
  if (smooth)
    ScaleSmooth(from, to);
  else
    ScaleNearest(from, to);
  StoreImage(image, to);
  return true;
}

void FreeImage(int image) {
  auto found = Images.find(image);
  if (found == Images.end())
    return;
  cairo_surface_destroy(found->second);
  Images.erase(found);
}

// Each FreeImage call erases the first entry, so the loop ends once the map is empty.
void FreeAllImages() {
  while (!Images.empty())
    FreeImage(Images.begin()->first);
}

bool ImageExists(int image) { return Images.count(image) != 0; }

int ImageWidth(int image) {
  cairo_surface_t *surface = ImageSurface(image);
  // Returns the logical size, with integer division. For example, 201 device pixels at scale 2
  // report 100. An unknown image reports 0.
  return surface ? cairo_image_surface_get_width(surface) / SurfaceScale(surface) : 0;
}

int ImageHeight(int image) {
  cairo_surface_t *surface = ImageSurface(image);
  return surface ? cairo_image_surface_get_height(surface) / SurfaceScale(surface) : 0;
}

cairo_surface_t *ImageSurface(int image) {
  auto found = Images.find(image);
  return found == Images.end() ? nullptr : found->second;
}

// ---- Drawing ----------------------------------------------------------------------------

static void SetColour(cairo_t *cr, Colour colour, double alpha) {
  // Colour holds red in the low byte, then green, then blue.
  cairo_set_source_rgba(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0,
                        alpha);
}

// Coordinates are logical and alpha runs from 0 to 255. Empty or negative boxes draw nothing.
void FillBox(cairo_surface_t *target, int x, int y, int width, int height, Colour colour, uint8_t alpha) {
  if (!target || width <= 0 || height <= 0)
    return;
  cairo_t *cr = cairo_create(target);
  cairo_rectangle(cr, x, y, width, height);
  SetColour(cr, colour, alpha / 255.0);
  // Fully opaque fills replace pixels, alpha included. Any lower alpha blends over what is there.
  cairo_set_operator(cr, alpha == 255 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  cairo_fill(cr);
  cairo_destroy(cr);
}

// Writes pixels directly instead of through cairo, so it works only on image surfaces and the line
// is never antialiased.
void DrawLine(cairo_surface_t *target, int x, int y, int width, int height, Colour colour) {
  if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE)
    return;
  int targetWidth = cairo_image_surface_get_width(target), targetHeight = cairo_image_surface_get_height(target);
  int stride = cairo_image_surface_get_stride(target);
  cairo_surface_flush(target);
  uint8_t *data = cairo_image_surface_get_data(target);
  // Builds the ARGB32 word from Colour's red, green and blue bytes, always opaque.
  uint32_t pixel = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  // Endpoints are the first and the last pixel of the span (Bresenham). At
  // scale s the line runs between the top-left device pixels of those two
  // and a pen of s x s device pixels draws it: as thick as one logical
  // pixel, with steps as fine as the screen's.
  int scale = SurfaceScale(target);
  // width and height are signed spans counted in pixels. For example, x = 10 with width 5 ends at
  // 14, width -5 ends at 6, and width 0 stays at 10.
  int x1 = x + (width > 0 ? width - 1 : width < 0 ? width + 1 : 0);
  int y1 = y + (height > 0 ? height - 1 : height < 0 ? height + 1 : 0);
  x *= scale;
  y *= scale;
  x1 *= scale;
  y1 *= scale;
  int dx = std::abs(x1 - x), dy = -std::abs(y1 - y);
  int stepX = x < x1 ? 1 : -1, stepY = y < y1 ? 1 : -1;
  int error = dx + dy;
  // Each step paints the s x s pen, clipped to the surface, then stops at the end point. Otherwise
  // it moves one device pixel along x, along y, or both, as the error term decides.
  for (;;) {
    for (int penY = y; penY < y + scale; penY++)
      for (int penX = x; penX < x + scale; penX++)
        if (penX >= 0 && penY >= 0 && penX < targetWidth && penY < targetHeight)
          reinterpret_cast<uint32_t *>(data + static_cast<ptrdiff_t>(penY) * stride)[penX] = pixel;
    if (x == x1 && y == y1)
      break;
    int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += stepX;
    }
    if (twice <= dx) {
      error += dx;
      y += stepY;
    }
  }
  cairo_surface_mark_dirty(target);
}

void DrawImage(cairo_surface_t *target, int image, int x, int y, uint8_t opacity) {
  cairo_surface_t *source = ImageSurface(image);
  if (!target || !source)
    return;
  cairo_t *cr = cairo_create(target);
  cairo_set_source_surface(cr, source, x, y);
  // Opacity 255 paints the image unchanged, and 0 leaves the target untouched.
  cairo_paint_with_alpha(cr, opacity / 255.0);
  cairo_destroy(cr);
}

// ---- Fonts and text ------------------------------------------------------------------------

static std::vector<PangoFontDescription *> Fonts; // handle n is Fonts[n - 1]

// Handle 0, negative handles and handles beyond the list give nullptr. Layouts then use Pango's
// default font.
static PangoFontDescription *FontDescription(FontHandle font) {
  return font > 0 && static_cast<size_t>(font) <= Fonts.size() ? Fonts[static_cast<size_t>(font) - 1] : nullptr;
}

// Adds a font file to fontconfig's application fonts. If family is given, each face in the file is
// also registered under that name, ahead of its own family names.
bool RegisterAppFont(const std::string &path, std::string_view family) {
  FcConfig *config = FcConfigGetCurrent();
  if (!config || !FileExists(path))
    return false;
  // Makes sure the application set exists before our own patterns go in.
  if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8 *>(path.c_str())))
    return false;
  if (!family.empty()) {
    FcFontSet *set = FcConfigGetFonts(config, FcSetApplication);
    // FcFreeTypeQuery stores the file's real face count here, so the loop runs over every face.
    // For example, a file with 3 faces sets faces to 3 on the first query.
    int faces = 1;
    for (int face = 0; set && face < faces; face++) {
      FcPattern *pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path.c_str()),
                                           static_cast<unsigned>(face), nullptr, &faces);
      if (!pattern)
        break;
      std::vector<std::string> own;
      FcChar8 *name;
      for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; i++)
        own.push_back(reinterpret_cast<const char *>(name));
      // Every family name is removed and then written again with the wanted name first, so a
      // request for that name matches this face.
      FcPatternDel(pattern, FC_FAMILY);
      std::string wanted(family);
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(wanted.c_str()));
      for (const std::string &name_ : own)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name_.c_str()));
      // On success the set takes ownership of the pattern. Otherwise the pattern is released here.
      if (!FcFontSetAdd(set, pattern))
        FcPatternDestroy(pattern);
    }
  }
  // Pango caches what fontconfig said before.
  PangoFontMap *map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map))
    pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return true;
}

// Returns 0 for a non-positive size. Any other call appends a new description and returns its
// 1-based position, even when an identical font was loaded before.
FontHandle LoadFont(std::string_view family, int points) {
  if (points <= 0)
    return 0;
  PangoFontDescription *description = pango_font_description_new();
  std::string name(family);
  pango_font_description_set_family(description, name.c_str());
  // Pango sizes are in units of 1/PANGO_SCALE points.
  pango_font_description_set_size(description, points * PANGO_SCALE);
  pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description, PANGO_STYLE_NORMAL);
  Fonts.push_back(description);
  return static_cast<FontHandle>(Fonts.size());
}

static PangoLayout *MakeLayout(cairo_t *cr, std::string_view text, FontHandle font) {
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoContext *context = pango_layout_get_context(layout);
  // Point sizes mean the same pixels on every screen: 96 dots per inch.
  pango_cairo_context_set_resolution(context, 96.0);
  cairo_font_options_t *options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Needed after the context's resolution and options change, so the layout measures again with
  // them.
  pango_layout_context_changed(layout);
  if (PangoFontDescription *description = FontDescription(font))
    pango_layout_set_font_description(layout, description);
  // Passes the explicit byte length, so the text needs no terminating zero.
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  return layout;
}

void DrawTextWithCairo(cairo_t *cr, double x, double y, std::string_view text, FontHandle font, Colour colour) {
  if (text.empty())
    return;
  // Restores the caller's source colour and current point after drawing.
  cairo_save(cr);
  PangoLayout *layout = MakeLayout(cr, text, font);
  SetColour(cr, colour, 1.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_restore(cr);
}

void DrawText(cairo_surface_t *target, int x, int y, std::string_view text, FontHandle font, Colour colour) {
  if (!target)
    return;
  cairo_t *cr = cairo_create(target);
  DrawTextWithCairo(cr, x, y, text, font, colour);
  cairo_destroy(cr);
}

void DrawTextFitted(cairo_surface_t *target, int x, int y, std::string_view text, FontHandle font, Colour colour,
                    int maxWidth) {
  if (!target || text.empty() || maxWidth <= 0)
    return;
  cairo_t *cr = cairo_create(target);
  // The clip is limited only horizontally: the vertical extent of about a million pixels either
  // way never cuts text off.
  cairo_rectangle(cr, x, -(1 << 20), maxWidth, 1 << 21);
  cairo_clip(cr);
  PangoLayout *layout = MakeLayout(cr, text, font);
  // Newlines are drawn as glyphs instead of starting new lines, so the text stays one line that
  // gets cut with an ellipsis at maxWidth.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_width(layout, maxWidth * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  SetColour(cr, colour, 1.0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
  cairo_destroy(cr);
}

static void MeasureText(std::string_view text, FontHandle font, int &width, int &height) {
  // A 1x1 surface exists only to get a cairo context with no device scale, so sizes come out in
  // logical pixels.
  cairo_surface_t *scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t *cr = cairo_create(scratch);
  PangoLayout *layout = MakeLayout(cr, text, font);
  // Gives the ink-independent logical extent of the laid-out text, rounded to whole pixels.
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(scratch);
}

int TextWidth(std::string_view text, FontHandle font) {
  int width, height;
  MeasureText(text, font, width, height);
  return width;
}

int TextHeight(std::string_view text, FontHandle font) {
  int width, height;
  MeasureText(text, font, width, height);
  return height;
}

// Asks the font map which font Pango would really load for this handle. The answer may differ from
// the requested family when fontconfig substitutes. An unknown handle or a failed load gives an
// empty string.
std::string ResolvedFontFamily(FontHandle font) {
  PangoFontDescription *description = FontDescription(font);
  if (!description)
    return {};
  PangoFontMap *map = pango_cairo_font_map_get_default();
  PangoContext *context = pango_font_map_create_context(map);
  PangoFont *loaded = pango_font_map_load_font(map, context, description);
  std::string family;
  if (loaded) {
    PangoFontDescription *found = pango_font_describe(loaded);
    if (const char *name = pango_font_description_get_family(found))
      family = name;
    pango_font_description_free(found);
    g_object_unref(loaded);
  }
  g_object_unref(context);
  return family;
}
