// Whole playbacks through the Null output: what the device was sent is
// compared, sample for sample, with the tracks decoded on their own.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "audio/output_ring.h"
#include "audio/stream_reader.h"
#include "playlist/cover_art.h"
#include "playlist/list_editing.h"
#include "tests/engine/engine_fixture.h"

namespace {

TEST_F(EngineTest, PlaysTheOrderGaplessFromWhereItStarts) {
  BuildOrder();
  std::vector<Track> one = CopyList(1), two = CopyList(2);
  struct Case {
    const char *Name;
    uint8_t List;
    int32_t Selected;
    std::vector<Track> Order;
  } cases[] = {
      {"first entry of List1", 1, 0, {one[0], one[1], one[2], one[3], one[4], two[0]}},
      {"CUE track in the middle", 1, 3, {one[3], one[4], two[0]}},
      {"last entry of List1 into List2", 1, 4, {one[4], two[0]}},
      {"List2 never returns to List1", 2, 0, {two[0]}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<float> expected = Expected(c.Order);
    ActiveList = c.List;
    SelectedOf(c.List) = c.Selected;
    size_t before = Captures().size();
    std::vector<int64_t> heard;
    Play();
    ASSERT_NE(PlayingList.load(), 0);
    EXPECT_EQ(ControlTextColour(PlayCaption), ColorActive);
    RunTimers([&](int) {
      if (ShownTrackId != 0 && (heard.empty() || heard.back() != ShownTrackId))
        heard.push_back(ShownTrackId);
      return false;
    });
    ExpectIdle();
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1);
    ExpectPlayed(captures.back(), expected);
    // The display followed the tracks in play order (a track heard for less
    // than a tick may be passed over).
    std::vector<int64_t> order;
    for (const Track &track : c.Order)
      order.push_back(track.TrackId);
    EXPECT_TRUE(std::includes(order.begin(), order.end(), heard.begin(), heard.end(),
                              [&](int64_t x, int64_t y) {
                                return std::find(order.begin(), order.end(), x) <
                                       std::find(order.begin(), order.end(), y);
                              }));
    EXPECT_TRUE(RecordedMessages().empty());
    EXPECT_EQ(NoticeShown(), "") << "a whole track taken for a damaged one";
  }
}

TEST_F(EngineTest, TrackEndingAtARoundBoundaryMovesOn) {
  // 65536 frames are exactly one round: the next round's first read finds
  // the stream ended and the next track follows.
  MakeWav(Music + "round.wav", 65536, Rate, 2, 7);
  MakeWav(Music + "after.wav", 9000, Rate, 2, 8);
  Append(1, MakeTrack(Music + "round.wav", "wav"));
  Append(1, MakeTrack(Music + "after.wav", "wav"));
  std::vector<float> expected = Expected(CopyList(1));
  Play();
  RunTimers();
  ExpectIdle();
  ASSERT_EQ(Captures().size(), 1u);
  ExpectPlayed(Captures().back(), expected);
}

// An entry that cannot be opened is named once on the face, never in a box,
// and passed over: the order goes on with the entry after it. An entry
// greyed since its playlist was loaded is passed over without a word, and
// told only when it is chosen.
TEST_F(EngineTest, UnopenableEntriesArePassedOverAndNamed) {
  MakeWav(Music + "good.wav", 20000, Rate, 2, 9);
  MakeWav(Music + "gone.wav", 20000, Rate, 2, 10);
  WriteBytes(Music + "bad.flac", std::vector<uint8_t>(4096, 0x5A));
  const Track good = MakeTrack(Music + "good.wav", "wav"), gone = MakeTrack(Music + "gone.wav", "wav");
  Track bad = good, greyed = good;
  bad.Path = Music + "bad.flac";
  bad.Ext = "flac";
  greyed.Fault = "not found";
  std::filesystem::remove(Music + "gone.wav");
  struct Case {
    const char *What;
    std::vector<Track> Order;
    int32_t Selected;
    std::string Notice; // the first shown
  } cases[] = {
      {"a damaged file mid-order", {good, bad, good}, 0, "Cannot play 'bad.flac': not a supported format"},
      {"P on a deleted file", {gone, good}, 0, "Cannot play 'gone.wav': not found"},
      {"a deleted file mid-order", {good, gone, good}, 0, "Cannot play 'gone.wav': not found"},
      {"a greyed entry mid-order", {good, greyed, good}, 0, ""},
      {"P on a greyed entry", {greyed, good}, 0, "Cannot play 'good.wav': not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    PlayerTest::ResetLists();
    ClearNotices();
    for (const Track &track : c.Order) {
      Append(1, track);
      List1.back().TrackId = (NextTrackId += 2);
    }
    std::vector<float> expected = Expected({good});
    if (c.Order.front().Path == good.Path && c.Order.front().Fault.empty())
      expected.insert(expected.end(), expected.begin(), expected.end());
    std::vector<std::string> shown;
    Play();
    RunTimers([&](int) {
      if (!NoticeShown().empty() && (shown.empty() || shown.back() != NoticeShown()))
        shown.push_back(NoticeShown());
      return false;
    });
    ExpectIdle();
    if (!NoticeShown().empty() && (shown.empty() || shown.back() != NoticeShown()))
      shown.push_back(NoticeShown());
    ExpectPlayed(Captures().back(), expected);
    EXPECT_EQ(shown, c.Notice.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Notice});
    EXPECT_TRUE(RecordedMessages().empty());
  }
}

TEST_F(EngineTest, FailedStartsLeaveTheEngineIdle) {
  MakeWav(Music + "ok.wav", 20000, Rate, 2, 10);
  MakeWav(Music + "empty.wav", 0, Rate, 2, 11);
  Track ok = MakeTrack(Music + "ok.wav", "wav");
  Track empty = ok;
  empty.Path = Music + "empty.wav";
  Track missing = ok;
  missing.Path = Music + "missing.wav";
  struct Case {
    const char *Name;
    Track Entry;
    int Device; // -1: the Null output
    std::vector<std::string> Messages;
  } cases[] = {
      {"no such device", ok, 11, {"Illegal device number"}},
      {"a first track without data", empty, -1, {}},
      {"a file that cannot be read", missing, -1, {}},
  };
  int null = AsioDevice;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ClearRecordedMessages();
    PlayerTest::ResetLists();
    Append(1, c.Entry);
    AsioDevice = static_cast<uint8_t>(c.Device < 0 ? null : c.Device);
    Play();
    RunTimers();
    ExpectIdle();
    std::vector<std::string> texts;
    for (const RecordedMessage &box : RecordedMessages())
      texts.push_back(box.Text);
    EXPECT_EQ(texts, c.Messages);
  }
  // Space after a failed start plays at once, with no decoder left over.
  AsioDevice = static_cast<uint8_t>(null);
  PlayerTest::ResetLists();
  Append(1, ok);
  PauseCommand(CommandSource::Key);
  EXPECT_NE(PlayingList.load(), 0);
  RunTimers();
  ExpectIdle();
  ExpectPlayed(Captures().back(), Reference(ok));
}

