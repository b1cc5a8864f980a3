// The plug-in on its own, over a stand-in host: native output sample by
// sample against `flac -d`, seeking, bad input and buffered files.
#include "fake_host.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

namespace {

const std::string FixtureDir = PYMO_FIXTURE_DIR;

struct Case {
  const char *name;
  uint32_t rate, chans, bits;
};

// Fixture name with the sample rate, channel count and depth that the stream must report.
const Case Cases[] = {
    {"s16", 44100, 2, 16},   {"s24", 48000, 2, 24},  {"s8", 22050, 2, 8},     {"mono", 44100, 1, 16},
    {"ch6", 48000, 6, 16},   {"ch8", 48000, 8, 24},  {"hr96", 96000, 2, 24},  {"s32", 44100, 2, 32},
    {"odd", 44100, 2, 16},   {"noseek", 44100, 2, 16}, {"nototal", 44100, 2, 16},
};

std::vector<uint8_t> Bytes(const std::string &name) { return ReadFileBytes(FixtureDir + "/" + name + ".flac"); }

// The reference decode: little-endian signed integers of the file's width.
std::vector<int32_t> Reference(const std::string &name, uint32_t bits) {
  const std::vector<uint8_t> raw = ReadFileBytes(FixtureDir + "/" + name + ".raw");
  const uint32_t width = (bits + 7) / 8;
  // One value per whole sample, with a trailing partial sample dropped; values stay interleaved as
  // in the file.
  std::vector<int32_t> out(raw.size() / width);
  for (size_t i = 0; i < out.size(); i++) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < width; b++) v |= uint32_t{raw[i * width + b]} << (8 * b);
    // Sign extension by shifting: for 16 bits the shift is 16, and for 32 bits it is 0, so the
    // word is used as is.
    const uint32_t sign = 32 - 8 * width;
    out[i] = static_cast<int32_t>(v << sign) >> sign;
  }
  return out;
}

// Scales by 2^(1-bits): 24-bit -8388608 gives -1.0. For 32 bits the int-to-float conversion rounds
// to a 24-bit mantissa, and the plug-in must round the same way.
float ToFloat(int32_t v, uint32_t bits) { return static_cast<float>(v) * std::ldexp(1.0f, 1 - static_cast<int>(bits)); }

int16_t ToShort(int32_t v, uint32_t bits) {
  // Depths up to 16 shift up exactly: 4-bit 7 gives 28672 and -8 gives -32768.
  if (bits <= 16) return static_cast<int16_t>(v * (1 << (16 - bits)));
  // Deeper ones round half up and saturate: 17-bit 65535 halves to 32767.5, rounds to 32768 and
  // clamps to 32767.
  const double r = std::floor(v / std::ldexp(1.0, bits - 16) + 0.5);
  return static_cast<int16_t>(std::clamp(r, -32768.0, 32767.0));
}

// Calls the plug-in's creation proc directly over a file of these bytes; file, when given,
// receives that file so a test can check whether it was closed.
HSTREAM Create(const std::vector<uint8_t> &bytes, uint32_t flags, FakeFile **file = nullptr) {
  FakeFile *f = FakeOpen(bytes);
  if (file) *file = f;
  // Orvaplugin(1) hands back the creation proc as a const pointer, hence the casts.
  const auto create = reinterpret_cast<OrvaPluginCreateProc>(const_cast<void *>(Orvaplugin(1)));
  return create(f, flags);
}

// Pulls the stream to its end in chunks of varying, odd sizes.
std::vector<uint8_t> DecodeAll(HSTREAM h, uint32_t frameBytes, bool *ended = nullptr) {
  FakeStream *s = FakeStreamOf(h);
  // Frame counts, multiplied by frameBytes below so that every request is whole frames, mixing
  // tiny and large requests.
  const uint32_t chunks[] = {1, 7, 4096, 333, 1153, 9000};
  std::vector<uint8_t> out;
  for (size_t i = 0;; i++) {
    const uint32_t want = chunks[i % 6] * frameBytes;
    std::vector<uint8_t> buf(want);
    const uint32_t r = s->proc(h, buf.data(), want, s->user);
    // The low bits carry the byte count and ORVA_STREAMPROC_END flags the end.
    const uint32_t n = r & ~ORVA_STREAMPROC_END;
    EXPECT_LE(n, want);
    // The min keeps an oversized count from reading past buf; the EXPECT above reports such a
    // count.
    out.insert(out.end(), buf.begin(), buf.begin() + std::min(n, want));
    if (r & ORVA_STREAMPROC_END) {
      if (ended) *ended = true;
      break;
    }
    // No bytes without the end flag means nothing is available now; ended reports false so a
    // caller can tell this case from the end.
    if (n == 0) {
      if (ended) *ended = false;
      break;
    }
  }
  return out;
}

