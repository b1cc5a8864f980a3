#include "playlist/saved_playlists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

#include "common/choices.h"
#include "common/face.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/adding.h"
#include "playlist/folder_listing.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "playlist/playlist_blocks.h"
#include "playlist/text_lines.h"

// Far beyond any real collection of playlists; larger files are not read, so
// nothing unbounded is ever allocated for them.
static constexpr size_t PlaylistFileCap = 64u << 20;

static std::string IndexPath() { return SettingsFolder + "lpi.la"; }
static std::string BlocksPath() { return SettingsFolder + "lpi.lo"; }

// ---- Files ----------------------------------------------------------------------------

static bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

static mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Replaces the file's content through a temporary file in the same folder, so
// that a crash or a full disk leaves either the old file or the new one.
static bool ReplaceFile(const std::string &path, std::string_view bytes) {
  std::string name = path + ".XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0)
    return false;
  struct stat old;
  mode_t mode = stat(path.c_str(), &old) == 0 ? (old.st_mode & 0777) : NewFileMode();
  bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok)
    ok = rename(name.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(name.c_str());
    return false;
  }
  // The new name lasts only once the folder is on disk too.
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

// True when appending UTF-16LE lines keeps the file readable: it starts with
// the UTF-16LE mark (not the UTF-32LE one) and holds whole units.
static bool IsPlainPlaylistFile(int fd, off_t size) {
  if (size < 2 || size % 2 != 0)
    return false;
  unsigned char head[4] = {};
  ssize_t got = pread(fd, head, sizeof head, 0);
  if (got < 2 || head[0] != 0xFF || head[1] != 0xFE)
    return false;
  return !(got == 4 && head[2] == 0 && head[3] == 0);
}

// Adds whole lines at the end; a new or empty file gets the mark first. A
// file in another form (made by hand, cut short) is rewritten as UTF-16LE
// with the lines added rather than mixing two encodings in one file. A
// failed write leaves the file as it was.
static bool AppendPlaylistLines(const std::string &path, const std::vector<std::string> &lines) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  off_t size = info.st_size;
  if (size != 0 && !IsPlainPlaylistFile(fd, size)) {
    close(fd);
    std::vector<std::string> all;
    if (!ReadTextLines(path, all, PlaylistFileCap))
      return false;
    all.insert(all.end(), lines.begin(), lines.end());
    return ReplaceFile(path, EncodePlaylistLines(all, true));
  }
  // One block in one go: never half a line at the end of the file.
  std::string bytes = EncodePlaylistLines(lines, size == 0);
  bool ok = lseek(fd, size, SEEK_SET) == size && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!ok && ftruncate(fd, size) != 0)
    ok = false;
  ok = close(fd) == 0 && ok;
  return ok;
}

static bool StorePlaylistIndex() {
  if (PlaylistNames.empty())
    return true;
  return ReplaceFile(IndexPath(), EncodePlaylistLines(PlaylistNames, true));
}

// ---- Dialogs ----------------------------------------------------------------------------

// The window both dialogs share: the frame, the caption, OK and Cancel.
static void OpenPlaylistDialog(const char *caption) {
  OpenWindow(PlaylistDialog, 500, 280, "Velmora pcm", ColorCaptionBack, WindowKeepAbove);
  CreateCanvas(PlaylistDialog, DialogFrame, 0, 0, 500, 280);
  if (cairo_surface_t *frame = CanvasSurface(DialogFrame)) {
    FillBox(frame, 0, 0, 500, 280, ColorCaptionBack);
    DrawLine(frame, 10, 10, 480, 1, ColorChevron);
    DrawLine(frame, 10, 270, 480, 1, ColorChevron);
    DrawLine(frame, 490, 10, 1, 260, ColorChevron);
    DrawLine(frame, 10, 10, 1, 260, ColorChevron);
    RefreshControl(DialogFrame);
  }
  CreateTextControl(PlaylistDialog, DialogCaption, 100, 50, 300, 24, caption, FontSegoe12, ColorChevron,
                    ColorCaptionBack, true);
  CreateTextControl(PlaylistDialog, DialogOk, 100, 200, 100, 24, "OK", FontSegoe12, ColorText, ColorBackground, true);
  CreateTextControl(PlaylistDialog, DialogCancel, 300, 200, 100, 24, "Cancel", FontSegoe12, ColorText,
                    ColorBackground, true);
  AddShortcut(PlaylistDialog, KeyEscape, 0, DialogEscapeEvent);
}

static void ClosePlaylistDialog() {
  RemoveShortcut(PlaylistDialog, DialogEscapeEvent);
  CloseWindow(PlaylistDialog);
}

enum class DialogAnswer { None, Ok, Cancel };

