/*
 * Tests that both lists, their selections and pages, the view shown and the window's place are
 * written to a state file and come back on the next start. StartAgain acts as that start: it
 * empties the lists, reads the state, restores the entries and waits for the background adding, in
 * that order. The cases cover a plain round trip, files deleted since, damaged or foreign state
 * files, where the window lands under changed monitors, files still being read when the state is
 * written, and which events write the file.
 */
#include "playlist/list_state.h"

#include <unistd.h>

#include "app/main_loop.h"
#include "playlist/adding.h"
#include "playlist/saved_playlists.h"
#include "playlist/text_lines.h"
#include "tests/support/player_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS block of the
// loaded audio libraries (their error codes) and can crash at exit; that TLS
// holds no pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

class ListStateTest : public PlayerTest {
protected:
  static void WriteState(const std::string &bytes) {
    std::string path = ListStatePath();
    // A fresh home may lack the state file's folder, so it is made first from the path up to and
    // including its last '/'.
    MakeFolderPath(path.substr(0, path.rfind('/') + 1));
    WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  // States are built with the same line encoder the saved playlists use.
  static std::string StateOf(const std::vector<std::string> &lines) { return EncodePlaylistLines(lines, true); }
  // As the next start finds it: empty lists, then what the file says.
  static void StartAgain() {
    ResetLists();
    ClearRecordedMessages();
    // The Lists view is set first, so a state that names no valid view leaves it at 3, as the
    // damaged-file cases expect.
    ActiveList = 3;
    ReadListState();
    RestoreLists();
    WaitForAdding();
  }
  static std::vector<std::string> PathsOf(int list) {
    std::vector<std::string> paths;
    for (const Track &entry : ListOf(list))
      paths.push_back(entry.IsCue ? entry.CueSheet + "|" + std::to_string(entry.CueTrack) : entry.Path);
    return paths;
  }
  std::string Wav(const std::string &name, int seed = 0) {
    // The seed changes the samples, so files made with different seeds differ in content.
    MakeWav(Music + name, 4410, 44100, 2, seed);
    return Music + name;
  }
};

TEST_F(ListStateTest, BothListsComeBackOnTheirPagesWithTheViewShown) {
  std::vector<std::string> list1, list2;
  for (int i = 0; i < 20; i++)
    list1.push_back(Wav("one" + std::to_string(i) + ".wav", i));
  MakeWav(Music + "image.wav", 44100 * 3, 44100);
  std::string sheet = "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                      "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
  WriteBytes(Music + "sheet.cue", std::vector<uint8_t>(sheet.begin(), sheet.end()));
  for (int i = 0; i < 2; i++)
    list2.push_back(Wav("two" + std::to_string(i) + ".wav", 30 + i));
  ActiveList = 1;
  AddAudioFile(list1[0]);
  AddAudioFile(Music + "sheet.cue");
  for (size_t i = 1; i < list1.size(); i++)
    AddAudioFile(list1[i]);
  ActiveList = 2;
  for (const std::string &path : list2)
    AddAudioFile(path);
  // 22 entries: twenty WAV files plus the sheet's two tracks at indexes 1 and 2.
  ASSERT_EQ(ListSize(1), 22);
  ASSERT_EQ(ListSize(2), 2);
  List1Selected = 15;
  List1Page = 2;
  List2Selected = 1;
  MoveWindowTo(MainWindow, 40, 30);
  // Written while list 2 is active, so the view comes back as 2.
  ASSERT_TRUE(WriteListState());
  const std::vector<std::string> before1 = PathsOf(1), before2 = PathsOf(2);

  StartAgain();
  EXPECT_EQ(PathsOf(1), before1);
  EXPECT_EQ(PathsOf(2), before2);
  // Index 2 is the sheet's second track, which starts one second in.
  EXPECT_EQ(ListOf(1)[2].CueStart, 44100 * 8);
  EXPECT_EQ(ActiveList, 2);
  EXPECT_EQ(List1Selected, 15);
  EXPECT_EQ(List1Page, 2);
  EXPECT_EQ(List2Selected, 1);
  EXPECT_EQ(ListRate, 44100);
  int32_t x = 0, y = 0;
  EXPECT_TRUE(RememberedWindowPlace(x, y));
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 30);
  EXPECT_TRUE(RecordedMessages().empty());

  // A file or a sheet deleted since is treated as a saved playlist treats it:
  // the entries stay listed (greyed), and one box names them, the sheet once
  // for its two tracks.
  unlink(list1[3].c_str());
  unlink((Music + "sheet.cue").c_str());
  StartAgain();
  EXPECT_EQ(PathsOf(1), before1);
  EXPECT_EQ(List1Selected, 15);
  EXPECT_EQ(List1Page, 2);
  ASSERT_EQ(RecordedMessages().size(), 1u);
  // The box follows list order: the sheet (entries 1 and 2) is named before one3.wav (entry 4).
  EXPECT_EQ(RecordedMessages()[0].Text, "CUE sheet not found: 'sheet.cue'\nError of the file 'one3.wav': not found");
}