// Volume levels of the captured frames against the order, which starts at
// the capture's first sound (the output starts on silence).
std::vector<double> Levels(std::vector<float> capture, const std::vector<float> &expected) {
  // The silence after the stop is the device running out, not a level.
  while (!capture.empty() && capture.back() == 0.0f)
    capture.pop_back();
  size_t lead = 0;
  while (lead < capture.size() && capture[lead] == 0.0f)
    ++lead;
  lead -= lead % 2;
  std::vector<double> levels;
  for (size_t i = 0; lead + i + 1 < capture.size() && i + 1 < expected.size(); i += 2)
    if (expected[i] != 0.0f)
      levels.push_back(std::round(capture[lead + i] / expected[i] * 10000.0) / 10000.0);
  return levels;
}

TEST_F(EngineTest, StopByKeyCutsAndByClickFadesOut) {
  setenv("VELMORA_NULL_SPEED", "1", 1);
  SetEngineTiming(100, static_cast<int64_t>(RoundSize));
  MakeWav(Music + "long.wav", Rate * 4, Rate, 2, 12);
  Append(1, MakeTrack(Music + "long.wav", "wav"));
  std::vector<float> expected = Expected(CopyList(1));
  for (CommandSource source : {CommandSource::Key, CommandSource::Click}) {
    SCOPED_TRACE(source == CommandSource::Key ? "key" : "click");
    PlayCommand();
    ASSERT_NE(PlayingList.load(), 0);
    RunTimers([&](int tick) {
      if (tick < 3)
        return false;
      StopCommand(source);
      return true;
    });
    ExpectIdle();
    EXPECT_EQ(ReadEngineSnapshot().TrackId, 0);
    std::vector<float> capture = Captures().back();
    ASSERT_LT(capture.size(), expected.size()); // stopped early
    std::vector<double> levels = Levels(capture, expected);
    size_t start = 0;
    while (start < levels.size() && levels[start] == 0)
      ++start;
    std::vector<double> steps; // the distinct levels after full volume, in order
    for (size_t i = start; i < levels.size(); ++i)
      if (levels[i] != 1.0 && (steps.empty() || steps.back() != levels[i]))
        steps.push_back(levels[i]);
    if (source == CommandSource::Key) {
      EXPECT_TRUE(steps.empty()) << steps.size() << " levels below full";
    } else {
      std::set<double> fade = {0.006, 0.002, 0.0002};
      for (int n = 20; n >= 2; --n)
        fade.insert(n / 20.0);
      for (int n = 9; n >= 1; --n)
        fade.insert(n / 100.0);
      EXPECT_TRUE(std::is_sorted(steps.rbegin(), steps.rend()));
      for (double level : steps)
        EXPECT_TRUE(fade.count(level)) << level;
      EXPECT_GE(steps.size(), 25u);
      ASSERT_FALSE(steps.empty());
      EXPECT_EQ(steps.back(), 0.0002);
    }
  }
}

