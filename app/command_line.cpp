/*
 * Turns the program's arguments into absolute, tidied local paths and converts between paths and
 * "file:" URIs. ReadCommandLine makes two passes over argv. The first answers the options and
 * stops there, giving an exit code. The second runs only when no option was met: it resolves every
 * other argument against the working folder through PathOfArgument and fills CommandLinePaths.
 * PathOfFileUri and FileUriOfPath share the URI decoding and are used separately from the command
 * line.
 */
#include "app/command_line.h"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_uri.h"
#include "platform/system.h"

// Refilled by each ReadCommandLine call, which clears it first.
std::vector<std::string> CommandLinePaths;

// The scheme is matched without regard to case, so "FILE:/x" counts as well.
static bool StartsWithFileScheme(std::string_view text) {
  return text.size() >= 5 && g_ascii_strncasecmp(text.data(), "file:", 5) == 0;
}

// "." segments and doubled slashes go; ".." stays, as a symbolic link may
// stand before it.
static std::string TidyPath(const std::string &path) {
  std::string tidy;
  size_t start = 0;
  // Example: "/a/./b//c/" splits into "", "a", ".", "b", "", "c", "" and becomes "/a/b/c", and the
  // trailing slash is then put back.
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (!segment.empty() && segment != ".") {
      tidy += '/';
      tidy += segment;
    }
    start = end + 1;
  }
  // An empty tidy result comes from "" or from a path of only slashes and dots, and it becomes the
  // root. This also keeps back() from being read on an empty path.
  if (tidy.empty())
    tidy = "/";
  else if (path.back() == '/')
    tidy += '/';
  return tidy;
}

// The path of a "file:" URI without checking that it exists; "" when it
// names no local file.
static std::string LocalPathOfUri(std::string_view uri, FileUriKind &kind) {
  std::string path;
  // kind is set on every path through this function, so callers can tell a foreign URI from a
  // malformed one even when the result is "".
  kind = DecodeFileUri(uri, path);
  if (kind != FileUriKind::Local)
    return "";
  return path;
}

std::string PathOfArgument(std::string_view argument, const std::string &startFolder) {
  std::string text(argument);
  if (text.empty())
    return "";
  // A "file:" argument is decoded without checking that it exists, and it never goes through
  // TidyPath.
  if (StartsWithFileScheme(text)) {
    FileUriKind kind;
    return LocalPathOfUri(text, kind);
  }
  std::string path = text[0] == '/' ? text : startFolder + "/" + text;
  // "http://..." is a URI of another scheme, unless a file by that name is
  // really there.
  char *scheme = g_uri_parse_scheme(text.c_str());
  bool otherScheme = scheme != nullptr;
  g_free(scheme);
  if (otherScheme && !FileExists(path) && !FolderExists(path))
    return "";
  // An empty startFolder means the working folder could not be read, so a relative path cannot be
  // made absolute and is dropped.
  if (startFolder.empty() && text[0] != '/')
    return "";
  return TidyPath(path);
}

UriProblem PathOfFileUri(std::string_view uri, std::string &path) {
  path.clear();
  FileUriKind kind;
  std::string decoded = LocalPathOfUri(uri, kind);
  // A URI for another host or another scheme is reported as NotFile. An empty decoded path of any
  // other kind counts as Malformed.
  if (kind == FileUriKind::OtherScheme || kind == FileUriKind::OtherHost)
    return UriProblem::NotFile;
  if (decoded.empty())
    return UriProblem::Malformed;
  if (!FileExists(decoded) && !FolderExists(decoded))
    return UriProblem::Missing;
  path = decoded;
  return UriProblem::None;
}

std::string FileUriOfPath(const std::string &path) {
  if (path.empty() || path[0] != '/')
    return "";
  // g_filename_to_uri returns null on failure, and that case yields "".
  char *uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri ? uri : "";
  g_free(uri);
  return text;
}

static const char UsageText[] =
    "Usage: velmora [FILE|FOLDER]...\n"
    "       velmora --help | --version\n"
    "\n"
    "Plays FLAC, WAV, AIFF and ALAC (M4A) files and CUE sheets bit-perfectly and\n"
    "gaplessly from two playlists. The files and folders named (or their file:\n"
    "URIs) are added to the lists; when a copy already runs, it takes them.\n"
    "Every argument after \"--\" is a file, even one that starts with \"--\".\n"
    "\n"
    "Options:\n"
    "  --help                 print this help and exit\n"
    "  --version              print the version and exit\n"
    "\n"
    "Keys:\n"
    "  P                      play\n"
    "  Space                  pause\n"
    "  N, B                   next, previous track (B more than 3 s into a track\n"
    "                         starts it again)\n"
    "  Left, Right            seek 10 s back, on\n"
    "  S                      stop\n"
    "  Up, Down, the wheel    page through the list\n"
    "  Delete                 remove the selected entry\n"
    "  Shift+Up, Shift+Down   move the selected entry\n"
    "  Shift+C                empty both lists\n"
    "  Return, double click   play the entry\n";

int ReadCommandLine(int argc, char **argv) {
  CommandLinePaths.clear();
  // Options are answered before anything else is read, so that --help works
  // anywhere: without a display, a bus or a writable home.
  for (int index = 1; index < argc; index++) {
    const char *argument = argv[index];
    // The first pass stops at "--", so an option written after it is never answered.
    if (strcmp(argument, "--") == 0)
      break;
    // Only arguments that begin with two dashes are options. A single-dash "-x" is left to the
    // second pass as a path.
    if (strncmp(argument, "--", 2) != 0)
      continue;
    if (strcmp(argument, "--help") == 0) {
      fputs(UsageText, stdout);
      return 0;
    }
    if (strcmp(argument, "--version") == 0) {
      printf("velmora %s\n", VELMORA_VERSION);
      return 0;
    }
    fprintf(stderr, "velmora: unknown option '%s' (velmora --help lists the options; a file of that name is ./%s)\n",
            argument, argument);
    return 2;
  }
  std::string start;
  // With a null buffer, getcwd allocates the string, which is then freed. If the call fails, start
  // stays empty and relative arguments are dropped.
  if (char *folder = getcwd(nullptr, 0)) {
    start = folder;
    free(folder);
  }
  bool optionsEnded = false;
  for (int index = 1; index < argc; index++) {
    // Only the first "--" is consumed. A later "--" is taken as a path like any other argument.
    if (!optionsEnded && strcmp(argv[index], "--") == 0) {
      optionsEnded = true;
      continue;
    }
    std::string path = PathOfArgument(argv[index], start);
    if (!path.empty())
      CommandLinePaths.push_back(path);
  }
  return -1;
}
