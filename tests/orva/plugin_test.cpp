// Plug-in streams: a fake plug-in decoding callback in its own format,
// converted and positioned by orva; and plug-ins loaded from a library.
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace {

// State shared by every fake callback, reached through the user or instance pointer. `arrived`
// caps how many bytes can be read so far, and UINT64_MAX means no cap. `perCall` is 1001 bytes,
// which is odd, so no frame size of 2, 4, 8, 12 or 24 bytes divides it and reads often end
// mid-frame. `freed` counts calls to FakeFree.
struct FakeSource {
  uint32_t chans = 2;
  bool isFloat = false;
  std::vector<uint8_t> bytes; // native interleaved samples
  uint64_t at = 0;            // next byte to hand out
  uint32_t block = 1000;      // positioning lands on multiples of this many frames
  uint64_t arrived = UINT64_MAX;
  uint32_t perCall = 1001;    // bytes per callback at most; not a whole frame on purpose
  int freed = 0;
  int seekFault = 0;          // 1: moves, then fails; 2: lands a block past the target; 3: lands inside a frame
  uint64_t claimedExtra = 0;  // bytes the length claims beyond the data
  // Bytes of one native frame, for example 6 float channels give 6 * 4 = 24.
  uint32_t FrameBytes() const { return chans * (isFloat ? 4 : 2); }
};

// Copies the fewest of: the bytes asked for, `perCall`, and the bytes left before the smaller of
// the data size and `arrived`. END is flagged only when the cursor reaches the end of all bytes,
// not the `arrived` cap. So a stall gives a short or empty read with no END. Example: 12000 bytes,
// `arrived` 1003, cursor at 1001: n = 2, and no END.
uint32_t FakeDecode(HSTREAM, void *buffer, uint32_t length, void *user) {
  auto *s = static_cast<FakeSource *>(user);
  uint64_t limit = std::min<uint64_t>(s->bytes.size(), s->arrived);
  // When the cap is at or behind the cursor, n is 0 and nothing is copied.
  uint32_t n = uint32_t(std::min<uint64_t>({length, s->perCall, limit > s->at ? limit - s->at : 0}));
  memcpy(buffer, s->bytes.data() + s->at, n);
  s->at += n;
  return s->at == s->bytes.size() ? n | ORVA_STREAMPROC_END : n;
}

void FakeFree(void *inst) { static_cast<FakeSource *>(inst)->freed++; }
// Mode 0 reports the byte size plus `claimedExtra`, so a length can claim more than the data hold;
// any other mode reports UINT64_MAX.
uint64_t FakeLength(void *inst, uint32_t mode) {
  auto *s = static_cast<FakeSource *>(inst);
  return mode == 0 ? s->bytes.size() + s->claimedExtra : UINT64_MAX;
}
// Fixed values, checked later as they come back through Orva_ChannelGetInfo.
void FakeInfo(void *, OrvaChannelInfo *info) {
  info->ctype = 0x12345;
  info->origres = 20;
}
// Rounds the byte position down to a whole frame, then down to a multiple of `block` frames, and
// returns the byte offset reached. Stereo int16 (4-byte frames), pos 17284: frame 4321 becomes
// 4000, so the cursor and the result are both 16000. The faults change this after the rounding.
uint64_t FakeSetPosition(void *inst, uint64_t pos, uint32_t) {
  auto *s = static_cast<FakeSource *>(inst);
  uint64_t frame = pos / s->FrameBytes();
  frame -= frame % s->block;
  if (s->seekFault == 2)
    frame += s->block;
  s->at = frame * s->FrameBytes();
  if (s->seekFault == 1) {
    // The cursor has already moved, so the data now come from the block start even though the call
    // fails.
    _.SetError(ORVA_ERROR_FILEFORM);
    return UINT64_MAX;
  }
  if (s->seekFault == 3)
    s->at += 1;
  return s->at;
}
// Only a read of the bitrate succeeds, giving 321.5. Writes, or any other attribute, fail with
// ORVA_ERROR_ILLTYPE.
int FakeAttribute(void *, uint32_t attrib, float *value, int write) {
  if (attrib != ORVA_ATTRIB_BITRATE || write) {
    _.SetError(ORVA_ERROR_ILLTYPE);
    return 0;
  }
  *value = 321.5f;
  return 1;
}
// Filled by position with five fake callbacks: free, length, info, set-position and attribute.
// Every other slot is null or 0.
const OrvaPluginFuncs FakeFuncs = {0,       FakeFree,        FakeLength, nullptr, nullptr,
                                   FakeInfo, nullptr,        FakeSetPosition, nullptr, nullptr,
                                   nullptr, nullptr,         nullptr,    FakeAttribute, nullptr};
// The same table without FakeSetPosition or FakeAttribute, so the plug-in offers no positioning of
// its own.
const OrvaPluginFuncs FakeFuncsNoSeek = {0,       FakeFree, FakeLength, nullptr, nullptr, FakeInfo, nullptr, nullptr,
                                         nullptr, nullptr,  nullptr,    nullptr, nullptr, nullptr,  nullptr};

// Native samples plus the stereo float orva should make of them.
void FillSource(FakeSource &s, uint64_t frames, std::vector<float> &expected) {
  // Seeded from the format, so each format gets its own repeatable samples, for example seed 61
  // for 6 float channels.
  std::mt19937 random(uint32_t(s.chans * 10 + s.isFloat));
  std::vector<float> values(frames * s.chans);
  for (uint64_t i = 0; i < values.size(); ++i) {
    int16_t v = int16_t(random());
    if (i == 0)
      v = -32768;
    if (s.isFloat) {
      // A float sample in [-1, 1), drawn as a signed 32-bit integer divided by 2^31.
      values[i] = float(int32_t(random()) / 2147483648.0);
      s.bytes.insert(s.bytes.end(), reinterpret_cast<uint8_t *>(&values[i]),
                     reinterpret_cast<uint8_t *>(&values[i]) + 4);
    } else {
      values[i] = float(v) / 32768.0f;
      s.bytes.insert(s.bytes.end(), reinterpret_cast<uint8_t *>(&v), reinterpret_cast<uint8_t *>(&v) + 2);
    }
  }
  // Expected 5.1 downmix: h = sqrt(0.5) ≈ 0.7071 and norm = 1 + 2h ≈ 2.414. With every channel at
  // 0.5, left is (0.5 + 0.7071 * 0.5 * 2) / 2.414 = 0.5. Mono is duplicated into both outputs.
  const double h = std::sqrt(0.5), norm = 1 + 2 * h;
  for (uint64_t f = 0; f < frames; ++f) {
    const float *c = &values[f * s.chans];
    if (s.chans == 1) {
      expected.insert(expected.end(), {c[0], c[0]});
    } else if (s.chans == 2) {
      expected.insert(expected.end(), {c[0], c[1]});
    } else { // 5.1
      expected.push_back(float((c[0] + h * c[2] + h * c[4]) / norm));
      expected.push_back(float((c[1] + h * c[2] + h * c[5]) / norm));
    }
  }
}

struct Format {
  uint32_t chans;
  bool isFloat;
};

// Lets gtest print a Format in failure messages.
void PrintTo(const Format &f, std::ostream *os) { *os << f.chans << (f.isFloat ? " float" : " int16"); }

class PluginStream : public ::testing::TestWithParam<Format> {};

TEST_P(PluginStream, ConvertsAndPositionsSampleExactly) {
  FakeSource src;
  src.chans = GetParam().chans;
  src.isFloat = GetParam().isFloat;
  std::vector<float> expected;
  const uint64_t frames = 5321;
  FillSource(src, frames, expected);
  // Mono and stereo must convert exactly; the 5.1 mix may round, so it gets 1e-6.
  const double tolerance = src.chans > 2 ? 1e-6 : 0.0;

  HSTREAM h = _.CreateStream(44100, src.chans, src.isFloat ? ORVA_SAMPLE_FLOAT : 0, FakeDecode, &src, &FakeFuncs);
  ASSERT_NE(h, 0u);
  // Length is counted in output bytes, 8 per stereo float frame whatever the source format: 5321 *
  // 8 = 42568.
  EXPECT_EQ(Orva_ChannelGetLength(h, 0), frames * 8);
  float v = 0;
  EXPECT_TRUE(Orva_ChannelGetAttribute(h, ORVA_ATTRIB_FREQ, &v));
  EXPECT_EQ(v, 44100.0f);
  EXPECT_TRUE(Orva_ChannelGetAttribute(h, ORVA_ATTRIB_BITRATE, &v));
  EXPECT_EQ(v, 321.5f);
  OrvaChannelInfo info;
  ASSERT_TRUE(Orva_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.ctype, 0x12345u);
  EXPECT_EQ(info.origres, 20u);
  EXPECT_EQ(info.chans, src.chans);

  // Decodes everything in requests of 777 output frames; each later positioned piece is compared
  // with this decode.
  std::vector<float> all = DecodeAll(h, 8 * 777);
  ASSERT_EQ(all.size(), expected.size());
  for (size_t i = 0; i < all.size(); ++i)
    ASSERT_NEAR(all[i], expected[i], tolerance) << i;
  float one[2];
  // Once everything is read, another read reports the end as UINT32_MAX.
  EXPECT_EQ(Orva_ChannelGetData(h, one, 8), UINT32_MAX);

  // The fake lands on the start of a 1000-frame block; orva must drop the rest.
  std::vector<float> piece(2 * 401);
  // 0 and 1000 fall on block starts; 999 and 4321 make orva drop 999 and 321 frames after the
  // block start. frames - 3 leaves only 3 frames, and 2500 goes backwards.
  for (uint64_t t : {uint64_t(0), uint64_t(999), uint64_t(1000), uint64_t(4321), frames - 3, uint64_t(2500)}) {
    ASSERT_TRUE(Orva_ChannelSetPosition(h, t * 8, 0)) << t << " " << Orva_ErrorGetCode();
    uint32_t n = Orva_ChannelGetData(h, piece.data(), 8 * 401);
    // For t = 5318, want = min(401, 3) = 3 frames, which is 24 bytes.
    uint64_t want = std::min<uint64_t>(401, frames - t);
    ASSERT_EQ(n, want * 8);
    for (size_t k = 0; k < want * 2; ++k)
      ASSERT_EQ(piece[k], all[t * 2 + k]) << "frame " << t;
  }
  EXPECT_TRUE(Orva_StreamFree(h));
  // Freeing the stream releases the plug-in instance exactly once.
  EXPECT_EQ(src.freed, 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginStream,
                         ::testing::Values(Format{1, false}, Format{2, false}, Format{6, false}, Format{2, true},
                                           Format{6, true}, Format{1, true}),
                         [](const auto &p) {
                           // Test names such as "6ch_float".
                           return std::to_string(p.param.chans) + (p.param.isFloat ? "ch_float" : "ch_int16");
                         });

TEST(PluginStream, DataStillArrivingGivesShortReadsWithoutEnd) {
  FakeSource src;
  std::vector<float> expected;
  FillSource(src, 3000, expected);
  // Nothing has arrived yet.
  src.arrived = 0;
  HSTREAM h = _.CreateStream(48000, 2, 0, FakeDecode, &src, &FakeFuncs);
  ASSERT_NE(h, 0u);
  std::vector<float> got, buf(2 * 2000);
  EXPECT_EQ(Orva_ChannelGetData(h, buf.data(), 8 * 2000), 0u); // nothing yet, but not ended
  // Each request asks for 2000 frames. 1001 and 1003 bytes end partway through a 4-byte frame;
  // 12000 is all 3000 frames, so only this last read can bring END.
  for (uint64_t arrived : {uint64_t(1001), uint64_t(1003), uint64_t(7777), uint64_t(12000)}) {
    src.arrived = arrived;
    uint32_t n = Orva_ChannelGetData(h, buf.data(), 8 * 2000);
    ASSERT_NE(n, UINT32_MAX);
    EXPECT_LE(n, 8 * 2000u);
    got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
  }
  // Only whole frames come out; the 3 bytes of a frame cut in two wait.
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  // All data have been read, so the stream has ended.
  EXPECT_EQ(Orva_ChannelGetData(h, buf.data(), 8), UINT32_MAX);

  // Positioning past what has arrived fails: the frames cannot be decoded yet.
  src.arrived = 4000;
  EXPECT_FALSE(Orva_ChannelSetPosition(h, 1500 * 8, 0));
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_NOTAVAIL);
  Orva_StreamFree(h);
}

// A position that cannot be reached leaves the stream where its data now
// come from: the position it reports is where the next data start, or it has
// ended and gives none.
TEST(PluginStream, FailedPositioningReportsWhereDecodingGoesOn) {
  // Each case first reads 100 frames, then positions and fails. The data limit is then lifted to
  // see where decoding goes on. Fault 2 lands on block 3000. With 2300 frames arrived, seeking
  // stops at 2300 while dropping from 2000, and so does decoding forward. The last case claims
  // 1000 frames beyond the data, so 5800 lies past the real end.
  const uint64_t frames = 5321;
  const struct {
    const char *what;
    int fault;
    bool seekable;
    uint64_t arrivedFrames; // before the data all arrive
    uint64_t claimedExtraFrames;
    uint64_t target;
    bool ended;
    uint64_t position; // frame the data go on from, when not ended
  } cases[] = {
      {"the plug-in moves, then fails", 1, true, frames, 0, 2500, true, 0},
      {"the plug-in lands past the target", 2, true, frames, 0, 2500, false, 3000},
      {"the plug-in lands inside a frame", 3, true, frames, 0, 2500, true, 0},
      {"the frames to drop have not arrived", 0, true, 2300, 0, 2500, false, 2300},
      {"decoding forward, the frames have not arrived", 0, false, 2300, 0, 2500, false, 2300},
      {"the data end before the length", 0, true, frames, 1000, 5800, true, 0},
  };
  for (const auto &c : cases) {
    FakeSource src;
    std::vector<float> expected;
    FillSource(src, frames, expected);
    src.seekFault = c.fault;
    src.claimedExtra = c.claimedExtraFrames * src.FrameBytes();
    src.arrived = c.arrivedFrames * src.FrameBytes();
    HSTREAM h = _.CreateStream(44100, 2, 0, FakeDecode, &src, c.seekable ? &FakeFuncs : &FakeFuncsNoSeek);
    ASSERT_NE(h, 0u);
    std::vector<float> buf(2 * 200);
    // Reading first means the stream is no longer at its start when the positioning fails.
    ASSERT_EQ(Orva_ChannelGetData(h, buf.data(), 8 * 100), 8 * 100u) << c.what;
    EXPECT_FALSE(Orva_ChannelSetPosition(h, c.target * 8, 0)) << c.what;
    EXPECT_NE(Orva_ErrorGetCode(), ORVA_OK) << c.what;
    const uint64_t position = Orva_ChannelGetPosition(h, 0);
    // The limit is lifted only after the position is read, so the reported position reflects the
    // stall.
    src.arrived = UINT64_MAX;
    const uint32_t n = Orva_ChannelGetData(h, buf.data(), 8 * 200);
    if (c.ended) {
      EXPECT_EQ(n, UINT32_MAX) << c.what;
    } else {
      EXPECT_EQ(position, c.position * 8) << c.what;
      ASSERT_EQ(n, 8 * 200u) << c.what;
      EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + 2 * (position / 8))) << c.what;
      // And positioning works again from there.
      src.seekFault = 0;
      if (c.seekable) {
        EXPECT_TRUE(Orva_ChannelSetPosition(h, 8 * 1234, 0)) << c.what;
        EXPECT_EQ(Orva_ChannelGetData(h, buf.data(), 8 * 200), 8 * 200u) << c.what;
        EXPECT_TRUE(std::equal(buf.begin(), buf.end(), expected.begin() + 2 * 1234)) << c.what;
      }
    }
    Orva_StreamFree(h);
  }
}

