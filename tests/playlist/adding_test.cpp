/*
 * Tests how audio files reach the playlists. Files come in one at a time through AddAudioFile, as
 * drops through RunDropFlow or DispatchMainEvent, and through the Open flow with a headless file
 * choice. Drops and Open read entries in the background, so helpers call WaitForAdding before
 * checking List1, List2, ListRate, NextTrackId, the recorded message boxes and the notices. The
 * fixture zeroes the id counter and clears recorded messages before each test, and OfferRatesUpTo
 * sets which sample rates the chosen device takes. Cases cover rate matching, reasons for
 * unreadable files and how they are grouped, the 96-entry limit, names and tags, cue sheets,
 * dropped addresses, tab lighting, and a slow disk that must not hold the window.
 */
#include "playlist/adding.h"

#include <chrono>
#include <functional>

#include "app/main_loop.h"
#include "common/play_order.h"
#include "playlist/cover_art.h"
#include "playlist/folder_listing.h"
#include "playlist/list_editing.h"
#include "playlist/list_view.h"
#include "platform/text.h"
#include "tests/support/player_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS block of the
// loaded audio libraries (their error codes) and can crash at exit; that TLS
// holds no pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

class AddingTest : public PlayerTest {
protected:
  // NextTrackId restarts at 0, so ids can be asserted: the tests expect the first entry to get 2
  // and each appended entry to add 2.
  void SetUp() override {
    PlayerTest::SetUp();
    NextTrackId = 0;
    ClearRecordedMessages();
  }

  // Every rate flag up to and including the given one.
  static void OfferRatesUpTo(int32_t top) {
    // The device is cleared first, so rates missing from the table stay off. Top 96000 sets 44.1,
    // 48, 88.2 and 96 kHz; top 0 sets no flag at all.
    ChosenDevice = {};
    const struct {
      uint8_t *Flag;
      int32_t Rate;
    } flags[] = {{&ChosenDevice.Rate44k1, 44100},  {&ChosenDevice.Rate48k, 48000},
                 {&ChosenDevice.Rate88k2, 88200},  {&ChosenDevice.Rate96k, 96000},
                 {&ChosenDevice.Rate176k4, 176400}, {&ChosenDevice.Rate192k, 192000},
                 {&ChosenDevice.Rate352k8, 352800}, {&ChosenDevice.Rate384k, 384000},
                 {&ChosenDevice.Rate705k6, 705600}, {&ChosenDevice.Rate768k, 768000}};
    for (const auto &f : flags)
      *f.Flag = f.Rate <= top ? 1 : 0;
  }

  // Writes a WAV of the given rate under Music; 441 frames by default.
  std::string Wav(const std::string &name, int rate, int frames = 441) {
    std::string path = Music + name;
    MakeWav(path, frames, rate);
    return path;
  }

  // What the reader makes of one file, which it found to be one entry.
  static Track Probed(const std::string &path, const std::string &ext) {
    ReadRecord record;
    ReadAudioEntry(path, ext, true, record);
    EXPECT_EQ(record.Tracks.size(), 1u) << record.Fault;
    return record.Tracks.empty() ? Track{} : record.Tracks[0];
  }

  // A drop, added whole.
  static void Drop(const std::vector<std::string> &paths, AddingActions actions = {}) {
    RunDropFlow(paths, std::move(actions));
    WaitForAdding();
  }
  // What a full list left out of a drop.
  static int DropLeavingOut(const std::vector<std::string> &paths) {
    // Stays -1 if the Done action is never called.
    int leftOut = -1;
    AddingActions actions;
    actions.Done = [&](int count) { leftOut = count; };
    Drop(paths, std::move(actions));
    return leftOut;
  }
  // The headless choice stands in for the file dialog; an empty choice means nothing was chosen.
  static void Open(const std::vector<std::string> &chosen) {
    SetHeadlessFileChoice(chosen);
    RunOpenFlow();
    WaitForAdding();
  }

  static std::vector<std::string> Titles(const std::vector<Track> &list) {
    std::vector<std::string> titles;
    for (const Track &t : list)
      titles.push_back(t.Title);
    return titles;
  }
};