template <typename T> std::vector<T> As(const std::vector<uint8_t> &bytes) {
  // A trailing partial element is dropped; memcpy copies the bytes into T values, and the empty
  // check skips the copy when there is nothing to copy.
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

// Lets gtest print a failing parameter by its fixture name.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class Decode : public testing::TestWithParam<Case> {};

TEST_P(Decode, FloatAndShortOutputMatchReference) {
  const Case c = GetParam();
  const std::vector<int32_t> ref = Reference(c.name, c.bits);
  ASSERT_FALSE(ref.empty());
  // Each fixture is decoded twice: as floats and as 16-bit integers.
  for (uint32_t flags : {ORVA_SAMPLE_FLOAT | ORVA_STREAM_DECODE, ORVA_STREAM_DECODE}) {
    const bool isFloat = flags & ORVA_SAMPLE_FLOAT;
    const uint32_t bps = isFloat ? 4 : 2;
    const HSTREAM h = Create(Bytes(c.name), flags);
    ASSERT_NE(h, 0u) << c.name;
    EXPECT_EQ(FakeLastError(), 0);
    FakeStream *s = FakeStreamOf(h);
    EXPECT_EQ(s->freq, c.rate);
    EXPECT_EQ(s->chans, c.chans);
    EXPECT_EQ(s->flags & ORVA_SAMPLE_FLOAT, flags & ORVA_SAMPLE_FLOAT);
    // Mode 0 measures bytes: the sample count times bytes per sample.
    EXPECT_EQ(s->funcs->GetLength(s->user, 0), ref.size() * bps);
    OrvaChannelInfo info{};
    s->funcs->GetInfo(s->user, &info);
    EXPECT_EQ(info.ctype, ORVA_CTYPE_FLAC);
    EXPECT_EQ(info.origres, c.bits);

    bool ended = false;
    const std::vector<uint8_t> out = DecodeAll(h, c.chans * bps, &ended);
    EXPECT_TRUE(ended);
    // An assert, not an expect, because the loops below index out up to ref's size.
    ASSERT_EQ(out.size(), ref.size() * bps) << c.name;
    size_t bad = 0;
    if (isFloat) {
      const std::vector<float> got = As<float>(out);
      for (size_t i = 0; i < ref.size(); i++) bad += got[i] != ToFloat(ref[i], c.bits);
    } else {
      const std::vector<int16_t> got = As<int16_t>(out);
      for (size_t i = 0; i < ref.size(); i++) bad += got[i] != ToShort(ref[i], c.bits);
    }
    EXPECT_EQ(bad, 0u) << c.name << (isFloat ? " float" : " 16-bit");
    // Once ended, it stays ended.
    uint8_t more[64];
    // After the end, a further request returns the end flag with a count of 0.
    EXPECT_EQ(s->proc(h, more, sizeof more, s->user), ORVA_STREAMPROC_END);
    FakeStreamFree(h);
  }
}

// Each test is named after its fixture.
INSTANTIATE_TEST_SUITE_P(Fixtures, Decode, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// Depths the flac tool cannot write, encoded here with libFLAC: the input
// samples are the reference.
std::vector<uint8_t> Encode(const std::vector<int32_t> &interleaved, uint32_t chans, uint32_t bits, uint32_t rate,
                            uint32_t block) {
  std::vector<uint8_t> out;
  FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, chans);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  FLAC__stream_encoder_set_blocksize(e, block);
  FLAC__stream_encoder_set_compression_level(e, 5);
  // Turning off the streamable subset lets the encoder accept depths and block sizes outside the
  // subset.
  FLAC__stream_encoder_set_streamable_subset(e, false);
  // The estimate sets the total in STREAMINFO; with no seek callback given below, the header
  // written first stays as written.
  FLAC__stream_encoder_set_total_samples_estimate(e, interleaved.size() / chans);
  auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                  void *user) {
    auto *v = static_cast<std::vector<uint8_t> *>(user);
    v->insert(v->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(e, interleaved.data(), interleaved.size() / chans));
  FLAC__stream_encoder_finish(e);
  FLAC__stream_encoder_delete(e);
  return out;
}

std::vector<int32_t> Signal(uint32_t frames, uint32_t chans, uint32_t bits, uint32_t seed) {
  std::mt19937 rng(seed);
  // The largest positive value: 12 bits gives 2047.
  const int32_t peak = static_cast<int32_t>((int64_t{1} << (bits - 1)) - 1);
  std::vector<int32_t> v(size_t{frames} * chans);
  for (uint32_t i = 0; i < frames; i++)
    for (uint32_t c = 0; c < chans; c++) {
      // A sine at 0.7 of full scale whose frequency grows with the channel index, plus noise of at
      // most 0.1 either way.
      const double s = 0.7 * std::sin(i * 0.01 * (c + 1)) + 0.2 * (static_cast<double>(rng()) / rng.max() - 0.5);
      // Clamped into the signed range from -peak-1 to peak.
      v[size_t{i} * chans + c] = static_cast<int32_t>(std::clamp(std::lround(s * peak), -long{peak} - 1, long{peak}));
    }
  // Full scale both ways, where rounding to 16 bits must saturate.
  v[0] = peak;
  // The modulo keeps a one-sample signal in bounds; with several channels v[0] and v[1] are two
  // channels of the first frame, and in mono they are its first two frames.
  v[1 % v.size()] = -peak - 1;
  return v;
}

TEST(PymoDepths, UnusualDepthsDecodeExactly) {
  const struct {
    uint32_t bits, chans, block;
  } depths[] = {{4, 1, 576}, {12, 3, 1000}, {20, 2, 4096}, {17, 5, 192}};
  for (const auto &d : depths) {
    // The depth doubles as the seed, so each case gets its own fixed signal.
    const std::vector<int32_t> in = Signal(20000, d.chans, d.bits, d.bits);
    // The same encoding is decoded once as floats and once as 16-bit integers.
    const HSTREAM hf = Create(Encode(in, d.chans, d.bits, 32000, d.block), ORVA_SAMPLE_FLOAT);
    ASSERT_NE(hf, 0u) << d.bits;
    const std::vector<float> f = As<float>(DecodeAll(hf, d.chans * 4));
    const HSTREAM hs = Create(Encode(in, d.chans, d.bits, 32000, d.block), 0);
    const std::vector<int16_t> s = As<int16_t>(DecodeAll(hs, d.chans * 2));
    ASSERT_EQ(f.size(), in.size());
    ASSERT_EQ(s.size(), in.size());
    size_t bad = 0;
    // A sample counts once, even when both outputs miss.
    for (size_t i = 0; i < in.size(); i++) bad += f[i] != ToFloat(in[i], d.bits) || s[i] != ToShort(in[i], d.bits);
    EXPECT_EQ(bad, 0u) << d.bits << " bits";
    FakeStreamFree(hf);
    FakeStreamFree(hs);
  }
}

TEST(PymoSeek, RandomFramesEqualSlices) {
  for (const char *name : {"s16", "noseek", "nototal", "odd", "ch6", "s24"}) {
    // The name must appear in Cases; its entry supplies the channel count.
    const Case &c = *std::find_if(std::begin(Cases), std::end(Cases), [&](const Case &k) { return k.name == std::string(name); });
    const HSTREAM whole = Create(Bytes(name), ORVA_SAMPLE_FLOAT);
    // An uninterrupted decode is the reference that each seek's slice must match.
    const std::vector<float> full = As<float>(DecodeAll(whole, c.chans * 4));
    FakeStreamFree(whole);
    const uint64_t frames = full.size() / c.chans;
    const uint32_t fb = c.chans * 4;
    const HSTREAM h = Create(Bytes(name), ORVA_SAMPLE_FLOAT);
    FakeStream *s = FakeStreamOf(h);
    std::mt19937 rng(7);
    std::vector<uint64_t> targets = {0, frames - 1, frames / 2, 4096, 4095, 1153};
    for (int i = 0; i < 12; i++) targets.push_back(rng() % frames);
    for (uint64_t t : targets) {
      // A byte offset inside the sample frame lands on the frame's start.
      const uint64_t pos = t * fb + (t % 3);
      EXPECT_TRUE(s->funcs->CanSetPosition(s->user, pos, 0));
      ASSERT_EQ(s->funcs->SetPosition(s->user, pos, 0), t * fb) << name << " frame " << t;
      // Up to 3001 frames, read in pieces of at most 999 frames, so a slice spans several
      // requests.
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames - t, 3001));
      std::vector<float> got(n * c.chans);
      uint32_t have = 0;
      while (have < n * fb) {
        const uint32_t r = s->proc(h, reinterpret_cast<uint8_t *>(got.data()) + have, std::min(n * fb - have, 999 * fb), s->user);
        have += r & ~ORVA_STREAMPROC_END;
        // Stops at the end flag or at an empty return; the assert below then shows a short slice.
        if ((r & ORVA_STREAMPROC_END) || !(r & ~ORVA_STREAMPROC_END)) break;
      }
      ASSERT_EQ(have, n * fb) << name << " frame " << t;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin() + t * c.chans)) << name << " frame " << t;
    }
    const uint64_t length = s->funcs->GetLength(s->user, 0);
    // The length itself is not a valid position: a seek must land on a frame that exists.
    EXPECT_FALSE(s->funcs->CanSetPosition(s->user, length, 0));
    EXPECT_EQ(FakeLastError(), ORVA_ERROR_POSITION);
    // A refused SetPosition returns UINT64_MAX.
    EXPECT_EQ(s->funcs->SetPosition(s->user, length, 0), UINT64_MAX);
    EXPECT_EQ(FakeLastError(), ORVA_ERROR_POSITION);
    // Mode 1 has no positions, so the request is not available.
    EXPECT_FALSE(s->funcs->CanSetPosition(s->user, 0, 1));
    EXPECT_EQ(FakeLastError(), ORVA_ERROR_NOTAVAIL);
    // A failed request leaves the stream usable from a valid position.
    ASSERT_EQ(s->funcs->SetPosition(s->user, fb * 10, 0), fb * 10u);
    float one[2 * 8];
    // One frame: fb bytes fit in one, whose 64 bytes hold up to 16 floats.
    EXPECT_EQ(s->proc(h, one, fb, s->user), fb);
    // Checks the first channel of frame 10.
    EXPECT_EQ(one[0], full[10 * c.chans]);
    FakeStreamFree(h);
  }
}