// Tying a user file to the stream must close it when the stream is freed. The file's read always
// reports EOF, so no file data are needed.
TEST(PluginStream, FreeClosesTheFileTheStreamOwns) {
  struct Counter {
    int closed = 0;
  } counter;
  OrvaFileProcs procs = {};
  procs.close = [](void *u) { static_cast<Counter *>(u)->closed++; };
  procs.read = [](void *, uint32_t, void *) -> uint32_t { return ORVA_FILE_EOF; };
  HOSTFILE file = _.OpenUserFile(ORVA_FILESYSTEM_BUFFER, 0, &procs, &counter, 0);
  ASSERT_NE(file, nullptr);
  FakeSource src;
  std::vector<float> expected;
  FillSource(src, 10, expected);
  HSTREAM h = _.CreateStream(44100, 2, 0, FakeDecode, &src, &FakeFuncs);
  _.SetFileStream(file, h);
  EXPECT_EQ(counter.closed, 0);
  Orva_StreamFree(h);
  EXPECT_EQ(counter.closed, 1);
  EXPECT_EQ(src.freed, 1);
}

// Each bad parameter is refused with its own error code: a zero rate, 0 or 9 channels, or no
// decode callback.
TEST(PluginStream, CreationRefusesBadParameters) {
  FakeSource src;
  struct Case {
    uint32_t freq, chans;
    OrvaStreamProc proc;
    int error;
  } cases[] = {
      {0, 2, FakeDecode, ORVA_ERROR_FREQ},
      {44100, 0, FakeDecode, ORVA_ERROR_FORMAT},
      {44100, 9, FakeDecode, ORVA_ERROR_FORMAT},
      {44100, 2, nullptr, ORVA_ERROR_ILLPARAM},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(_.CreateStream(c.freq, c.chans, 0, c.proc, &src, &FakeFuncs), 0u);
    EXPECT_EQ(Orva_ErrorGetCode(), c.error);
  }
}

