#include "playlist/saved_playlists.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/choices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/file_write.h"
#include "platform/system.h"
#include "platform/text.h"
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

// True when lines can be added to the file as it stands: UTF-16LE after its
// mark (not the UTF-32LE one), whole units only.
static bool IsPlainPlaylistFile(const std::vector<uint8_t> &bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0 || bytes[0] != 0xFF || bytes[1] != 0xFE)
    return false;
  return !(bytes.size() >= 4 && bytes[2] == 0 && bytes[3] == 0);
}

// The whole new content of a playlist file: what it holds, then the lines.
// The old bytes are kept as they are where they can be; a last line without
// its end gets one first. A file in another form (made by hand, cut short) is
// written anew as UTF-16LE rather than mixing two encodings, and so is lpi.lo
// when it holds a block of the new name that lost its name: that block is
// dropped, so that it never joins the new one.
static bool ComposePlaylistFile(const std::string &path, const std::vector<std::string> &lines,
                                std::string_view newBlockName, std::string &content) {
  std::vector<uint8_t> old;
  int64_t size = FileSize(path);
  if (size > 0 && (size > static_cast<int64_t>(PlaylistFileCap) || !ReadWholeFile(path, old)))
    return false;
  if (old.empty()) {
    content = EncodePlaylistLines(lines, true);
    return true;
  }
  std::vector<std::string> all = SplitTextLines(std::string_view(reinterpret_cast<const char *>(old.data()), old.size()));
  bool orphan = !newBlockName.empty() && HasPlaylistBlock(all, newBlockName);
  if (!orphan && IsPlainPlaylistFile(old)) {
    content.assign(old.begin(), old.end());
    size_t end = content.size();
    bool ended = end == 2 || (content[end - 1] == 0 && (content[end - 2] == '\r' || content[end - 2] == '\n'));
    if (!ended)
      content.append("\r\0\n\0", 4);
    content += EncodePlaylistLines(lines, false);
    return true;
  }
  if (orphan)
    all = DropPlaylistBlock(all, newBlockName);
  all.insert(all.end(), lines.begin(), lines.end());
  content = EncodePlaylistLines(all, true);
  return true;
}

// Replaces both files or neither: both are written aside first, then renamed
// in the order given. The order decides what a crash between the renames
// leaves; callers put the change that is harmless alone first.
static bool ReplacePlaylistFiles(const std::string &firstPath, const std::string &first,
                                 const std::string &secondPath, const std::string &second) {
  PendingFile one, two;
  if (!PrepareFile(firstPath, BytesOf(first), one, 0666))
    return false;
  if (!PrepareFile(secondPath, BytesOf(second), two, 0666)) {
    DiscardFile(one);
    return false;
  }
  if (!CommitFile(one)) {
    DiscardFile(two);
    return false;
  }
  return CommitFile(two);
}

// Adds the block and its name. The block is renamed into place first: a crash
// in between leaves a block without a name, which nobody sees and the next
// playlist of that name drops, never a listed name without its block.
static bool StorePlaylist(const std::string &name, const std::vector<std::string> &block) {
  std::string blocks, index;
  return ComposePlaylistFile(BlocksPath(), block, name, blocks) && ComposePlaylistFile(IndexPath(), {name}, "", index) &&
         ReplacePlaylistFiles(BlocksPath(), blocks, IndexPath(), index);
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
  AddShortcut(PlaylistDialog, KeyReturn, 0, DialogReturnEvent);
}

static void ClosePlaylistDialog() {
  RemoveShortcut(PlaylistDialog, DialogEscapeEvent);
  RemoveShortcut(PlaylistDialog, DialogReturnEvent);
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
    if (event.Kind == EventKind::Menu && event.Number == DialogReturnEvent)
      return DialogAnswer::Ok;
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
  // Once a start: a killed write's copy of lpi.lo may be as large as lpi.lo.
  RemoveWriteLeftovers(IndexPath());
  RemoveWriteLeftovers(BlocksPath());
  std::vector<std::string> lines;
  if (!ReadTextLines(IndexPath(), lines, PlaylistFileCap))
    return;
  PlaylistNames.clear();
  for (std::string &line : lines)
    if (!line.empty())
      PlaylistNames.push_back(std::move(line));
  SortPlaylistNames(PlaylistNames);
}

std::string EntryLineOf(const Track &entry) {
  // A CUE track read before its sheet was known can only be its audio file.
  bool fromSheet = entry.IsCue && entry.CueTrack > 0 && !entry.CueSheet.empty();
  return PlaylistEntryLine({fromSheet ? entry.CueSheet : entry.Path, fromSheet ? entry.CueTrack : 0});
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

  std::vector<std::string> block = {"!" + name};
  for (const Track &entry : copy)
    block.push_back(EntryLineOf(entry));
  MakeFolderPath(SettingsFolder);
  if (!StorePlaylist(name, block)) {
    ShowMessageBox("The playlist could not be saved.", "Error", MessageIcon::Error);
    return;
  }
  PlaylistNames.push_back(name);
  SortPlaylistNames(PlaylistNames);
}

void ShowLoadProblems(std::vector<std::string> problems) {
  constexpr size_t Named = 5;
  if (problems.empty())
    return;
  std::string text;
  for (size_t k = 0; k < problems.size() && k < Named; k++)
    text += (k > 0 ? "\n" : "") + problems[k];
  if (problems.size() > Named)
    text += "\nand " + std::to_string(problems.size() - Named) + " more";
  ShowMessageBox(text, "Error", MessageIcon::Error);
}

std::vector<ReadItem> SavedItems(const std::vector<BlockEntry> &entries, ReadItemKind kind, int list) {
  std::vector<ReadItem> items;
  for (const BlockEntry &entry : entries)
    items.push_back({kind, entry.Entry, entry.Line, entry.Damaged, list});
  return items;
}

void LoadPlaylist(const std::string &name) {
  std::vector<BlockEntry> entries;
  {
    std::vector<std::string> lines;
    if (!ReadTextLines(BlocksPath(), lines, PlaylistFileCap))
      return;
    entries = PlaylistEntries(lines, name);
  }
  if (ActiveList != 1 && ActiveList != 2)
    return;
  AddingActions actions;
  actions.Loaded = ShowLoadProblems;
  AddItems(SavedItems(entries, ReadItemKind::Saved, 0), ActiveList, std::move(actions), "lpi.lo");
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
  std::vector<std::string> names = PlaylistNames;
  names.erase(names.begin() + index);
  // The name goes first: a crash in between leaves a block without a name,
  // which nobody sees, never a name that opens to nothing.
  if (!ReplacePlaylistFiles(IndexPath(), EncodePlaylistLines(names, true), path,
                            EncodePlaylistLines(DropPlaylistBlock(lines, name), true)))
    return;

  PlaylistNames = std::move(names);
  NamesSelected = std::clamp(NamesSelected - 1, 0, static_cast<int32_t>(PlaylistNames.size()) - 1);
  NamesPage = 0;
  DrawPlaylist();
}

void WritePlaylistIndex() {
  if (!PlaylistNames.empty())
    ReplaceFile(IndexPath(), BytesOf(EncodePlaylistLines(PlaylistNames, true)), 0666);
}