TEST_F(EngineTest, PauseKeepsThePosition) {
  setenv("VELMORA_NULL_SPEED", "1", 1);
  SetEngineTiming(100, static_cast<int64_t>(RoundSize));
  MakeWav(Music + "p.wav", Rate * 3, Rate, 2, 13);
  Append(1, MakeTrack(Music + "p.wav", "wav"));
  std::vector<float> expected = Expected(CopyList(1));
  Play();
  EngineSnapshot atPause, afterWait;
  RunTimers([&](int tick) {
    if (tick != 3)
      return false;
    PauseCommand(CommandSource::Click);
    EXPECT_EQ(ControlTextColour(PauseCaption), ColorActive);
    Pause(600); // the 420 ms fade runs on the player thread
    atPause = ReadEngineSnapshot();
    Pause(600);
    afterWait = ReadEngineSnapshot();
    EXPECT_TRUE(Tesk.IsStarted());
    PauseCommand(CommandSource::Click);
    EXPECT_EQ(ControlTextColour(PauseCaption), ColorText);
    return false;
  });
  ExpectIdle();
  EXPECT_GT(atPause.PlayedBytes, 0);
  EXPECT_EQ(afterWait.PlayedBytes, atPause.PlayedBytes);
  // Before the fade-out and after the fade-in every sample is the order's;
  // only the fades (and their silent steps) are missing.
  std::vector<float> capture = Captures().back();
  size_t head = 0;
  while (head < expected.size() && head < capture.size() && (capture[head] == expected[head] || capture[head] == 0))
    ++head;
  size_t end = capture.size();
  while (end > 0 && capture[end - 1] == 0)
    --end;
  size_t tail = 0;
  while (tail < end && tail < expected.size() && capture[end - 1 - tail] == expected[expected.size() - 1 - tail])
    ++tail;
  EXPECT_GT(head, 0u);
  EXPECT_GT(tail, 0u);
  ASSERT_LE(head + tail, expected.size());
  // The two fades of 21 steps, 20 ms each, take well under 1.5 s of sound.
  EXPECT_LT(expected.size() - head - tail, static_cast<size_t>(Rate) * 2 * 3 / 2);
}

TEST_F(EngineTest, AnUnderrunEndsPlaybackWithoutAWord) {
  // A disk that stalls a second on every read, and a ring of a third of a
  // second: the output runs dry long before the next read returns.
  setenv("VELMORA_NULL_SPEED", "1", 1);
  SetEngineTiming(100, 64 * 1024);
  SetEngineReadDelay(1000);
  MakeWav(Music + "u.wav", Rate * 10, Rate, 2, 14);
  Append(1, MakeTrack(Music + "u.wav", "wav"));
  Play();
  ASSERT_NE(PlayingList.load(), 0);
  RunTimers();
  SetEngineReadDelay(0);
  ExpectIdle();
  EXPECT_LT(Captures().back().size(), static_cast<size_t>(Rate) * 2 * 5);
  EXPECT_TRUE(RecordedMessages().empty());
}

} // namespace

TEST_F(EngineTest, ALostDeviceEndsThePlayOrder) {
  MakeWav(Music + "long.wav", Rate * 30, Rate);
  Append(1, MakeTrack(Music + "long.wav", "wav"));
  Play();
  ASSERT_NE(PlayingList.load(), 0);
  // The output stops by itself, as when the device is unplugged or taken.
  RunTimers([](int tick) {
    if (tick == 2)
      Tesk.Stop();
    return false;
  }, 10000);
  ExpectIdle();
}

