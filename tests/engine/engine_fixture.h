// Whole playbacks through the Null output: a headless player with this
// build's libraries, a play order of small files, the window's timer loop,
// and the comparison of what the device was sent with the tracks decoded on
// their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/transport_commands.h"
#include "audio/buffers.h"
#include "audio/engine.h"
#include "audio/engine_state.h"
#include "audio/decoding.h"
#include "audio/stream_reader.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "tests/support/player_fixture.h"

inline constexpr int Rate = 44100;

inline int NullDevice() {
  TeskDeviceInfo info{};
  for (int device = 0; device < TESK_MAX_DEVICES && Tesk.GetDeviceInfo(device, &info); ++device)
    if (info.driver && std::strcmp(info.driver, "null") == 0)
      return device;
  return -1;
}

inline uint32_t OpenForPlay(const Track &track) {
  std::u16string name = Utf8ToUtf16(track.Path);
  if (track.Ext == "flac")
    return Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (track.Ext == "m4a")
    return Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  return Orva.StreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
}

// The track decoded by this build's own libraries, CUE tracks cut at their
// bytes: for files that only these libraries read the way the player does
// (a file cut short).
inline std::vector<float> OrvaReference(const Track &track) {
  std::vector<float> samples;
  uint32_t stream = OpenForPlay(track);
  EXPECT_NE(stream, 0u) << track.Path;
  if (!stream)
    return samples;
  int64_t want = INT64_MAX;
  if (track.IsCue) {
    Orva.ChannelSetPosition(stream, static_cast<uint64_t>(track.CueStart), 0);
    want = track.CueEnd - track.CueStart;
  }
  std::vector<float> piece(16384);
  while (static_cast<int64_t>(samples.size()) * 4 < want) {
    int64_t ask = std::min<int64_t>(piece.size() * 4, want - static_cast<int64_t>(samples.size()) * 4);
    uint32_t got = Orva.ChannelGetData(stream, piece.data(), static_cast<uint32_t>(ask));
    if (got == ~uint32_t(0) || got == 0)
      break;
    samples.insert(samples.end(), piece.begin(), piece.begin() + got / 4);
  }
  Orva.StreamFree(stream);
  return samples;
}

// The track decoded by the reference tool, independently of the player's
// libraries: integer samples to float as value / 2^31 of their 32-bit form
// (exact for 16- and 24-bit sources), mono given to both channels, CUE tracks
// cut at their exact frames; 5.1 is mixed to stereo by the standard matrix,
// which only agrees to within float rounding.
inline std::vector<float> Reference(const Track &track) {
  std::vector<float> samples;
  const std::string raw = track.Path + ".reference.raw", channelsFile = track.Path + ".channels";
  EXPECT_EQ(0, std::system(("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" +
                            track.Path + "' > '" + channelsFile + "' 2>/dev/null")
                               .c_str()));
  EXPECT_TRUE(RunQuiet("ffmpeg -v error -y -i '" + track.Path + "' -map 0:a:0 -f s32le -acodec pcm_s32le '" + raw +
                       "'"))
      << track.Path;
  std::vector<uint8_t> channelText = ReadBytes(channelsFile), bytes = ReadBytes(raw);
  std::filesystem::remove(raw);
  std::filesystem::remove(channelsFile);
  const int channels = channelText.empty() ? 0 : std::atoi(std::string(channelText.begin(), channelText.end()).c_str());
  EXPECT_TRUE(channels == 1 || channels == 2 || channels == 6) << track.Path << ": " << channels << " channels";
  if (channels != 1 && channels != 2 && channels != 6)
    return samples;
  const size_t frames = bytes.size() / 4 / static_cast<size_t>(channels);
  size_t from = 0, to = frames;
  if (track.IsCue) {
    from = std::min(frames, static_cast<size_t>(track.CueStart / 8));
    to = std::min(frames, static_cast<size_t>(track.CueEnd / 8));
  }
  auto sample = [&](size_t frame, int channel) {
    int32_t value;
    std::memcpy(&value, bytes.data() + (frame * static_cast<size_t>(channels) + static_cast<size_t>(channel)) * 4, 4);
    return static_cast<double>(value) / 2147483648.0;
  };
  samples.reserve((to - from) * 2);
  for (size_t frame = from; frame < to; ++frame) {
    if (channels == 6) {
      // 5.1 to stereo by ITU-R BS.775 (centre and surrounds at -3 dB, LFE
      // left out), scaled so that full scale stays full scale.
      const double h = std::sqrt(0.5), sum = 1 + 2 * h;
      samples.push_back(static_cast<float>((sample(frame, 0) + h * sample(frame, 2) + h * sample(frame, 4)) / sum));
      samples.push_back(static_cast<float>((sample(frame, 1) + h * sample(frame, 2) + h * sample(frame, 5)) / sum));
      continue;
    }
    for (int c = 0; c < 2; ++c)
      samples.push_back(static_cast<float>(sample(frame, channels == 2 ? c : 0)));
  }
  return samples;
}

