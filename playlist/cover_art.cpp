#include "playlist/cover_art.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/choices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/embedded_cover.h"
#include "playlist/folder_listing.h"
#include "playlist/list_view.h"

uint8_t CoverShown = 0;

// Where the label picture lands in ListBackground: (241, 205) of the window.
static constexpr int LabelX = 141, LabelY = 83;
static constexpr int LabelWidth = 258, LabelHeight = 222;
static constexpr int CornerSide = 128;
// A cover file is read whole before it is decoded; nothing sensible is larger.
static constexpr int64_t MaxCoverFileBytes = 128LL * 1024 * 1024;
// The pixel-repeated picture stays small: a narrow, tall picture must not
// become a giant one on its way to 258 x 222.
static constexpr int MaxEnlargedSide = 2048;

// ---- Finding ------------------------------------------------------------------

static bool NamedLikeCover(const std::string &name, const char *extension) {
  std::string ext = FileExtension(name);
  if (LowerCase(ext) != extension)
    return false;
  std::string stem = LowerCase(name.substr(0, name.size() - ext.size() - 1));
  return stem == "cover" || stem == "front" || stem == "folder";
}

static std::string FindInFolder(const std::string &folder, const char *extension) {
  for (const std::string &name : ListFolderFiles(folder))
    if (NamedLikeCover(name, extension))
      return folder + name;
  return "";
}

// The subfolder called Art in any case, as a file system that ignores case
// would find it; "" when there is none.
static std::string ArtFolder(const std::string &folder) {
  DIR *dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return "";
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir)) {
    std::string name = entry->d_name;
    struct stat info;
    if (LowerCase(name) == "art" && stat((folder + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode))
      names.push_back(std::move(name));
  }
  closedir(dir);
  if (names.empty())
    return "";
  return folder + *std::min_element(names.begin(), names.end()) + "/";
}

std::string FindCover(const std::string &audioPath) {
  size_t slash = audioPath.rfind('/');
  std::string folder = slash == std::string::npos ? "" : audioPath.substr(0, slash + 1);
  std::string art = ArtFolder(folder);
  for (const char *extension : {"png", "jpg"}) {
    if (!art.empty())
      if (std::string found = FindInFolder(art, extension); !found.empty())
        return found;
    if (std::string found = FindInFolder(folder, extension); !found.empty())
      return found;
  }
  return FindEmbeddedCover(audioPath);
}

// ---- Showing --------------------------------------------------------------------

int LabelEnlargement(int width, int height) {
  if (width <= 0 || height <= 0 || (width >= LabelWidth && height >= LabelWidth))
    return 1;
  int factor = LabelWidth / width + 1;
  int bound = std::max(1, MaxEnlargedSide / std::max(width, height));
  return std::min(factor, bound);
}

// Puts the scaled picture on the piece of photo it will cover, so that a
// picture with transparent parts shows the photo there and never what an
// earlier cover left behind.
static void LayOnPhoto(int background, int x, int y) {
  int width = ImageWidth(CoverImage), height = ImageHeight(CoverImage);
  if (!GrabImage(BlendPiece, background, x, y, width, height))
    return;
  DrawImage(ImageSurface(BlendPiece), CoverImage, 0, 0);
  CopyImage(CoverImage, BlendPiece);
  FreeImage(BlendPiece);
}

static void ShowInCorner() {
  CoverShown = 1;
  if (!ScaleImage(CoverImage, CornerSide, CornerSide, true))
    return;
  LayOnPhoto(CornerBackground, 0, 0);
  if (BlendPicture != 0 &&
      GrabImage(BlendPiece, TurntableImage, 680, 32 - PhotoTop, CornerSide, CornerSide)) {
    DrawImage(ImageSurface(CoverImage), BlendPiece, 0, 0, 96);
    FreeImage(BlendPiece);
  }
  if (cairo_surface_t *canvas = CanvasSurface(CoverCanvas)) {
    DrawImage(canvas, CoverImage, 0, 0);
    RefreshControl(CoverCanvas);
  }
}

static void ShowOnLabel() {
  CoverShown = 2;
  int width = ImageWidth(CoverImage), height = ImageHeight(CoverImage);
  int factor = LabelEnlargement(width, height);
  if (factor > 1 && !ScaleImage(CoverImage, width * factor, height * factor, false))
    return;
  if (!ScaleImage(CoverImage, LabelWidth, LabelHeight, true))
    return;
  LayOnPhoto(PlainListBackground, LabelX, LabelY);
  cairo_surface_t *picture = ImageSurface(CoverImage);
  FillBox(picture, 0, 0, LabelWidth, LabelHeight, 0x000000, 64);
  DrawImage(picture, LabelMask, 0, 0);
  DrawImage(ImageSurface(ListBackground), CoverImage, LabelX, LabelY);
  DrawPlaylist();
}

int LabelCoverLeft(int top, int bottom) {
  if (CoverShown != 2 || ViewCoverMode != 2 || bottom < top)
    return -1;
  const double a = LabelWidth / 2.0, b = LabelHeight / 2.0;
  const double centreX = LabelX + a, centreY = LabelY + b;
  // The ellipse is widest at its middle row: the rows' nearest to it decides.
  const double dy = std::clamp(centreY, static_cast<double>(top), static_cast<double>(bottom)) - centreY;
  if (std::abs(dy) >= b)
    return -1;
  return static_cast<int>(std::floor(centreX - a * std::sqrt(1 - (dy / b) * (dy / b))));
}

void ShowCover(const std::string &picturePath) {
  // Bounded before anything is read: the file is read whole, then decoded
  // only when its declared size is sane.
  int64_t bytes = FileSize(picturePath);
  if (bytes <= 0 || bytes > MaxCoverFileBytes || !LoadImageFromFile(CoverImage, picturePath))
    return;
  if (ViewCoverMode == 1)
    ShowInCorner();
  else if (ViewCoverMode == 2)
    ShowOnLabel();
}

void HideCover() {
  if (CoverShown == 0)
    return;
  if (ViewCoverMode == 1) {
    if (cairo_surface_t *canvas = CanvasSurface(CoverCanvas)) {
      DrawImage(canvas, CornerBackground, 0, 0);
      RefreshControl(CoverCanvas);
    }
    CoverShown = 0;
  } else if (ViewCoverMode == 2) {
    // Before the lines are drawn again, which then run on over the label.
    CoverShown = 0;
    CopyImage(ListBackground, PlainListBackground);
    DrawPlaylist();
  }
}