// When the device takes the second file's rate but the lists play another, the file is left out
// with a notice. When the device cannot play it at all, a "PCM" message box is shown instead. The
// first file's rate stays the list rate in every case.
TEST_F(AddingTest, TheDeviceAndTheListRateDecideWhatIsAccepted) {
  struct Case {
    int32_t DeviceTop;
    int32_t FirstRate, SecondRate;
    bool SecondAccepted;
    bool PcmMessage;
    std::string Notice;
  } cases[] = {
      {192000, 96000, 44100, false, false, "44.1 kHz file left out; the lists play 96 kHz"},
      {192000, 96000, 96000, true, false, ""},
      {96000, 96000, 176400, false, true, ""},
      {0, 44100, 48000, false, true, ""}, // no flag at all: 44.1 kHz only
      {48000, 48000, 48000, true, false, ""},
      {192000, 44100, 88200, false, false, "88.2 kHz file left out; the lists play 44.1 kHz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.DeviceTop) + " " + std::to_string(c.SecondRate));
    ResetLists();
    ClearRecordedMessages();
    ClearNotices();
    OfferRatesUpTo(c.DeviceTop);
    AddAudioFile(Wav("first.wav", c.FirstRate));
    ASSERT_EQ(List1.size(), 1u);
    EXPECT_EQ(ListRate, c.FirstRate);
    AddAudioFile(Wav("second.wav", c.SecondRate));
    EXPECT_EQ(List1.size(), c.SecondAccepted ? 2u : 1u);
    EXPECT_EQ(ListRate, c.FirstRate);
    std::vector<RecordedMessage> messages = RecordedMessages();
    if (c.PcmMessage) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].Caption, "PCM");
      EXPECT_EQ(messages[0].Text, "Sample rate too match.");
      EXPECT_EQ(messages[0].Icon, MessageIcon::Information);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(NoticeShown(), c.Notice);
  }
  // Once both lists are empty another rate is welcome again.
  OfferRatesUpTo(192000);
  EmptyBothLists();
  EXPECT_EQ(ListRate, 0);
  AddAudioFile(Wav("third.wav", 44100));
  EXPECT_EQ(List1.size(), 1u);
  EXPECT_EQ(ListRate, 44100);
}

TEST_F(AddingTest, UnreadableFilesAreNamedWithTheReasonAndOtherKindsSkippedSilently) {
  WriteBytes(Music + "notes.txt", std::vector<uint8_t>(64, 'x'));
  ReadRecord other;
  // A kind of file that is not audio yields no entry and no fault, so adding it shows nothing.
  ReadAudioEntry(Music + "notes.txt", "txt", true, other);
  EXPECT_TRUE(other.Tracks.empty());
  EXPECT_TRUE(other.Fault.empty());
  // The WAV is cut to 64 bytes and its first four bytes replaced with the FLAC mark, so it reads
  // as a FLAC file but is damaged.
  std::vector<uint8_t> flac = ReadBytes(Wav("src.wav", 44100)); // any bytes after the mark
  flac.resize(64);
  std::copy_n("fLaC", 4, flac.begin());
  // A WAV whose samples are of an encoding not decoded.
  ASSERT_TRUE(RunQuiet("sox '" + Wav("src.wav", 44100) + "' -e u-law '" + Music + "ulaw.wav'"));
  // A folder whose name ends in .flac.
  MakeFolderPath(Music + "folder.flac");
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes; // none: leave the path as it is
    std::string Reason;
  } cases[] = {
      {"broken.wav", std::vector<uint8_t>(64, 'x'), "not a supported format"},
      {"missing.flac", {}, "not found"},
      {"folder.flac", {}, "not a regular file"},
      {"empty.m4a", {}, "empty"},
      {"cut.flac", flac, "damaged"},
      {"ulaw.wav", {}, "not a supported format"},
      {"silent.wav", {}, "holds no audio"},
  };
  // A zero-byte file and a WAV with no frames.
  WriteBytes(Music + "empty.m4a", {});
  MakeWav(Music + "silent.wav", 0, 44100);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ClearRecordedMessages();
    // Cases without bytes use the files made above, or no file at all.
    if (!c.Bytes.empty())
      WriteBytes(Music + c.Name, c.Bytes);
    AddAudioFile(Music + c.Name);
    std::vector<RecordedMessage> messages = RecordedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Error");
    EXPECT_EQ(messages[0].Text, "Error of the file '" + std::string(c.Name) + "': " + c.Reason);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Error);
  }
  // Nothing was added, so no rate was set and no id was taken.
  EXPECT_TRUE(List1.empty());
  EXPECT_EQ(ListRate, 0);
  EXPECT_EQ(NextTrackId, 0);
}

