// Checks a Null output capture against what should have been played:
//   compare_capture [--ends] <capture.wav> <track.f32> [<track.f32> ...]
// Each track file holds raw 32-bit float stereo samples (little endian), as
// another decoder made them. The capture must be their concatenation sample
// for sample, with only silence before and after it; with --ends it must end
// with it (and silence), whatever was heard before (a Next, a chosen entry).
// Exit 0 when it is.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

// The samples of a float stereo WAV, found by walking its chunks; empty with a
// message when the file is not one.
bool ReadCapture(const char *path, std::vector<float> &samples, uint32_t &rate) {
  std::vector<uint8_t> bytes = ReadFile(path);
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    std::fprintf(stderr, "%s: not a RIFF WAVE file\n", path);
    return false;
  }
  size_t at = 12;
  bool formatSeen = false;
  while (bytes.size() - at >= 8) {
    const uint8_t *chunk = bytes.data() + at;
    const size_t size = Get32(chunk + 4);
    at += 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || bytes.size() - at < 16) {
        std::fprintf(stderr, "%s: short fmt chunk\n", path);
        return false;
      }
      if (Get16(chunk + 8) != 3 || Get16(chunk + 10) != 2 || Get16(chunk + 22) != 32) {
        std::fprintf(stderr, "%s: not 32-bit float stereo\n", path);
        return false;
      }
      rate = Get32(chunk + 12);
      formatSeen = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatSeen || size > bytes.size() - at) {
        std::fprintf(stderr, "%s: data chunk without format or past the end\n", path);
        return false;
      }
      samples.resize(size / 4);
      std::memcpy(samples.data(), bytes.data() + at, samples.size() * 4);
      return true;
    }
    if (size > bytes.size() - at)
      break;
    at += size + (size & 1);
  }
  std::fprintf(stderr, "%s: no data chunk\n", path);
  return false;
}

// Whether the capture holds the whole of expected starting at sample `lead`,
// and nothing but silence after it.
bool MatchesAt(const std::vector<float> &capture, const std::vector<float> &expected, size_t lead) {
  if (capture.size() < lead + expected.size())
    return false;
  for (size_t i = lead; i < lead + expected.size(); ++i)
    if (capture[i] != expected[i - lead])
      return false;
  for (size_t i = lead + expected.size(); i < capture.size(); ++i)
    if (capture[i] != 0.0f)
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  const bool ends = argc > 1 && std::strcmp(argv[1], "--ends") == 0;
  if (ends)
    --argc, ++argv;
  if (argc < 3) {
    std::fprintf(stderr, "usage: compare_capture [--ends] capture.wav track.f32...\n");
    return 2;
  }
  std::vector<float> capture;
  uint32_t rate = 0;
  if (!ReadCapture(argv[1], capture, rate))
    return 1;
  std::vector<float> expected;
  for (int n = 2; n < argc; ++n) {
    std::vector<uint8_t> bytes = ReadFile(argv[n]);
    if (bytes.empty() || bytes.size() % 8 != 0) {
      std::fprintf(stderr, "%s: empty or not whole stereo float frames\n", argv[n]);
      return 2;
    }
    size_t had = expected.size();
    expected.resize(had + bytes.size() / 4);
    std::memcpy(expected.data() + had, bytes.data(), bytes.size());
  }
  if (ends) {
    size_t end = capture.size();
    while (end > 0 && capture[end - 1] == 0.0f)
      --end;
    if (end >= expected.size() && MatchesAt(capture, expected, end - expected.size())) {
      std::printf("capture ends with the %zu frames expected\n", expected.size() / 2);
      return 0;
    }
    size_t k = 0;
    while (k < end && k < expected.size() && capture[end - 1 - k] == expected[expected.size() - 1 - k])
      ++k;
    std::fprintf(stderr, "capture does not end with the %zu frames expected: only its last %zu frames match\n",
                 expected.size() / 2, k / 2);
    return 1;
  }
  size_t first = 0;
  while (first < capture.size() && capture[first] == 0.0f)
    ++first;
  if (first == capture.size()) {
    std::fprintf(stderr, "capture of %zu frames is all silence\n", capture.size() / 2);
    return 1;
  }
  // Silence before the order, never music muted away: the first sound of the
  // capture is the first sound of the order.
  size_t expectedFirst = 0;
  while (expectedFirst < expected.size() && expected[expectedFirst] == 0.0f)
    ++expectedFirst;
  if (first >= expectedFirst && MatchesAt(capture, expected, first - expectedFirst)) {
    size_t lead = first - expectedFirst;
    std::printf("capture matches: %zu frames of silence, %zu equal, %zu of silence after\n", lead / 2,
                expected.size() / 2, (capture.size() - lead - expected.size()) / 2);
    return 0;
  }
  // Say where the plain alignment at the first sound parts from the tracks.
  size_t i = first;
  while (i < capture.size() && i < expected.size() && capture[i] == expected[i])
    ++i;
  std::fprintf(stderr,
               "capture of %zu frames (first sound at frame %zu) is not the %zu frames expected; aligned at 0 they "
               "part at frame %zu\n",
               capture.size() / 2, first / 2, expected.size() / 2, i / 2);
  return 1;
}