inline std::vector<float> ReadCapture(const std::string &path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<float> samples;
  if (bytes.size() < 94)
    return samples;
  samples.resize((bytes.size() - 94) / 4);
  std::memcpy(samples.data(), bytes.data() + 94, samples.size() * 4);
  return samples;
}

class EngineTest : public PlayerTest {
protected:
  std::string CapturePattern;
  int CapturesBefore = 0;

  void SetUp() override {
    PlayerTest::SetUp();
    ASSERT_TRUE(AllocateAudioBuffers());
    PrepareEngine();
    Tesk.SetUnicode(1);
    int device = NullDevice();
    ASSERT_GE(device, 0);
    AsioDevice = static_cast<uint8_t>(device);
    OutputChannel = 0;
    ViewCoverMode = 0;
    CapturePattern = Home.Path + "capture%n.wav";
    setenv("VELMORA_NULL_CAPTURE", CapturePattern.c_str(), 1);
    // Paced, a few times faster than real time: the decoder keeps ahead of
    // the output as it would on a device.
    setenv("VELMORA_NULL_SPEED", "4", 1);
    SetEngineTiming(5, 512 * 1024);
  }
  void TearDown() override {
    StopPlayback();
    EXPECT_TRUE(WaitEngineIdle(5000));
    // A reader given up inside a slow read ends when the read returns.
    for (int waited = 0; waited < 3000 && LiveStreamReaders() > 0; ++waited)
      Pause(1);
    EXPECT_EQ(LiveStreamReaders(), 0) << "a track's reader was never let go";
    SetEngineTiming(100, static_cast<int64_t>(RoundSize));
    unsetenv("VELMORA_NULL_CAPTURE");
    unsetenv("VELMORA_NULL_SPEED");
    PlayerTest::TearDown();
  }

  Track MakeTrack(const std::string &path, const std::string &ext) {
    Track track;
    track.Path = path;
    track.Ext = ext;
    track.Title = std::filesystem::path(path).stem().string();
    track.Album = "Album";
    track.SampleRate = Rate;
    track.TrackId = (NextTrackId += 2);
    uint32_t stream = OpenForPlay(track);
    EXPECT_NE(stream, 0u) << path;
    track.Length = stream ? static_cast<int64_t>(Orva.ChannelGetLength(stream, 0)) : 0;
    if (stream)
      Orva.StreamFree(stream);
    return track;
  }
  // A stereo WAV of frames frames at Rate in the music folder, as a track.
  Track Wav(const std::string &name, int frames, int seed) {
    MakeWav(Music + name, frames, Rate, 2, seed);
    return MakeTrack(Music + name, "wav");
  }
  void Append(int list, const Track &track) {
    std::lock_guard<std::mutex> hold(ListLock);
    ListOf(list).push_back(track);
    ListRate = Rate;
  }
  // Five formats in List1 (the fourth a CUE track cut from a FLAC file), one WAV in List2.
  void BuildOrder() {
    MakeWav(Music + "a.wav", 30000, Rate, 2, 1);
    MakeWav(Music + "b.wav", 26000, Rate, 2, 2);
    MakeWav(Music + "c.wav", 41000, Rate, 2, 3);
    MakeWav(Music + "d.wav", 52000, Rate, 1, 4);
    MakeWav(Music + "e.wav", 23000, Rate, 2, 5);
    MakeWav(Music + "f.wav", 17000, Rate, 2, 6);
    ASSERT_TRUE(RunQuiet("sox " + Music + "b.wav " + Music + "b.aiff"));
    ASSERT_TRUE(RunQuiet("flac -s -f -o " + Music + "c.flac " + Music + "c.wav"));
    ASSERT_TRUE(RunQuiet("flac -s -f -o " + Music + "d.flac " + Music + "d.wav"));
    ASSERT_TRUE(RunQuiet("ffmpeg -y -i " + Music + "e.wav -c:a alac " + Music + "e.m4a"));
    Append(1, MakeTrack(Music + "a.wav", "wav"));
    Append(1, MakeTrack(Music + "b.aiff", "aiff"));
    Append(1, MakeTrack(Music + "c.flac", "flac"));
    Track cue = MakeTrack(Music + "d.flac", "flac");
    cue.IsCue = 1;
    cue.CueStart = 4999 * 8;
    cue.CueEnd = 47003 * 8;
    cue.Length = cue.CueEnd - cue.CueStart;
    Append(1, cue);
    Append(1, MakeTrack(Music + "e.m4a", "m4a"));
    Append(2, MakeTrack(Music + "f.wav", "wav"));
  }
  std::vector<float> Expected(std::vector<Track> tracks) {
    std::vector<float> all;
    for (const Track &track : tracks) {
      std::vector<float> one = Reference(track);
      all.insert(all.end(), one.begin(), one.end());
    }
    return all;
  }
  // Plays from the selected entry of the list on show, as the P key does.
  void Play() { PlayCommand(); }
  // The window's part: timer events to their handlers until the engine is
  // idle again (or the safety limit passes). act runs at every progress tick.
  void RunTimers(const std::function<bool(int)> &act = nullptr, int limitMs = 60000) {
    uint64_t end = MonotonicMilliseconds() + static_cast<uint64_t>(limitMs);
    int ticks = 0;
    WindowEvent event;
    while (PlayingList.load() != 0 && MonotonicMilliseconds() < end) {
      if (!WaitWindowEvent(event, 50) || event.Kind != EventKind::Timer || event.Window != MainWindow)
        continue;
      if (event.Number == ProgressTimer) {
        UpdateProgress();
        if (PlayingList.load() != 0 && act && act(++ticks))
          return;
      }
    }
  }
  // Captures written since the test began, oldest first.
  std::vector<std::vector<float>> Captures() {
    std::vector<std::vector<float>> found;
    for (int n = 1; n < 100; ++n) {
      std::string path = Home.Path + "capture" + std::to_string(n) + ".wav";
      if (std::filesystem::exists(path))
        found.push_back(ReadCapture(path));
    }
    return found;
  }
  // The engine idle: the device closed once the player has carried out what
  // it was given.
  void ExpectIdle() {
    EXPECT_TRUE(WaitEngineIdle(5000));
    EngineSnapshot now = ReadEngineSnapshot();
    EXPECT_EQ(now.Status, EngineStatus::Idle);
    EXPECT_EQ(PlayingList.load(), 0);
    EXPECT_FALSE(Tesk.IsStarted());
    EXPECT_EQ(ControlTextColour(PlayCaption), ColorText);
  }
};