namespace {

// Next in an order the decoder has already read to its end: the track after
// the heard one plays, into List2 too, also from a pause; on the last track
// Next ends playback and the display is that of a stop.
TEST_F(EngineTest, NextPlaysTheEntryAfterTheHeardOne) {
  SetEngineTiming(5, 2 * 1024 * 1024); // rounds of about 6 s: the order fits in two
  Track lengthy = Wav("long.wav", Rate * 6, 21), two = Wav("two.wav", Rate / 2, 22),
        three = Wav("three.wav", Rate / 3, 23), other = Wav("other.wav", Rate / 2, 24);
  struct Case {
    const char *Name;
    std::vector<Track> One, Two;
    bool Paused;
    std::vector<Track> After; // empty: Next ends playback
  } cases[] = {
      {"within List1", {lengthy, two, three}, {}, false, {two, three}},
      {"from List1's last into List2", {lengthy}, {other}, false, {other}},
      {"while paused", {lengthy, two}, {}, true, {two}},
      {"on the last track", {lengthy}, {}, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    PlayerTest::ResetLists();
    for (const Track &t : c.One)
      Append(1, t);
    for (const Track &t : c.Two)
      Append(2, t);
    ActiveList = 1;
    size_t before = Captures().size();
    Play();
    bool nexted = false;
    RunTimers([&](int tick) {
      // Given once the decoder has read the order to its end, which a loaded
      // machine may take a moment for.
      if (tick < 2 || nexted || PlayingList.load() != 255)
        return false;
      EXPECT_EQ(ReadEngineSnapshot().TrackId, lengthy.TrackId);
      if (c.Paused)
        PauseCommand(CommandSource::Click);
      NextCommand();
      nexted = true;
      if (c.After.empty()) {
        ExpectIdle();
        EXPECT_EQ(ShownTrackId, 0);
        cairo_surface_t *title = CanvasSurface(TitleCanvas);
        cairo_surface_t *blank = ImageSurface(TitleBackground);
        if (title && blank) {
          cairo_surface_flush(title);
          EXPECT_EQ(0, std::memcmp(cairo_image_surface_get_data(title), cairo_image_surface_get_data(blank),
                                   static_cast<size_t>(cairo_image_surface_get_stride(title)) * 10))
              << "the title is still drawn";
        }
      }
      return false;
    });
    EXPECT_TRUE(nexted) << "the decoder never reached the order's end";
    ExpectIdle();
    // One device start for the whole order; after the fade the next track
    // from its first sample.
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1);
    if (!c.After.empty())
      ExpectEndsWith(captures.back(), Expected(c.After));
  }
}

// Both lists emptied while a play order runs and refilled at another rate:
// the order ends where its own rate ends, and nothing of the new files is heard.
TEST_F(EngineTest, ATrackOfAnotherRateNeverReachesTheRunningOrder) {
  MakeWav(Music + "first.wav", Rate * 2, Rate, 2, 31);
  Track first = MakeTrack(Music + "first.wav", "wav");
  MakeWav(Music + "fast1.wav", 20000, 96000, 2, 32);
  MakeWav(Music + "fast2.wav", 20000, 96000, 2, 33);
  Append(1, first);
  Play();
  bool refilled = false;
  RunTimers([&](int) {
    if (refilled)
      return false;
    EmptyBothLists();
    for (const char *name : {"fast1.wav", "fast2.wav"}) {
      Track fast = MakeTrack(Music + name, "wav");
      fast.SampleRate = 96000;
      std::lock_guard<std::mutex> hold(ListLock);
      List1.push_back(fast);
      ListRate = 96000;
    }
    refilled = true;
    return false;
  });
  ExpectIdle();
  ASSERT_TRUE(refilled);
  ExpectPlayed(Captures().back(), Reference(first));
}

// A FLAC file cut short promises more than it holds: the output moves on at
// the real end, and so do the title, the selection and the cover.
TEST_F(EngineTest, TheDisplayFollowsTheDataNotThePromisedLength) {
  // Long enough to be heard for several ticks at this speed.
  MakeWav(Music + "whole.wav", Rate * 12, Rate, 2, 41);
  ASSERT_TRUE(RunQuiet("flac -s -f -o " + Music + "cut.flac " + Music + "whole.wav"));
  std::vector<uint8_t> bytes = ReadBytes(Music + "cut.flac");
  bytes.resize(bytes.size() / 3);
  WriteBytes(Music + "cut.flac", bytes);
  MakeWav(Music + "b.wav", Rate, Rate, 2, 42);
  Track cut = MakeTrack(Music + "cut.flac", "flac"), after = MakeTrack(Music + "b.wav", "wav");
  ASSERT_GT(cut.Length, static_cast<int64_t>(OrvaReference(cut).size()) * 4) << "the file is not cut";
  Append(1, cut);
  Append(1, after);
  std::vector<float> expected = OrvaReference(cut), rest = Reference(after);
  expected.insert(expected.end(), rest.begin(), rest.end());
  Play();
  std::vector<int64_t> heard;
  RunTimers([&](int) {
    if (heard.empty() || heard.back() != ShownTrackId)
      heard.push_back(ShownTrackId);
    return false;
  });
  ExpectIdle();
  ExpectPlayed(Captures().back(), expected);
  EXPECT_EQ(heard, (std::vector<int64_t>{cut.TrackId, after.TrackId}));
  // Said once, on the face, and the order went on.
  EXPECT_EQ(NoticeShown(), "'cut' ended early: damaged");
  EXPECT_TRUE(RecordedMessages().empty());
}

} // namespace

