/*
 * Checks how the settings file lp.is, in a velmora folder under a temporary XDG_CONFIG_HOME, is
 * loaded and saved. LoadSettings fills SettingsFolder, SettingsLoaded, SavedDriverName and the
 * seven Saved values. SaveSettings writes ChosenDevice and the current option globals. The layout
 * the tests expect is the four-byte magic, then the device name in 16-bit little-endian units,
 * then a line end, then seven values and a closing 0xFF byte. Each table case removes and rebuilds
 * the folder, so no file is left over from the case before it.
 */
#include <gtest/gtest.h>

#include "app/asio_driver.h"
#include "app/settings.h"
#include "test_support.h"

namespace {

// Joins the byte pieces in order, so each test file is built piece by piece in the order of its
// layout.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<uint8_t> Magic = {0xEB, 0xAF, 0x34, 0x01};
const std::vector<uint8_t> NameAB = {'A', 0, 'B', 0};
const std::vector<uint8_t> CrLf = {0x0D, 0, 0x0A, 0};
// Seven settings values followed by the 0xFF byte that SaveSettings also writes last; loading
// keeps only the first seven.
const std::vector<uint8_t> Values = {3, 1, 0, 1, 1, 1, 0, 0xFF};

// One file to load. When Present is false the folder holds no file at all. Name and Saved are
// checked only when Loaded is expected to be non-zero.
struct ReadCase {
  const char *What;
  bool Present;
  std::vector<uint8_t> Bytes;
  uint8_t Loaded;
  std::string Name;
  std::vector<uint8_t> Saved; // the seven values
};

class SettingsFile : public ::testing::Test {
protected:
  TempFolder Home;
  ScopedEnv Config{"XDG_CONFIG_HOME", Home.Path};
  std::string Folder = Home.Path + "velmora/";
  // Collects the loaded globals in file order, so a whole case compares in one check.
  std::vector<uint8_t> SavedValues() {
    return {SavedOutputChannel, SavedRate96k,    SavedRate192k,    SavedRate384k,
            SavedViewCoverMode, SavedCoverTrack, SavedBlendPicture};
  }
};

TEST_F(SettingsFile, ReadsEachLayout) {
  const std::vector<uint8_t> zeros(7, 0);
  // The cases show these rules. A file must start with the magic and have at least one byte after
  // it to count as loaded. The name ends at CR, LF, CR LF or a zero unit. Values missing from the
  // end read as zero, so the tail {7, 1, 1} loads as {7, 1, 1, 0, 0, 0, 0}.
  const ReadCase cases[] = {
      {"missing", false, {}, 0, "", zeros},
      {"only the magic", true, Magic, 0, "", zeros},
      {"foreign", true, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 0}, 0, "", zeros},
      {"CR LF", true, Concat({Magic, NameAB, CrLf, Values}), 1, "AB", {3, 1, 0, 1, 1, 1, 0}},
      {"lone CR", true, Concat({Magic, NameAB, {0x0D, 0}, Values}), 1, "AB", {3, 1, 0, 1, 1, 1, 0}},
      {"lone LF", true, Concat({Magic, NameAB, {0x0A, 0}, Values}), 1, "AB", {3, 1, 0, 1, 1, 1, 0}},
      {"NUL", true, Concat({Magic, NameAB, {0, 0}, Values}), 1, "AB", {3, 1, 0, 1, 1, 1, 0}},
      // CR followed by a unit that is not LF: that unit is already the tail.
      {"CR then tail", true, Concat({Magic, NameAB, {0x0D, 0}, {5, 1, 2, 3, 4, 5, 6}}), 1, "AB", {5, 1, 2, 3, 4, 5, 6}},
      {"no line end", true, Concat({Magic, NameAB}), 1, "AB", zeros},
      {"CR at the end", true, Concat({Magic, NameAB, {0x0D, 0}}), 1, "AB", zeros},
      {"truncated tail", true, Concat({Magic, NameAB, CrLf, {7, 1, 1}}), 1, "AB", {7, 1, 1, 0, 0, 0, 0}},
      {"one byte after the magic", true, Concat({Magic, {0x41}}), 1, "", zeros},
      {"empty name", true, Concat({Magic, CrLf, Values}), 1, "", {3, 1, 0, 1, 1, 1, 0}},
      {"beyond the BMP", true, Concat({Magic, {0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}, CrLf, Values}), 1,
       "\xC3\xA9\xF0\x9F\x98\x80", {3, 1, 0, 1, 1, 1, 0}},
  };
  for (const ReadCase &test : cases) {
    SCOPED_TRACE(test.What);
    std::filesystem::remove_all(Folder);
    if (test.Present) {
      std::filesystem::create_directories(Folder);
      WriteBytes(Folder + "lp.is", test.Bytes);
    }
    // Set before each load, so a case expecting an empty name proves that LoadSettings cleared the
    // name from the case before.
    SavedDriverName = "stale";
    LoadSettings();
    EXPECT_EQ(SettingsFolder, Folder);
    EXPECT_EQ(SettingsLoaded, test.Loaded);
    if (test.Loaded) {
      EXPECT_EQ(SavedDriverName, test.Name);
      EXPECT_EQ(SavedValues(), test.Saved);
    }
  }
}