TEST_F(ListStateTest, ADamagedOrMissingFileStartsWithEmptyLists) {
  const std::string a = Wav("a.wav"), b = Wav("b.wav", 1), c = Wav("c.wav", 2);
  const std::vector<std::string> head = {"velmora lists 1", "view 1", "list 1 selected 1 page 0",
                                         "list 2 selected 0 page 0", "names selected 0 page 0", "!List 1"};
  auto with = [&](std::vector<std::string> entries) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), entries.begin(), entries.end());
    return StateOf(lines);
  };
  const std::string whole = with({"  " + a, "  " + b, "  " + c, "!List 2"});
  std::string garbage;
  // 64 KiB of fixed, non-text bytes.
  for (int i = 0; i < 65536; i++)
    garbage += static_cast<char>((i * 7919 + (i >> 3)) & 0xFF);
  // ListStateFileCap newlines push an otherwise whole state over the cap, and such a file gives
  // empty lists.
  std::string oversized = whole + std::string(ListStateFileCap, '\n');

  // In the places-beyond case, view 7 is no view, so 3 stays; selection 500 and page 90 fall back
  // to 0 for a one-entry list.
  struct Case {
    const char *Name;
    bool Present;
    std::string Bytes;
    std::vector<std::string> List1;
    uint8_t View;
    int32_t Selected;
    const char *Box; // the one box expected, or none
  } cases[] = {
      {"missing", false, "", {}, 3, 0, nullptr},
      {"empty", true, "", {}, 3, 0, nullptr},
      {"binary garbage", true, garbage, {}, 3, 0, nullptr},
      {"a saved playlist, not ours", true, StateOf({"!List 1", "  " + a}), {}, 3, 0, nullptr},
      {"whole", true, whole, {a, b, c}, 1, 1, nullptr},
      // Cut inside the third path: that name is of no file.
      {"truncated", true, whole.substr(0, whole.size() - 41), {a, b}, 1, 1, nullptr},
      {"a huge line", true, with({"  " + a, "  " + std::string(1 << 20, 'x'), "  " + b}), {a, b}, 1, 1,
       "Damaged entry in line 8 of lists"},
      {"larger than any state", true, oversized, {}, 3, 0, nullptr},
      {"places beyond the list", true,
       StateOf({"velmora lists 1", "view 7", "list 1 selected 500 page 90", "!List 1", "  " + a}), {a}, 3, 0,
       nullptr},
  };
  for (const Case &c : cases) {
    // Removed before each case so the missing case really has no file and no case reads an earlier
    // one's.
    unlink(ListStatePath().c_str());
    if (c.Present)
      WriteState(c.Bytes);
    StartAgain();
    EXPECT_EQ(PathsOf(1), c.List1) << c.Name;
    EXPECT_TRUE(List2.empty()) << c.Name;
    EXPECT_EQ(ActiveList, c.View) << c.Name;
    EXPECT_EQ(List1Selected, c.Selected) << c.Name;
    EXPECT_EQ(List1Page, 0) << c.Name;
    std::vector<RecordedMessage> boxes = RecordedMessages();
    EXPECT_EQ(boxes.size(), c.Box ? 1u : 0u) << c.Name;
    if (c.Box && !boxes.empty()) {
      EXPECT_EQ(boxes[0].Text, c.Box) << c.Name;
    }
  }
}

TEST_F(ListStateTest, TheWindowComesBackOnAMonitorThatIsStillThere) {
  const ScreenRect one = {0, 0, 1920, 1080}, two = {1920, 0, 1280, 1024}, small = {0, 0, 800, 600};
  struct Case {
    const char *Name;
    std::vector<ScreenRect> Monitors;
    int SavedX, SavedY, X, Y;
  } cases[] = {
      {"where it was", {one}, 100, 50, 100, 50},
      {"moved in to lie wholly on its monitor", {one}, 1300, 700, 1100, 520},
      {"on the second monitor", {one, two}, 2200, 100, 2200, 100},
      {"its monitor gone: centred", {one}, 2200, 100, 550, 260},
      {"a monitor narrower than the window: its left edge", {small}, 10, 20, 0, 20},
  };
  // The expected places fit a window 820 by 560 on the 1920 by 1080 monitor: a save at 1300,700
  // moves to 1920 − 820 = 1100 and 1080 − 560 = 520; centred gives (1920 − 820) / 2 = 550 and
  // (1080 − 560) / 2 = 260; on the 800-wide monitor x goes to 0 while y 20 stays.
  for (const Case &c : cases) {
    WriteState(StateOf({"velmora lists 1", "window " + std::to_string(c.SavedX) + " " + std::to_string(c.SavedY)}));
    // The saved place is read before the monitors are set and the window opens, which is when it
    // is applied.
    ReadListState();
    SetHeadlessMonitors(c.Monitors);
    OpenMainWindow();
    ScreenRect rect;
    ASSERT_TRUE(GetWindowRect(MainWindow, rect));
    EXPECT_EQ(rect.X, c.X) << c.Name;
    EXPECT_EQ(rect.Y, c.Y) << c.Name;
  }
}