TEST_F(AddingTest, EveryKindIsProbedThroughItsDecoder) {
  // 44100 * 185 / 100 = 81585 frames, 1.85 s. Length is 81585 * 8 output bytes, and the duration
  // shows as 0:01.
  std::string wav = Wav("source.wav", 44100, 44100 * 185 / 100);
  ASSERT_TRUE(RunQuiet("sox '" + wav + "' '" + Music + "a.aiff'"));
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + Music + "a.flac' '" + wav + "'"));
  ASSERT_TRUE(RunQuiet("ffmpeg -y -loglevel quiet -i '" + wav + "' -c:a alac '" + Music + "a.m4a'"));
  for (const char *name : {"source.wav", "a.aiff", "a.flac", "a.m4a"}) {
    SCOPED_TRACE(name);
    std::string ext = FileExtension(name);
    // The extension is passed in upper case, so matching the decoder must ignore case.
    Track t = Probed(Music + name, UpperCase(ext));
    EXPECT_EQ(t.Length, 81585 * 8);
    EXPECT_EQ(t.Duration, "  0:01");
    EXPECT_EQ(t.SampleRate, 44100);
  }
}

TEST_F(AddingTest, NamesComeFromTheFileAndItsFolder) {
  MakeFolderPath(Music + "x/Album");
  std::string wav = Wav("src.wav", 44100);
  std::string path = Music + "x/Album/01 Intro.flac";
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + path + "' '" + wav + "'"));
  AddAudioFile(path);
  ASSERT_EQ(List1.size(), 1u);
  const Track &t = List1[0];
  EXPECT_EQ(t.Path, path);
  // The title and caption come from the file name without its extension, and the album from the
  // folder name.
  EXPECT_EQ(t.Title, "01 Intro");
  EXPECT_EQ(t.Caption, "01 Intro");
  EXPECT_EQ(t.Album, "Album");
  EXPECT_EQ(t.Ext, "flac");
  EXPECT_EQ(t.IsCue, 0);
  // The first entry of a fresh test.
  EXPECT_EQ(t.TrackId, 2);
}

TEST_F(AddingTest, TagsAreReadWhenAFileIsAdded) {
  std::string wav = Wav("src.wav", 44100, 4410);
  std::string tags = " -metadata title=Caf\xC3\xA9 -metadata artist=Singer -metadata album=Record"
                     " -metadata album_artist=Band -metadata track=3/12 -metadata disc=2/3 ";
  std::string in = "ffmpeg -y -loglevel quiet -i '" + wav + "'";
  ASSERT_TRUE(RunQuiet(in + tags + "'" + Music + "info.wav'"));
  ASSERT_TRUE(RunQuiet(in + tags + "-write_id3v2 1 '" + Music + "id3.aiff'"));
  ASSERT_TRUE(RunQuiet(in + tags + "-c:a alac '" + Music + "items.m4a'"));
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + Music + "vorbis.flac' '" + wav + "'"));
  // FLAC carries its tags through metaflac; the other three kinds get the same tags from ffmpeg.
  ASSERT_TRUE(RunQuiet("metaflac --set-tag=TITLE=Caf\xC3\xA9 --set-tag=ARTIST=Singer --set-tag=ALBUM=Record "
                       "--set-tag=ALBUMARTIST=Band --set-tag=TRACKNUMBER=3 --set-tag=DISCNUMBER=2 '" +
                       Music + "vorbis.flac'"));
  struct Case {
    const char *Name;
    TrackTags Tags;
  } cases[] = {
      {"vorbis.flac", {"Caf\xC3\xA9", "Singer", "Record", "Band", 3, 2}},
      {"items.m4a", {"Caf\xC3\xA9", "Singer", "Record", "Band", 3, 2}},
      {"id3.aiff", {"Caf\xC3\xA9", "Singer", "Record", "Band", 3, 2}},
      {"info.wav", {"Caf\xC3\xA9", "Singer", "Record", "", 3, 0}}, // INFO has no album artist or disc
      {"src.wav", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    Track entry = Probed(Music + c.Name, FileExtension(c.Name));
    const TrackTags &t = entry.Tags;
    EXPECT_EQ(t.Title, c.Tags.Title);
    EXPECT_EQ(t.Artist, c.Tags.Artist);
    EXPECT_EQ(t.Album, c.Tags.Album);
    EXPECT_EQ(t.AlbumArtist, c.Tags.AlbumArtist);
    EXPECT_EQ(t.TrackNumber, c.Tags.TrackNumber);
    EXPECT_EQ(t.DiscNumber, c.Tags.DiscNumber);
    // The list keeps showing the file's name.
    std::string name = c.Name;
    // Tags do not replace the caption, which is the file name up to its first dot.
    EXPECT_EQ(entry.Caption, name.substr(0, name.find('.')));
  }
}