namespace {

// The window follows the heard track: the list on show switches to its list,
// the selection moves to it, the page turns only as far as needed to show it,
// and the cover changes with its folder and hides where there is none.
TEST_F(EngineTest, TheWindowFollowsTheHeardTrack) {
  ViewCoverMode = 1;
  BlendPicture = 0;
  for (const char *folder : {"A", "B", "C"})
    std::filesystem::create_directories(Music + folder);
  ASSERT_TRUE(RunQuiet("ffmpeg -y -f lavfi -i color=c=red:s=40x40 -frames:v 1 " + Music + "A/cover.png"));
  ASSERT_TRUE(RunQuiet("ffmpeg -y -f lavfi -i color=c=blue:s=40x40 -frames:v 1 " + Music + "B/cover.png"));
  auto add = [&](int list, const std::string &path, int frames, int seed) {
    MakeWav(path, frames, Rate, 2, seed);
    Track track = MakeTrack(path, "wav");
    track.Cover = FindCover(path);
    Append(list, track);
    return track;
  };
  for (int n = 0; n < 12; ++n)
    add(1, Music + "A/" + std::to_string(10 + n) + ".wav", 4000, n);
  Track twelfth = add(1, Music + "A/22.wav", Rate * 5 / 2, 60);
  Track thirteenth = add(1, Music + "A/23.wav", Rate * 5 / 2, 61);
  Track blue = add(2, Music + "B/b.wav", Rate * 5 / 2, 62);
  Track bare = add(2, Music + "C/c.wav", Rate * 5 / 2, 63);
  ASSERT_FALSE(twelfth.Cover.empty());
  ASSERT_TRUE(bare.Cover.empty());

  struct Seen {
    int64_t Track;
    int List, Selected, Page;
    char Cover; // 'R' red, 'B' blue, '-' no cover shown
  };
  std::vector<Seen> seen;
  ActiveList = 1;
  List1Selected = 12;
  List1Page = 0;
  Play();
  RunTimers([&](int) {
    if (!seen.empty() && seen.back().Track == ShownTrackId)
      return false;
    uint32_t pixel = 0;
    if (cairo_surface_t *cover = ImageSurface(CoverImage); cover && CoverShown) {
      cairo_surface_flush(cover);
      const int middle = ImageWidth(CoverImage) / 2;
      std::memcpy(&pixel,
                  cairo_image_surface_get_data(cover) + middle * cairo_image_surface_get_stride(cover) + middle * 4, 4);
    }
    // Which picture, by its dominant colour (the PNG encoder rounds them).
    const uint32_t red = (pixel >> 16) & 0xFF, blue = pixel & 0xFF;
    const char cover = pixel == 0 ? '-' : red > 200 && blue < 50 ? 'R' : blue > 200 && red < 50 ? 'B' : '?';
    seen.push_back({ShownTrackId, ActiveList, SelectedOf(ActiveList), PageOf(ActiveList), cover});
    return false;
  });
  ExpectIdle();
  std::vector<std::tuple<int64_t, int, int, int, char>> got, want = {
                                                                 {twelfth.TrackId, 1, 12, 1, 'R'},
                                                                 {thirteenth.TrackId, 1, 13, 1, 'R'},
                                                                 {blue.TrackId, 2, 0, 0, 'B'},
                                                                 {bare.TrackId, 2, 1, 0, '-'},
                                                             };
  for (const Seen &s : seen)
    got.emplace_back(s.Track, s.List, s.Selected, s.Page, s.Cover);
  EXPECT_EQ(got, want);
}

} // namespace

