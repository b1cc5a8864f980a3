/*
 * Splits a URI into its scheme, an optional "//" authority and a path, then percent-decodes the
 * path into raw bytes. SchemeOf and SameIgnoringCase pick the scheme and check the host. HexValue
 * turns each escape's two digits into one byte.
 */
#include "platform/file_uri.h"

static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII letters only, so any other bytes must match exactly; strings of different lengths
// never match.
static bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return true;
}

// Returns -1 for a non-hex character, which DecodeFileUri treats as a broken escape.
static int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The scheme before the first ":", or "" when the text does not start with one.
static std::string_view SchemeOf(std::string_view uri) {
  // Text with no colon, or a character outside letters, digits, plus, minus and dot before the
  // colon, yields an empty scheme, which DecodeFileUri reports as Malformed.
  if (uri.empty() || !IsAsciiLetter(uri[0]))
    return {};
  for (size_t i = 1; i < uri.size(); i++) {
    char c = uri[i];
    if (c == ':')
      return uri.substr(0, i);
    if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
      return {};
  }
  return {};
}

FileUriKind DecodeFileUri(std::string_view uri, std::string &path) {
  std::string_view scheme = SchemeOf(uri);
  if (scheme.empty())
    return FileUriKind::Malformed;
  if (!SameIgnoringCase(scheme, "file"))
    return FileUriKind::OtherScheme;
  std::string_view rest = uri.substr(scheme.size() + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return FileUriKind::Malformed;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !SameIgnoringCase(host, "localhost"))
      return FileUriKind::OtherHost;
    // The slash stays in rest, so the absolute-path check below passes.
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest[0] != '/')
    return FileUriKind::Malformed;
  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); i++) {
    if (rest[i] != '%') {
      decoded += rest[i];
      continue;
    }
    // The test i + 2 < size makes sure both digits exist. For "/a%20b" at i = 2, high 2 and low 0
    // give byte 32, a space, and i then moves past the two digits to the "b".
    int high = i + 2 < rest.size() ? HexValue(rest[i + 1]) : -1;
    int low = high >= 0 ? HexValue(rest[i + 2]) : -1;
    // A NUL would cut the path short wherever it is handed to the system.
    if (low < 0 || (high == 0 && low == 0))
      return FileUriKind::Malformed;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  path = std::move(decoded);
  return FileUriKind::Local;
}
