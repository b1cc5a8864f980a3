/*
 * Checks the text helpers the playlists rest on: duration strings, turning raw file bytes into
 * UTF-8 lines whatever their mark or line ends, and that the shared player fixture loads the real
 * audio library and builds the list canvas.
 */
#include "playlist/lists.h"

#include "platform/text.h"
#include "playlist/text_lines.h"
#include "tests/support/player_fixture.h"

// Minutes go on past an hour, right-aligned in six characters; from 60000 seconds on the text
// stays "100:00".
TEST(Duration, TextsRightAlignMinutesAndPadSeconds) {
  struct Case {
    int64_t Seconds;
    const char *Text;
  } cases[] = {{185, "  3:05"}, {59, "  0:59"}, {3600, " 60:00"}, {3725, " 62:05"}, {0, "  0:00"},
               {59999, "999:59"}, {60000, "100:00"}, {600000, "100:00"}};
  for (const Case &c : cases)
    EXPECT_EQ(DurationText(c.Seconds), c.Text) << c.Seconds;
}

// A byte-order mark picks UTF-8, UTF-16 or UTF-32 in either byte order and is dropped; bytes that
// are not UTF-8 read as Windows-1252; CR LF, CR and LF each end one line, and a final end adds no
// empty line.
TEST(TextLines, MarksAndLineEnds) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
  } cases[] = {
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9", {"\xC3\xA9t\xC3\xA9"}},
      {"\xE9t\xE9", {"\xC3\xA9t\xC3\xA9"}}, // Windows-1252
      {std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10), {"a", "\xC3\xA9"}},
      {std::string("\xFE\xFF\0a\0\n", 6), {"a"}},
      {std::string("\xFF\xFE\0\0a\0\0\0\n\0\0\0b\0\0\0", 16), {"a", "b"}},
      {std::string("\0\0\xFE\xFF\0\0\0a", 8), {"a"}},
      {std::string("\xFF\xFE" "a", 3), {}}, // a cut-off unit is dropped
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitTextLines(c.Bytes), c.Lines);
}

TEST_F(PlayerTest, TheFixtureBindsTheRealLibraries) {
  MakeWav(Music + "a.wav", 4410, 44100);
  std::u16string name = Utf8ToUtf16(Music + "a.wav");
  uint32_t stream = Orva.StreamCreateFile(0, name.c_str(), 0, 0, 0x80220110);
  ASSERT_NE(stream, 0u);
  // The length comes back in bytes, eight per frame here: 4410 frames give 35280.
  EXPECT_EQ(Orva.ChannelGetLength(stream, 0), 4410u * 8);
  Orva.StreamFree(stream);
  EXPECT_TRUE(ControlExists(ListCanvas));
}
