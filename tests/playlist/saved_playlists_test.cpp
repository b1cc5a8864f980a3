#include "playlist/saved_playlists.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>

#include "app/main_loop.h"
#include "playlist/adding.h"
#include "playlist/list_view.h"
#include "playlist/playlist_blocks.h"
#include "playlist/text_lines.h"
#include "tests/support/player_fixture.h"

namespace {

std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// UTF-16LE lines with the mark, as the player writes them.
std::vector<uint8_t> Utf16File(const std::vector<std::string> &lines) { return Bytes(EncodePlaylistLines(lines, true)); }

// ---- The user at the dialog, as a script ------------------------------------------
// Each step acts when it can and says so; one step per look for input. With
// the script done and a dialog still up, Escape: a test never hangs.
std::deque<std::function<bool()>> Script;

void PlayScript() {
  if (!Script.empty()) {
    if (Script.front()())
      Script.pop_front();
  } else if (WindowExists(PlaylistDialog)) {
    InjectKey(PlaylistDialog, KeyEscape, 0);
  }
}

std::function<bool()> Type(std::string text) {
  return [text] {
    if (!ControlExists(DialogInput))
      return false;
    SetControlText(DialogInput, text);
    return true;
  };
}

std::function<bool()> Click(int control) {
  return [control] {
    ScreenRect place;
    if (!WindowExists(PlaylistDialog) || !GetControlScreenRect(control, place))
      return false;
    InjectMouseDown(PlaylistDialog, place.X + 2, place.Y + 2, false, false);
    return true;
  };
}

std::function<bool()> Escape() {
  return [] { return WindowExists(PlaylistDialog) && InjectKey(PlaylistDialog, KeyEscape, 0); };
}

// What the input field says now (after the click before it was judged).
std::function<bool()> ReadField(std::string &out) {
  return [&out] {
    if (!ControlExists(DialogInput))
      return false;
    out = ControlText(DialogInput);
    return true;
  };
}

class SavedPlaylists : public PlayerTest {
protected:
  std::string La, Lo;

  void SetUp() override {
    PlayerTest::SetUp();
    La = SettingsFolder + "lpi.la";
    Lo = SettingsFolder + "lpi.lo";
    Script.clear();
    SetHeadlessIdleHook(PlayScript);
  }
  void TearDown() override {
    SetHeadlessIdleHook(nullptr);
    Script.clear();
    PlayerTest::TearDown();
  }

  // Files of 0.1 s each, all at 44.1 kHz, in List1.
  std::vector<std::string> FillList1(std::vector<std::string> names) {
    std::vector<std::string> paths;
    ActiveList = 1;
    for (const std::string &name : names) {
      paths.push_back(Music + name);
      MakeWav(paths.back(), 4410, 44100);
      AddAudioFile(paths.back());
    }
    EXPECT_EQ(List1.size(), names.size());
    return paths;
  }

  void WriteAs(const std::string &name) {
    Script = {Type(name), Click(DialogOk)};
    WritePlaylist();
    EXPECT_TRUE(Script.empty());
  }

  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(SettingsFolder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// ---- Writing ------------------------------------------------------------------------

TEST_F(SavedPlaylists, FirstWriteCreatesBothFilesLaterWritesAppendWithoutASecondMark) {
  std::vector<std::string> paths = FillList1({"01.wav", "02.wav"});
  WriteAs("Evening");
  EXPECT_EQ(ReadBytes(La), Utf16File({"Evening"}));
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Evening", "  " + paths[0], "  " + paths[1]}));

  WriteAs("Morning");
  EXPECT_EQ(ReadBytes(La), Utf16File({"Evening", "Morning"}));
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Evening", "  " + paths[0], "  " + paths[1], "!Morning", "  " + paths[0],
                                      "  " + paths[1]}));

  // lpi.la gone, lpi.lo there: only the new lpi.la gets a mark.
  std::filesystem::remove(La);
  WriteAs("Night");
  EXPECT_EQ(ReadBytes(La), Utf16File({"Night"}));
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Evening", "  " + paths[0], "  " + paths[1], "!Morning", "  " + paths[0],
                                      "  " + paths[1], "!Night", "  " + paths[0], "  " + paths[1]}));
  EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"Evening", "Morning", "Night"}));
}

