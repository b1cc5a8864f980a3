// Float to the device's native samples. A float from a 16- or 24-bit source is
// k / 2^(bits-1), so multiplying by the target's power of two gives back k
// (shifted) exactly; rounding only matters for other values.
#include "tesk_internal.h"

#include "platform/text.h"

#include <cmath>
#include <cstring>

namespace tesk {

namespace {

// Scales by 2^(Bits-1) and clamps to the signed range; NaN becomes silence. For 16 bits, 0.5 gives
// 16384, 1.0 clamps to 32767 and -1.0 gives -32768.
template <int Bits> inline int32_t ToInteger(float x) {
  constexpr double Scale = double(int64_t(1) << (Bits - 1));
  constexpr double Max = Scale - 1.0;
  if (std::isnan(x))
    return 0;
  const double d = double(x) * Scale;
  // The comparisons run in double, where 2^31-1 is exact, so the later int32_t cast cannot
  // overflow even for 32 bits.
  if (d >= Max)
    return int32_t(Max);
  if (d <= -Scale)
    return int32_t(-Scale);
  // For 16 bits, x = 2.5/32768 gives d = 2.5 and stores 3; d = -2.5 stores -3.
  return int32_t(d < 0 ? d - 0.5 : d + 0.5); // round half away from zero
}

// Bytes are written low first by shifts, so the output is little-endian whatever the host's byte
// order.
template <SampleFormat F> inline void StoreSample(float x, uint8_t *dst) {
  if constexpr (F == SampleFormat::Float) {
    // A float device still gets clipped samples: nothing beyond full scale.
    const float v = std::isnan(x) ? 0.0f : x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x;
    std::memcpy(dst, &v, 4);
  } else if constexpr (F == SampleFormat::S32) {
    const uint32_t v = uint32_t(ToInteger<32>(x));
    dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16), dst[3] = uint8_t(v >> 24);
  } else if constexpr (F == SampleFormat::S24) {
    // 24 bits in the low three bytes of 32, sign-extended.
    const uint32_t v = uint32_t(ToInteger<24>(x));
    // The top byte copies bit 23. For example, -1 stores FF FF FF FF, and 0x400000 stores 00 00 40
    // 00.
    const uint8_t sign = (v & 0x800000u) ? 0xFF : 0;
    dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16), dst[3] = sign;
  } else if constexpr (F == SampleFormat::S24Packed) {
    const uint32_t v = uint32_t(ToInteger<24>(x));
    dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16);
  } else {
    const uint32_t v = uint32_t(ToInteger<16>(x));
    dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8);
  }
}

// When the channel layouts match, samples are stored in one run. Otherwise the frame is zeroed
// first and input channels land from offset on; any that would pass outChannels are dropped. With
// 2 in, 6 out and offset 2, channels 2 and 3 are filled and the rest stay silent.
template <SampleFormat F>
void ConvertAs(const float *in, uint32_t frames, uint32_t inChannels, uint32_t outChannels, uint32_t offset,
               uint8_t *out) {
  const size_t width = SampleBytes(F);
  if (inChannels == outChannels && offset == 0) {
    const size_t count = size_t(frames) * inChannels;
    for (size_t i = 0; i < count; ++i)
      StoreSample<F>(in[i], out + i * width);
    return;
  }
  std::memset(out, 0, size_t(frames) * outChannels * width);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < inChannels && offset + c < outChannels; ++c)
      StoreSample<F>(in[f * inChannels + c], out + (f * outChannels + offset + c) * width);
}

} // namespace

// S24 counts as 4 because it travels in a 32-bit container.
uint32_t SampleBytes(SampleFormat format) {
  switch (format) {
  case SampleFormat::S24Packed: return 3;
  case SampleFormat::S16: return 2;
  default: return 4;
  }
}

// out must hold frames * outChannels * SampleBytes(format) bytes. Choosing the instantiation once
// per call keeps the format switch out of the per-sample loop.
void ConvertFrames(const float *in, uint32_t frames, uint32_t inChannels, uint32_t outChannels, uint32_t offset,
                   SampleFormat format, void *out) {
  auto *dst = static_cast<uint8_t *>(out);
  switch (format) {
  case SampleFormat::Float: ConvertAs<SampleFormat::Float>(in, frames, inChannels, outChannels, offset, dst); break;
  case SampleFormat::S32: ConvertAs<SampleFormat::S32>(in, frames, inChannels, outChannels, offset, dst); break;
  case SampleFormat::S24: ConvertAs<SampleFormat::S24>(in, frames, inChannels, outChannels, offset, dst); break;
  case SampleFormat::S24Packed:
    ConvertAs<SampleFormat::S24Packed>(in, frames, inChannels, outChannels, offset, dst);
    break;
  case SampleFormat::S16: ConvertAs<SampleFormat::S16>(in, frames, inChannels, outChannels, offset, dst); break;
  }
}

std::u16string ToUtf16(const std::string &s) { return Utf8ToUtf16(s); }

} // namespace tesk