// ---- A plug-in loaded from its own library ---------------------------

TEST(PluginLoad, FilesOrvaDoesNotReadGoToLoadedPlugins) {
  EXPECT_EQ(Orva_PluginLoad(FixturePath("missing.so").c_str(), 0), 0u);
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEOPEN);
  // A library that loads but holds no plug-in is a format error, not an open error.
  EXPECT_EQ(Orva_PluginLoad(ORVA_LIBRARY, 0), 0u); // a library, but no plug-in
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEFORM);

  const std::string fake = FixturePath("tone.fake");
  // A "FAKE" header, then 999 stereo int16 frames. The largest value, i = 1997, gives 1997 * 31 -
  // 30000 = 31907, which still fits in int16.
  std::vector<uint8_t> bytes = {'F', 'A', 'K', 'E'};
  std::vector<float> expected;
  for (int i = 0; i < 2 * 999; ++i) {
    int16_t v = int16_t(i * 31 - 30000);
    // Low byte first.
    bytes.insert(bytes.end(), {uint8_t(v), uint8_t(v >> 8)});
    expected.push_back(float(v) / 32768.0f);
  }
  WriteBytes(fake, bytes);
  EXPECT_EQ(Orva_StreamCreateFile(0, fake.c_str(), 0, 0, 0), 0u); // not loaded yet
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEFORM);

  HPLUGIN plugin = Orva_PluginLoad(FAKE_PLUGIN, 0);
  ASSERT_NE(plugin, 0u) << Orva_ErrorGetCode();
  // Loading the same plug-in again returns the same handle.
  EXPECT_EQ(Orva_PluginLoad(FAKE_PLUGIN, 0), plugin);

  HSTREAM h = Orva_StreamCreateFile(0, fake.c_str(), 0, 0, 0);
  ASSERT_NE(h, 0u) << Orva_ErrorGetCode();
  OrvaChannelInfo info;
  ASSERT_TRUE(Orva_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.plugin, plugin);
  EXPECT_EQ(Orva_ChannelGetLength(h, 0), 999u * 8);
  // Frame 500 starts at float 1000 in `expected`, which holds 2 floats per frame.
  ASSERT_TRUE(Orva_ChannelSetPosition(h, 8 * 500, 0)); // the fake cannot seek: orva decodes forward
  std::vector<float> rest = DecodeAll(h, 8 * 13);
  EXPECT_EQ(rest, std::vector<float>(expected.begin() + 1000, expected.end()));
  EXPECT_FALSE(Orva_ChannelSetPosition(h, 8 * 10, 0)); // and not back
  Orva_StreamFree(h);

  // orva's own formats still come first.
  h = Orva_StreamCreateFile(0, FixturePath("s16.wav").c_str(), 0, 0, 0);
  ASSERT_TRUE(Orva_ChannelGetInfo(h, &info));
  EXPECT_EQ(info.plugin, 0u);
  Orva_StreamFree(h);

  // A plug-in's own reason for refusing a file it recognised comes through.
  const std::string broken = FixturePath("broken.fake");
  // A header the plug-in recognises but refuses; its own error code must reach the caller.
  WriteBytes(broken, {'F', 'A', 'K', 'X'});
  EXPECT_EQ(Orva_StreamCreateFile(0, broken.c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_BUFFERED_INDEX);
}

} // namespace
