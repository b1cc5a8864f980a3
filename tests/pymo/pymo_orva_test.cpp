// The plug-in as the player and orva use it: float stereo through
// Orva_ChannelGetData, positioning, loading as a plug-in, buffered user files.
#include "pymo.h"
#include "tests/support/fifo_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace {

// Set by the build to the folder holding each fixture's .flac file and its .raw reference decode.
const std::string FixtureDir = PYMO_FIXTURE_DIR;
// Float samples in decode-only streams; ReadAll reads every channel as 4-byte floats.
const uint32_t Flags = ORVA_SAMPLE_FLOAT | ORVA_STREAM_DECODE;

std::string Path(const std::string &name) { return FixtureDir + "/" + name + ".flac"; }

// A file that cannot be opened yields an empty vector rather than an error.
std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `flac -d` output as stereo floats of value / 2^(bits-1); mono on both sides.
std::vector<float> Reference(const std::string &name, uint32_t bits, uint32_t chans, bool shortOutput = false) {
  const std::vector<uint8_t> raw = ReadBytes(FixtureDir + "/" + name + ".raw");
  // Bytes per sample in the raw file: 8 bits gives 1, 16 gives 2, 24 gives 3.
  const uint32_t width = (bits + 7) / 8;
  std::vector<float> out;
  // Stops before a trailing partial sample.
  for (size_t i = 0; i + width <= raw.size(); i += width) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < width; b++) v |= uint32_t{raw[i + b]} << (8 * b);
    // Sign-extends by shifting the sample's top bit up to bit 31 and back arithmetically: for 24
    // bits the shift is 8, so 0x800000 becomes -8388608.
    const uint32_t sign = 32 - 8 * width;
    const int32_t s = static_cast<int32_t>(v << sign) >> sign;
    float f;
    if (shortOutput) {
      // The plug-in's 16-bit output, which orva scales by 1/32768.
      const double r = bits <= 16 ? s * std::ldexp(1.0, 16 - bits) : std::floor(s / std::ldexp(1.0, bits - 16) + 0.5);
      f = static_cast<float>(std::clamp(r, -32768.0, 32767.0) / 32768.0);
    } else {
      // Divides by 2^(bits-1): 16-bit 16384 gives 0.5.
      f = static_cast<float>(s) * std::ldexp(1.0f, 1 - static_cast<int>(bits));
    }
    out.push_back(f);
    // The expected length then counts two floats per mono frame, as the length and data checks
    // below require.
    if (chans == 1) out.push_back(f);
  }
  return out;
}

// Reads to the end in odd-sized pieces.
std::vector<float> ReadAll(HSTREAM h) {
  std::vector<float> out;
  // Byte counts, each a multiple of 8 so no request splits a stereo float frame, mixing a single
  // frame with odd and large frame counts.
  const uint32_t pieces[] = {8 * 1, 8 * 4099, 8 * 77, 8 * 20000};
  for (size_t i = 0;; i++) {
    std::vector<float> buf(pieces[i % 4] / 4);
    const uint32_t n = Orva_ChannelGetData(h, buf.data(), pieces[i % 4]);
    // UINT32_MAX marks an error or the end after all data; 0 also stops the loop, so a stream
    // giving nothing cannot spin forever.
    if (n == UINT32_MAX || n == 0) break;
    // n counts bytes, so n / 4 floats were written.
    out.insert(out.end(), buf.begin(), buf.begin() + n / 4);
  }
  return out;
}

struct Case {
  const char *name;
  uint32_t bits, chans;
};
// Fixture name, source depth in bits and channel count.
const Case Cases[] = {{"s16", 16, 2}, {"s24", 24, 2}, {"mono", 16, 1}, {"hr96", 24, 2}, {"nototal", 16, 2}};