TEST_F(SavedPlaylists, NothingIsWrittenForAnEmptyListOrACancelledDialog) {
  ActiveList = 2;
  Script = {Type("Never"), Click(DialogOk)};
  WritePlaylist(); // List2 is empty: no dialog at all
  EXPECT_EQ(Script.size(), 2u);

  FillList1({"a.wav"});
  for (auto cancel : {Click(DialogCancel), Escape()}) {
    Script = {Type("Never"), cancel};
    WritePlaylist();
    EXPECT_TRUE(Script.empty());
    EXPECT_FALSE(WindowExists(PlaylistDialog));
  }
  EXPECT_TRUE(PlaylistNames.empty());
  EXPECT_FALSE(std::filesystem::exists(La));
  EXPECT_FALSE(std::filesystem::exists(Lo));
}

TEST_F(SavedPlaylists, NameRules) {
  const std::string sixty(60, 'a');
  struct Case {
    std::string Input;
    std::string Stored; // empty: refused
    std::string Answer; // the field's text after OK when refused
  } cases[] = {
      {"  Soul  ", "Soul", ""},
      {std::string(70, 'a'), sixty, ""},
      // 59 units, then a pair that would end at unit 61: the pair goes whole.
      {std::string(59, 'b') + "\xF0\x9F\x8E\xB5" + "x", std::string(59, 'b'), ""},
      {"9 lives", "9 lives", ""},
      {"-rock", "", "- Wrong name -"},
      {"!rock", "", "- Wrong name -"},
      {"", "", "- Wrong name -"},
      {"    ", "", "- Wrong name -"},
      {"a\nb", "", "- Wrong name -"},
      {"\xC3\x80me", "", "- Wrong name -"}, // À, 192
      {"\xC3\x81me", "\xC3\x81me", ""},      // Á, 193
      {"Jazz", "", "- Double name -"},
      {"  Jazz ", "", "- Double name -"},
      {"jazz", "jazz", ""},
  };
  FillList1({"a.wav"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Input);
    PlaylistNames = {"Jazz"};
    std::string answer;
    if (c.Stored.empty())
      Script = {Type(c.Input), Click(DialogOk), ReadField(answer), Escape()};
    else
      Script = {Type(c.Input), Click(DialogOk)};
    WritePlaylist();
    EXPECT_TRUE(Script.empty());
    EXPECT_EQ(answer, c.Answer);
    std::vector<std::string> expected = {"Jazz"};
    if (!c.Stored.empty())
      expected.push_back(c.Stored);
    SortPlaylistNames(expected);
    EXPECT_EQ(PlaylistNames, expected);
  }

  // A refused name leaves the dialog open for another try.
  PlaylistNames = {"Jazz"};
  std::string answer;
  Script = {Type("-x"), Click(DialogOk), ReadField(answer), Type("Blues"), Click(DialogOk)};
  WritePlaylist();
  EXPECT_EQ(answer, "- Wrong name -");
  EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"Blues", "Jazz"}));
}

// Names that the file's lines cannot hold as they are come back whole: line
// breaks, one of them before what would be a header line. Every other path
// keeps its line byte for byte, also one that is not UTF-8.
TEST_F(SavedPlaylists, AnyFileNameComesBackWhole) {
  std::vector<std::string> paths = FillList1({"two\rlines.wav", "bad\n!Evil.wav", "Caf\xE9.wav", "50% | 1.wav"});
  WriteAs("Evening");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(Lo, lines, 1 << 20));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "  " + paths[2]);
  EXPECT_EQ(lines[4], "  " + paths[3]);

  List1.clear();
  List1Bytes = 0;
  LoadPlaylist("Evening");
  WaitForAdding();
  std::vector<std::string> loaded;
  for (const Track &entry : List1)
    loaded.push_back(entry.Path);
  EXPECT_EQ(loaded, paths);
  EXPECT_TRUE(RecordedMessages().empty());
}

// ---- Reading ------------------------------------------------------------------------

TEST_F(SavedPlaylists, NamesReadAtStartAreSortedIgnoringCase) {
  struct Case {
    const char *What;
    std::vector<uint8_t> File;
  } cases[] = {
      {"UTF-16LE", Utf16File({"cherry", "Beta", "", "apple", "Apple"})},
      {"UTF-8 without a mark", Bytes("cherry\nBeta\n\napple\r\nApple")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(La, c.File);
    PlaylistNames = {"stale"};
    ReadPlaylistIndex();
    // Equal but for case: file order.
    EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"apple", "Apple", "Beta", "cherry"}));
  }
  std::filesystem::remove(La);
  PlaylistNames = {"kept"};
  ReadPlaylistIndex();
  EXPECT_EQ(PlaylistNames, std::vector<std::string>{"kept"});
}