namespace {

// Rates, layouts and round sizes: a join inside a round and a CUE cut across
// the switch from one buffer to the other, compared with the reference tool.
struct FormatCase {
  const char *Name;
  int Rate, Channels;
  const char *Convert; // how the second file is made from a WAV: "" keeps it
  int64_t RoundBytes;
  const char *Speed; // of the Null output: high rates ask much of a decoder built with sanitizers
};

class FormatTest : public EngineTest {
protected:
  void PlayEach(const std::vector<FormatCase> &cases);
};

TEST_F(FormatTest, RatesAndLayoutsPlayExactly) {
  PlayEach({
      {"44.1 kHz mono FLAC", 44100, 1, "flac", 256 * 1024, "4"},
      {"192 kHz 24-bit stereo FLAC", 192000, 2, "flac24", 1024 * 1024, "2"},
      {"768 kHz 5.1 WAV", 768000, 6, "", 8 * 1024 * 1024, "1"},
  });
}

TEST_F(FormatTest, TheRealRoundPlaysExactly) {
  // The shortest real round: about 13 s at 768 kHz.
  PlayEach({{"768 kHz stereo", 768000, 2, "", static_cast<int64_t>(RoundSize), "2"}});
}

void FormatTest::PlayEach(const std::vector<FormatCase> &cases) {
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.Name);
    PlayerTest::ResetLists();
    const int64_t roundFrames = c.RoundBytes / 8;
    const std::string stem = Music + std::to_string(c.Rate) + "_" + std::to_string(c.Channels) + "_";
    // The first track ends inside the first round; the cut starts there and
    // runs past the end of that round; the third track joins after it.
    auto make = [&](const std::string &name, int64_t frames, int seed) {
      if (frames < 1000000) {
        MakeWav(stem + name, static_cast<int>(frames), c.Rate, c.Channels, seed);
        return;
      }
      // Long files come faster from sox, as noise.
      // The rate before -n: a length in samples counts at the input's rate.
      ASSERT_TRUE(RunQuiet("sox -R -r " + std::to_string(c.Rate) + " -c " + std::to_string(c.Channels) + " -n -b 16 " +
                           stem + name + " synth " + std::to_string(frames) + "s whitenoise vol 0.5"));
    };
    make("one.wav", roundFrames * 6 / 10, 71);
    make("image.wav", roundFrames * 2, 72);
    make("three.wav", roundFrames / 3, 73);
    std::string image = stem + "image.wav", ext = "wav";
    if (std::string(c.Convert) == "flac") {
      ASSERT_TRUE(RunQuiet("flac -s -f --lax -o " + stem + "image.flac " + image));
      image = stem + "image.flac", ext = "flac";
    } else if (std::string(c.Convert) == "flac24") {
      ASSERT_TRUE(RunQuiet("sox " + image + " -b 24 " + stem + "image24.wav synth whitenoise mix vol 0.2"));
      ASSERT_TRUE(RunQuiet("flac -s -f --lax -o " + stem + "image.flac " + stem + "image24.wav"));
      image = stem + "image.flac", ext = "flac";
    }
    Track one = MakeTrack(stem + "one.wav", "wav"), cut = MakeTrack(image, ext),
          three = MakeTrack(stem + "three.wav", "wav");
    cut.IsCue = 1;
    cut.CueStart = (roundFrames / 5 + 3) * 8;
    cut.CueEnd = (roundFrames * 3 / 2 + 5) * 8;
    cut.Length = cut.CueEnd - cut.CueStart;
    {
      std::lock_guard<std::mutex> hold(ListLock);
      for (Track *t : {&one, &cut, &three}) {
        t->SampleRate = c.Rate;
        List1.push_back(*t);
      }
      ListRate = c.Rate;
    }
    std::vector<float> expected = Expected({one, cut, three});
    SetEngineTiming(5, c.RoundBytes);
    setenv("VELMORA_NULL_SPEED", c.Speed, 1);
    size_t before = Captures().size();
    ActiveList = 1;
    Play();
    RunTimers(nullptr, 120000);
    ExpectIdle();
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1);
    if (c.Channels != 6) {
      ExpectPlayed(captures.back(), expected);
      continue;
    }
    const std::vector<float> &capture = captures.back();
    size_t lead = 0;
    while (lead < capture.size() && capture[lead] == 0)
      ++lead;
    size_t offset = 0;
    while (offset < expected.size() && expected[offset] == 0)
      ++offset;
    ASSERT_GE(lead, offset);
    lead -= offset;
    ASSERT_GE(capture.size(), lead + expected.size());
    size_t far = 0, first = 0;
    for (size_t i = 0; i < expected.size(); ++i)
      if (std::fabs(capture[lead + i] - expected[i]) > 1e-6f && far++ == 0)
        first = i;
    EXPECT_EQ(far, 0u) << "first at sample " << first << " of " << expected.size() << ": " << capture[lead + first]
                       << " for " << expected[first];
  }
}

} // namespace

namespace {

std::vector<float> From(std::vector<float> samples, int64_t frame) {
  samples.erase(samples.begin(), samples.begin() + std::min<int64_t>(frame * 2, samples.size()));
  return samples;
}

// A seek plays on from a frame inside the heard track, the device running:
// after its short fade what is heard equals the reference from that frame
// on, for a FLAC, an ALAC and a CUE track, also from a pause (which it keeps),
// and a seek inside a CUE track stays inside it.
TEST_F(EngineTest, ASeekPlaysFromThatExactFrame) {
  MakeWav(Music + "s.wav", Rate * 4, Rate, 2, 81);
  MakeWav(Music + "tail.wav", Rate / 2, Rate, 2, 82);
  ASSERT_TRUE(RunQuiet("flac -s -f -o " + Music + "s.flac " + Music + "s.wav"));
  ASSERT_TRUE(RunQuiet("ffmpeg -y -i " + Music + "s.wav -c:a alac " + Music + "s.m4a"));
  Track flac = MakeTrack(Music + "s.flac", "flac"), alac = MakeTrack(Music + "s.m4a", "m4a"),
        tail = MakeTrack(Music + "tail.wav", "wav");
  Track cue = flac;
  cue.IsCue = 1;
  cue.CueStart = 10007 * 8;
  cue.CueEnd = 150011 * 8;
  cue.Length = cue.CueEnd - cue.CueStart;
  const int64_t frame = 66151; // odd, and inside every one of them
  struct Case {
    Track Entry;
    bool Paused;
  } cases[] = {{flac, false}, {alac, false}, {cue, false}, {flac, true}};
  for (const Case &c : cases) {
    const Track &track = c.Entry;
    SCOPED_TRACE(track.Path + (track.IsCue ? " (CUE)" : "") + (c.Paused ? " paused" : ""));
    PlayerTest::ResetLists();
    Append(1, track);
    Append(1, tail);
    std::vector<float> expected = From(Reference(track), frame), rest = Reference(tail);
    expected.insert(expected.end(), rest.begin(), rest.end());
    size_t before = Captures().size();
    Play();
    bool sought = false;
    RunTimers([&](int) {
      if (sought || ReadEngineSnapshot().TrackId == 0)
        return false;
      sought = true;
      if (c.Paused) {
        PauseCommand(CommandSource::Key);
        Pause(500);
      }
      EXPECT_TRUE(SeekCommand(frame * 8));
      EXPECT_TRUE(WaitEngineSettled(5000));
      // The new place is shown once it is heard, a few ms on.
      for (int wait = 0; wait < 100 && !c.Paused && ReadEngineSnapshot().PlayedBytes < frame * 8; ++wait)
        Pause(10);
      const EngineSnapshot now = ReadEngineSnapshot();
      EXPECT_EQ(now.TrackId, track.TrackId);
      EXPECT_GE(now.PlayedBytes, frame * 8);
      EXPECT_EQ(now.TrackLength, track.Length);
      if (c.Paused) {
        EXPECT_EQ(now.Status, EngineStatus::Paused);
        Pause(300);
        EXPECT_EQ(ReadEngineSnapshot().PlayedBytes, now.PlayedBytes) << "a seek while paused plays";
        PauseCommand(CommandSource::Key);
      }
      return false;
    });
    ExpectIdle();
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1);
    // From a pause no fade is needed: the new place is heard whole.
    ExpectEndsWith(captures.back(), expected, c.Paused ? Rate / 2 : SeekFadeFrames);
  }
}