TEST(PymoThroughOrva, DecodesBitExactWithLength) {
  for (const Case &c : Cases) {
    const std::vector<float> ref = Reference(c.name, c.bits, c.chans);
    const HSTREAM h = Orva_FLAC_StreamCreateFile(0, Path(c.name).c_str(), 0, 0, Flags);
    ASSERT_NE(h, 0u) << c.name;
    EXPECT_EQ(Orva_ErrorGetCode(), 0);
    // Length in bytes of the float output, two floats per frame even for mono.
    EXPECT_EQ(Orva_ChannelGetLength(h, ORVA_POS_BYTE), ref.size() * 4) << c.name;
    OrvaChannelInfo info{};
    ASSERT_TRUE(Orva_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.ctype, ORVA_CTYPE_FLAC);
    EXPECT_EQ(info.origres, c.bits);
    EXPECT_EQ(info.chans, c.chans);
    const std::vector<float> got = ReadAll(h);
    // Exact float equality: the plug-in's scaling must match Reference bit for bit.
    EXPECT_TRUE(got == ref) << c.name << ": " << got.size() << " samples against " << ref.size();
    // After the end the call reports UINT32_MAX, even for a null buffer of length 0.
    EXPECT_EQ(Orva_ChannelGetData(h, nullptr, 0), UINT32_MAX);
    EXPECT_TRUE(Orva_StreamFree(h));
  }
}

TEST(PymoThroughOrva, PositionsToAnyFrame) {
  for (const char *name : {"s16", "noseek", "nototal", "odd"}) {
    const std::vector<float> ref = Reference(name, 16, 2);
    const uint64_t frames = ref.size() / 2;
    const HSTREAM h = Orva_FLAC_StreamCreateFile(0, Path(name).c_str(), 0, 0, Flags);
    ASSERT_NE(h, 0u);
    std::mt19937 rng(11);
    // The last frame, the first, fixed frames 1152, 1153 and 4096, and ten draws from a fixed seed
    // so that a failure repeats.
    std::vector<uint64_t> targets = {frames - 1, 0, 1153, 1152, 4096};
    for (int i = 0; i < 10; i++) targets.push_back(rng() % frames);
    for (uint64_t t : targets) {
      // Stereo floats take 8 bytes a frame, so frame 1153 is byte 9224; the position read back
      // must equal it exactly.
      ASSERT_TRUE(Orva_ChannelSetPosition(h, t * 8, ORVA_POS_BYTE)) << name << " " << t;
      EXPECT_EQ(Orva_ChannelGetPosition(h, ORVA_POS_BYTE), t * 8);
      // Up to 5003 frames, fewer near the end: the last frame reads one.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames - t, 5003));
      std::vector<float> got(2 * n);
      EXPECT_EQ(Orva_ChannelGetData(h, got.data(), 8 * n), 8 * n);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin() + 2 * t)) << name << " frame " << t;
    }
    // One frame past the end is refused and leaves an error code set.
    EXPECT_FALSE(Orva_ChannelSetPosition(h, frames * 8 + 8, ORVA_POS_BYTE));
    EXPECT_NE(Orva_ErrorGetCode(), 0);
    Orva_StreamFree(h);
  }
}

TEST(PymoThroughOrva, LoadedAsPluginAndUtf16Names) {
  const HPLUGIN p = Orva_PluginLoad(PYMO_LIBRARY, 0);
  ASSERT_NE(p, 0u) << Orva_ErrorGetCode();

  // A name outside ASCII, given as UTF-16 with the player's flags.
  const std::filesystem::path dir = std::filesystem::path(FixtureDir) / "names";
  std::filesystem::create_directories(dir);
  const std::filesystem::path wide = dir / u8"Grüße ♪ 1.flac";
  std::filesystem::copy_file(Path("s24"), wide, std::filesystem::copy_options::overwrite_existing);
  const std::u16string name16 = wide.u16string();
  const std::vector<float> ref = Reference("s24", 24, 2);

  // With 1 the generic call must pick the loaded plug-in, as info.plugin shows; with 0 the
  // plug-in's own entry is called directly.
  for (int viaPlugin : {1, 0}) {
    const HSTREAM h = viaPlugin ? Orva_StreamCreateFile(0, name16.c_str(), 0, 0, 0x80200110u)
                                : Orva_FLAC_StreamCreateFile(0, name16.c_str(), 0, 0, 0x80200110u);
    ASSERT_NE(h, 0u) << Orva_ErrorGetCode();
    OrvaChannelInfo info{};
    Orva_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.ctype, ORVA_CTYPE_FLAC);
    if (viaPlugin) {
      EXPECT_EQ(info.plugin, p);
    }
    EXPECT_TRUE(ReadAll(h) == ref);
    Orva_StreamFree(h);
  }
  // A memory block through the loaded plug-in.
  const std::vector<uint8_t> bytes = ReadBytes(Path("mono"));
  // The memory block covers bytes.size() bytes from offset 0; mono comes back on both sides, as
  // Reference gives it.
  const HSTREAM m = Orva_StreamCreateFile(1, bytes.data(), 0, bytes.size(), Flags);
  ASSERT_NE(m, 0u);
  EXPECT_TRUE(ReadAll(m) == Reference("mono", 16, 1));
  Orva_StreamFree(m);
}