// A Write Playlist killed before its renames leaves copies of both files, as
// large as lpi.lo; the next start removes them.
TEST_F(SavedPlaylists, AStartRemovesWhatAKilledWriteLeft) {
  pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  waitpid(ended, nullptr, 0);
  MakeFolderPath(SettingsFolder);
  WriteBytes(La, Utf16File({"Evening"}));
  const std::string left[] = {SettingsFolder + ".lpi.lo-" + std::to_string(ended) + "-Ab12Cd",
                              SettingsFolder + ".lpi.la-" + std::to_string(ended) + "-Ab12Cd"};
  for (const std::string &path : left)
    WriteBytes(path, Utf16File({"!Evening"}));
  ReadPlaylistIndex();
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"lpi.la"}));
}

// Entries whose file cannot be opened stay, greyed, named in one box, and a
// playlist written again keeps their lines; what is no audio file is skipped.
TEST_F(SavedPlaylists, LoadingKeepsWhatCannotBeOpenedGreyedAndNamesIt) {
  std::vector<std::string> paths = FillList1({"a.wav", "gone.wav", "c.wav"});
  List1.clear();
  List1Bytes = 0;
  std::filesystem::remove(paths[1]);
  WriteBytes(Music + "empty.wav", {});
  WriteBytes(Music + "notes.txt", {'x'});
  WriteBytes(Lo, Utf16File({"!Morning", "  " + paths[2], "!Evening", "  " + paths[0], "  " + paths[1], "",
                            "  " + Music, "  " + Music + "empty.wav", "  " + Music + "notes.txt", "  " + paths[2],
                            "!Evening2", "  " + paths[0]}));
  LoadPlaylist("Evening");
  WaitForAdding();
  ASSERT_EQ(List1.size(), 4u);
  const std::vector<std::string> faults = {"", "not found", "empty", ""};
  for (size_t k = 0; k < faults.size(); k++) {
    EXPECT_EQ(List1[k].Fault, faults[k]) << k;
    EXPECT_EQ(EntryColour(List1[k], false), faults[k].empty() ? ColorText : ColorDimText) << k;
  }
  EXPECT_EQ(List1[1].Path, paths[1]);
  EXPECT_EQ(List1[1].Caption, "gone");
  EXPECT_EQ(List1Bytes, 2 * 4410 * 8);
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text,
            "Error of the file 'gone.wav': not found\nError of the file 'empty.wav': empty");
  WriteAs("Again");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(Lo, lines, 1 << 20));
  EXPECT_EQ(PlaylistEntries(lines, "Again").size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"  " + paths[0], "  " + paths[1], "  " + Music + "empty.wav", "  " + paths[2]}));
}

// What the rules of the lists refuse during a load is said in its box too.
TEST_F(SavedPlaylists, ALoadSaysWhatTheListsRefused) {
  std::vector<std::string> block = {"!Big"};
  for (int k = 0; k < MaxListEntries + 3; k++) {
    std::string path = Music + "f" + std::to_string(100 + k) + ".wav";
    MakeWav(path, 10, k == 1 || k == 2 ? 96000 : 44100);
    block.push_back("  " + path);
  }
  WriteBytes(Lo, Utf16File(block));
  ActiveList = 1;
  LoadPlaylist("Big");
  WaitForAdding();
  EXPECT_EQ(List1.size(), static_cast<size_t>(MaxListEntries));
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "2 files of 96 kHz left out; the lists play 44.1 kHz\n"
                                        "1 entry was not added: the list holds 96 entries at most");
}

// A double click on a saved playlist while both lists hold entries opens
// nothing, and says why on the face.
TEST_F(SavedPlaylists, ADoubleClickWithBothListsInUseSaysWhy) {
  std::vector<std::string> paths = FillList1({"a.wav"});
  ActiveList = 2;
  AddAudioFile(paths[0]);
  WriteBytes(Lo, Utf16File({"!Evening", "  " + paths[0]}));
  PlaylistNames = {"Evening"};
  ActiveList = 3;
  ScreenRect list;
  ASSERT_TRUE(GetControlScreenRect(ListCanvas, list));
  SetHeadlessIdleHook(nullptr);
  InjectMouseDown(MainWindow, list.X + 20, list.Y + 10, false, true);
  WindowEvent event;
  while (WaitWindowEvent(event, 0))
    DispatchMainEvent(event);
  EXPECT_EQ(List1.size(), 1u);
  EXPECT_EQ(List2.size(), 1u);
  EXPECT_EQ(ActiveList, 3);
  EXPECT_EQ(NoticeShown(), "Both lists are in use: clear one first");
}