// Files still being read when the program ends are kept: the state holds
// them after the entries already in, in order (a folder not yet listed as
// itself, a folder partly in as the rest of its files), and the next start
// adds them.
TEST_F(ListStateTest, WhatIsStillBeingReadIsWrittenInOrder) {
  const std::string first = Wav("first.wav"), loose = Wav("loose.wav", 1), later = Wav("later.wav", 2);
  const std::string folder = Music + "album/";
  MakeFolderPath(folder);
  std::vector<std::string> album;
  for (const char *name : {"a.wav", "b.wav", "c.wav"})
    album.push_back(Wav(std::string("album/") + name, 3));
  ActiveList = 1;
  AddAudioFile(first);
  // Writes the state, reads it back within the cap and returns list 1's paths as the parser sees
  // them.
  auto written = [] {
    EXPECT_TRUE(WriteListState());
    std::vector<std::string> lines;
    EXPECT_TRUE(ReadTextLines(ListStatePath(), lines, ListStateFileCap));
    std::vector<std::string> paths;
    for (const BlockEntry &entry : ParseListState(lines).Entries[0])
      paths.push_back(entry.Entry.Path);
    return paths;
  };
  // Slowing the reading keeps the dropped items unread while the state is written.
  SetEntryReadDelay(300);
  RunDropFlow({folder, loose});
  RunDropFlow({later});
  // Nothing dropped is in yet, so the folder is written as itself, after first and ahead of the
  // loose files.
  EXPECT_EQ(written(), (std::vector<std::string>{first, folder, loose, later}));
  const std::vector<uint8_t> unlisted = ReadBytes(ListStatePath());
  // Reads are appended by hand until the first album file is in, leaving the folder partly in; the
  // loop also ends if adding finishes first.
  while (List1.size() < 2 && AddingUnderway())
    if (WaitReadRecords(50))
      AppendReadEntries();
  const std::vector<std::string> all = {first, album[0], album[1], album[2], loose, later};
  EXPECT_EQ(written(), all);
  SetEntryReadDelay(0);
  WaitForAdding();
  EXPECT_EQ(PathsOf(1), all);
  EXPECT_EQ(written(), all);
  // Putting back the state written while the folder was unlisted shows that the next start expands
  // it into the same six paths.
  WriteBytes(ListStatePath(), unlisted);
  StartAgain();
  EXPECT_EQ(PathsOf(1), all);
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(ListStateTest, EditsAreWrittenAtOnceAndOtherEventsWriteNothing) {
  const std::string a = Wav("a.wav"), b = Wav("b.wav", 1);
  StartAgain();
  SetUpMainLoop();
  auto dispatch = DispatchUntilIdle;
  // Dropping files is an edit, so the state is written by the time the loop idles, and StartAgain
  // restores a and b from it.
  InjectFilesDropped(MainWindow, {a, b});
  dispatch();
  const std::vector<uint8_t> edited = ReadBytes(ListStatePath());
  StartAgain();
  EXPECT_EQ(PathsOf(1), (std::vector<std::string>{a, b}));

  // A new selection is kept at the end, not at each click.
  ScreenRect list;
  ASSERT_TRUE(GetControlScreenRect(ListCanvas, list));
  // A click that only selects must leave the file as it was after the drop, byte for byte.
  InjectMouseDown(MainWindow, list.X + 100, list.Y + 40, false, false);
  dispatch();
  EXPECT_EQ(List1Selected, 1);
  EXPECT_EQ(ReadBytes(ListStatePath()), edited);
  // Shift+Up moves the selected b above a, an edit written at once, so the file changes and the
  // next start finds b first.
  InjectKey(MainWindow, KeyUp, ModifierShift);
  dispatch();
  EXPECT_NE(ReadBytes(ListStatePath()), edited);
  StartAgain();
  EXPECT_EQ(PathsOf(1), (std::vector<std::string>{b, a}));
}

} // namespace