TEST(PymoThroughOrva, ShortNativeOutput) {
  for (const Case &c : {Case{"s24", 24, 2}, Case{"s16", 16, 2}, Case{"s8", 8, 2}}) {
    // Without ORVA_SAMPLE_FLOAT the channel still returns floats, but at 16-bit precision; the
    // 8-bit file checks the scaling up, the 24-bit one the rounding.
    const HSTREAM h = Orva_FLAC_StreamCreateFile(0, Path(c.name).c_str(), 0, 0, ORVA_STREAM_DECODE);
    ASSERT_NE(h, 0u);
    const std::vector<float> ref = Reference(c.name, c.bits, c.chans, true);
    EXPECT_EQ(Orva_ChannelGetLength(h, ORVA_POS_BYTE), ref.size() * 4);
    EXPECT_TRUE(ReadAll(h) == ref) << c.name;
    Orva_StreamFree(h);
  }
}

TEST(PymoThroughOrva, BadFilesAreRefused) {
  const std::filesystem::path dir = std::filesystem::path(FixtureDir) / "bad";
  std::filesystem::create_directories(dir);
  auto write = [&](const char *name, const std::string &content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return (dir / name).string();
  };
  // An empty file, plain text and the first 30 bytes of a good file must all be refused as bad
  // format, while a missing file is an open error.
  const std::string empty = write("empty.flac", "");
  const std::string text = write("notes.flac", "Track list:\n1. Intro\n2. Outro\n");
  const std::vector<uint8_t> good = ReadBytes(Path("s16"));
  const std::string truncated = write("cut.flac", std::string(good.begin(), good.begin() + 30));
  for (const std::string &path : {empty, text, truncated}) {
    EXPECT_EQ(Orva_FLAC_StreamCreateFile(0, path.c_str(), 0, 0, Flags), 0u) << path;
    EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEFORM) << path;
  }
  EXPECT_EQ(Orva_FLAC_StreamCreateFile(0, (dir / "missing.flac").c_str(), 0, 0, Flags), 0u);
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEOPEN);
  // Neither a FIFO nor a folder is waited on or read.
  const std::string fifo = (dir / "fifo.flac").string(), folder = (dir / "folder.flac").string();
  ASSERT_TRUE(MakeFifo(fifo));
  std::filesystem::create_directories(folder);
  for (const std::string &path : {fifo, folder}) {
    // Start values the call must overwrite, so a call that never ran fails the checks below.
    HSTREAM stream = 1;
    int error = -1;
    // The creation call is expected to return even though nothing ever writes to the FIFO.
    EXPECT_TRUE(ReturnsWithoutAWriter(path, [&] {
      stream = Orva_FLAC_StreamCreateFile(0, path.c_str(), 0, 0, Flags);
      error = Orva_ErrorGetCode();
    })) << path;
    EXPECT_EQ(stream, 0u) << path;
    EXPECT_EQ(error, ORVA_ERROR_FILEOPEN) << path;
  }
}