// Offset of the first audio frame: after the last metadata block.
size_t AudioStart(const std::vector<uint8_t> &b) {
  // Skips the 4-byte fLaC signature. Each metadata block header is a byte whose top bit marks the
  // last block, followed by a 24-bit big-endian length: a last block of 34 bytes moves p by 38 and
  // returns.
  size_t p = 4;
  for (;;) {
    const bool last = b[p] & 0x80;
    p += 4 + ((size_t{b[p + 1]} << 16) | (size_t{b[p + 2]} << 8) | b[p + 3]);
    if (last) return p;
  }
}

TEST(PymoQuery, FacesAttributeAndLength) {
  // Selector 0 gives the info, 1 the creation proc and 2 nullptr.
  const auto *info = static_cast<const OrvaPluginInfo *>(Orvaplugin(0));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->version, ORVA_VERSION);
  ASSERT_EQ(info->formatc, 1u);
  EXPECT_EQ(info->formats[0].ctype, ORVA_CTYPE_FLAC);
  EXPECT_STREQ(info->formats[0].name, "FLAC");
  EXPECT_STREQ(info->formats[0].exts, "*.flac");
  EXPECT_NE(Orvaplugin(1), nullptr);
  EXPECT_EQ(Orvaplugin(2), nullptr);

  const std::vector<uint8_t> bytes = Bytes("s16");
  const HSTREAM h = Create(bytes, ORVA_SAMPLE_FLOAT);
  FakeStream *s = FakeStreamOf(h);
  float kbps = 0;
  ASSERT_TRUE(s->funcs->GetAttribute(s->user, ORVA_ATTRIB_BITRATE, &kbps, 0));
  // The audio frames over the file's 3 seconds.
  EXPECT_NEAR(kbps, (bytes.size() - AudioStart(bytes)) * 8 / 3.0 / 1000, 0.01);
  // Only the bitrate is served here; a frequency request is the wrong type.
  EXPECT_FALSE(s->funcs->GetAttribute(s->user, ORVA_ATTRIB_FREQ, &kbps, 0));
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_ILLTYPE);
  // With 1 as its last argument, the bitrate request is refused as not available.
  EXPECT_FALSE(s->funcs->GetAttribute(s->user, ORVA_ATTRIB_BITRATE, &kbps, 1));
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_NOTAVAIL);
  // GetLength in mode 1 is refused in the same way and returns UINT64_MAX.
  EXPECT_EQ(s->funcs->GetLength(s->user, 1), UINT64_MAX);
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_NOTAVAIL);
  FakeStreamFree(h);
}

