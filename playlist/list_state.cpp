#include "playlist/list_state.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "common/window_ids.h"
#include "platform/file_write.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/adding.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "playlist/saved_playlists.h"
#include "playlist/text_lines.h"

static constexpr std::string_view Signature = "velmora lists 1";
static const char *const BlockNames[2] = {"List 1", "List 2"};

// What the file said at start, until the lists are restored from it.
static ListState Remembered;
// The entries (by TrackId, 0 between the lists) last written or restored: a
// write after an event is needed only when these changed.
static std::vector<int32_t> WrittenIds;
static bool EntriesKnown = false;
// The whole content last written (or read), so that an unchanged state is
// not written again.
static std::string WrittenContent;

std::string ListStatePath() {
  std::string folder = StateHomeFolder();
  return folder.empty() ? std::string() : folder + "velmora/lists";
}

// ---- The text of the file ---------------------------------------------------------

// The words of a line, split at single spaces.
static std::vector<std::string_view> WordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  size_t start = 0;
  while (start <= line.size() && words.size() < 8) {
    size_t end = std::min(line.find(' ', start), line.size());
    words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

static bool ReadNumber(std::string_view word, int32_t &value) {
  int32_t read = 0;
  const char *end = word.data() + word.size();
  if (word.empty() || std::from_chars(word.data(), end, read).ptr != end)
    return false;
  value = read;
  return true;
}

// "selected S page P" from the given word on, into slot k of the state.
static void ReadPlace(const std::vector<std::string_view> &words, size_t from, ListState &state, int k) {
  int32_t selected = 0, page = 0;
  if (words.size() != from + 4 || words[from] != "selected" || words[from + 2] != "page" ||
      !ReadNumber(words[from + 1], selected) || !ReadNumber(words[from + 3], page))
    return;
  state.Selected[k] = selected;
  state.Page[k] = page;
}

ListState ParseListState(const std::vector<std::string> &lines) {
  ListState state;
  if (lines.empty() || lines[0] != Signature)
    return state;
  state.Ours = true;
  for (const std::string &line : lines) {
    if (IsPlaylistHeader(line))
      break;
    std::vector<std::string_view> words = WordsOf(line);
    int32_t a = 0, b = 0;
    if (words.size() == 2 && words[0] == "view" && ReadNumber(words[1], a) && a >= 1 && a <= 3)
      state.View = static_cast<uint8_t>(a);
    else if (words.size() == 6 && words[0] == "list" && (words[1] == "1" || words[1] == "2"))
      ReadPlace(words, 2, state, words[1] == "1" ? 0 : 1);
    else if (words.size() == 5 && words[0] == "names")
      ReadPlace(words, 1, state, 2);
    else if (words.size() == 3 && words[0] == "window" && ReadNumber(words[1], a) && ReadNumber(words[2], b)) {
      state.HasWindowPlace = true;
      state.WindowX = a;
      state.WindowY = b;
    }
  }
  for (int k = 0; k < 2; k++) {
    state.Entries[k] = PlaylistEntries(lines, BlockNames[k]);
    // More than a list can hold was never written by us: the rest is not read.
    if (state.Entries[k].size() > static_cast<size_t>(MaxListEntries))
      state.Entries[k].resize(MaxListEntries);
  }
  return state;
}

// What is still being added follows each list's entries, so that the next
// start adds it.
static std::vector<std::string> EntryLines() {
  std::vector<std::string> lines;
  for (int k = 0; k < 2; k++) {
    lines.push_back(std::string("!") + BlockNames[k]);
    for (const Track &entry : ListOf(k + 1))
      lines.push_back(EntryLineOf(entry));
    for (const PlaylistEntry &entry : EntriesNotYetAdded(k + 1))
      lines.push_back(PlaylistEntryLine(entry));
  }
  return lines;
}

static std::vector<int32_t> EntryIds() {
  std::vector<int32_t> ids;
  for (int list : {1, 2}) {
    for (const Track &entry : ListOf(list))
      ids.push_back(entry.TrackId);
    ids.push_back(0);
  }
  return ids;
}

static std::string PlaceLine(const char *head, int32_t selected, int32_t page) {
  return std::string(head) + " selected " + std::to_string(selected) + " page " + std::to_string(page);
}

std::vector<std::string> ListStateLines(bool hasWindowPlace, int32_t windowX, int32_t windowY) {
  std::vector<std::string> lines = {std::string(Signature), "view " + std::to_string(ActiveList),
                                    PlaceLine("list 1", List1Selected, List1Page),
                                    PlaceLine("list 2", List2Selected, List2Page),
                                    PlaceLine("names", NamesSelected, NamesPage)};
  if (hasWindowPlace)
    lines.push_back("window " + std::to_string(windowX) + " " + std::to_string(windowY));
  std::vector<std::string> entries = EntryLines();
  lines.insert(lines.end(), entries.begin(), entries.end());
  return lines;
}

// ---- Reading and restoring ----------------------------------------------------------

void ReadListState() {
  Remembered = {};
  WrittenContent.clear();
  EntriesKnown = false;
  std::string path = ListStatePath();
  if (path.empty())
    return;
  RemoveWriteLeftovers(path);
  std::vector<std::string> lines;
  if (ReadTextLines(path, lines, ListStateFileCap))
    Remembered = ParseListState(lines);
}

bool RememberedWindowPlace(int32_t &x, int32_t &y) {
  if (!Remembered.HasWindowPlace)
    return false;
  x = Remembered.WindowX;
  y = Remembered.WindowY;
  return true;
}

// The last page PageDown reaches for a list of n entries.
static int32_t LastPage(int32_t n) {
  return n > PageLines && PageStep > 0 ? (n - PageLines + PageStep - 1) / PageStep : 0;
}

static void KeepWithin(int32_t &selected, int32_t &page, int32_t size) {
  selected = size > 0 ? std::clamp(selected, 0, size - 1) : 0;
  page = std::clamp(page, 0, LastPage(size));
}

// While the remembered entries are being added, the file keeps what it said:
// what could not be restored is written out only when the lists change.
static bool Restoring = false;
static uint8_t ShownBeforeRestore = 3;

static void FinishRestore(std::vector<std::string> problems) {
  Restoring = false;
  if (Remembered.Ours) {
    List1Selected = Remembered.Selected[0];
    List1Page = Remembered.Page[0];
    List2Selected = Remembered.Selected[1];
    List2Page = Remembered.Page[1];
    NamesSelected = Remembered.Selected[2];
    NamesPage = Remembered.Page[2];
  }
  KeepWithin(List1Selected, List1Page, ListSize(1));
  KeepWithin(List2Selected, List2Page, ListSize(2));
  KeepWithin(NamesSelected, NamesPage, static_cast<int32_t>(PlaylistNames.size()));
  // A view the user chose meanwhile stays.
  SwitchList(Remembered.Ours && ActiveList == ShownBeforeRestore ? Remembered.View : ActiveList);
  WrittenIds = EntryIds();
  EntriesKnown = true;
  ShowLoadProblems(std::move(problems));
}

void RestoreLists() {
  std::vector<ReadItem> items = SavedItems(Remembered.Entries[0], ReadItemKind::Remembered, 1);
  std::vector<ReadItem> second = SavedItems(Remembered.Entries[1], ReadItemKind::Remembered, 2);
  items.insert(items.end(), second.begin(), second.end());
  Remembered.Entries[0].clear();
  Remembered.Entries[1].clear();
  Restoring = true;
  ShownBeforeRestore = ActiveList;
  AddingActions actions;
  actions.Loaded = FinishRestore;
  AddItems(std::move(items), 1, std::move(actions), "lists");
}

// ---- Writing -----------------------------------------------------------------------------

bool WriteListState() {
  std::string path = ListStatePath();
  if (path.empty())
    return false;
  ScreenRect window;
  if (GetWindowRect(MainWindow, window)) {
    Remembered.HasWindowPlace = true;
    Remembered.WindowX = window.X;
    Remembered.WindowY = window.Y;
  }
  std::vector<std::string> lines =
      ListStateLines(Remembered.HasWindowPlace, Remembered.WindowX, Remembered.WindowY);
  std::string content = EncodePlaylistLines(lines, true);
  WrittenIds = EntryIds();
  EntriesKnown = true;
  if (content == WrittenContent)
    return true;
  // The folder holds what is the user's alone.
  MakeFolderPath(path.substr(0, path.rfind('/') + 1), 0700);
  if (!ReplaceFile(path, BytesOf(content), 0600))
    return false;
  WrittenContent = std::move(content);
  return true;
}

void WriteListStateIfEdited() {
  if (Restoring || (EntriesKnown && EntryIds() == WrittenIds))
    return;
  WriteListState();
}