// The capture is silence, then the whole order sample for sample, then
// silence: nothing of the music may be muted away or lost.
template <typename Sample>
void ExpectWholeOrder(const std::vector<Sample> &capture, const std::vector<Sample> &expected) {
  auto firstSound = [](const std::vector<Sample> &samples) {
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0)
      ++i;
    return i;
  };
  size_t soundAt = firstSound(capture), expectedAt = firstSound(expected);
  ASSERT_LT(expectedAt, expected.size()) << "the order is all silence";
  ASSERT_LT(soundAt, capture.size()) << "the capture is all silence";
  ASSERT_GE(soundAt, expectedAt) << "the capture begins inside the order";
  size_t lead = soundAt - expectedAt;
  EXPECT_EQ(lead % 2, 0u) << "the capture is not frame-aligned";
  ASSERT_GE(capture.size(), lead + expected.size()) << "the capture is shorter than the order";
  size_t mismatches = 0, firstMismatch = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    if (capture[lead + i] != expected[i] && mismatches++ == 0)
      firstMismatch = i;
  EXPECT_EQ(mismatches, 0u) << "first at sample " << firstMismatch << " of " << expected.size();
  for (size_t i = lead + expected.size(); i < capture.size(); ++i)
    if (capture[i] != 0) {
      ADD_FAILURE() << "sound after the end at sample " << i;
      break;
    }
}

inline void ExpectPlayed(const std::vector<float> &capture, const std::vector<float> &expected) {
  ExpectWholeOrder(capture, expected);
}

// The capture ends with expected and silence: a new future heard from its
// first sample. Its first fadeFrames frames at most may be faded in (a seek):
// there every sample is the expected one scaled by a gain from 0 to 1, which
// a start a frame off would not give.
inline void ExpectEndsWith(std::vector<float> capture, const std::vector<float> &expected, int64_t fadeFrames = 0) {
  while (!capture.empty() && capture.back() == 0.0f)
    capture.pop_back();
  ASSERT_GE(capture.size(), expected.size()) << "the capture is shorter than what must end it";
  const size_t base = capture.size() - expected.size();
  size_t exact = 0; // samples matched exactly, from the end back
  while (exact < expected.size() && capture[base + expected.size() - 1 - exact] == expected[expected.size() - 1 - exact])
    ++exact;
  const size_t faded = expected.size() - exact;
  ASSERT_LE(faded, static_cast<size_t>(fadeFrames) * 2)
      << "differs at sample " << faded - 1 << " of " << expected.size() << ": " << capture[base + faded - 1]
      << " for " << expected[faded - 1] << " (capture of " << capture.size() << " samples)";
  size_t checked = 0;
  for (size_t i = 0; i < faded; ++i) {
    if (std::fabs(expected[i]) < 1e-3f)
      continue;
    const float gain = capture[base + i] / expected[i];
    ++checked;
    ASSERT_TRUE(gain >= -1e-6f && gain <= 1.0f + 1e-6f) << "not a fade at sample " << i << ": gain " << gain;
  }
  EXPECT_GE(checked * 2, faded / 2) << "too few samples to judge the fade";
}

// The 20-ms fades of a seek, at most 30 ms each way.
inline constexpr int64_t SeekFadeFrames = Rate * 30 / 1000;