TEST(PymoBadInput, RefusedWithFormatError) {
  const std::vector<uint8_t> good = Bytes("s16");
  const std::string text = "This is a text file, saved as song.flac by mistake.\n";
  // 0x81 sets the last-block flag on a block of type 1, so no STREAMINFO ever follows the
  // signature.
  std::vector<uint8_t> noInfo = {'f', 'L', 'a', 'C', 0x81, 0, 0, 4, 1, 2, 3, 4}; // only a PADDING block
  // Synchsafe size bytes of 0x7F declare a tag of 2^28-1 bytes, far beyond the 14 given, with a
  // signature where the tag body would be.
  std::vector<uint8_t> badId3 = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 'f', 'L', 'a', 'C'};
  std::vector<uint8_t> zeroChans = good;
  // Bytes 18 to 20 hold the top of STREAMINFO's 20-bit rate field; byte 20 also carries the
  // channel field and the top bit of the depth field, which are cleared along with it.
  zeroChans[18] = zeroChans[19] = zeroChans[20] = 0; // rate 0
  // In order: empty, text, a partial signature, a cut STREAMINFO, no STREAMINFO, an overlong tag,
  // rate 0, and bytes that are all 0xFF.
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      std::vector<uint8_t>(text.begin(), text.end()),
      std::vector<uint8_t>(good.begin(), good.begin() + 3),
      std::vector<uint8_t>(good.begin(), good.begin() + 20), // inside STREAMINFO
      noInfo,
      badId3,
      zeroChans,
      std::vector<uint8_t>(100000, 0xFF),
  };
  for (size_t i = 0; i < inputs.size(); i++) {
    FakeFile *f = nullptr;
    EXPECT_EQ(Create(inputs[i], ORVA_SAMPLE_FLOAT, &f), 0u) << "input " << i;
    EXPECT_EQ(FakeLastError(), ORVA_ERROR_FILEFORM) << "input " << i;
    EXPECT_FALSE(f->closed) << "the creation proc leaves the file to its caller";
  }
  // The whole-file entry point reports its errors the same way: a missing path is an open error
  // and text in memory a format error.
  EXPECT_EQ(Orva_FLAC_StreamCreateFile(0, (FixtureDir + "/missing.flac").c_str(), 0, 0, ORVA_SAMPLE_FLOAT), 0u);
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_FILEOPEN);
  EXPECT_EQ(Orva_FLAC_StreamCreateFile(1, text.data(), 0, text.size(), ORVA_SAMPLE_FLOAT), 0u);
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_FILEFORM);

  // An ID3v2 tag before the signature is skipped.
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  tagged.resize(30, 0);
  tagged.insert(tagged.end(), good.begin(), good.end());
  const HSTREAM h = Orva_FLAC_StreamCreateFile(1, tagged.data(), 0, tagged.size(), ORVA_SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  // Stereo floats take 8 bytes a frame, so the output has 4 bytes per reference sample.
  EXPECT_EQ(DecodeAll(h, 8).size(), Reference("s16", 16).size() * 4);
  FakeStreamFree(h);
}

