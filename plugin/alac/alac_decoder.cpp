/*
 * Decodes ALAC frames into interleaved 16-bit integer or float samples. AlacDecoderInit parses the
 * codec configuration and allocates three frame-sized work buffers. AlacDecodeFrame then walks the
 * frame's elements. Each channel element reads its header, entropy-decodes residuals into the
 * predictor buffer with DynamicDecompress, undoes the prediction with UnpredictBlock, unmixes a
 * stereo pair and restores shifted-off low bytes when asked, then writes into the caller's buffer
 * at its channel offset. All bit access goes through BitReader, which records any overrun as one
 * bit past the end, so callers test PastEnd once after a series of reads.
 */
#include "alac_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Signed 32-bit arithmetic that wraps instead of overflowing: damaged frames
// can drive any sum out of range, and the codec itself relies on wrapping.
inline int32_t Wrap(uint32_t x) { return static_cast<int32_t>(x); }
// Each operation runs on uint32_t, where overflow is defined modulo 2^32, and converts back:
// WAdd(INT32_MAX, 1) gives INT32_MIN.
inline int32_t WAdd(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t WSub(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t WMul(int32_t a, int32_t b) { return Wrap(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
// Shifting the unsigned value keeps a negative a defined. s must stay below 32.
inline int32_t WShl(int32_t a, uint32_t s) { return Wrap(static_cast<uint32_t>(a) << s); }

// Sign-extends from (32 - sh) bits.
inline int32_t SignExtend(int32_t x, uint32_t sh) { return WShl(x, sh) >> sh; }

inline uint32_t ReadBE32(const uint8_t *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// 64 bits starting at bit pos of base[0..avail), bytes past avail read as 0.
// At least 57 of the returned bits are real data (or the zero padding).
inline uint64_t PeekBits(const uint8_t *base, size_t avail, uint64_t pos) {
  uint64_t byte = pos >> 3;
  uint64_t w;
  // The fast path loads eight bytes and swaps them so the first stream bit becomes the top bit.
  // Near the end the bytes are built one at a time, with zeros past avail.
  if (byte + 8 <= avail) {
    std::memcpy(&w, base + byte, 8);
    w = __builtin_bswap64(w);
  } else {
    w = 0;
    for (uint64_t i = 0; i < 8; i++) w = (w << 8) | (byte + i < avail ? base[byte + i] : 0u);
  }
  // Drops the bits before pos inside the first byte. At most 7 bits are dropped, so 57 or more
  // meaningful bits remain: pos 13 reads from byte 1 and shifts left by 5.
  return w << (pos & 7);
}

// Gives zero once cur has moved past end, instead of a wrapped size.
inline size_t BytesLeft(const BitReader *bits) { return bits->cur < bits->end ? size_t(bits->end - bits->cur) : 0; }

// The reader stands past its last bit: a read or skip ran beyond the frame.
inline bool PastEnd(const BitReader *bits) {
  // cur == end with bitIndex 0 is a reader that used exactly the whole frame, which is not an
  // overrun.
  return bits->cur > bits->end || (bits->cur == bits->end && bits->bitIndex != 0);
}

inline uint64_t BitsLeft(const BitReader *bits) {
  if (PastEnd(bits)) return 0;
  // Three bytes left with bitIndex 5 gives 19 bits.
  return uint64_t(BytesLeft(bits)) * 8 - bits->bitIndex;
}

}  // namespace

void BitReaderInit(BitReader *bits, const uint8_t *data, uint32_t size) {
  bits->cur = data;
  bits->end = data + size;
  bits->bitIndex = 0;
  bits->byteSize = size;
}

void BitReaderAdvance(BitReader *bits, uint32_t n) {
  // Summed in 64 bits so that bitIndex + n cannot wrap.
  uint64_t total = uint64_t(bits->bitIndex) + n;
  uint64_t bytes = total >> 3;
  // Never form a pointer beyond the frame; "one bit past the end" stands for
  // any overrun, which is all the callers test for.
  if (bytes > BytesLeft(bits) || (bytes == BytesLeft(bits) && (total & 7))) {
    bits->cur = bits->end;
    bits->bitIndex = 1;
    return;
  }
  // Whole bytes move the pointer and the remainder becomes the new bit index: bitIndex 6 plus n 5
  // moves one byte and leaves bitIndex 3.
  bits->cur += bytes;
  bits->bitIndex = uint32_t(total & 7);
}

uint32_t BitReaderRead(BitReader *bits, uint32_t n) {
  if (n == 0) return 0;
  // Past the end this yields zeros instead of reading, and the advance still runs so the overrun
  // stays recorded. Callers ask for at most 32 bits, well within the 57 a peek guarantees.
  uint64_t w = PastEnd(bits) ? 0 : PeekBits(bits->cur, BytesLeft(bits), bits->bitIndex);
  BitReaderAdvance(bits, n);
  return uint32_t(w >> (64 - n));
}

void BitReaderByteAlign(BitReader *bits) {
  // Moves to the next byte boundary and does nothing when already aligned.
  if (bits->bitIndex != 0) BitReaderAdvance(bits, 8 - bits->bitIndex);
}

// Reads up to 32 bits.
static uint32_t ReadWide(BitReader *bits, uint32_t n) {
  // Values wider than 24 bits come in two reads, high part first: for 32 bits, hi is shifted left
  // by 8 and ORed with the last 8 bits.
  if (n <= 24) return BitReaderRead(bits, n);
  uint32_t hi = BitReaderRead(bits, 24);
  return (hi << (n - 24)) | BitReaderRead(bits, n - 24);
}

int32_t AlacDecoderInit(AlacDecoder *decoder, const uint8_t *bytes, uint32_t length) {
  if (!decoder || !bytes || length < 12) return ALAC_PARAM_ERROR;
  const uint8_t *p = bytes;
  // The configuration may be wrapped in a 12-byte frma atom and then a 12-byte alac atom header.
  // Each is stepped over when its type appears at offset 4.
  if (std::memcmp(p + 4, "frma", 4) == 0) {
    p += 12;
    length -= 12;
    if (length < 12) return ALAC_PARAM_ERROR;
  }
  if (std::memcmp(p + 4, "alac", 4) == 0) {
    p += 12;
    length -= 12;
  }
  // The configuration itself is 24 big-endian bytes.
  if (length < 24) return ALAC_PARAM_ERROR;

  AlacConfig c;
  c.frameLength = ReadBE32(p);
  c.compatibleVersion = p[4];
  c.bitDepth = p[5];
  c.pb = p[6];
  c.mb = p[7];
  c.kb = p[8];
  c.numChannels = p[9];
  c.maxRun = uint16_t((p[10] << 8) | p[11]);
  c.maxFrameBytes = ReadBE32(p + 12);
  c.avgBitRate = ReadBE32(p + 16);
  c.sampleRate = ReadBE32(p + 20);
  // These limits protect the work buffers and the output. The bit depth is checked later, in
  // AlacDecodeFrame.
  if (c.frameLength == 0 || c.frameLength > ALAC_MAX_FRAME_LENGTH || c.numChannels < 1 || c.numChannels > 8 ||
      c.sampleRate == 0)
    return ALAC_PARAM_ERROR;
  decoder->config = c;
  if (c.compatibleVersion > 0) return ALAC_PARAM_ERROR;

  // Releases buffers from an earlier call, so the decoder's pointers must be null or owned before
  // the first call.
  AlacDecoderFree(decoder);
  decoder->config = c;
  decoder->mixBufferU = static_cast<int32_t *>(std::calloc(c.frameLength, 4));
  decoder->mixBufferV = static_cast<int32_t *>(std::calloc(c.frameLength, 4));
  decoder->predictor = static_cast<int32_t *>(std::calloc(c.frameLength, 4));
  // The shift buffer reuses the predictor's frameLength int32 values as 2 x frameLength uint16
  // values, exactly what a pair's interleaved shifted bits need.
  decoder->shiftBuffer = reinterpret_cast<uint16_t *>(decoder->predictor);
  // On failure, buffers that did get allocated remain until AlacDecoderFree, which accepts null
  // pointers.
  if (!decoder->mixBufferU || !decoder->mixBufferV || !decoder->predictor) return ALAC_MEMORY_ERROR;
  return ALAC_OK;
}

void AlacDecoderFree(AlacDecoder *decoder) {
  std::free(decoder->mixBufferU);
  std::free(decoder->mixBufferV);
  std::free(decoder->predictor);
  decoder->mixBufferU = decoder->mixBufferV = decoder->predictor = nullptr;
  // config is left as it is. A freed decoder fails AlacDecodeFrame's predictor check.
  decoder->shiftBuffer = nullptr;
}

// ---- Entropy decoding ---------------------------------------------------

int32_t DynamicDecompress(const AdaptiveGolombParams *params, BitReader *bits, int32_t *residuals, uint32_t numSamples,
                          uint32_t maxSize, uint32_t *bitsUsed) {
  // maxSize is the width of an escaped value, which is the channel's bit count, so it is at most
  // 32.
  if (!params || !bits || !residuals || !bitsUsed || maxSize == 0 || maxSize > 32) return ALAC_PARAM_ERROR;
  *bitsUsed = 0;
  if (PastEnd(bits)) return ALAC_PARAM_ERROR;
  // Decoding tracks a private 64-bit bit position that starts at the reader's bit index. The
  // reader itself moves only once, at the end.
  const uint8_t *base = bits->cur;
  const size_t avail = BytesLeft(bits);
  // Counted against the bits actually left in the frame, so damaged data
  // stops here instead of running on through zero padding.
  const uint64_t limit = uint64_t(avail) * 8;
  const uint64_t start = bits->bitIndex;
  uint64_t pos = start;

  const uint32_t pb = params->pb, kb = params->kb, wb = params->wb;
  uint32_t mb = params->mb0;
  uint32_t zmode = 0;
  uint32_t c = 0;
  int32_t status = ALAC_OK;

  while (c < numSamples) {
    if (pos >= limit) {
      status = ALAC_PARAM_ERROR;
      break;
    }
    // The Rice parameter grows with the running mean mb: k = floor(log2((mb >> 9) + 3)), capped at
    // kb. For mb 5120, (5120 >> 9) + 3 is 13, so k is 3 and m is 7.
    uint32_t k = 31 - uint32_t(__builtin_clz((mb >> 9) + 3));
    if (k > kb) k = kb;
    const uint32_t m = (1u << k) - 1;
    const uint64_t w = PeekBits(base, avail, pos);
    // prefix counts the leading one bits, which form the unary part. A word of 64 ones gives 64.
    const uint32_t prefix = ~w ? uint32_t(__builtin_clzll(~w)) : 64;
    uint32_t n;
    // Nine or more ones mark an escape: the value follows as maxSize plain bits after those nine
    // ones.
    if (prefix >= 9) {
      n = uint32_t((w << 9) >> (64 - maxSize));
      pos += 9 + maxSize;
    } else if (k <= 1) {
      n = prefix * m;
      pos += prefix + 1;
    } else {
      // v is the k bits after the terminating zero. Values 0 and 1 share a shortened code of k - 1
      // bits, so only in that case one bit fewer is consumed.
      const uint32_t v = uint32_t((w << (prefix + 1)) >> (64 - k));
      if (v >= 2) {
        n = prefix * m + v - 1;
        pos += prefix + 1 + k;
      } else {
        n = prefix * m;
        pos += prefix + k;
      }
    }

    // zmode adds one to the first value after a zero run shorter than 65535.
    const uint32_t d = n + zmode;
    // Even values become non-negative residuals and odd values negative ones: d 0, 1, 2, 3 give 0,
    // -1, 1, -2.
    const uint32_t mag = (d + 1) >> 1;
    residuals[c++] = Wrap((d & 1) ? 0u - mag : mag);

    // The mean grows by pb x d and decays by pb/512 of itself. A huge escaped value pins it at
    // 65535.
    mb = pb * d + mb - ((pb * mb) >> 9);
    if (n > 65535) mb = 65535;
    zmode = 0;

    // A mean below 128 switches to run mode, unless the block is already full. The run of zero
    // residuals is coded with its own parameter kz and mask mz.
    if ((mb << 2) < 512 && c < numSamples) {
      zmode = 1;
      int32_t kz = int32_t(mb ? __builtin_clz(mb) : 32) - 24 + int32_t((mb + 16) >> 6);
      kz = std::clamp(kz, 0, 16);  // only a wrapped mean can leave 1..10
      const uint32_t mz = ((1u << kz) - 1) & wb;
      const uint64_t wz = PeekBits(base, avail, pos);
      const uint32_t pz = ~wz ? uint32_t(__builtin_clzll(~wz)) : 64;
      uint32_t run;
      // An escaped run carries 16 plain bits after nine ones, 25 bits in all.
      if (pz >= 9) {
        run = uint32_t((wz << 9) >> 48);
        pos += 25;
      } else if (kz == 0) {
        run = 0;
        pos += pz + 1;
      } else {
        const uint32_t v = uint32_t((wz << (pz + 1)) >> (64 - kz));
        if (v >= 2) {
          run = pz * mz + v - 1;
          pos += pz + 1 + kz;
        } else {
          run = pz * mz;
          pos += pz + kz;
        }
      }
      // A run that reaches past the block means damaged data. c never exceeds numSamples, so the
      // memset stays inside residuals.
      if (uint64_t(c) + run > numSamples) {
        status = ALAC_PARAM_ERROR;
        break;
      }
      std::memset(residuals + c, 0, size_t(run) * 4);
      c += run;
      // A maximal run leaves zmode off, so the next value is not offset. After any run the mean
      // starts again from 0.
      if (run >= 65535) zmode = 0;
      mb = 0;
    }
  }

  // bitsUsed is saturated, and advancing the reader by it records an overrun if pos ran past the
  // frame.
  const uint64_t used = pos - start;
  *bitsUsed = used > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(used);
  BitReaderAdvance(bits, *bitsUsed);
  if (PastEnd(bits)) status = ALAC_PARAM_ERROR;
  return status;
}

// ---- Prediction -----------------------------------------------------------

namespace {

inline int32_t Sign(int32_t x) { return (x > 0) - (x < 0); }

// One filtered sample with coefficient adaptation; N taps (N > 0).
template <uint32_t N>
inline void PredictRun(const int32_t *pc, int32_t *out, uint32_t num, int16_t *coefs, uint32_t numActive,
                       uint32_t sh, uint32_t denShift) {
  // N 0 selects the run-time tap count. At most 31 taps reach this point, which fits c.
  const uint32_t taps = N ? N : numActive;
  const uint32_t denHalf = 1u << ((denShift - 1) & 31);
  int16_t c[32];
  // The coefficients adapt in a local copy and are written back at the end, so the caller's array
  // holds the adapted values afterwards.
  for (uint32_t k = 0; k < taps; k++) c[k] = coefs[k];
  // Samples 0 to taps come from PredictStart. Each later sample is predicted from the taps values
  // before it, measured against top, the oldest sample in the window.
  for (uint32_t j = taps + 1; j < num; j++) {
    const int32_t top = out[j - taps - 1];
    const int32_t *hist = out + j - 1;  // hist[-k] is out[j - 1 - k]
    uint32_t sum = 0;
#pragma GCC unroll 8
    for (uint32_t k = 0; k < taps; k++) sum += uint32_t(int32_t(c[k])) * uint32_t(WSub(hist[-int32_t(k)], top));
    const int32_t del = pc[j];
    // The rounded weighted sum, divided by 2^denShift, plus top and the residual gives the sample,
    // sign-extended to the channel's width.
    out[j] = SignExtend(WAdd(WAdd(del, top), Wrap(sum + denHalf) >> denShift), sh);
    // For a positive residual, each coefficient, starting from the oldest tap, moves against the
    // sign of top minus its sample. del0 shrinks by that tap's weighted share until it is no
    // longer positive.
    if (del > 0) {
      int32_t del0 = del;
#pragma GCC unroll 8
      for (int32_t k = int32_t(taps) - 1; k >= 0; k--) {
        const int32_t dd = WSub(top, hist[-k]);
        const int32_t s = Sign(dd);
        c[k] = int16_t(c[k] - s);
        const int32_t mag = s < 0 ? WSub(0, dd) : dd;  // s x dd
        del0 = WSub(del0, WMul(int32_t(taps) - k, mag >> denShift));
        if (del0 <= 0) break;
      }
    } else if (del < 0) {
      int32_t del0 = del;
#pragma GCC unroll 8
      for (int32_t k = int32_t(taps) - 1; k >= 0; k--) {
        const int32_t dd = WSub(top, hist[-k]);
        const int32_t s = Sign(dd);
        c[k] = int16_t(c[k] + s);
        const int32_t neg = s > 0 ? WSub(0, dd) : dd;  // -s x dd
        del0 = WSub(del0, WMul(int32_t(taps) - k, neg >> denShift));
        if (del0 >= 0) break;
      }
    }
  }
  for (uint32_t k = 0; k < taps; k++) coefs[k] = c[k];
}

// PredictRun for a tap count fixed at compile time, with the last N + 1
// outputs held in locals: each sample depends on the one before, and reading
// it back from memory would put a store-to-load delay into every step.
template <uint32_t N>
inline void PredictRunWindow(const int32_t *pc, int32_t *out, uint32_t num, int16_t *coefs, uint32_t,
                             uint32_t sh, uint32_t denShift) {
  const uint32_t denHalf = 1u << ((denShift - 1) & 31);
  int16_t c[N];
  for (uint32_t k = 0; k < N; k++) c[k] = coefs[k];
  int32_t w[N + 1];  // w[k] is out[j - 1 - k]; w[N] is the filter's top
  // The window is filled only when at least one sample will be predicted, because out then holds
  // samples 0 to N: at j = N + 1, w[k] is out[N - k].
  if (N + 1 < num)
    for (uint32_t k = 0; k <= N; k++) w[k] = out[N - k];
  for (uint32_t j = N + 1; j < num; j++) {
    const int32_t top = w[N];
    uint32_t sum = 0;
#pragma GCC unroll 16
    for (uint32_t k = 0; k < N; k++) sum += uint32_t(int32_t(c[k])) * uint32_t(WSub(w[k], top));
    const int32_t del = pc[j];
    const int32_t x = SignExtend(WAdd(WAdd(del, top), Wrap(sum + denHalf) >> denShift), sh);
    out[j] = x;
    if (del != 0) {
      // One loop for both signs: neg is all ones for a negative residual,
      // and v ^ neg - neg negates v then.
      const int32_t neg = del >> 31;
      int32_t del0 = del;
#pragma GCC unroll 16
      for (int32_t k = int32_t(N) - 1; k >= 0; k--) {
        const int32_t dd = WSub(top, w[k]);
        // For a positive residual q is Sign(dd). For a negative one neg is -1 and q is -Sign(dd),
        // matching the two loops of PredictRun.
        const int32_t q = WSub(Sign(dd) ^ neg, neg);  // the sign, against the residual's
        c[k] = int16_t(c[k] - q);
        del0 = WSub(del0, WMul(int32_t(N) - k, WMul(q, dd) >> denShift));
        // With neg 0 this test is del0 <= 0. With neg -1 it is ~del0 <= -1, that is del0 >= 0.
        if ((del0 ^ neg) <= neg) break;  // the rest lost the residual's sign
      }
    }
#pragma GCC unroll 16
    // Slides the window one step, so the new sample becomes w[0] and the oldest drops out.
    for (uint32_t k = N; k > 0; k--) w[k] = w[k - 1];
    w[0] = x;
  }
  for (uint32_t k = 0; k < N; k++) coefs[k] = c[k];
}

using PredictRunFn = void (*)(const int32_t *, int32_t *, uint32_t, int16_t *, uint32_t, uint32_t, uint32_t);

// Everything before the adaptive part: returns false when the block is done.
inline bool PredictStart(const int32_t *pc, int32_t *out, uint32_t num, uint32_t numActive, uint32_t chanBits) {
  if (num == 0) return false;
  // The first sample is its residual as is.
  out[0] = pc[0];
  if (numActive == 0) {
    // Without a filter the residuals are the samples. When decoding in place there is nothing to
    // copy.
    if (out != pc && num > 1) std::memmove(out + 1, pc + 1, size_t(num - 1) * 4);
    return false;
  }
  const uint32_t sh = 32 - chanBits;
  // The first-order pass for 31 taps; otherwise the warm-up, kept inside the
  // block even when it is shorter than the filter.
  const uint32_t warm = numActive == 31 ? num - 1 : std::min(numActive, num - 1);
  // First-order reconstruction: each sample is the previous one plus its residual, wrapped to
  // chanBits. With 31 taps, this running sum covers the whole block.
  for (uint32_t j = 1; j <= warm; j++) out[j] = SignExtend(WAdd(pc[j], out[j - 1]), sh);
  // Only a real filter, not the 31-tap marker, goes on to the adaptive part.
  return numActive != 31;
}

}  // namespace

void UnpredictBlockGeneral(const int32_t *pc, int32_t *out, uint32_t num, int16_t *coefs, uint32_t numActive,
                           uint32_t chanBits, uint32_t denShift) {
  // A width outside 1 to 32 bits or more than 31 taps leaves out untouched.
  if (chanBits == 0 || chanBits > 32 || numActive > 31) return;
  if (!PredictStart(pc, out, num, numActive, chanBits)) return;
  PredictRun<0>(pc, out, num, coefs, numActive, 32 - chanBits, denShift);
}

void UnpredictBlock(const int32_t *pc, int32_t *out, uint32_t num, int16_t *coefs, uint32_t numActive,
                    uint32_t chanBits, uint32_t denShift) {
  if (chanBits == 0 || chanBits > 32 || numActive > 31) return;
  if (!PredictStart(pc, out, num, numActive, chanBits)) return;
  // Filters of every common order run unrolled with the tap count fixed at
  // compile time; encoders mostly pick 4 to 8 taps.
  static constexpr PredictRunFn Unrolled[17] = {
      PredictRun<0>,        PredictRunWindow<1>,  PredictRunWindow<2>,  PredictRunWindow<3>,
      PredictRunWindow<4>,  PredictRunWindow<5>,  PredictRunWindow<6>,  PredictRunWindow<7>,
      PredictRunWindow<8>,  PredictRun<9>,        PredictRun<10>,       PredictRun<11>,
      PredictRun<12>,       PredictRun<13>,       PredictRun<14>,       PredictRun<15>,
      PredictRun<16>};
  // Index 0 is never chosen here, because PredictStart ends a block that has no taps.
  const PredictRunFn run = numActive <= 16 ? Unrolled[numActive] : PredictRun<0>;
  run(pc, out, num, coefs, numActive, 32 - chanBits, denShift);
}

// ---- Frame decoding -------------------------------------------------------

namespace {

struct ElementHeader {
  // bytesShifted counts 0 to 2 low bytes sent apart from the compressed data, and shift is the
  // same amount in bits.
  uint32_t bytesShifted;
  uint32_t shift;
  // escape marks samples stored uncompressed.
  bool escape;
};

struct ChannelHeader {
  // A nonzero mode asks for an extra first-order pass before the filter.
  uint32_t mode;
  uint32_t denShift;
  uint32_t pbFactor;
  // num taps, 0 to 31, each with a 16-bit coefficient.
  uint32_t num;
  int16_t coefs[32];
};

int32_t ReadElementHeader(BitReader *bits, uint32_t *numSamples, ElementHeader *h) {
  BitReaderRead(bits, 4);  // instance tag
  // These twelve bits must be zero.
  if (BitReaderRead(bits, 12) != 0) return ALAC_PARAM_ERROR;
  const uint32_t v = BitReaderRead(bits, 4);
  // The four bits hold the partial-frame flag, the shifted byte count and the escape flag: 1011 is
  // a partial, escaped element with one shifted byte.
  const bool partialFrame = v & 8;
  h->bytesShifted = (v >> 1) & 3;
  h->escape = v & 1;
  // A count of 3 is rejected, so at most 16 bits are shifted off.
  if (h->bytesShifted == 3) return ALAC_PARAM_ERROR;
  h->shift = 8 * h->bytesShifted;
  if (partialFrame) {
    // A partial frame carries its own 32-bit sample count, read as two 16-bit halves. It may only
    // lower the caller's count.
    uint32_t n = BitReaderRead(bits, 16) << 16;
    n |= BitReaderRead(bits, 16);
    if (n > *numSamples) return ALAC_PARAM_ERROR;
    *numSamples = n;
  }
  return ALAC_OK;
}

void ReadChannelHeader(BitReader *bits, ChannelHeader *c) {
  uint32_t h = BitReaderRead(bits, 8);
  c->mode = h >> 4;
  c->denShift = h & 15;
  h = BitReaderRead(bits, 8);
  c->pbFactor = h >> 5;
  c->num = h & 31;
  // The 5-bit count keeps num at 31 or less, within coefs.
  for (uint32_t k = 0; k < c->num; k++) c->coefs[k] = int16_t(BitReaderRead(bits, 16));
}

int32_t DecodeChannel(AlacDecoder *d, BitReader *bits, ChannelHeader *c, int32_t *target, uint32_t numSamples,
                      uint32_t chanBits) {
  const AlacConfig &cfg = d->config;
  AdaptiveGolombParams p;
  p.mb0 = cfg.mb;
  // The channel's pbFactor scales the configured pb in quarters: pb 40 stays 40 with factor 4 and
  // becomes 20 with factor 2.
  p.pb = uint32_t(cfg.pb) * c->pbFactor / 4;
  p.kb = cfg.kb;
  // wb masks run parameters to kb bits. A kb of 32 or more masks nothing.
  p.wb = cfg.kb >= 32 ? 0xFFFFFFFFu : (1u << cfg.kb) - 1;
  uint32_t used;
  int32_t status = DynamicDecompress(&p, bits, d->predictor, numSamples, chanBits, &used);
  if (status != ALAC_OK) return status;
  // The extra first-order pass runs in place, which works because each step reads pc[j] before
  // writing out[j].
  if (c->mode != 0) UnpredictBlock(d->predictor, d->predictor, numSamples, nullptr, 31, chanBits, 0);
  UnpredictBlock(d->predictor, target, numSamples, c->coefs, c->num, chanBits, c->denShift);
  return ALAC_OK;
}

int32_t ReadUncompressed(BitReader *bits, int32_t *u, int32_t *v, uint32_t numSamples, uint32_t chanBits) {
  const uint32_t perSample = v ? 2 : 1;
  // Checked once up front so the loop never reads past the frame.
  if (BitsLeft(bits) < uint64_t(perSample) * chanBits * numSamples) return ALAC_PARAM_ERROR;
  const uint32_t sh = 32 - chanBits;
  for (uint32_t i = 0; i < numSamples; i++) {
    // When v is present, samples alternate u then v in each frame.
    u[i] = SignExtend(Wrap(ReadWide(bits, chanBits)), sh);
    if (v) v[i] = SignExtend(Wrap(ReadWide(bits, chanBits)), sh);
  }
  return ALAC_OK;
}

// The low bytes that were shifted off before compression, count values of
// bits each from where the reader stands; the reader itself does not move.
void ReadShiftBits(const BitReader *r, uint16_t *dst, uint32_t count, uint32_t bits) {
  if (PastEnd(r)) {
    std::memset(dst, 0, size_t(count) * 2);
    return;
  }
  const uint8_t *base = r->cur;
  const size_t avail = BytesLeft(r);
  uint64_t pos = r->bitIndex;
  // One look at the data gives 57 bits or more: several values at once.
  const uint32_t per = 57 / bits;
  uint32_t i = 0;
  for (; i + per <= count; pos += uint64_t(per) * bits) {
    uint64_t w = PeekBits(base, avail, pos);
    for (uint32_t t = 0; t < per; t++, w <<= bits) dst[i++] = uint16_t(w >> (64 - bits));
  }
  // The tail takes one look per value.
  for (; i < count; i++, pos += bits) dst[i] = uint16_t(PeekBits(base, avail, pos) >> (64 - bits));
}

// Sample conversion to the output format; one factor per element.
struct Converter {
  uint32_t down;  // right shift to 16 bits
  uint32_t up;    // left shift for sources under 16 bits
  float scale;
};

Converter MakeConverter(uint32_t bitDepth) {
  Converter c;
  // A 24-bit source drops 8 bits for 16-bit output, and a 12-bit source gains 4.
  c.down = bitDepth > 16 ? bitDepth - 16 : 0;
  c.up = bitDepth < 16 ? 16 - bitDepth : 0;
  // Float output divides by 2^(depth - 1), so the 24-bit full-scale value 8388607 becomes just
  // under 1.0.
  c.scale = 1.0f / std::ldexp(1.0f, int(bitDepth) - 1);
  return c;
}

inline void Store(void *out, size_t index, int32_t x, const Converter &cv, bool floatOutput) {
  if (floatOutput) {
    static_cast<float *>(out)[index] = float(x) * cv.scale;
  } else {
    static_cast<int16_t *>(out)[index] = int16_t(WShl(x >> cv.down, cv.up));
  }
}

template <typename T>
void WriteSingle(T *out, const int32_t *u, const uint16_t *shiftBuf, uint32_t shift, uint32_t numSamples,
                 uint32_t stride, const Converter &cv) {
  for (uint32_t i = 0; i < numSamples; i++) {
    int32_t x = u[i];
    // Puts the shifted-off low bits back: with shift 8, 0x12 and 0x34 give 0x1234.
    if (shift) x = Wrap((uint32_t(x) << shift) | shiftBuf[i]);
    Store(out, size_t(i) * stride, x, cv, sizeof(T) == 4);
  }
}

// Stride is the channel count, or 0 when known only at run time; stereo, the
// common case, gets loops whose layout the compiler sees.
template <typename T, uint32_t Stride>
void WritePairAs(T *out, const int32_t *u, const int32_t *v, const uint16_t *shiftBuf, uint32_t shift,
                 uint32_t mixBits, int32_t mixRes, uint32_t numSamples, uint32_t runStride, const Converter &cv) {
  constexpr bool isFloat = sizeof(T) == 4;
  const size_t stride = Stride ? Stride : runStride;
  // mixRes 0 means the pair was sent unmixed, so u and v are the two channels as they are.
  if (mixRes == 0 && shift == 0) {
    for (uint32_t i = 0; i < numSamples; i++) {
      Store(out, i * stride, u[i], cv, isFloat);
      Store(out, i * stride + 1, v[i], cv, isFloat);
    }
    return;
  }
  if (shift == 0) {
    for (uint32_t i = 0; i < numSamples; i++) {
      // Unmixing: left is u + v minus (mixRes x v) >> mixBits, and right is left minus v. u 10, v
      // 4, mixRes 2 and mixBits 1 give left 10 and right 6.
      const int32_t l = WSub(WAdd(u[i], v[i]), WMul(mixRes, v[i]) >> mixBits);
      Store(out, i * stride, l, cv, isFloat);
      Store(out, i * stride + 1, WSub(l, v[i]), cv, isFloat);
    }
    return;
  }
  for (uint32_t i = 0; i < numSamples; i++) {
    int32_t l = u[i], r = v[i];
    if (mixRes != 0) {
      l = WSub(WAdd(u[i], v[i]), WMul(mixRes, v[i]) >> mixBits);
      r = WSub(l, v[i]);
    }
    // Shifted bits are interleaved per frame, left then right.
    l = Wrap((uint32_t(l) << shift) | shiftBuf[2 * i]);
    r = Wrap((uint32_t(r) << shift) | shiftBuf[2 * i + 1]);
    Store(out, i * stride, l, cv, isFloat);
    Store(out, i * stride + 1, r, cv, isFloat);
  }
}

template <typename T>
void WritePair(T *out, const int32_t *u, const int32_t *v, const uint16_t *shiftBuf, uint32_t shift,
               uint32_t mixBits, int32_t mixRes, uint32_t numSamples, uint32_t stride, const Converter &cv) {
  // Stereo gets a stride fixed at compile time, and other channel counts use the run-time stride.
  if (stride == 2)
    WritePairAs<T, 2>(out, u, v, shiftBuf, shift, mixBits, mixRes, numSamples, 2, cv);
  else
    WritePairAs<T, 0>(out, u, v, shiftBuf, shift, mixBits, mixRes, numSamples, stride, cv);
}

void FillZeros(void *out, uint32_t fromChannel, uint32_t numChannels, uint32_t numSamples, bool floatOutput) {
  // Zeroes every channel from fromChannel onward in each frame of the interleaved output.
  for (uint32_t ch = fromChannel; ch < numChannels; ch++)
    for (uint32_t i = 0; i < numSamples; i++) {
      if (floatOutput)
        static_cast<float *>(out)[size_t(i) * numChannels + ch] = 0.0f;
      else
        static_cast<int16_t *>(out)[size_t(i) * numChannels + ch] = 0;
    }
}

int32_t DecodeSingleElement(AlacDecoder *d, BitReader *bits, void *out, uint32_t *numSamples, uint32_t channelIndex,
                            uint32_t numChannels, bool floatOutput) {
  ElementHeader h;
  int32_t status = ReadElementHeader(bits, numSamples, &h);
  if (status != ALAC_OK) return status;
  const uint32_t bitDepth = d->config.bitDepth;
  // A shift that takes every bit, such as 16-bit audio with two shifted bytes, leaves nothing to
  // decode.
  if (bitDepth <= h.shift) return ALAC_PARAM_ERROR;
  const uint32_t chanBits = bitDepth - h.shift;
  const uint32_t n = *numSamples;
  uint32_t shift = 0;
  if (!h.escape) {
    BitReaderRead(bits, 8);  // mix parameters, unused for one channel
    BitReaderRead(bits, 8);
    ChannelHeader cu;
    ReadChannelHeader(bits, &cu);
    // The shifted bits sit before the residuals. The copy remembers where they start, and bits
    // skips n values of shift bits each.
    BitReader shiftReader = *bits;
    if (h.bytesShifted) BitReaderAdvance(bits, h.shift * n);
    status = DecodeChannel(d, bits, &cu, d->mixBufferU, n, chanBits);
    if (status != ALAC_OK) return status;
    // Read only after DecodeChannel, because the shift buffer overlays the predictor buffer the
    // residuals passed through.
    if (h.bytesShifted) {
      ReadShiftBits(&shiftReader, d->shiftBuffer, n, h.shift);
      shift = h.shift;
    }
  } else {
    status = ReadUncompressed(bits, d->mixBufferU, nullptr, n, chanBits);
    if (status != ALAC_OK) return status;
  }
  const Converter cv = MakeConverter(bitDepth);
  // Writing starts at the element's channel offset and steps by numChannels for each value.
  if (floatOutput)
    WriteSingle(static_cast<float *>(out) + channelIndex, d->mixBufferU, d->shiftBuffer, shift, n, numChannels, cv);
  else
    WriteSingle(static_cast<int16_t *>(out) + channelIndex, d->mixBufferU, d->shiftBuffer, shift, n, numChannels, cv);
  return ALAC_OK;
}

int32_t DecodePairElement(AlacDecoder *d, BitReader *bits, void *out, uint32_t *numSamples, uint32_t channelIndex,
                          uint32_t numChannels, bool floatOutput) {
  ElementHeader h;
  int32_t status = ReadElementHeader(bits, numSamples, &h);
  if (status != ALAC_OK) return status;
  const uint32_t bitDepth = d->config.bitDepth;
  const uint32_t n = *numSamples;
  uint32_t shift = 0, mixBits = 0;
  int32_t mixRes = 0;
  if (!h.escape) {
    // One extra bit carries the side channel; 33 bits cannot be held.
    if (bitDepth < h.shift || bitDepth - h.shift + 1 > 32) return ALAC_PARAM_ERROR;
    const uint32_t chanBits = bitDepth - h.shift + 1;
    mixBits = BitReaderRead(bits, 8);
    mixRes = int8_t(BitReaderRead(bits, 8));
    // The mix shift is used only when mixRes is nonzero, and then it must be below 32.
    if (mixRes != 0 && mixBits > 31) return ALAC_PARAM_ERROR;
    ChannelHeader cu, cv;
    ReadChannelHeader(bits, &cu);
    ReadChannelHeader(bits, &cv);
    BitReader shiftReader = *bits;
    // Both channels' shifted bits, 2 x n values, are skipped now and read back after both channels
    // are decoded.
    if (h.bytesShifted) BitReaderAdvance(bits, h.shift * 2 * n);
    status = DecodeChannel(d, bits, &cu, d->mixBufferU, n, chanBits);
    if (status != ALAC_OK) return status;
    status = DecodeChannel(d, bits, &cv, d->mixBufferV, n, chanBits);
    if (status != ALAC_OK) return status;
    if (h.bytesShifted) {
      ReadShiftBits(&shiftReader, d->shiftBuffer, 2 * n, h.shift);
      shift = h.shift;
    }
  } else {
    // Escaped pairs carry both channels at full depth, u then v per frame, and need no unmixing.
    if (bitDepth == 0 || bitDepth > 32) return ALAC_PARAM_ERROR;
    status = ReadUncompressed(bits, d->mixBufferU, d->mixBufferV, n, bitDepth);
    if (status != ALAC_OK) return status;
  }
  const Converter cvt = MakeConverter(bitDepth);
  if (floatOutput)
    WritePair(static_cast<float *>(out) + channelIndex, d->mixBufferU, d->mixBufferV, d->shiftBuffer, shift, mixBits,
              mixRes, n, numChannels, cvt);
  else
    WritePair(static_cast<int16_t *>(out) + channelIndex, d->mixBufferU, d->mixBufferV, d->shiftBuffer, shift,
              mixBits, mixRes, n, numChannels, cvt);
  return ALAC_OK;
}

}  // namespace

int32_t AlacDecodeFrame(AlacDecoder *decoder, BitReader *bits, void *out, uint32_t numSamples, uint32_t numChannels,
                        uint32_t *outNumSamples, bool floatOutput) {
  if (!decoder || !bits || !out || !outNumSamples || numChannels == 0) return ALAC_PARAM_ERROR;
  // The work buffers hold one full frame; 16-bit output needs a depth of 1 to 32.
  if (!decoder->predictor || numSamples > decoder->config.frameLength || decoder->config.bitDepth == 0 ||
      decoder->config.bitDepth > 32)
    return ALAC_PARAM_ERROR;
  uint32_t channelIndex = 0;
  *outNumSamples = numSamples;
  int32_t status = ALAC_OK;
  for (;;) {
    // Running out of data before an END element is an error.
    if (bits->cur >= bits->end) return ALAC_PARAM_ERROR;
    const uint32_t tag = BitReaderRead(bits, 3);
    switch (tag) {
      case ALAC_ID_SCE:
      case ALAC_ID_LFE:
        status = DecodeSingleElement(decoder, bits, out, &numSamples, channelIndex, numChannels, floatOutput);
        if (status == ALAC_OK) {
          *outNumSamples = numSamples;
          channelIndex += 1;
        }
        break;
      case ALAC_ID_CPE:
        // A pair that does not fit the stream's channels is left out.
        if (channelIndex + 2 > numChannels) {
          // Channels not yet filled are zeroed, and decoding stops with the status so far.
          FillZeros(out, channelIndex, numChannels, numSamples, floatOutput);
          return status;
        }
        status = DecodePairElement(decoder, bits, out, &numSamples, channelIndex, numChannels, floatOutput);
        if (status == ALAC_OK) {
          *outNumSamples = numSamples;
          channelIndex += 2;
        }
        break;
      case ALAC_ID_CCE:
      case ALAC_ID_PCE:
        // These element types are not decoded. They end the frame with an error, and the remaining
        // channels are zero-filled.
        status = ALAC_PARAM_ERROR;
        break;
      case ALAC_ID_DSE: {
        BitReaderRead(bits, 4);  // element tag
        const uint32_t align = BitReaderRead(bits, 1);
        uint32_t count = BitReaderRead(bits, 8);
        // A count of 255 is extended by the next 8 bits, so up to 510 bytes are skipped.
        if (count == 255) count += BitReaderRead(bits, 8);
        if (align) BitReaderByteAlign(bits);
        BitReaderAdvance(bits, count * 8);
        if (PastEnd(bits)) status = ALAC_PARAM_ERROR;
        break;
      }
      case ALAC_ID_FIL: {
        uint32_t count = BitReaderRead(bits, 4);
        // A count of 15 is extended to 15 plus the next byte minus 1, so a next byte of 20 gives
        // 34.
        if (count == 15) count += BitReaderRead(bits, 8) - 1;
        BitReaderAdvance(bits, count * 8);
        if (PastEnd(bits)) status = ALAC_PARAM_ERROR;
        break;
      }
      default:  // END
        // END leaves the reader at the next byte boundary.
        BitReaderByteAlign(bits);
        return status;
    }
    // Once every channel is filled, decoding ends without waiting for END.
    if (channelIndex >= numChannels) return status;
    if (status != ALAC_OK) {
      // A failed element writes nothing, so its channels and every later one are zeroed.
      FillZeros(out, channelIndex, numChannels, numSamples, floatOutput);
      return status;
    }
  }
}