// Waits for the dialog's next answer. Keys and clicks given to other windows
// are dropped; their other events wait for the main loop.
static DialogAnswer WaitDialogAnswer() {
  for (;;) {
    // Gone from under us (the interface was stopped): as good as cancelled.
    if (!WindowExists(PlaylistDialog))
      return DialogAnswer::Cancel;
    WindowEvent event;
    if (!WaitWindowEventFor(PlaylistDialog, event, 20))
      continue;
    if (event.Kind == EventKind::Menu && event.Number == DialogEscapeEvent)
      return DialogAnswer::Cancel;
    if (event.Kind == EventKind::CloseRequest)
      return DialogAnswer::Cancel;
    if (event.Kind != EventKind::LeftButtonDown)
      continue;
    ReadCursor();
    if (CursorOverControl(DialogOk))
      return DialogAnswer::Ok;
    if (CursorOverControl(DialogCancel))
      return DialogAnswer::Cancel;
  }
}

// The naming dialog; false when the user gave up.
static bool AskPlaylistName(std::string &name) {
  OpenPlaylistDialog("Name of playlist");
  CreateInputControl(PlaylistDialog, DialogInput, 100, 100, 300, 26, FontSegoe14, ColorText, ColorBackground);
  FocusControl(DialogInput);
  bool named = false;
  while (WaitDialogAnswer() == DialogAnswer::Ok) {
    std::string candidate = CutPlaylistName(ControlText(DialogInput));
    if (!IsAllowedPlaylistName(candidate)) {
      SetControlText(DialogInput, "- Wrong name -");
    } else if (std::find(PlaylistNames.begin(), PlaylistNames.end(), candidate) != PlaylistNames.end()) {
      SetControlText(DialogInput, "- Double name -");
    } else {
      name = candidate;
      named = true;
      break;
    }
  }
  ClosePlaylistDialog();
  return named;
}

static bool ConfirmDeletion(const std::string &name) {
  OpenPlaylistDialog("Delete playlist");
  CreateTextControl(PlaylistDialog, DialogName, 50, 100, 400, 26, name, FontSegoe14, ColorText, ColorTitleBack, true);
  bool confirmed = WaitDialogAnswer() == DialogAnswer::Ok;
  ClosePlaylistDialog();
  return confirmed;
}

// ---- Operations ---------------------------------------------------------------------------

void ReadPlaylistIndex() {
  std::vector<std::string> lines;
  if (!ReadTextLines(IndexPath(), lines, PlaylistFileCap))
    return;
  PlaylistNames.clear();
  for (std::string &line : lines)
    if (!line.empty())
      PlaylistNames.push_back(std::move(line));
  SortPlaylistNames(PlaylistNames);
}

void WritePlaylist() {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  std::vector<Track> copy = CopyList(ActiveList);
  if (copy.empty())
    return;
  std::string name;
  if (!AskPlaylistName(name))
    return;
  PlaylistNames.push_back(name);
  SortPlaylistNames(PlaylistNames);

  MakeFolderPath(SettingsFolder);
  // Without its name a block would lie hidden in lpi.lo and join a later
  // playlist of the same name: no name stored, no block.
  if (!AppendPlaylistLines(IndexPath(), {name}))
    return;
  std::vector<std::string> block = {"!" + name};
  for (const Track &entry : copy) {
    // A line break in a path would split its line; such a file cannot be stored.
    if (entry.Path.find_first_of("\r\n") == std::string::npos)
      block.push_back("  " + entry.Path);
  }
  AppendPlaylistLines(BlocksPath(), block);
}

void LoadPlaylist(const std::string &name) {
  std::vector<std::string> paths;
  {
    std::vector<std::string> lines;
    if (!ReadTextLines(BlocksPath(), lines, PlaylistFileCap))
      return;
    paths = PlaylistPaths(lines, name);
  }
  for (const std::string &path : paths) {
    // A full list takes nothing more: no need to probe the rest.
    if ((ActiveList != 1 && ActiveList != 2) || ListSize(ActiveList) >= MaxListEntries)
      return;
    if (FileSize(path) <= 0)
      continue;
    std::string ext = FileExtension(path);
    if (IsListableExtension(ext) && ProbeAudioFile(path, ext))
      AppendTrack();
  }
}

void DeletePlaylist(int32_t index) {
  // The last saved playlist stays: lpi.la is never rewritten empty.
  int32_t count = static_cast<int32_t>(PlaylistNames.size());
  if (count < 2 || index < 0 || index >= count)
    return;
  std::string name = PlaylistNames[static_cast<size_t>(index)];
  if (!ConfirmDeletion(name))
    return;

  std::string path = BlocksPath();
  std::vector<std::string> lines;
  // A file that is there but cannot be read is kept whole, not replaced by
  // an empty one.
  if (FileSize(path) > 0 && !ReadTextLines(path, lines, PlaylistFileCap))
    return;
  if (!ReplaceFile(path, EncodePlaylistLines(DropPlaylistBlock(lines, name), true)))
    return;

  PlaylistNames.erase(PlaylistNames.begin() + index);
  NamesSelected = std::clamp(NamesSelected - 1, 0, static_cast<int32_t>(PlaylistNames.size()) - 1);
  NamesPage = 0;
  WritePlaylistIndex();
  DrawPlaylist();
}

void WritePlaylistIndex() { StorePlaylistIndex(); }