// Damaged audio after a sound header: the stream decodes what it can and
// ends; every sample it gives out belongs to the file's own shape.
TEST(PymoBadInput, DamagedAudioEndsCleanly) {
  const std::vector<uint8_t> good = Bytes("s16");
  const std::vector<uint8_t> mono = Bytes("mono");
  const std::vector<int32_t> ref = Reference("s16", 16);
  const size_t start = AudioStart(good);

  struct Damage {
    const char *what;
    std::vector<uint8_t> bytes;
    bool prefixOfReference; // output must equal the start of the full decode
    bool referenceOrSilence = false; // the full length, each sample the reference's or silence
  };
  std::vector<Damage> damages;
  // Cut 100 bytes into the audio, inside the first frame.
  damages.push_back({"cut inside the first frame", {good.begin(), good.begin() + start + 100}, true});
  // Cut halfway between the start of the audio and the end of the file.
  damages.push_back({"cut in the middle", {good.begin(), good.begin() + (start + good.size()) / 2}, true});
  {
    std::vector<uint8_t> b = good;
    // XORs every 7919th byte from 5000 bytes into the audio, so frames across the whole file are
    // damaged.
    for (size_t i = start + 5000; i < b.size(); i += 7919) b[i] ^= 0x5A;
    damages.push_back({"flipped bytes", b, false});
  }
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + (start + good.size()) / 2);
    // Mono audio frames without their metadata follow half the stereo ones; STREAMINFO's total
    // still promises the full length, hence the full-length check.
    b.insert(b.end(), mono.begin() + AudioStart(mono), mono.end());
    damages.push_back({"mono frames after stereo ones", b, false, true});
  }
  {
    std::vector<uint8_t> b = good;
    b[20] = (b[20] & 0xF1); // STREAMINFO says 1 channel, frames carry 2
    damages.push_back({"channel count disagrees", b, false});
  }
  {
    std::vector<uint8_t> b = good;
    // The low bit of byte 20 and the high nibble of byte 21 form the depth-minus-one field: 1
    // followed by 0111 is 23, that is 24 bits.
    b[20] = (b[20] & 0xFE) | 0x01; // STREAMINFO says 24 bits, frames carry 16
    b[21] = (b[21] & 0x0F) | 0x70;
    damages.push_back({"depth disagrees", b, false});
  }
  {
    std::vector<uint8_t> b = good;
    // Bytes 8 to 11 hold the minimum and maximum block sizes, and bytes 12 to 17 the minimum and
    // maximum frame sizes, 24 bits each.
    b[8] = b[9] = b[10] = b[11] = 0xFF;             // min and max block size 65535
    b[12] = b[13] = b[14] = b[15] = b[16] = b[17] = 0xFF; // frame sizes 16 MB
    // The low nibble of byte 21 is the top of the 36-bit total sample count.
    b[21] |= 0x0F;                                  // and a total far beyond the data
    damages.push_back({"huge sizes declared", b, false});
  }
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + start);
    // Six bytes starting with the FLAC frame sync code, repeated 3000 times, so the decoder meets
    // a sync again and again; any output must still match the start of the reference.
    for (int i = 0; i < 3000; i++) b.insert(b.end(), {0xFF, 0xF8, 0x69, 0x18, 0x00, 0x00});
    damages.push_back({"endless false syncs", b, true});
  }
  for (const Damage &d : damages) {
    for (uint32_t flags : {ORVA_SAMPLE_FLOAT, 0u}) {
      const HSTREAM h = Create(d.bytes, flags);
      // A damaged file may be refused, but only as bad format.
      if (!h) {
        EXPECT_EQ(FakeLastError(), ORVA_ERROR_FILEFORM) << d.what;
        continue;
      }
      FakeStream *s = FakeStreamOf(h);
      // The frame size follows the channel count that the stream reports, since a damaged header
      // may disagree with the file's frames.
      const uint32_t fb = s->chans * ((flags & ORVA_SAMPLE_FLOAT) ? 4 : 2);
      bool ended = false;
      const std::vector<uint8_t> out = DecodeAll(h, fb, &ended);
      EXPECT_TRUE(ended) << d.what;
      // Output always comes in whole frames.
      EXPECT_EQ(out.size() % fb, 0u) << d.what;
      if (d.prefixOfReference && (flags & ORVA_SAMPLE_FLOAT)) {
        const std::vector<float> got = As<float>(out);
        ASSERT_LE(got.size(), ref.size()) << d.what;
        size_t bad = 0;
        for (size_t i = 0; i < got.size(); i++) bad += got[i] != ToFloat(ref[i], 16);
        EXPECT_EQ(bad, 0u) << d.what;
      }
      if (d.referenceOrSilence && (flags & ORVA_SAMPLE_FLOAT)) {
        const std::vector<float> got = As<float>(out);
        ASSERT_EQ(got.size(), ref.size()) << d.what;
        size_t bad = 0;
        // A sample passes when it equals the reference or is exactly 0.
        for (size_t i = 0; i < got.size(); i++) bad += got[i] != ToFloat(ref[i], 16) && got[i] != 0.0f;
        EXPECT_EQ(bad, 0u) << d.what;
      }
      FakeStreamFree(h);
    }
  }
}