// ---- Deleting ----------------------------------------------------------------------

class Deleting : public SavedPlaylists {
protected:
  std::vector<std::string> Blocks = {"!apple", "  /m/a1.wav", "!Cherry", "  /m/c1.wav", "  /m/c2.wav",
                                     "!beta",  "  /m/b1.wav"};

  void SetUp() override {
    SavedPlaylists::SetUp();
    WriteBytes(La, Utf16File({"apple", "Cherry", "beta"}));
    WriteBytes(Lo, Utf16File(Blocks));
    ReadPlaylistIndex();
    ASSERT_EQ(PlaylistNames, (std::vector<std::string>{"apple", "beta", "Cherry"}));
    ActiveList = 3;
  }
};

TEST_F(Deleting, TheMiddleOfThreeLeavesTheOthersInOrder) {
  NamesSelected = 0;
  NamesPage = 1;
  Script = {Click(DialogOk)};
  DeletePlaylist(1); // beta
  EXPECT_TRUE(Script.empty());
  EXPECT_FALSE(WindowExists(PlaylistDialog));
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!apple", "  /m/a1.wav", "!Cherry", "  /m/c1.wav", "  /m/c2.wav"}));
  EXPECT_EQ(ReadBytes(La), Utf16File({"apple", "Cherry"}));
  EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"apple", "Cherry"}));
  EXPECT_EQ(NamesSelected, 0); // not -1
  EXPECT_EQ(NamesPage, 0);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"lpi.la", "lpi.lo"}));
}

TEST_F(Deleting, CancelEscapeAndTheLastPlaylistChangeNothing) {
  std::vector<uint8_t> la = ReadBytes(La), lo = ReadBytes(Lo);
  for (auto cancel : {Click(DialogCancel), Escape()}) {
    Script = {cancel};
    DeletePlaylist(0);
    EXPECT_TRUE(Script.empty());
  }
  DeletePlaylist(3); // no such name
  PlaylistNames = {"apple"};
  Script = {Click(DialogOk)};
  DeletePlaylist(0); // the last one stays, no dialog
  EXPECT_EQ(Script.size(), 1u);
  EXPECT_EQ(ReadBytes(La), la);
  EXPECT_EQ(ReadBytes(Lo), lo);
}

// A full disk during a rewrite or an append: the files keep what they held.
TEST_F(Deleting, AFailedWriteLeavesTheFilesAsTheyWere) {
  std::vector<uint8_t> la = ReadBytes(La), lo = ReadBytes(Lo);
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  auto limitFileSize = [&](rlim_t bytes) {
    rlimit tight = old;
    tight.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  };

  Script = {Click(DialogOk)};
  limitFileSize(8);
  DeletePlaylist(1);
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(Script.empty());
  EXPECT_EQ(ReadBytes(La), la);
  EXPECT_EQ(ReadBytes(Lo), lo);
  EXPECT_EQ(PlaylistNames.size(), 3u);
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"lpi.la", "lpi.lo"})) << "a temporary file was left";

  // Room for the name in lpi.la but only part of the block in lpi.lo: the
  // name is neither stored nor listed, and the user is told.
  FillList1({"x.wav"});
  limitFileSize(lo.size() + 10);
  WriteAs("Night");
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(ReadBytes(La), la);
  EXPECT_EQ(ReadBytes(Lo), lo) << "half a block was left at the end";
  EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"apple", "beta", "Cherry"}));
  EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"lpi.la", "lpi.lo"})) << "a temporary file was left";
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "The playlist could not be saved.");
  EXPECT_EQ(RecordedMessages()[0].Caption, "Error");
  signal(SIGXFSZ, SIG_DFL);
}

// A folder that cannot be written (its parent is a file; chmod does not stop
// the root user the tests run as): nothing is listed, the user is told.
TEST_F(SavedPlaylists, AnUnwritableFolderListsNothingAndSaysSo) {
  FillList1({"a.wav"});
  WriteBytes(Home.Path + "plain", {'x'});
  SettingsFolder = Home.Path + "plain/velmora/";
  WriteAs("Evening");
  EXPECT_TRUE(PlaylistNames.empty());
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "The playlist could not be saved.");
  EXPECT_EQ(RecordedMessages()[0].Icon, MessageIcon::Error);
}

// ---- Files not as the player writes them ---------------------------------------------

