// A whole playback through ALSA's "default" device, made a file PCM by a
// configuration of the test's own: what reaches the file must be the source
// samples, unchanged but for their width.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/engine/engine_fixture.h"

namespace {

// The file PCM takes data as fast as it comes and is never paced by ALSA's
// null PCM. Its file is a named pipe read at four times real time, so the
// engine runs as it would on a device: a full pipe holds up the output.
class AlsaFileTest : public EngineTest {
protected:
  std::string Pipe;
  std::vector<uint8_t> Received;
  std::atomic<bool> ReadingDone{false};
  std::thread Reader;
  int PipeFd = -1;

  void SetUp() override {
    // Before any ALSA configuration is loaded in this process.
    Pipe = Home.Path + "capture.raw";
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0600), 0);
    // Opened for reading and writing: never blocks, and never ends while
    // ALSA opens and closes its side.
    PipeFd = open(Pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(PipeFd, 0);
    // The system configuration first, then "default" replaced: a file PCM
    // over the linear plug-in, which takes integer formats only and, asked
    // for its own slave format, passes the samples through as they are. The
    // output library, finding no float, must pick S32.
    std::string conf = Home.Path + "asound.conf";
    std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\n"
                           "pcm.!default {\n"
                           "  type file\n"
                           "  slave.pcm { type linear slave { pcm \"null\" format S32_LE } }\n"
                           "  file \""
                        << Pipe << "\"\n  format \"raw\"\n}\n";
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    EngineTest::SetUp();
    TeskDeviceInfo info{};
    int device = -1;
    for (int n = 0; n < TESK_MAX_DEVICES && Tesk.GetDeviceInfo(n, &info); ++n)
      if (info.driver && std::strcmp(info.driver, "default") == 0)
        device = n;
    ASSERT_GE(device, 0);
    AsioDevice = static_cast<uint8_t>(device);
  }
  void TearDown() override {
    EndReading();
    EngineTest::TearDown();
    if (PipeFd >= 0)
      close(PipeFd);
    unsetenv("ALSA_CONFIG_PATH");
  }
  void StartReading() {
    Received.clear();
    ReadingDone = false;
    Reader = std::thread([this] { ReadPaced(); });
  }
  // Once the output is closed: the reader takes what is left in the pipe.
  void EndReading() {
    ReadingDone = true;
    if (Reader.joinable())
      Reader.join();
  }
  void ReadPaced() {
    const double bytesPerMs = Rate * 8 * 4 / 1000.0; // S32 stereo, four times real time
    uint64_t start = 0;
    std::vector<uint8_t> piece(16384);
    for (;;) {
      bool done = ReadingDone.load();
      if (!done && start != 0 &&
          Received.size() >= static_cast<size_t>((MonotonicMilliseconds() - start) * bytesPerMs)) {
        Pause(1);
        continue;
      }
      ssize_t got = read(PipeFd, piece.data(), piece.size());
      if (got > 0) {
        if (start == 0)
          start = MonotonicMilliseconds();
        Received.insert(Received.end(), piece.begin(), piece.begin() + got);
      } else if (done) {
        return; // nothing left once the engine is idle
      } else {
        Pause(1);
      }
    }
  }
};

// The 16-bit samples of a WAV file written by MakeWav.
std::vector<int16_t> SourceSamples(const std::string &path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  std::vector<int16_t> samples(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
  std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
  return samples;
}

TEST_F(AlsaFileTest, DefaultDeviceGetsTheSourceSamplesBitForBit) {
  MakeWav(Music + "s.wav", Rate * 2, Rate, 2, 21);
  ASSERT_TRUE(RunQuiet("flac -s -f -o " + Music + "s.flac " + Music + "s.wav"));
  std::vector<int16_t> source = SourceSamples(Music + "s.wav");
  ASSERT_EQ(source.size(), static_cast<size_t>(Rate) * 4);
  std::vector<int32_t> want(source.size());
  for (size_t i = 0; i < source.size(); ++i)
    want[i] = static_cast<int32_t>(static_cast<uint32_t>(source[i]) << 16);

  for (const char *ext : {"wav", "flac"}) {
    SCOPED_TRACE(ext);
    PlayerTest::ResetLists();
    Append(1, MakeTrack(Music + "s." + ext, ext));
    StartReading();
    Play();
    ASSERT_NE(PlayingList.load(), 0);
    RunTimers();
    ExpectIdle();
    EXPECT_TRUE(RecordedMessages().empty());
    EndReading();
    ASSERT_EQ(Received.size() % 8, 0u);
    std::vector<int32_t> got(Received.size() / 4);
    std::memcpy(got.data(), Received.data(), got.size() * 4);

    ExpectWholeOrder(got, want);
  }
}

} // namespace