// A file cut into its metadata and its encoded blocks, one entry a block.
struct Blocks {
  // Metadata bytes, then one entry per encoded frame.
  std::vector<uint8_t> head;
  std::vector<std::vector<uint8_t>> blocks;
};

Blocks EncodeBlocks(const std::vector<int32_t> &interleaved, uint32_t chans, uint32_t bits, uint32_t rate,
                    uint32_t block) {
  Blocks out;
  FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(e, chans);
  FLAC__stream_encoder_set_bits_per_sample(e, bits);
  FLAC__stream_encoder_set_sample_rate(e, rate);
  FLAC__stream_encoder_set_blocksize(e, block);
  FLAC__stream_encoder_set_total_samples_estimate(e, interleaved.size() / chans);
  // The encoder hands over each block in one piece; metadata come with no samples.
  auto write = [](const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes, uint32_t samples, uint32_t,
                  void *user) {
    auto *b = static_cast<Blocks *>(user);
    if (samples == 0)
      b->head.insert(b->head.end(), buffer, buffer + bytes);
    else
      b->blocks.emplace_back(buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  };
  EXPECT_EQ(FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, &out),
            FLAC__STREAM_ENCODER_INIT_STATUS_OK);
  EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(e, interleaved.data(), interleaved.size() / chans));
  FLAC__stream_encoder_finish(e);
  FLAC__stream_encoder_delete(e);
  return out;
}