TEST_F(SavedPlaylists, OtherEncodingsAndGarbageInLpiLo) {
  std::vector<std::string> paths = FillList1({"a.wav", "b.wav"});
  List1.clear();
  List1Bytes = 0;
  const std::vector<std::string> lines = {"!Evening", "  " + paths[0], "!Morning", "  " + paths[1]};
  auto encode = [&](bool big, int width, std::string mark) {
    std::string bytes = mark;
    for (const std::string &line : lines) {
      for (char16_t unit : Utf8ToUtf16(line + "\r\n")) {
        std::string code(static_cast<size_t>(width), '\0');
        for (int k = 0; k < 2; k++)
          code[static_cast<size_t>(big ? width - 1 - k : k)] = static_cast<char>(unit >> (8 * k));
        bytes += code;
      }
    }
    return Bytes(bytes);
  };
  std::string plain;
  for (const std::string &line : lines)
    plain += line + "\r\n";
  std::vector<uint8_t> utf16 = Utf16File(lines);
  std::vector<uint8_t> odd = utf16;
  odd.push_back('!');
  std::vector<uint8_t> unmarked(utf16.begin() + 2, utf16.end());
  std::string million;
  for (int k = 0; k < 1000000; k++)
    million += "\r\n";

  struct Case {
    const char *What;
    std::vector<uint8_t> File;
    size_t Loaded;      // entries that LoadPlaylist("Evening") adds
    bool MorningStays;  // deleting Evening leaves Morning's block, now in UTF-16LE
  } cases[] = {
      {"UTF-16BE", encode(true, 2, "\xFE\xFF"), 1, true},
      {"UTF-32LE", encode(false, 4, std::string("\xFF\xFE\0\0", 4)), 1, true},
      {"UTF-32BE", encode(true, 4, std::string("\0\0\xFE\xFF", 4)), 1, true},
      {"UTF-8 with a mark", Bytes("\xEF\xBB\xBF" + plain), 1, true},
      {"UTF-8 without a mark", Bytes(plain), 1, true},
      {"odd length", odd, 1, true},
      {"UTF-16LE without a mark", unmarked, 0, false},
      {"no header line", Bytes("  " + paths[0] + "\n  " + paths[1]), 0, false},
      {"a lone !", Bytes("!"), 0, false},
      {"a million empty lines", Bytes("!Evening" + million + "!Morning\n  " + paths[1]), 0, true},
      {"only a mark", Bytes("\xFF\xFE"), 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(Lo, c.File);
    ActiveList = 1;
    List1.clear();
    List1Bytes = 0;
    ListRate = 0;
    LoadPlaylist("Evening");
    WaitForAdding();
    EXPECT_EQ(List1.size(), c.Loaded);

    PlaylistNames = {"Evening", "Morning"};
    ActiveList = 3;
    Script = {Click(DialogOk)};
    DeletePlaylist(0);
    EXPECT_EQ(PlaylistNames, std::vector<std::string>{"Morning"});
    std::vector<uint8_t> now = ReadBytes(Lo);
    ASSERT_GE(now.size(), 2u);
    EXPECT_EQ(now[0], 0xFF);
    EXPECT_EQ(now[1], 0xFE);
    std::vector<std::string> read;
    ASSERT_TRUE(ReadTextLines(Lo, read, 1 << 20));
    EXPECT_TRUE(PlaylistEntries(read, "Evening").empty());
    if (c.MorningStays) {
      EXPECT_EQ(now, Utf16File({"!Morning", "  " + paths[1]}));
    }
  }

  // Too large to read: refused by the reader, kept whole by a delete.
  WriteBytes(Lo, Utf16File(lines));
  std::filesystem::resize_file(Lo, (65u << 20));
  List1.clear();
  ActiveList = 1;
  LoadPlaylist("Evening");
  WaitForAdding();
  EXPECT_TRUE(List1.empty());
  PlaylistNames = {"Evening", "Morning"};
  Script = {Click(DialogOk)};
  DeletePlaylist(0);
  EXPECT_EQ(std::filesystem::file_size(Lo), 65u << 20);
  EXPECT_EQ(PlaylistNames.size(), 2u);
}

// Appending to a file that is not UTF-16LE with its mark rewrites it in that
// form instead of mixing encodings.
TEST_F(SavedPlaylists, AppendingToAnotherEncodingRewritesTheFile) {
  std::vector<std::string> paths = FillList1({"a.wav"});
  WriteBytes(La, Bytes("Morning\n"));
  WriteBytes(Lo, Bytes("!Morning\n  /m/x.wav\n"));
  WriteAs("Evening");
  EXPECT_EQ(ReadBytes(La), Utf16File({"Morning", "Evening"}));
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Morning", "  /m/x.wav", "!Evening", "  " + paths[0]}));
}

// Whatever ends the files (a hand edit, another tool, an append cut short),
// a new playlist never joins the last line: both names and both blocks read
// back intact.
TEST_F(SavedPlaylists, WritingAfterAnyEndingOfTheFiles) {
  std::vector<std::string> paths = FillList1({"a.wav", "b.wav"});
  const Track morning = List1[1];
  auto utf16 = [](const std::string &text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(text)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
  };
  struct Case {
    const char *What;
    std::function<std::string(const std::string &)> Encode; // the file's text, ending as it ends
  } cases[] = {
      {"CR LF", [&](const std::string &text) { return utf16(text + "\r\n"); }},
      {"no line end", [&](const std::string &text) { return utf16(text); }},
      {"lone CR", [&](const std::string &text) { return utf16(text + "\r"); }},
      {"odd byte", [&](const std::string &text) { return utf16(text + "\r\n").substr(0, utf16(text).size() + 3); }},
      {"UTF-8 without a final LF", [&](const std::string &text) { return text; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(La, Bytes(c.Encode("Evening")));
    WriteBytes(Lo, Bytes(c.Encode("!Evening\r\n  " + paths[0])));
    PlaylistNames = {"Evening"};
    List1 = {morning};
    WriteAs("Morning");

    PlaylistNames.clear();
    ReadPlaylistIndex();
    EXPECT_EQ(PlaylistNames, (std::vector<std::string>{"Evening", "Morning"}));
    for (size_t k = 0; k < 2; k++) {
      List1.clear();
      LoadPlaylist(PlaylistNames[k]);
      WaitForAdding();
      ASSERT_EQ(List1.size(), 1u);
      EXPECT_EQ(List1[0].Path, paths[k]);
    }
  }
}

// A block whose name never reached lpi.la (the program ended between the two
// files) does not join a later playlist of that name.
TEST_F(SavedPlaylists, ABlockWithoutItsNameIsReplaced) {
  std::vector<std::string> paths = FillList1({"a.wav", "b.wav"});
  WriteBytes(La, Utf16File({"Evening"}));
  WriteBytes(Lo, Utf16File({"!Night", "  " + paths[0], "!Evening", "  " + paths[0]}));
  PlaylistNames = {"Evening"};
  List1.erase(List1.begin());
  WriteAs("Night");
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Evening", "  " + paths[0], "!Night", "  " + paths[1]}));
  EXPECT_EQ(ReadBytes(La), Utf16File({"Evening", "Night"}));
}

// ---- CUE tracks ----------------------------------------------------------------------

class CueTracks : public SavedPlaylists {
protected:
  std::string Sheet;
  void SetUp() override {
    SavedPlaylists::SetUp();
    // Three tracks cut from one 3-second image, between two plain files.
    MakeWav(Music + "image.wav", 3 * 44100, 44100);
    Sheet = Music + "album.cue";
    std::string text = "PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"image.wav\" WAVE\n"
                       "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                       "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 00:01:00\n"
                       "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 00:02:40\n";
    WriteBytes(Sheet, Bytes(text));
    ActiveList = 1;
    MakeWav(Music + "before.wav", 4410, 44100);
    MakeWav(Music + "after.wav", 4410, 44100);
    AddAudioFile(Music + "before.wav");
    AddAudioFile(Sheet);
    AddAudioFile(Music + "after.wav");
    ASSERT_EQ(List1.size(), 5u);
  }

  // The cuts mean something only for a CUE track.
  static std::string Describe(const Track &t) {
    std::string text = t.Path + "|" + t.Title + "|" + t.Album + "|" + t.Duration + "|" + std::to_string(t.Length);
    if (t.IsCue)
      text += "|" + std::to_string(t.CueStart) + "-" + std::to_string(t.CueEnd);
    return text;
  }
  static std::vector<std::string> DescribeList1() {
    std::vector<std::string> all;
    for (const Track &t : List1)
      all.push_back(Describe(t));
    return all;
  }
};

TEST_F(CueTracks, LoadBackAsTheSameTracks) {
  std::vector<std::string> before = DescribeList1();
  WriteAs("Album");
  // The sheet and the track's place in it, escaped; plain files as they are.
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Album", "  " + Music + "before.wav", " %" + Sheet + "|1", " %" + Sheet + "|2",
                                      " %" + Sheet + "|3", "  " + Music + "after.wav"}));
  List1.clear();
  List1Bytes = 0;
  LoadPlaylist("Album");
  WaitForAdding();
  EXPECT_EQ(DescribeList1(), before);
  EXPECT_TRUE(RecordedMessages().empty());
}