// Previous: well into a track it starts that track again; near its start it
// plays the entry before, from List2 back into List1 too.
TEST_F(EngineTest, PreviousRestartsOrGoesBack) {
  MakeWav(Music + "p1.wav", Rate * 8, Rate, 2, 91);
  MakeWav(Music + "p2.wav", Rate * 8, Rate, 2, 92);
  Track one = MakeTrack(Music + "p1.wav", "wav"), two = MakeTrack(Music + "p2.wav", "wav");
  struct Case {
    const char *Name;
    int StartList;
    int WaitSeconds; // heard this long before Previous
    std::vector<Track> After;
  } cases[] = {
      {"near the start, into List1 from List2", 2, 0, {one, two}},
      {"well into the track", 1, 4, {one, two}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    PlayerTest::ResetLists();
    Append(1, one);
    Append(2, two);
    ActiveList = static_cast<uint8_t>(c.StartList);
    SelectedOf(c.StartList) = 0;
    size_t before = Captures().size();
    Play();
    bool done = false;
    RunTimers([&](int) {
      if (done || ReadEngineSnapshot().PlayedBytes < int64_t(Rate) * 8 * c.WaitSeconds)
        return false;
      done = true;
      PreviousCommand();
      return false;
    });
    ExpectIdle();
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1);
    // Another track after the long fade from its first sample; the same one
    // again after the short fade of a seek.
    ExpectEndsWith(captures.back(), Expected(c.After), c.WaitSeconds > 0 ? SeekFadeFrames : 0);
  }
}

} // namespace