// Blocks of another shape spliced into a stereo 16-bit file, each in the
// place of the block with the same number: the stream still delivers every
// frame STREAMINFO promised, the foreign spans as silence, the rest intact.
TEST(PymoBadInput, ForeignBlocksBecomeSilenceOfTheirLength) {
  // 10000 frames in 1024-frame blocks: nine full blocks and a last one of 784 frames.
  const uint32_t frames = 10000, block = 1024; // 10 blocks, the last one short
  const std::vector<int32_t> in = Signal(frames, 2, 16, 5);
  const Blocks host = EncodeBlocks(in, 2, 16, 44100, block);
  ASSERT_EQ(host.blocks.size(), 10u);
  const struct {
    const char *what;
    uint32_t chans, bits, rate;
  } foreigners[] = {{"mono", 1, 16, 44100}, {"24-bit", 2, 24, 44100}, {"48 kHz", 2, 16, 48000}};
  // Block 3 sits in the middle; block 9 is the short last block.
  const size_t replaced[] = {3, 9};
  for (const auto &f : foreigners) {
    // A different signal and shape with the same block size, so its block i covers the same frames
    // as the host's block i.
    const Blocks other = EncodeBlocks(Signal(frames, f.chans, f.bits, 9), f.chans, f.bits, f.rate, block);
    ASSERT_EQ(other.blocks.size(), 10u);
    std::vector<uint8_t> bytes = host.head;
    for (size_t i = 0; i < 10; i++) {
      const bool foreign = std::find(std::begin(replaced), std::end(replaced), i) != std::end(replaced);
      const std::vector<uint8_t> &b = foreign ? other.blocks[i] : host.blocks[i];
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    for (uint32_t flags : {ORVA_SAMPLE_FLOAT, 0u}) {
      const HSTREAM h = Create(bytes, flags);
      ASSERT_NE(h, 0u) << f.what;
      const bool isFloat = flags & ORVA_SAMPLE_FLOAT;
      bool ended = false;
      // The output stays stereo: 8 bytes a frame as floats, 4 as 16-bit.
      const std::vector<uint8_t> out = DecodeAll(h, isFloat ? 8 : 4, &ended);
      EXPECT_TRUE(ended) << f.what;
      ASSERT_EQ(out.size(), size_t{frames} * (isFloat ? 8 : 4)) << f.what << (isFloat ? " float" : " 16-bit");
      const std::vector<float> fl = isFloat ? As<float>(out) : std::vector<float>();
      const std::vector<int16_t> sh = isFloat ? std::vector<int16_t>() : As<int16_t>(out);
      size_t bad = 0;
      for (size_t i = 0; i < in.size(); i++) {
        // Interleaved stereo: sample 7000 is frame 3500 in block 3, so it must be silence.
        const size_t blockIndex = i / 2 / block;
        const bool foreign = blockIndex == 3 || blockIndex == 9;
        const int32_t want = foreign ? 0 : in[i];
        // At 16 bits ToShort returns its input unchanged, so 16-bit output is compared with want
        // directly.
        bad += isFloat ? fl[i] != ToFloat(want, 16) : sh[i] != want;
      }
      EXPECT_EQ(bad, 0u) << f.what << (isFloat ? " float" : " 16-bit");
      FakeStreamFree(h);
    }
  }
}

// A file still arriving: the callback hands out what the arrived data holds,
// never waits, and goes on once more has come.
TEST(PymoBuffered, DecodesAsDataArrives) {
  const auto create = reinterpret_cast<OrvaPluginCreateProc>(const_cast<void *>(Orvaplugin(1)));
  // Only 20 bytes have arrived, too few for the header, so creation is refused as not available
  // rather than as bad format.
  FakeFile *early = FakeOpen(Bytes("s16"), true, 20);
  EXPECT_EQ(create(early, ORVA_SAMPLE_FLOAT), 0u) << "header not there yet";
  EXPECT_EQ(FakeLastError(), ORVA_ERROR_NOTAVAIL);

  const struct {
    const char *name;
    uint64_t step;
  } runs[] = {{"s16", 3000}, {"s16", 50000}, {"nototal", 4000}};
  for (const auto &run : runs) {
    const std::vector<uint8_t> bytes = Bytes(run.name);
    const std::vector<int32_t> ref = Reference(run.name, 16);
    // The header and 100 bytes of audio are present at creation.
    FakeFile *f = FakeOpen(bytes, true, AudioStart(bytes) + 100);
    const HSTREAM h = create(f, ORVA_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    FakeStream *s = FakeStreamOf(h);
    // Without a total in STREAMINFO the length stays unknown until the end.
    const bool known = std::string(run.name) != "nototal";
    EXPECT_EQ(s->funcs->GetLength(s->user, 0), known ? ref.size() * 4 : UINT64_MAX);
    // No seeking while data are still arriving.
    EXPECT_FALSE(s->funcs->CanSetPosition(s->user, 0, 0));
    std::vector<uint8_t> out;
    int waits = 0;
    for (int round = 0; round < 10000; round++) {
      std::vector<uint8_t> buf(8 * 5000);
      const uint32_t r = s->proc(h, buf.data(), buf.size(), s->user);
      out.insert(out.end(), buf.begin(), buf.begin() + (r & ~ORVA_STREAMPROC_END));
      if (r & ORVA_STREAMPROC_END) break;
      // A short return means the decoder ran out of arrived data; step more bytes then arrive,
      // with the last flag set once they reach the file's size.
      if ((r & ~ORVA_STREAMPROC_END) < buf.size()) {
        waits++;
        FakeArrive(f, run.step, f->arrived + run.step >= bytes.size());
      }
    }
    // More than one wait shows that decoding followed the arrivals.
    EXPECT_GT(waits, 1);
    ASSERT_EQ(out.size(), ref.size() * 4) << run.name << " step " << run.step;
    const std::vector<float> got = As<float>(out);
    size_t bad = 0;
    for (size_t i = 0; i < ref.size(); i++) bad += got[i] != ToFloat(ref[i], 16);
    EXPECT_EQ(bad, 0u);
    // All arrived: seeking works again where the length is known.
    if (known) {
      // 8000 bytes is frame 1000 of stereo floats.
      EXPECT_EQ(s->funcs->SetPosition(s->user, 8 * 1000, 0), 8000u);
    }
    FakeStreamFree(h);
  }
}

TEST(PymoThreads, TwoStreamsDecodeAtOnce) {
  // s16 and s24 are both stereo, so 8 bytes a frame fits either.
  auto run = [](const char *name, uint32_t bits, bool *ok) {
    const std::vector<int32_t> ref = Reference(name, bits);
    for (int i = 0; i < 3; i++) {
      const HSTREAM h = Create(Bytes(name), ORVA_SAMPLE_FLOAT);
      const std::vector<float> got = As<float>(DecodeAll(h, 8));
      bool same = got.size() == ref.size();
      for (size_t k = 0; same && k < ref.size(); k++) same = got[k] == ToFloat(ref[k], bits);
      *ok = *ok && same;
      FakeStreamFree(h);
    }
  };
  bool ok1 = true, ok2 = true;
  std::thread a(run, "s16", 16, &ok1), b(run, "s24", 24, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

} // namespace