// How often each file or folder itself was opened while the action ran.
std::vector<int> OpensDuring(const std::vector<std::string> &paths, const std::function<void()> &action) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  std::vector<int> ids, opens(paths.size(), 0);
  for (const std::string &path : paths)
    ids.push_back(inotify_add_watch(watch, path.c_str(), IN_OPEN));
  action();
  alignas(inotify_event) char buffer[4096];
  ssize_t got;
  while ((got = read(watch, buffer, sizeof buffer)) > 0)
    for (char *at = buffer; at < buffer + got;) {
      const inotify_event *event = reinterpret_cast<const inotify_event *>(at);
      for (size_t k = 0; k < ids.size(); k++)
        if (ids[k] == event->wd && event->len == 0) // not one of a folder's files
          opens[k]++;
      at += sizeof(inotify_event) + event->len;
    }
  close(watch);
  return opens;
}

// Three tracks of one sheet cost what one does: the sheet is read, its image
// probed and its cover searched once per load.
TEST_F(CueTracks, ASheetIsReadOncePerLoad) {
  std::string image = Music + "image.wav";
  WriteBytes(Music + "cover.jpg", {'x'});
  auto load = [&](std::vector<std::string> block) {
    WriteBytes(Lo, Utf16File(block));
    List1.clear();
    List1Bytes = 0;
    // The cover is searched by listing the folder.
    return OpensDuring({Sheet, image, Music}, [] {
      LoadPlaylist("Album");
      WaitForAdding();
    });
  };
  std::vector<int> one = load({"!Album", " %" + Sheet + "|2"});
  ASSERT_EQ(List1.size(), 1u);
  std::vector<int> three = load({"!Album", " %" + Sheet + "|1", " %" + Sheet + "|2", " %" + Sheet + "|3"});
  ASSERT_EQ(List1.size(), 3u);
  EXPECT_EQ(three[0], 1);
  EXPECT_GE(one[1], 1);
  EXPECT_GE(one[2], 1);
  EXPECT_EQ(three, one);
}

