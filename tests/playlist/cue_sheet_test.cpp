/*
 * Tests the cue sheet reader at two levels: first the text functions CueIndexBytes and
 * ParseCueSheet, then AddAudioFile on sheets written into the fixture's Music folder. AddAudioFile
 * turns each usable track into a Track in List1, with byte offsets into its audio file. Describe
 * flattens a parsed sheet into one string, so a whole parse compares in a single EXPECT_EQ. List1
 * and the recorded messages persist across AddAudioFile calls, so tests that add several sheets
 * call ResetLists and the clearing helpers between them, or count on the list growing.
 */
#include "playlist/cue_sheet.h"

#include <filesystem>
#include <random>

#include "platform/text.h"
#include "playlist/lists.h"
#include "playlist/text_lines.h"
#include "tests/support/player_fixture.h"

namespace {

void WriteText(const std::string &path, const std::string &text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// "album|[file] number/performer/title/index00/index01/end ..."
std::string Describe(const std::string &text) {
  // Empty fields stay as empty slots: "01////00:00:00/" means number 01, no performer, title or
  // INDEX 00, INDEX 01 at 00:00:00 and no end.
  CueSheetText sheet = ParseCueSheet(SplitTextLines(text));
  std::string out = sheet.AlbumPerformer + " - " + sheet.AlbumTitle + "|";
  for (const CueFileText &file : sheet.Files) {
    out += "[" + file.Name + "]";
    for (const CueTrackText &t : file.Tracks)
      out += " " + t.Number + "/" + t.Performer + "/" + t.Title + "/" + t.Index00 + "/" + t.Index01 + "/" + t.EndIndex;
  }
  return out;
}

} // namespace

// A cue frame is 1/75 s, so at 44100 Hz it is 588 samples, and each sample becomes 8 bytes of
// output. 00:00:01 at 44100 is 588 * 8 = 4704 bytes, and at 48000 it is 640 * 8. A lone field
// counts as minutes, minutes above 99 are accepted, and a rate of zero or below gives 0.
TEST(CueIndex, BytesAtTheRate) {
  struct Case {
    const char *Index;
    int32_t Rate;
    int64_t Bytes;
  } cases[] = {
      {"00:00:00", 44100, 0},
      {"04:10:30", 44100, (4LL * 60 * 44100 + 10 * 44100 + 30 * 588) * 8},
      {"08:00:00", 44100, 8LL * 60 * 44100 * 8},
      {"00:00:01", 44100, 4704},
      {"00:00:01", 48000, 640 * 8},
      {"00:00:01", 96000, 1280 * 8},
      {"100:00:0", 44100, 100LL * 60 * 44100 * 8},
      {"", 44100, 0},
      {"xx:yy:zz", 44100, 0},   // unparsable fields count 0
      {"01:xx:02", 44100, (60LL * 44100 + 2 * 588) * 8},
      {"3:1", 44100, (3LL * 60 * 44100 + 44100) * 8}, // missing fields count 0
      {"00:00:01", 0, 0},
      {"00:00:01", -44100, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(CueIndexBytes(c.Index, c.Rate), c.Bytes) << c.Index << " at " << c.Rate;
  // Absurd figures saturate instead of overflowing.
  EXPECT_EQ(CueIndexBytes("99999999999:99:99", INT32_MAX), INT64_MAX);
  // With one huge minutes field the result must still be positive, with no wraparound.
  EXPECT_GT(CueIndexBytes("99999999", INT32_MAX), 0);
}

// Rules the cases pin down, in order: the album takes the first PERFORMER and TITLE anywhere in
// the sheet, even inside a track. A track ends at the next track's INDEX 01, so a pregap stays
// with the track before it, and the last track has no end. A backslash in a FILE name reads as /.
// Quoted text is never taken as a keyword. An unquoted FILE name is not usable. Data tracks are
// dropped, and so are tracks with no INDEX 01. An index is cut to eight characters. Number 7 comes
// back as "7 ". Empty values and an INDEX with no time are ignored.
TEST(CueParse, FilesTracksAndTheirEnds) {
  struct Case {
    const char *Name;
    std::string Sheet;
    std::string Expected;
  } cases[] = {
      {"common layout; album from the first PERFORMER and TITLE",
       "REM GENRE \"Rock\"\nPERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"a.wav\" WAVE\n"
       "  TRACK 01 AUDIO\n    TITLE \"One\"\n    PERFORMER \"Singer\"\n    INDEX 01 00:00:00\n"
       "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 00 00:01:00\n    INDEX 01 00:01:30\n",
       "Band - Record|[a.wav] 01/Singer/One//00:00:00/00:01:30 02//Two/00:01:00/00:01:30/"},
      {"pregaps kept in the previous file; \\ read as /",
       "FILE \"CD1\\01.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:02:00\n"
       "FILE \"02.wav\" WAVE\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:01:00\n",
       " - |[CD1/01.wav] 01////00:00:00/[02.wav] 02///00:02:00/00:00:00/00:01:00 03////00:01:00/"},
      {"keywords inside values are values",
       "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"PROFILE\"\nPERFORMER \"INDEX 01 00:00:09\"\nINDEX 01 00:00:00\n"
       "TRACK 02 AUDIO\nTITLE \"TRACK 05 AUDIO FILE\"\nINDEX 01 00:00:10\n",
       "INDEX 01 00:00:09 - PROFILE|[a.wav] 01/INDEX 01 00:00:09/PROFILE//00:00:00/00:00:10 "
       "02//TRACK 05 AUDIO FILE//00:00:10/"},
      {"tracks before a usable FILE line are left out",
       "TRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE a.wav WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
       "FILE \"b.wav\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:05\n",
       " - |[b.wav] 03////00:00:05/"},
      {"data tracks passed over, long index cut, no INDEX 01 left out",
       "FILE \"a.wav\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 100:00:00\n"
       "TRACK 03 AUDIO\nTITLE \"Cut\"\nINDEX 00 101:00:00",
       " - Cut|[a.wav] 02////100:00:0/"},
      {"empty values ignored, loose spacing, short numbers",
       "FILE \"\" WAVE\nFILE \"a.wav\"\n\tTRACK 7 AUDIO\n\tTITLE \"\"\n\tTITLE \"T\"\n\tINDEX 01\n"
       "\tINDEX  01   00:00:03  \n\tTRACK 08 AUDIO\n\tINDEX 01 00:00:04\n",
       " - T|[a.wav] 7 //T//00:00:03/00:00:04 08////00:00:04/"},
      {"CR line ends and CR LF",
       "FILE \"a.wav\" WAVE\rTRACK 01 AUDIO\r\nINDEX 01 00:00:00\rTRACK 02 AUDIO\r\nINDEX 01 00:00:01\r\n",
       " - |[a.wav] 01////00:00:00/00:00:01 02////00:00:01/"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Describe(c.Sheet), c.Expected) << c.Name;
}

// ReadSheet writes the text as the sheet (album.cue by default) inside Music and adds it, so
// relative FILE names resolve against Music.
class CueSheetTest : public PlayerTest {
protected:
  // 3 seconds at 44100 Hz: 1,058,400 bytes of decoded output.
  static constexpr int64_t WavBytes = 3 * 44100 * 8;

  void ReadSheet(const std::string &text, const std::string &name = "album.cue") {
    WriteText(Music + name, text);
    AddAudioFile(Music + name);
  }
};

// The third track is a data track and is left out, yet its INDEX 01 still ends track 02. Worked
// ends: track 01 stops at 00:01:30, (44100 + 30 * 588) * 8 = 493920 bytes; track 02 stops at
// 00:01:50; track 04 runs to WavBytes. Durations drop the fraction, so 1.4 s reads 0:01. A title
// with no PERFORMER gets an empty artist, "02  - Bare", while Tags.Artist falls back to the
// album's. Each track takes two ids.
TEST_F(CueSheetTest, TracksOfOneFile) {
  MakeWav(Music + "a.wav", 3 * 44100, 44100);
  WriteText(Music + "cover.jpg", "not really a picture");
  int32_t firstId = NextTrackId;
  ReadSheet("PERFORMER \"Band\"\nTITLE \"Record\"\nFILE \"a.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"Song\"\n    PERFORMER \"Artist\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"Bare\"\n    INDEX 00 00:01:00\n    INDEX 01 00:01:30\n"
            "  TRACK 03 MODE1/2352\n    INDEX 01 00:01:50\n"
            "  TRACK 04 AUDIO\n    PERFORMER \"X\"\n    TITLE \"End\"\n    INDEX 01 00:02:00\n");
  ASSERT_EQ(List1.size(), 3u);
  struct Expected {
    const char *Title;
    int64_t Start, End;
    const char *Duration;
    const char *TagTitle, *TagArtist; // a track without PERFORMER has the album's
    int32_t Number;
  } expected[] = {
      {"01 Artist - Song", 0, (44100 + 30 * 588) * 8, "  0:01", "Song", "Artist", 1},
      // ends at the data track
      {"02  - Bare", (44100 + 30 * 588) * 8, (44100 + 50 * 588) * 8, "  0:00", "Bare", "Band", 2},
      {"04 X - End", 2 * 44100 * 8, WavBytes, "  0:01", "End", "X", 4},
  };
  for (size_t i = 0; i < 3; i++) {
    const Track &t = List1[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(t.Title, expected[i].Title);
    EXPECT_EQ(t.Caption, expected[i].Title);
    EXPECT_EQ(t.CueStart, expected[i].Start);
    EXPECT_EQ(t.CueEnd, expected[i].End);
    EXPECT_EQ(t.Length, expected[i].End - expected[i].Start);
    EXPECT_EQ(t.Duration, expected[i].Duration);
    EXPECT_EQ(t.Path, Music + "a.wav");
    EXPECT_EQ(t.Ext, "WAV");
    EXPECT_EQ(t.Album, "Band - Record");
    EXPECT_EQ(t.SampleRate, 44100);
    EXPECT_EQ(t.Tags.Title, expected[i].TagTitle);
    EXPECT_EQ(t.Tags.Artist, expected[i].TagArtist);
    EXPECT_EQ(t.Tags.Album, "Record");
    EXPECT_EQ(t.Tags.AlbumArtist, "Band");
    EXPECT_EQ(t.Tags.TrackNumber, expected[i].Number);
    EXPECT_EQ(t.Tags.DiscNumber, 0);
    EXPECT_EQ(t.IsCue, 1);
    EXPECT_EQ(t.TrackId, firstId + 2 * static_cast<int32_t>(i + 1));
    // cover.jpg is chosen by its name even though it holds text.
    EXPECT_EQ(t.Cover, Music + "cover.jpg");
  }
  EXPECT_EQ(ListRate, 44100);
  EXPECT_EQ(List1Bytes, List1[0].Length + List1[1].Length + List1[2].Length);
  // A clean sheet records no message box.
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(CueSheetTest, SeveralFilesInSubfoldersAndFormats) {
  MakeFolderPath(Music + "CD1");
  MakeFolderPath(Music + "CD2");
  MakeWav(Music + "CD1/a.wav", 3 * 44100, 44100);
  MakeWav(Music + "CD2/b.wav", 2 * 44100, 44100, 2, 1);
  // Needs the flac command line; the FLAC track's offsets still count 8 bytes per sample at 44100.
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + Music + "CD2/b.flac' '" + Music + "CD2/b.wav'"));
  ReadSheet("FILE \"CD1\\a.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 00 00:02:00\n"
            "FILE \"CD2\\b.flac\" WAVE\nINDEX 01 00:00:00\nTRACK 03 AUDIO\nINDEX 01 00:01:00\n");
  ASSERT_EQ(List1.size(), 3u);
  // Track 01 keeps the pregap of track 02: it ends with its file.
  EXPECT_EQ(List1[0].Path, Music + "CD1/a.wav");
  EXPECT_EQ(List1[0].CueEnd, WavBytes);
  EXPECT_EQ(List1[1].Path, Music + "CD2/b.flac");
  EXPECT_EQ(List1[1].Ext, "FLAC");
  // Track 02's INDEX 00 lies in a.wav, but the track starts at 0 in b.flac, where its INDEX 01 is.
  EXPECT_EQ(List1[1].CueStart, 0);
  EXPECT_EQ(List1[1].CueEnd, 44100 * 8);
  EXPECT_EQ(List1[2].CueStart, 44100 * 8);
  EXPECT_EQ(List1[2].CueEnd, 2 * 44100 * 8);
}

TEST_F(CueSheetTest, BadFilesAndIndexesStopOrSkip) {
  MakeWav(Music + "a.wav", 44100, 44100); // 1 second
  MakeWav(Music + "rate48.wav", 48000, 48000);
  MakeFolderPath(Music + "folder.wav");
  const std::string good = "FILE \"a.wav\" WAVE\nTRACK 01 AUDIO\nTITLE \"Kept\"\nINDEX 01 00:00:00\n";
  struct Case {
    const char *Name;
    std::string Sheet;
    std::vector<std::string> Titles; // appended, in order
    std::string Said;                // the box or notice that says why the sheet stopped
  } cases[] = {
      {"missing file stops", good + "FILE \"gone.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", {"01  - Kept"},
       "Error of the file 'album.cue': its audio file 'gone.wav' not found"},
      {"folder stops", good + "FILE \"folder.wav\" WAVE\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", {"01  - Kept"},
       "Error of the file 'album.cue': its audio file 'folder.wav' not a regular file"},
      {"the sheet itself stops", good + "FILE \"album.cue\"\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", {"01  - Kept"},
       "Error of the file 'album.cue': its audio file 'album.cue' not a supported format"},
      {"an unknown kind stops", good + "FILE \"a.mp3\"\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", {"01  - Kept"},
       "Error of the file 'album.cue': its audio file 'a.mp3' not found"},
      {"another rate stops", good + "FILE \"rate48.wav\"\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", {"01  - Kept"},
       "48 kHz file left out; the lists play 44.1 kHz"},
      {"no usable FILE line: nothing",
       "FILE a.wav WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n",
       {}, "Error of the file 'album.cue': no track to play"},
      {"starts past the end, backwards, and an end clamped",
       "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:30\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n"
       "TRACK 03 AUDIO\nINDEX 01 00:05:00\nTRACK 04 AUDIO\nINDEX 01 00:00:50\nTRACK 05 AUDIO\nINDEX 01 00:09:00\n",
       {"02  - ", "04  - "}, ""},
  };
  // Each case starts from empty lists and no messages. Tracks read before the failing FILE line
  // stay in the list. said joins the notice and the box texts, so a case expects exactly one of
  // them, or neither. The missing a.mp3 reports "not found", so a missing file is reported before
  // its kind is checked. A 48 kHz file gives a notice, not the error box.
  for (const Case &c : cases) {
    ResetLists();
    ClearRecordedMessages();
    ClearNotices();
    ReadSheet(c.Sheet);
    std::string said = NoticeShown();
    for (const RecordedMessage &box : RecordedMessages())
      said += box.Text;
    EXPECT_EQ(said, c.Said) << c.Name;
    std::vector<std::string> titles;
    for (const Track &t : List1) {
      titles.push_back(t.Title);
      // In the last case, a.wav holds 44100 * 8 = 352800 bytes. Track 01 is dropped because its
      // end, track 02's start at 00:00:10, lies before it. Tracks 03 and 05 start past the file's
      // end. Track 02's end, at track 03's 5 s, is held to the file's end.
      EXPECT_LT(t.CueStart, t.CueEnd) << c.Name;
      EXPECT_LE(t.CueEnd, 44100 * 8) << c.Name;
      EXPECT_EQ(t.Path, Music + "a.wav") << c.Name;
    }
    EXPECT_EQ(titles, c.Titles) << c.Name;
  }
  // Track 04 of the last sheet runs from 00:00:50 to the end of the file.
  ASSERT_EQ(List1.size(), 2u);
  EXPECT_EQ(List1[1].CueStart, 50 * 588 * 8);
  EXPECT_EQ(List1[1].CueEnd, 44100 * 8);
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(CueSheetTest, CoverFollowsTheSetting) {
  MakeFolderPath(Music + "art");
  MakeWav(Music + "art/a.wav", 44100, 44100);
  WriteText(Music + "art/folder.jpg", "x");
  const std::string sheet = "FILE \"art/a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
  // The same sheet is added twice: with ViewCoverMode 0 the track gets no cover, and with 2 it
  // gets folder.jpg from the audio file's own folder art/, not from Music.
  ViewCoverMode = 0;
  ReadSheet(sheet);
  ViewCoverMode = 2;
  ReadSheet(sheet);
  ASSERT_EQ(List1.size(), 2u);
  EXPECT_EQ(List1[0].Cover, "");
  EXPECT_EQ(List1[1].Cover, Music + "art/folder.jpg");
}

TEST_F(CueSheetTest, SheetEncodings) {
  MakeWav(Music + "a.wav", 44100, 44100);
  auto sheet = [](const std::string &title) {
    return "FILE \"a.wav\"\r\nTRACK 01 AUDIO\r\nTITLE \"" + title + "\"\r\nINDEX 01 00:00:00\r\n";
  };
  // UTF-16 little-endian, built by hand: the FF FE mark, then each code unit low byte first.
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(sheet("Caf\xC3\xA9"))) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  // The same title must come back as identical UTF-8 from three sheets: one in a single-byte
  // encoding, one in UTF-8 with a byte order mark, and one in UTF-16. All three use CR LF line
  // ends.
  for (const std::string &bytes : {sheet("Caf\xE9"), "\xEF\xBB\xBF" + sheet("Caf\xC3\xA9"), utf16}) {
    ResetLists();
    ReadSheet(bytes);
    ASSERT_EQ(List1.size(), 1u);
    EXPECT_EQ(List1[0].Title, "01  - Caf\xC3\xA9");
  }
}

TEST_F(CueSheetTest, BrokenSheetsAppendNothingAndDoNotCrash) {
  MakeWav(Music + "a.wav", 44100, 44100);
  std::mt19937 random(7);
  std::string binary(64 * 1024, '\0');
  for (char &c : binary)
    c = static_cast<char>(random());
  std::string huge = "FILE \"a.wav\"\nTRACK 01 AUDIO\nTITLE \"" + std::string(3 << 20, 'x');
  // None of these may append: an empty sheet, 64 KiB of random bytes from a fixed seed, a FILE
  // line cut short, a 3 MiB title with no closing quote, and two short byte-order-mark prefixes
  // with stray bytes. List1 is not reset between them, so one bad sheet would fail all the checks
  // that follow.
  for (const std::string &bytes : {std::string(), binary, std::string("FILE \"a.w"), huge,
                                   std::string("\xFF\xFE\x00", 3), std::string("\x00\x00\xFE\xFF\x00", 5)}) {
    ReadSheet(bytes);
    EXPECT_TRUE(List1.empty());
  }
  // A sheet beyond the cap is refused unread.
  WriteText(Music + "big.cue", "FILE \"a.wav\"\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  // The valid sheet is padded with zeros to one byte over MaxCueSheetBytes, so it is refused even
  // though its start would parse. A sheet that doesn't exist also adds nothing, and ListRate
  // staying 0 shows no audio file was accepted.
  std::filesystem::resize_file(Music + "big.cue", MaxCueSheetBytes + 1);
  AddAudioFile(Music + "big.cue");
  AddAudioFile(Music + "none.cue");
  EXPECT_TRUE(List1.empty());
  EXPECT_EQ(ListRate, 0);
}
