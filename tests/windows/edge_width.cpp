// How many pixels the edges of light text on a dark ground take to go from
// ground to ink, on average, in a rectangle of a PNG:
//   edge_width <file.png> x y width height
// Prints the figure. Along each row, every pixel between the ground's level
// and the ink's level (the middle 80 % of the range) counts as edge, and every
// pass across the half-way level is one edge: the figure is their ratio. It
// does not depend on the text's size, so text drawn at twice the pixels keeps
// it, while a picture enlarged twice by interpolation doubles it.
#include <cairo.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: edge_width <file.png> x y width height\n");
    return 2;
  }
  cairo_surface_t *picture = cairo_image_surface_create_from_png(argv[1]);
  if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
    fprintf(stderr, "edge_width: cannot read %s\n", argv[1]);
    return 1;
  }
  int x0 = atoi(argv[2]), y0 = atoi(argv[3]), width = atoi(argv[4]), height = atoi(argv[5]);
  int pictureWidth = cairo_image_surface_get_width(picture), pictureHeight = cairo_image_surface_get_height(picture);
  if (x0 < 0 || y0 < 0 || width <= 0 || height <= 0 || width > pictureWidth - x0 || height > pictureHeight - y0) {
    fprintf(stderr, "edge_width: the rectangle is not inside the %d x %d picture\n", pictureWidth, pictureHeight);
    return 1;
  }
  const unsigned char *data = cairo_image_surface_get_data(picture);
  int stride = cairo_image_surface_get_stride(picture);
  std::vector<int> level(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; y++) {
    auto *row = reinterpret_cast<const uint32_t *>(data + static_cast<ptrdiff_t>(y0 + y) * stride);
    for (int x = 0; x < width; x++) {
      uint32_t p = row[x0 + x];
      level[static_cast<size_t>(y) * width + x] = static_cast<int>((p >> 16 & 0xFF) * 2 + (p >> 8 & 0xFF) * 5 + (p & 0xFF)) / 8;
    }
  }
  cairo_surface_destroy(picture);
  // The ground covers most of the rectangle: its level is the median.
  std::vector<int> sorted = level;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<ptrdiff_t>(sorted.size() / 2), sorted.end());
  int ground = sorted[sorted.size() / 2];
  int ink = *std::max_element(level.begin(), level.end());
  if (ink - ground < 64) {
    fprintf(stderr, "edge_width: no text in the rectangle (ground %d, ink %d)\n", ground, ink);
    return 1;
  }
  double low = ground + 0.1 * (ink - ground), high = ground + 0.9 * (ink - ground), half = (ground + ink) / 2.0;
  long between = 0, crossings = 0;
  for (int y = 0; y < height; y++) {
    const int *row = &level[static_cast<size_t>(y) * width];
    for (int x = 0; x < width; x++) {
      if (row[x] > low && row[x] < high)
        between++;
      if (x > 0 && (row[x - 1] < half) != (row[x] < half))
        crossings++;
    }
  }
  if (crossings == 0) {
    fprintf(stderr, "edge_width: no edges in the rectangle\n");
    return 1;
  }
  printf("%.3f\n", static_cast<double>(between) / crossings);
  return 0;
}