// Each entry that cannot be cut again is named, and the entries around it load.
TEST_F(CueTracks, WhatCannotBeLoadedIsNamed) {
  const std::string track3 = " %" + Sheet + "|3";
  const std::string threeTracks = "FILE \"image.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                  "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n  TRACK 03 AUDIO\n";
  struct Case {
    const char *What;
    std::string Line;  // between before.wav and after.wav
    std::string Sheet; // the sheet's new text; empty: as it was
    bool ImageGone;
    std::string Text;
  } cases[] = {
      {"place 0", " %" + Sheet + "|0", "", false, "Damaged entry in line 3 of lpi.lo"},
      {"place -1", " %" + Sheet + "|-1", "", false, "Damaged entry in line 3 of lpi.lo"},
      {"place not a number", " %" + Sheet + "|2x", "", false, "Damaged entry in line 3 of lpi.lo"},
      {"a NUL in the path", " %" + Music + "al%00bum.cue|1", "", false, "Damaged entry in line 3 of lpi.lo"},
      {"no path", " %|2", "", false, "Damaged entry in line 3 of lpi.lo"},
      {"a path of 1 MB", " %/" + std::string(1 << 20, 'a') + ".cue|1", "", false,
       "Damaged entry in line 3 of lpi.lo"},
      {"a plain path of 1 MB", "  /" + std::string(1 << 20, 'a') + ".wav", "", false,
       "Damaged entry in line 3 of lpi.lo"},
      {"no such place", " %" + Sheet + "|99999", "", false, "No track 99999 in CUE sheet: 'album.cue'"},
      {"sheet cut to two tracks", track3, threeTracks.substr(0, threeTracks.rfind("  TRACK")), false,
       "No track 3 in CUE sheet: 'album.cue'"},
      {"sheet emptied of tracks", track3, "REM nothing\n", false, "No track 3 in CUE sheet: 'album.cue'"},
      {"track moved past the image's end", track3, threeTracks + "    INDEX 01 00:09:00\n", false,
       "Track 3 of CUE sheet holds no audio: 'album.cue'"},
      {"image gone", track3, "", true, "Audio file of CUE sheet not readable: 'album.cue'"},
  };
  const std::vector<uint8_t> original = ReadBytes(Sheet);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    WriteBytes(Sheet, c.Sheet.empty() ? original : Bytes(c.Sheet));
    if (c.ImageGone)
      std::filesystem::rename(Music + "image.wav", Music + "image.old");
    WriteBytes(Lo, Utf16File({"!Album", "  " + Music + "before.wav", c.Line, "  " + Music + "after.wav"}));
    List1.clear();
    List1Bytes = 0;
    ClearRecordedMessages();
    LoadPlaylist("Album");
    WaitForAdding();
    if (c.ImageGone)
      std::filesystem::rename(Music + "image.old", Music + "image.wav");
    // A track whose image is gone stays, greyed; one that is broken for good does not.
    ASSERT_EQ(List1.size(), c.ImageGone ? 3u : 2u);
    if (c.ImageGone) {
      EXPECT_EQ(List1[1].Fault, "its audio file is not found");
    }
    EXPECT_EQ(List1.back().Path, Music + "after.wav");
    ASSERT_EQ(RecordedMessages().size(), 1u);
    EXPECT_EQ(RecordedMessages()[0].Caption, "Error");
    EXPECT_EQ(RecordedMessages()[0].Text, c.Text);
  }
}

