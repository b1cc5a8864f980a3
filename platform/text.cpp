/*
 * Converts text between UTF-8, UTF-16 and Windows-1252 bytes. Utf8ToUtf16 and DisplayText both
 * walk their input with WalkUtf8, which uses NextUtf8 to tell valid sequences from stray bytes.
 * Utf8ToUtf16 keeps stray bytes as lone low surrogates that Utf16ToUtf8 turns back into the same
 * bytes; DisplayText reads them as Windows-1252. IsValidUtf8 runs the same decoder and stops at
 * the first broken sequence, and DecodeAnsi uses it to choose between passing the bytes through
 * and converting each one.
 */
#include "text.h"

#include <cstdint>

// A byte that is not part of valid UTF-8 travels in UTF-16 as this plus the
// byte: a lone low surrogate, which no valid text holds.
static constexpr char32_t EscapeBase = 0xDC00;

// Callers pass code points up to U+10FFFF and no surrogates. For example, U+00E9 takes the
// two-byte branch: 0xE9 >> 6 = 3 gives C3, and 0xE9 & 0x3F = 0x29 gives A9.
static void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at text[at]; advances at. Returns U+FFFD for a broken
// sequence, consuming one byte so that decoding always moves on.
static char32_t NextUtf8(std::string_view text, size_t &at, bool &valid) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t lead = byte(at);
  valid = true;
  if (lead < 0x80) {
    at++;
    return lead;
  }
  int extra;
  char32_t c;
  char32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, smallest = 0x10000;
  } else {
    valid = false;
    at++;
    return 0xFFFD;
  }
  // The lead needs extra bytes after it. For example, a three-byte lead with only two bytes left
  // gives 2 - 0 <= 2, so the sequence counts as broken.
  if (text.size() - at <= static_cast<size_t>(extra)) {
    valid = false;
    at++;
    return 0xFFFD;
  }
  for (int i = 1; i <= extra; i++) {
    uint8_t next = byte(at + static_cast<size_t>(i));
    if ((next & 0xC0) != 0x80) {
      valid = false;
      at++;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  // smallest rejects overlong forms: C0 80 decodes to 0, which is below 0x80. Values past U+10FFFF
  // and encoded surrogates are rejected as well.
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    valid = false;
    at++;
    return 0xFFFD;
  }
  // Only a complete sequence skips all of its bytes. A broken one skips just its lead, so the
  // bytes after it are examined again on their own.
  at += static_cast<size_t>(extra) + 1;
  return c;
}

// Calls valid(code point, its bytes) for each valid sequence and invalid(byte)
// for each byte that is not part of one, in order.
template <typename Valid, typename Invalid>
static void WalkUtf8(std::string_view text, Valid valid, Invalid invalid) {
  size_t at = 0;
  while (at < text.size()) {
    size_t start = at;
    bool ok;
    char32_t c = NextUtf8(text, at, ok);
    if (ok)
      valid(c, text.substr(start, at - start));
    else
      invalid(static_cast<uint8_t>(text[start]));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Each input byte yields at most one UTF-16 unit, since a four-byte sequence becomes two units,
  // so this reserve is enough.
  out.reserve(text.size());
  WalkUtf8(
      text, [&](char32_t c, std::string_view) { AppendUtf16(out, c); },
      [&](uint8_t byte) { out += static_cast<char16_t>(EscapeBase + byte); });
  return out;
}

void AppendUtf16(std::u16string &out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    c = 0xFFFD;
  if (c >= 0x10000) {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    out += static_cast<char16_t>(c);
  }
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    char32_t c = text[i];
    // A high surrogate followed by a low one is joined into one code point. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      i++;
    } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
      out += static_cast<char>(c - EscapeBase);
      continue;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    bool valid;
    NextUtf8(bytes, at, valid);
    if (!valid)
      return false;
  }
  return true;
}

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 values.
static const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

static void AppendCp1252(std::string &out, uint8_t b) {
  // Bytes below 0x80 and from 0xA0 upward keep their own value as the code point; only 0x80 to
  // 0x9F go through the table.
  AppendUtf8(out, b >= 0x80 && b < 0xA0 ? Cp1252High[b - 0x80] : b);
}

std::string DecodeAnsi(std::string_view bytes) {
  if (IsValidUtf8(bytes))
    return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes)
    AppendCp1252(out, static_cast<uint8_t>(ch));
  return out;
}

std::string DisplayText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  WalkUtf8(
      bytes, [&](char32_t, std::string_view piece) { out.append(piece); },
      [&](uint8_t byte) { AppendCp1252(out, byte); });
  return out;
}