TEST_F(AddingTest, NamesThatAreNotUtf8AreAddedAndOpenAsTheyAre) {
  std::string wav = Wav("src.wav", 44100, 4410);
  // Folder and file names in a single-byte encoding, not UTF-8.
  MakeFolderPath(Music + "\xC9t\xE9");
  std::string base = Music + "\xC9t\xE9/Caf\xE9";
  ASSERT_TRUE(RunQuiet("cp '" + wav + "' '" + base + ".wav'"));
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + base + ".flac' '" + wav + "'"));
  ASSERT_TRUE(RunQuiet("ffmpeg -y -loglevel quiet -i '" + wav + "' -c:a alac '" + base + ".m4a'"));
  ActiveList = 1;
  for (const char *ext : {"wav", "flac", "m4a"})
    AddAudioFile(base + "." + ext);
  EXPECT_TRUE(RecordedMessages().empty());
  ASSERT_EQ(List1.size(), 3u);
  // What plays opens the entry's path the way the engine does, through UTF-16.
  constexpr uint32_t DecodeOnly = 0x80200110;
  for (const Track &t : List1) {
    SCOPED_TRACE(t.Ext);
    // Path keeps the original bytes, while title and album are shown in UTF-8.
    EXPECT_EQ(t.Path, base + "." + t.Ext);
    EXPECT_EQ(t.Title, "Caf\xC3\xA9");
    EXPECT_EQ(t.Album, "\xC3\x89t\xC3\xA9");
    EXPECT_EQ(t.Length, 4410 * 8);
    std::u16string name = Utf8ToUtf16(t.Path);
    uint32_t stream = t.Ext == "wav"    ? Orva.StreamCreateFile(0, name.c_str(), 0, 0, DecodeOnly)
                      : t.Ext == "flac" ? Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, DecodeOnly)
                                        : Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, DecodeOnly);
    ASSERT_NE(stream, 0u);
    std::vector<float> samples(4410 * 2);
    EXPECT_EQ(Orva.ChannelGetData(stream, samples.data(), 4410 * 8), 4410u * 8);
    // Frame 100's left sample must be (700 - 30000) / 32768 ≈ -0.894.
    EXPECT_FLOAT_EQ(samples[2 * 100], static_cast<float>(100 * 7 - 30000) / 32768.0f);
    Orva.StreamFree(stream);
  }
}

TEST_F(AddingTest, AFullListTakesNoMoreButTheOtherListDoes) {
  ActiveList = 1;
  // 97 adds into a list that takes 96: the last one is refused silently.
  for (int i = 0; i < 97; i++)
    AddAudioFile(Wav("f" + std::to_string(i) + ".wav", 44100, 10));
  EXPECT_EQ(List1.size(), 96u);
  EXPECT_EQ(NextTrackId, 96 * 2); // only what is appended takes an id
  // Each entry counts 80 bytes, so 96 * 80 = 7680.
  EXPECT_EQ(List1Bytes, 96 * 80);
  EXPECT_TRUE(RecordedMessages().empty());
  ActiveList = 2;
  AddAudioFile(Music + "f96.wav");
  EXPECT_EQ(List2.size(), 1u);
  // The refused file gets the next id, 97 * 2 = 194, once it is accepted into List2.
  EXPECT_EQ(List2[0].TrackId, 97 * 2);
  EXPECT_EQ(List2Bytes, 80);
}

TEST_F(AddingTest, TheFirstEntryShowsItsCoverOrRemovesTheShownOne) {
  MakeFolderPath(Music + "with");
  MakeFolderPath(Music + "without");
  WriteBytes(Music + "with/cover.png", Mask);
  MakeWav(Music + "with/a.wav", 441, 44100);
  MakeWav(Music + "without/b.wav", 441, 44100);
  ActiveList = 1;
  AddAudioFile(Music + "with/a.wav");
  ASSERT_EQ(List1.size(), 1u);
  // The first entry's folder holds a cover image, which is recorded and shown.
  EXPECT_EQ(List1[0].Cover, Music + "with/cover.png");
  EXPECT_NE(CoverShown, 0);
  ActiveList = 2;
  AddAudioFile(Music + "without/b.wav");
  // A first entry from a folder with no cover removes the cover shown.
  EXPECT_EQ(CoverShown, 0);
}