TEST_F(SettingsFile, DirectoryInPlaceOfTheFileIsMissing) {
  // A directory with the file's name cannot be read as the file, so it is treated as no file.
  std::filesystem::create_directories(Folder + "lp.is");
  LoadSettings();
  EXPECT_EQ(SettingsLoaded, 0);
}

TEST_F(SettingsFile, WritesSixteenPlusTwoNBytes) {
  struct WriteCase {
    std::string Name;
    std::vector<uint8_t> NameBytes;
  };
  const WriteCase cases[] = {
      {"", {}},
      {"AB", NameAB},
      {"Null output", {'N', 0, 'u', 0, 'l', 0, 'l', 0, ' ', 0, 'o', 0, 'u', 0, 't', 0, 'p', 0, 'u', 0, 't', 0}},
      {"\xC3\xA9\xF0\x9F\x98\x80", {0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}},
  };
  for (const WriteCase &test : cases) {
    SCOPED_TRACE(test.Name);
    // Each round starts with a load, which sets SettingsFolder to this test's folder.
    LoadSettings();
    ChosenDevice = {};
    ChosenDevice.Name = test.Name;
    ChosenDevice.Rate96k = 1;
    ChosenDevice.Rate192k = 0;
    ChosenDevice.Rate384k = 1;
    OutputChannel = 3;
    ViewCoverMode = 1;
    CoverTrack = 1;
    BlendPicture = 0;
    SaveSettings();
    // Worked size for "AB": 4 bytes of magic, 4 of name, 4 of line end and 8 of values make 20
    // bytes, that is 16 + 2 × 2.
    std::vector<uint8_t> expected = Concat({Magic, test.NameBytes, CrLf, {3, 1, 0, 1, 1, 1, 0, 0xFF}});
    EXPECT_EQ(ReadBytes(Folder + "lp.is"), expected);
    EXPECT_EQ(expected.size(), 16 + test.NameBytes.size());

    // Reading back what was just saved shows that save and load agree on the layout, including the
    // name's conversion in both directions.
    LoadSettings();
    EXPECT_EQ(SettingsLoaded, 1);
    EXPECT_EQ(SavedDriverName, test.Name);
    EXPECT_EQ(SavedValues(), (std::vector<uint8_t>{3, 1, 0, 1, 1, 1, 0}));
  }
}

// A save killed before its rename leaves its copy; the next start removes it,
// but not that of a copy which runs and may still commit it.
TEST_F(SettingsFile, AStartRemovesWhatAKilledSaveLeft) {
  ProcessNumbers processes;
  std::filesystem::create_directories(Folder);
  // Leftover copies are named .lp.is-<process number>-<suffix>; the two files differ only in the
  // process number.
  std::string left = Folder + ".lp.is-" + std::to_string(processes.Ended) + "-Ab12Cd";
  std::string held = Folder + ".lp.is-" + std::to_string(processes.Copy) + "-Ab12Cd";
  WriteBytes(left, Magic);
  WriteBytes(held, Magic);
  LoadSettings();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(held));
}

TEST_F(SettingsFile, UnusableFolderReadsAndWritesNothing) {
  // The configuration folder is a file, so no settings folder can be made in it.
  WriteBytes(Home.Path + "blocked", {1});
  // Pointing XDG_CONFIG_HOME at a plain file makes every path below it unusable for both loading
  // and saving.
  Config.Set((Home.Path + "blocked").c_str());
  LoadSettings();
  EXPECT_EQ(SettingsLoaded, 0);
  ChosenDevice.Name = "X";
  SaveSettings();
  EXPECT_FALSE(std::filesystem::exists(Home.Path + "blocked/velmora/lp.is"));
}

} // namespace