// A whole load gives one box: the same problem once, the first few named.
TEST_F(CueTracks, OneBoxForTheWholeLoad) {
  std::vector<std::string> block = {"!Album", " %" + Music + "gone.cue|1", " %" + Music + "gone.cue|2"};
  for (int k = 0; k < 6; k++)
    block.push_back(" %" + Sheet + "|0");
  block.push_back(" %" + Sheet + "|2");
  WriteBytes(Lo, Utf16File(block));
  List1.clear();
  List1Bytes = 0;
  LoadPlaylist("Album");
  WaitForAdding();
  ASSERT_EQ(List1.size(), 3u);
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "CUE sheet not found: 'gone.cue'\n"
                                        "Damaged entry in line 4 of lpi.lo\n"
                                        "Damaged entry in line 5 of lpi.lo\n"
                                        "Damaged entry in line 6 of lpi.lo\n"
                                        "Damaged entry in line 7 of lpi.lo\n"
                                        "and 2 more");
}

// A sheet named without its folder lies beside the playlist files, whatever
// the working folder holds, and is saved again as it was named.
TEST_F(CueTracks, ARelativeSheetIsFoundBesideThePlaylists) {
  MakeFolderPath(SettingsFolder);
  std::filesystem::copy_file(Sheet, SettingsFolder + "album.cue");
  std::filesystem::copy_file(Music + "image.wav", SettingsFolder + "image.wav");
  // A decoy in the working folder, with another title for track 2.
  std::vector<uint8_t> bytes = ReadBytes(Sheet);
  std::string decoy(bytes.begin(), bytes.end());
  decoy.replace(decoy.find("\"Two\""), 5, "\"Owt\"");
  WriteBytes(Music + "album.cue", Bytes(decoy));
  std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(Music);
  WriteBytes(Lo, Utf16File({"!Album", " %album.cue|2"}));
  List1.clear();
  List1Bytes = 0;
  LoadPlaylist("Album");
  WaitForAdding();
  std::filesystem::current_path(was);
  ASSERT_EQ(List1.size(), 1u);
  EXPECT_EQ(List1[0].Title, "02  - Two");
  EXPECT_EQ(List1[0].Path, SettingsFolder + "image.wav");
  WriteAs("Again");
  EXPECT_EQ(ReadBytes(Lo), Utf16File({"!Album", " %album.cue|2", "!Again", " %album.cue|2"}));
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(CueTracks, AMissingSheetIsNamed) {
  WriteAs("Album");
  std::filesystem::remove(Sheet);
  List1.clear();
  List1Bytes = 0;
  LoadPlaylist("Album");
  WaitForAdding();
  ASSERT_EQ(List1.size(), 5u);
  EXPECT_EQ(List1[0].Path, Music + "before.wav");
  for (int k = 1; k <= 3; k++) {
    EXPECT_EQ(List1[k].Caption, "album #" + std::to_string(k));
    EXPECT_EQ(List1[k].Fault, "not found");
  }
  EXPECT_EQ(List1[4].Path, Music + "after.wav");
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "CUE sheet not found: 'album.cue'");
  // Written again, the sheet's tracks keep their lines for when it is back.
  WriteAs("Again");
  std::vector<std::string> lines;
  ASSERT_TRUE(ReadTextLines(Lo, lines, 1 << 20));
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
            (std::vector<std::string>{"  " + Music + "before.wav", " %" + Sheet + "|1", " %" + Sheet + "|2",
                                      " %" + Sheet + "|3", "  " + Music + "after.wav"}));
}

} // namespace
