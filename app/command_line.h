// Files named on the command line, and the file: URIs of the desktop.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The absolute paths named on this program's command line, in their order.
extern std::vector<std::string> CommandLinePaths;

// Answers --help and --version on standard output and an unknown option
// ("--" and more) on standard error, and returns the exit code for them.
// Otherwise returns -1 with each argument turned into an absolute path (see
// PathOfArgument) in CommandLinePaths; arguments that name nothing local are
// left out, and a "--" makes every argument after it a path.
int ReadCommandLine(int argc, char **argv);

// An argument as a path: a "file:" URI is decoded, a relative path is taken
// from startFolder. Each argument is one path, whatever bytes it holds. ""
// for other URIs and malformed ones.
std::string PathOfArgument(std::string_view argument, const std::string &startFolder);

// Why a URI names no local file; empty when it does.
enum class UriProblem { None, NotFile, Malformed, Missing };
// The local path of a "file:" URI, checked to exist (file or folder).
UriProblem PathOfFileUri(std::string_view uri, std::string &path);

// A "file://" URI of an absolute path; "" when the path is not absolute.
std::string FileUriOfPath(const std::string &path);