TEST(PymoThroughOrva, TwoThreadsAtOnce) {
  auto run = [](const Case c, bool *ok) {
    const std::vector<float> ref = Reference(c.name, c.bits, c.chans);
    // Three rounds per thread; a failure stops the rounds that remain.
    for (int i = 0; i < 3 && *ok; i++) {
      const HSTREAM h = Orva_FLAC_StreamCreateFile(0, Path(c.name).c_str(), 0, 0, Flags);
      *ok = h && Orva_ErrorGetCode() == 0 && ReadAll(h) == ref;
      Orva_StreamFree(h);
    }
  };
  bool a = true, b = true;
  // Each thread writes only its own flag.
  std::thread t1(run, Cases[0], &a), t2(run, Cases[1], &b);
  t1.join();
  t2.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

// A user file whose data arrive in pieces, as from a download.
struct Arrival {
  // The whole file; released counts the bytes available so far, read the bytes handed out.
  std::vector<uint8_t> data;
  size_t released = 0, read = 0;
  bool closed = false;
};

TEST(PymoThroughOrva, BufferedUserFileDecodesAsDataArrive) {
  ASSERT_NE(Orva_PluginLoad(PYMO_LIBRARY, 0), 0u);
  Arrival a;
  a.data = ReadBytes(Path("s16"));
  a.released = 12000; // the header and a little audio
  OrvaFileProcs procs{};
  procs.close = [](void *u) { static_cast<Arrival *>(u)->closed = true; };
  procs.length = [](void *u) -> uint64_t { return static_cast<Arrival *>(u)->data.size(); };
  procs.read = [](void *buffer, uint32_t length, void *u) -> uint32_t {
    auto *a = static_cast<Arrival *>(u);
    // End of file comes only once the whole file has been read; when read catches up with
    // released, n below is 0 and the stream must wait.
    if (a->read == a->data.size()) return ORVA_FILE_EOF;
    // read never passes released, so the subtraction cannot wrap.
    const size_t n = std::min<size_t>(length, a->released - a->read);
    std::memcpy(buffer, a->data.data() + a->read, n);
    a->read += n;
    return static_cast<uint32_t>(n);
  };
  const HSTREAM h = Orva_StreamCreateFileUser(ORVA_FILESYSTEM_BUFFER, Flags, &procs, &a);
  ASSERT_NE(h, 0u) << Orva_ErrorGetCode();
  const std::vector<float> ref = Reference("s16", 16, 2);
  std::vector<float> got;
  int shortReads = 0;
  // The round cap ends the loop should the stream never reach its end.
  for (int round = 0; round < 100000; round++) {
    std::vector<float> buf(2 * 4096);
    const uint32_t n = Orva_ChannelGetData(h, buf.data(), 8 * 4096);
    if (n == UINT32_MAX) break;
    got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
    // A short read releases 7000 more bytes, capped at the file size: 12000, then 19000, then
    // 26000 and so on.
    if (n < 8 * 4096) {
      shortReads++;
      a.released = std::min(a.data.size(), a.released + 7000);
    }
  }
  // More than three short reads shows that the output followed the released data rather than the
  // whole file.
  EXPECT_GT(shortReads, 3);
  EXPECT_TRUE(got == ref) << got.size() << " samples against " << ref.size();
  Orva_StreamFree(h);
  // Freeing the stream must call the close proc.
  EXPECT_TRUE(a.closed);
}

} // namespace

// Defined by the fuzz target that is linked into this test.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

// The fuzz target's seeds and every input it ever crashed on, replayed in the
// ordinary (sanitized) build.
TEST(PymoThroughOrva, FuzzInputsReplaySafely) {
  int count = 0;
  for (const char *sub : {"seeds", "regressions"}) {
    const std::filesystem::path dir = std::filesystem::path(PYMO_FUZZ_DIR) / sub;
    // A missing folder is skipped; the count check below still needs at least one input from the
    // two.
    if (!std::filesystem::exists(dir)) continue;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
      const std::vector<uint8_t> bytes = ReadBytes(entry.path().string());
      // The target is expected to return 0 for every input.
      EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
      count++;
    }
  }
  EXPECT_GT(count, 0);
}

} // namespace