TEST_F(AddingTest, AFolderDropImportsItsAudioFilesByName) {
  std::string folder = Music + "Some Album/";
  MakeFolderPath(folder + "Scans");
  // Names starting with a dot, the subfolder's file and the text file must not be added.
  for (const char *name : {"B.WAV", "a.wav", "c.wav", "._a.wav", ".hidden.wav", "Scans/d.wav"})
    MakeWav(folder + name, 441, 44100);
  WriteBytes(folder + "cover.txt", {'x'});
  ActiveList = 2;
  // Dropped without the trailing slash.
  Drop({folder.substr(0, folder.size() - 1)});
  // A folder drop goes to List1 even when another list is active.
  EXPECT_EQ(ActiveList, 1);
  // Sorted without regard to case, and the upper-case extension is kept.
  EXPECT_EQ(Titles(List1), (std::vector<std::string>{"a", "B", "c"}));
  EXPECT_EQ(List1[1].Ext, "WAV");
  EXPECT_TRUE(List2.empty());
  EXPECT_TRUE(RecordedMessages().empty());
}

// Folders and files given together: each folder is imported where it stands
// among the files, and the whole drop goes to List 1 as a folder's does.
TEST_F(AddingTest, SeveralFoldersAndFilesAreAddedInTheirOrder) {
  for (const char *name : {"one/a1.wav", "one/a2.wav", "two/b1.wav", "loose.wav"}) {
    MakeFolderPath(Music + std::string(name).substr(0, std::string(name).find_last_of('/') + 1));
    MakeWav(Music + name, 441, 44100);
  }
  // `two` carries a trailing slash and `one` does not, so both spellings are covered.
  const std::string one = Music + "one", two = Music + "two/", loose = Music + "loose.wav";
  struct Case {
    std::vector<std::string> Drop;
    std::vector<std::string> Titles;
  } cases[] = {
      {{one, two}, {"a1", "a2", "b1"}},
      {{one, loose}, {"a1", "a2", "loose"}},
      {{loose, "file://" + two, one}, {"loose", "b1", "a1", "a2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Titles.back());
    ResetLists();
    ActiveList = 2;
    EXPECT_EQ(DropLeavingOut(c.Drop), 0);
    EXPECT_EQ(Titles(List1), c.Titles);
    EXPECT_TRUE(List2.empty());
  }
  // What a full list leaves out is counted across the folders and files.
  ResetLists();
  ActiveList = 1;
  // Two places are left. The drop offers a1, a2, b1 and loose in that order, so a1 and a2 fit and
  // 2 are left out. The text file is not counted.
  for (int i = 0; i < MaxListEntries - 2; i++)
    AddAudioFile(loose);
  EXPECT_EQ(DropLeavingOut({one, two, loose, Music + "notes.txt"}), 2);
  EXPECT_EQ(Titles(List1).back(), "a2");
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(AddingTest, AFolderWithSheetsAddsEachImageThroughItsSheetOnly) {
  std::string folder = Music + "Rips/";
  MakeFolderPath(folder);
  std::string wav = Wav("src.wav", 44100, 44100 * 3);
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + folder + "Album.flac' '" + wav + "'"));
  ASSERT_TRUE(RunQuiet("flac -s -f -o '" + folder + "Bonus.flac' '" + wav + "'"));
  MakeWav(folder + "Live.wav", 44100 * 2, 44100);
  MakeWav(folder + "Caf\xE9.wav", 44100, 44100);
  auto sheet = [&](const std::string &name, const std::string &file, const std::string &tracks) {
    std::string text = "PERFORMER \"P\"\nTITLE \"T\"\nFILE \"" + file + "\" WAVE\n" + tracks;
    WriteBytes(folder + name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  auto track = [](const std::string &number, const std::string &title, const std::string &index) {
    return "  TRACK " + number + " AUDIO\n    TITLE \"" + title + "\"\n    INDEX 01 " + index + "\n";
  };
  // Album.flac is added only through its two sheet tracks; Bonus.flac, which has no sheet, is
  // added as itself.
  sheet("Album.cue", "Album.flac", track("01", "One", "00:00:00") + track("02", "Two", "00:01:00"));
  // Sheets written on another system: the name in other case, or in its code page.
  sheet("Live.cue", "LIVE.WAV", track("01", "Encore", "00:00:00"));
  sheet("Old.cue", "Caf\xE9.wav", track("01", "Old", "00:00:00"));
  ActiveList = 1;
  Drop({folder});
  // The sheets name their audio as "LIVE.WAV" and in a single-byte encoding; both are matched to
  // the files on disk, as the paths below show.
  EXPECT_EQ(Titles(List1), (std::vector<std::string>{"01  - One", "02  - Two", "Bonus", "01  - Encore", "01  - Old"}));
  ASSERT_EQ(List1.size(), 5u);
  EXPECT_EQ(List1[3].Path, folder + "Live.wav");
  EXPECT_EQ(List1[4].Path, folder + "Caf\xE9.wav");
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(AddingTest, AFolderImportEndsWhenTheListIsFull) {
  std::string folder = Music + "many/";
  MakeFolderPath(folder);
  // f100 to f195 sort before zz.wav, so the list fills before the broken file is reached.
  for (int i = 0; i < 96; i++)
    MakeWav(folder + "f" + std::to_string(100 + i) + ".wav", 10, 44100);
  WriteBytes(folder + "zz.wav", std::vector<uint8_t>(64, 'x'));
  ActiveList = 1;
  EXPECT_EQ(DropLeavingOut({folder}), 1);
  EXPECT_EQ(List1.size(), 96u);
  EXPECT_EQ(NextTrackId, 96 * 2);
  // The left-out count is 1, for zz.wav.
  EXPECT_TRUE(RecordedMessages().empty()); // the broken file after the full list is never opened
}

TEST_F(AddingTest, ManyUnreadableFilesGiveOneBox) {
  std::string folder = Music + "broken/";
  MakeFolderPath(folder);
  std::vector<uint8_t> junk(64, 'x');
  // 1001 broken files, plus one good one that is still added.
  for (int i = 0; i < 1001; i++)
    WriteBytes(folder + "b" + std::to_string(10000 + i) + ".flac", junk);
  MakeWav(folder + "good.wav", 441, 44100);
  WriteBytes(Music + "one.flac", junk);
  WriteBytes(Music + "two.flac", junk);
  struct Case {
    std::vector<std::string> Drop;
    std::string Text;
  } cases[] = {
      {{folder}, "'b10000.flac' and 1,000 more files could not be read."},
      {{Music + "one.flac", Music + "two.flac", folder + "good.wav"}, "'one.flac' and 1 more file could not be read."},
      {{Music + "one.flac", folder + "good.wav"}, "Error of the file 'one.flac': not a supported format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    ResetLists();
    ClearRecordedMessages();
    Drop(c.Drop);
    EXPECT_EQ(List1.size(), 1u);
    std::vector<RecordedMessage> messages = RecordedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Error");
    EXPECT_EQ(messages[0].Text, c.Text);
    EXPECT_EQ(messages[0].Icon, MessageIcon::Error);
  }
}

// Files on a disk that stalls: the window goes on taking events while they
// are read, each entry is drawn as it comes, and a second drop lands after
// the first.
TEST_F(AddingTest, ASlowDiskNeverHoldsTheWindow) {
  std::string folder = Music + "slow/";
  MakeFolderPath(folder);
  for (const char *name : {"a.wav", "b.wav", "c.wav"})
    MakeWav(folder + name, 441, 44100);
  std::string loose = Wav("loose.wav", 44100), later = Wav("later.wav", 44100), last = Wav("last.wav", 44100);
  // Each entry read is delayed by 150 ms, yet no dispatch may take 100 ms or more.
  SetEntryReadDelay(150);
  using Clock = std::chrono::steady_clock;
  auto longest = Clock::duration::zero();
  auto timed = [&](const std::function<void()> &work) {
    auto start = Clock::now();
    work();
    longest = std::max(longest, Clock::now() - start);
  };
  auto drop = [&](std::vector<std::string> paths) {
    WindowEvent event;
    event.Kind = EventKind::FilesDropped;
    event.Window = MainWindow;
    event.Paths = std::move(paths);
    timed([&] { DispatchMainEvent(event); });
  };
  drop({folder, loose});
  // The second drop arrives while the first is still being read and must be added after it.
  drop({later, last});
  std::vector<size_t> sizes;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // Pumps window events until adding ends, or for 30 s at most, recording List1's size each time
  // it changes.
  while (AddingUnderway() && Clock::now() < deadline) {
    WindowEvent event;
    if (WaitWindowEvent(event, 20))
      timed([&] { DispatchMainEvent(event); });
    if (sizes.empty() || sizes.back() != List1.size())
      sizes.push_back(List1.size());
  }
  SetEntryReadDelay(0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 100);
  EXPECT_EQ(Titles(List1), (std::vector<std::string>{"a", "b", "c", "loose", "later", "last"}));
  // One at a time, as each was read.
  EXPECT_EQ(sizes, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(RecordedMessages().empty());
}

TEST_F(AddingTest, DroppedItemsAreReadAsWholePathsOrLocalFileAddresses) {
  MakeFolderPath(Music + "a b");
  MakeWav(Music + "a b/one.wav", 441, 44100);
  MakeWav(Music + "a b/two%.wav", 441, 44100);
  MakeWav(Music + "three.wav", 441, 44100);
  MakeWav(Music + "four.wav", 441, 44100);
  MakeWav(Music + "two\nlines.wav", 441, 44100);
  // Accepted: a local file address with %20 and %25 decoded, "localhost" as host, and the scheme
  // and host in capitals. Also accepted are plain paths, even one holding a newline. Dropped: the
  // empty item, other schemes, another host, a relative path, garbage, and an address decoding to
  // a NUL.
  std::vector<std::string> drop = {"file://" + Music + "a%20b/one.wav", "file://localhost" + Music + "a%20b/two%25.wav",
                                   "", "http://example.org/x.wav", "file://elsewhere/x.wav", "relative.wav",
                                   "garbage \x01\xff", "FILE://LOCALHOST" + Music + "four.wav",
                                   "file://" + Music + "four%00.wav", Music + "two\nlines.wav", Music + "three.wav"};
  // 3 is the Lists view; a drop that adds anything switches to List1.
  ActiveList = 3;
  Drop(drop);
  EXPECT_EQ(ActiveList, 1);
  EXPECT_EQ(Titles(List1), (std::vector<std::string>{"one", "two%", "four", "two\nlines", "three"}));
  EXPECT_TRUE(RecordedMessages().empty());

  // The Lists view with a filled List1 takes no drop at all.
  ActiveList = 3;
  Drop({Music + "three.wav"});
  Drop({Music + "a b"});
  EXPECT_EQ(ActiveList, 3);
  EXPECT_EQ(List1.size(), 5u);

  // Items that name no path change nothing.
  ResetLists();
  ActiveList = 3;
  Drop({"hello", "world", ""});
  EXPECT_EQ(ActiveList, 3);
}

TEST_F(AddingTest, TheOpenFlowAddsTheChosenFilesToList1) {
  std::string a = Wav("a.wav", 44100), b = Wav("b.WAV", 44100);
  ActiveList = 3;
  Open({});
  EXPECT_EQ(ActiveList, 3);
  // Chosen files are added in the order chosen. The missing mp3 is skipped without a box.
  Open({b, a, Music + "c.mp3"});
  EXPECT_EQ(ActiveList, 1);
  EXPECT_EQ(Titles(List1), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(List1[0].Ext, "WAV");
  EXPECT_TRUE(RecordedMessages().empty());
}

// A tab header is lit when its text is drawn green (the plain text is grey on brown wood).
static bool TabLit(int tab) {
  cairo_surface_t *canvas = CanvasSurface(tab);
  cairo_surface_flush(canvas);
  const uint8_t *pixels = cairo_image_surface_get_data(canvas);
  int stride = cairo_image_surface_get_stride(canvas);
  for (int y = 0; y < cairo_image_surface_get_height(canvas); y++)
    for (int x = 0; x < cairo_image_surface_get_width(canvas); x++) {
      uint32_t pixel = reinterpret_cast<const uint32_t *>(pixels + y * stride)[x];
      int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
      if (green > red + 40 && green > blue + 40)
        return true;
    }
  return false;
}

TEST_F(AddingTest, TheOpenFlowLightsList1OnlyWhenAFileIsAccepted) {
  std::string broken = Music + "broken.wav";
  WriteBytes(broken, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
  ActiveList = 3;
  HighlightTab(3);
  ASSERT_TRUE(TabLit(ListsTab));
  // The Open flow switches to List1 even when nothing is accepted, but lights no tab until a file
  // is.
  Open({broken});
  EXPECT_EQ(ActiveList, 1);
  EXPECT_FALSE(TabLit(List1Tab));
  EXPECT_FALSE(TabLit(ListsTab));
  Open({Wav("fine.wav", 44100)});
  EXPECT_TRUE(TabLit(List1Tab));
}

// Files of another rate given at once are one notice, with their rate.
TEST_F(AddingTest, FilesOfAnotherRateGivenAtOnceAreOneNotice) {
  std::string first = Wav("first.wav", 44100);
  std::vector<std::string> high = {Wav("h1.wav", 96000), Wav("h2.wav", 96000), Wav("h3.wav", 96000)};
  std::string other = Wav("other.wav", 48000);
  struct Case {
    std::vector<std::string> Given;
    std::string Notice;
  } cases[] = {
      {high, "3 files of 96 kHz left out; the lists play 44.1 kHz"},
      {{high[0], first, other}, "2 files of other rates left out; the lists play 44.1 kHz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Notice);
    ResetLists();
    ClearNotices();
    AddAudioFile(first);
    Drop(c.Given);
    EXPECT_EQ(NoticeShown(), c.Notice);
    EXPECT_TRUE(RecordedMessages().empty());
    // The same through Open, and a folder.
    ClearNotices();
    Open(c.Given);
    EXPECT_EQ(NoticeShown(), c.Notice);
  }
  ClearNotices();
  // Music holds the three 96 kHz files and other.wav, so 4 files are left out.
  Drop({Music});
  EXPECT_EQ(NoticeShown(), "4 files of other rates left out; the lists play 44.1 kHz");
}

// A sheet that adds nothing says why, naming itself.
TEST_F(AddingTest, ASheetThatAddsNothingIsNamed) {
  auto sheet = [&](const std::string &name, const std::string &audio) {
    std::string text = "FILE \"" + audio + "\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    WriteBytes(Music + name, std::vector<uint8_t>(text.begin(), text.end()));
    return Music + name;
  };
  Wav("high.wav", 96000, 44100);
  AddAudioFile(Wav("first.wav", 44100));
  // A sheet whose audio file is missing is named in an error box, with the audio file's name.
  AddAudioFile(sheet("album.cue", "image.flac"));
  ASSERT_EQ(RecordedMessages().size(), 1u);
  EXPECT_EQ(RecordedMessages()[0].Text, "Error of the file 'album.cue': its audio file 'image.flac' not found");
  // A sheet whose audio has another rate is left out with a notice, not an error box.
  AddAudioFile(sheet("live.cue", "high.wav"));
  EXPECT_EQ(NoticeShown(), "96 kHz file left out; the lists play 44.1 kHz");
  EXPECT_EQ(List1.size(), 1u);
}

// What a full list leaves out is said for every way of adding: Open and a
// drop of files or folders, each once for the whole action.
TEST_F(AddingTest, WhatAFullListLeavesOutIsSaidOnce) {
  std::string one = Wav("one.wav", 44100);
  std::string folder = Music + "album/";
  MakeFolderPath(folder);
  // With the list full, Open offers two WAVs and a text file; only the two WAVs count. The folder
  // drop counts its 3 files plus one.
  for (const char *name : {"a.wav", "b.wav", "c.wav"})
    MakeWav(folder + name, 441, 44100);
  auto drop = [&](std::vector<std::string> paths) {
    WindowEvent event;
    event.Kind = EventKind::FilesDropped;
    event.Window = MainWindow;
    event.Paths = std::move(paths);
    DispatchMainEvent(event);
    WaitForAdding();
  };
  struct Case {
    const char *What;
    std::function<void()> Add;
    std::string Text;
  } cases[] = {
      {"Open", [&] { Open({one, one, Music + "x.txt"}); },
       "2 files were not added: the list holds 96 entries at most."},
      {"a drop of files", [&] { drop({one}); }, "1 file was not added: the list holds 96 entries at most."},
      {"a drop of a folder and a file", [&] { drop({folder, one}); },
       "4 files were not added: the list holds 96 entries at most."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    ResetLists();
    ClearRecordedMessages();
    // The list is filled to its limit before each way of adding is tried, so everything that
    // action offers is left out.
    for (int k = 0; k < MaxListEntries; k++)
      AddAudioFile(one);
    c.Add();
    EXPECT_EQ(List1.size(), static_cast<size_t>(MaxListEntries));
    std::vector<RecordedMessage> messages = RecordedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Caption, "Velmora");
    EXPECT_EQ(messages[0].Text, c.Text);
  }
}

} // namespace
