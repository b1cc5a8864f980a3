// Local paths out of "file:" URIs, as drops and desktop requests carry them.
#pragma once

#include <string>
#include <string_view>

enum class FileUriKind {
  Local,       // a path on this machine
  OtherScheme, // a URI, but not "file:"
  OtherHost,   // a "file:" URI of another machine
  Malformed,   // not a URI, or a "file:" URI that names no path
};

// Decodes a URI of the form file:///path, file://localhost/path or
// file:/path (scheme and host in any case). The path is percent-decoded
// byte for byte, so it need not be UTF-8; an escape that is not two hex
// digits, an escaped NUL or a path that is not absolute make it Malformed.
// A query or fragment is not part of the path. path is set only for Local.
FileUriKind DecodeFileUri(std::string_view uri, std::string &path);