namespace {

// Commands given while a play order runs, judged by the one capture of the
// order: the device is never started again, and what follows the heard
// track after each command is exactly the entries it names.
TEST_F(EngineTest, CommandsDuringPlayReplaceWhatFollows) {
  // Rounds larger than the order: everything is decoded ahead before the
  // commands come, so that each must replace data already in the ring.
  SetEngineTiming(5, 4 * 1024 * 1024);
  Track a = Wav("a.wav", Rate * 4, 101), b = Wav("b.wav", Rate / 2, 102), c = Wav("c.wav", Rate / 3, 103),
        d = Wav("d.wav", Rate / 4, 104);
  struct Case {
    const char *Name;
    std::function<void()> Act;
    std::vector<Track> Heard; // the whole order heard, without fades
    std::vector<Track> After; // what must end the capture exactly
  } cases[] = {
      {"N N plays the track after the next one", [] { NextCommand(), NextCommand(); }, {}, {c, d}},
      {"S during Next's fade stops", [] { NextCommand(), StopCommand(CommandSource::Key); }, {}, {}},
      {"a chosen entry plays as Next does", [] { PlayEntryCommand(1, 3); }, {}, {d}},
      {"an entry deleted while an earlier one plays",
       [] {
         SelectedOf(1) = 2;
         RemoveSelectedEntry();
         FollowEditedLists();
       },
       {a, b, d},
       {}},
      {"an entry moved while an earlier one plays",
       [] {
         MoveEntry(1, 1, 3); // d above c
         FollowEditedLists();
       },
       {a, b, d, c},
       {}},
      {"the heard entry deleted plays to its end, then what stood after it",
       [] {
         SelectedOf(1) = 0;
         RemoveSelectedEntry();
         SelectedOf(1) = 1;
         RemoveSelectedEntry(); // c, now second
         FollowEditedLists();
       },
       {a, b, d},
       {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.Name);
    PlayerTest::ResetLists();
    for (const Track &t : {a, b, c, d})
      Append(1, t);
    ActiveList = 1;
    SelectedOf(1) = 0;
    size_t before = Captures().size();
    Play();
    bool acted = false;
    int64_t actedAt = 0;
    RunTimers([&](int tick) {
      // Once the order is decoded ahead, which a loaded machine may take a
      // moment for.
      if (acted || tick < 3 || ReadEngineSnapshot().TrackId != a.TrackId || PlayingList.load() != 255)
        return false;
      actedAt = ReadEngineSnapshot().PlayedBytes;
      k.Act();
      acted = true;
      return false;
    });
    ExpectIdle();
    ASSERT_TRUE(acted);
    std::vector<std::vector<float>> captures = Captures();
    ASSERT_EQ(captures.size(), before + 1) << "the device was started again";
    if (!k.Heard.empty())
      ExpectPlayed(captures.back(), Expected(k.Heard));
    else if (!k.After.empty())
      ExpectEndsWith(captures.back(), Expected(k.After));
    else {
      // Stopped within moments of the command: neither the rest of the
      // fade nor b after it was heard.
      std::vector<float> capture = captures.back();
      while (!capture.empty() && capture.back() == 0.0f)
        capture.pop_back();
      size_t lead = 0;
      while (lead < capture.size() && capture[lead] == 0.0f)
        ++lead;
      EXPECT_LT(capture.size() - lead, static_cast<size_t>(actedAt / 4 + Rate * 2 / 2))
          << "heard for more than half a second after the stop";
    }
    EXPECT_TRUE(RecordedMessages().empty());
  }
}

} // namespace

namespace {

// A disk that stalls holds the player thread, never the window: every verb
// and every progress tick returns at once, the start that was stopped never
// opens the device, and the start given meanwhile plays once the read returns.
// A mount that hangs: reads of slow.wav never return until the test lets
// them. The window is never held, another entry plays while the stalled read
// still hangs, an entry whose disk never answers is named, and the stalled
// reader frees its stream once its read returns.
TEST_F(EngineTest, AReadThatStallsNeverHoldsTheWindow) {
  MakeWav(Music + "slow.wav", Rate, Rate, 2, 111);
  MakeWav(Music + "fast.wav", Rate / 2, Rate, 2, 112);
  Append(1, MakeTrack(Music + "slow.wav", "wav"));
  Append(1, MakeTrack(Music + "fast.wav", "wav"));
  uint64_t longest = 0;
  auto timed = [&](const std::function<void()> &verb) {
    const uint64_t start = MonotonicMilliseconds();
    verb();
    longest = std::max(longest, MonotonicMilliseconds() - start);
  };
  auto runTimers = [&] {
    const uint64_t end = MonotonicMilliseconds() + 20000;
    WindowEvent event;
    while (PlayingList.load() != 0 && MonotonicMilliseconds() < end)
      if (WaitWindowEvent(event, 50) && event.Kind == EventKind::Timer && event.Number == ProgressTimer)
        timed([] { UpdateProgress(); });
  };
  SetStalledReadPath(Music + "slow.wav");
  timed([] { PlayCommand(); });
  Pause(300); // the player waits on the stalled read now
  timed([] { StopCommand(CommandSource::Key); });
  timed([] { UpdateProgress(); });
  SelectedOf(1) = 1;
  timed([] { PlayCommand(); });
  EXPECT_EQ(ReadEngineSnapshot().Status, EngineStatus::Playing) << "the start is shown when it is given";
  runTimers();
  ExpectIdle();
  std::vector<std::vector<float>> captures = Captures();
  ASSERT_EQ(captures.size(), 1u) << "the device opened for the start that was stopped";
  ExpectPlayed(captures.back(), Reference(CopyList(1)[1]));
  EXPECT_TRUE(RecordedMessages().empty());
  EXPECT_TRUE(NoticeShown().empty());

  SelectedOf(1) = 0;
  timed([] { PlayCommand(); });
  runTimers();
  ExpectIdle();
  EXPECT_EQ(NoticeShown(), "Cannot play 'slow.wav': its disk does not answer");
  EXPECT_EQ(Captures().size(), 1u);
  EXPECT_LE(longest, 100u) << "the window was held";

  EXPECT_GT(LiveStreamReaders(), 0) << "the stalled reads were let go";
  SetStalledReadPath("");
  for (int waited = 0; waited < 2000 && LiveStreamReaders() > 0; ++waited)
    Pause(1);
  EXPECT_EQ(LiveStreamReaders(), 0) << "a stalled reader did not end when its read returned";
}

} // namespace
