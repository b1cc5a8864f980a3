// The output callback on small buffers of its own: switching, silence and the
// track records, without a device.
#include "audio/output_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/buffer_pair.h"
#include "audio/buffers.h"
#include "audio/track_records.h"

namespace {

// Frames are numbered so that where each came from shows.
std::vector<float> Frames(int count, float base) {
  std::vector<float> samples;
  for (int i = 0; i < count; ++i)
    samples.insert(samples.end(), {base + i, -(base + i)});
  return samples;
}

class CallbackTest : public ::testing::Test {
protected:
  std::vector<float> A = Frames(8, 100), B = Frames(8, 200);
  uint8_t *SavedA = OutputBufferA, *SavedB = OutputBufferB;

  void SetUp() override {
    OutputBufferA = reinterpret_cast<uint8_t *>(A.data());
    OutputBufferB = reinterpret_cast<uint8_t *>(B.data());
    ActiveBuffer = 6;
    OutputUnderrun = 0;
    BufferSwitched = 0;
    EmptyNowPlaying();
  }
  void TearDown() override {
    OutputBufferA = SavedA;
    OutputBufferB = SavedB;
    FillA = ReadPosA = FillB = ReadPosB = 0;
    ActiveBuffer = 0;
    OutputUnderrun = 0;
    EmptyNowPlaying();
  }
  // One block of frames frames; the samples and the count returned.
  std::vector<float> Play(int frames, uint32_t &written) {
    std::vector<float> block(frames * 2, 99.0f); // stale until written
    written = AsioProc(0, 0, block.data(), static_cast<uint32_t>(frames * 8), nullptr);
    return block;
  }
};

TEST_F(CallbackTest, BlockSpanningBothBuffersTakesFromEach) {
  FillA = 64, ReadPosA = 48; // two frames left in A
  FillB = 64, ReadPosB = 0;  // B fresh
  uint32_t written;
  std::vector<float> block = Play(4, written);
  EXPECT_EQ(written, 32u);
  EXPECT_EQ(block, (std::vector<float>{106, -106, 107, -107, 200, -200, 201, -201}));
  EXPECT_EQ(ActiveBuffer.load(), 8);
  EXPECT_EQ(BufferSwitched.load(), 1);
  EXPECT_EQ(FillA.load(), 48); // consumed: fill level at the read position
  EXPECT_EQ(ReadPosB.load(), 16);
  EXPECT_EQ(OutputUnderrun.load(), 0);
}

TEST_F(CallbackTest, SwitchesAndEndsAsTheBuffersAllow) {
  struct Case {
    const char *Name;
    int64_t FillA, ReadPosA, FillB, ReadPosB;
    int Frames;
    uint32_t Written;
    std::vector<float> Block;
    int32_t Active, Underrun;
    int64_t ReadPosBAfter;
  } cases[] = {
      // Exactly empties A while B is fresh: nothing taken from B, still switches.
      {"exact, other fresh", 32, 0, 64, 0, 4, 32, {100, -100, 101, -101, 102, -102, 103, -103}, 8, 0, 0},
      // Exactly empties A while B is not handed over: delivered whole, so no
      // underrun yet; the next block finds A used up.
      {"exact, other stale", 32, 0, 64, 64, 4, 32, {100, -100, 101, -101, 102, -102, 103, -103}, 6, 0, 64},
      {"used up, other stale", 32, 32, 64, 64, 2, 0, {0, 0, 0, 0}, 6, 1, 64},
      // The last data ends inside the block: the rest is silence.
      {"end of data", 64, 56, 0, 0, 3, 8, {107, -107, 0, 0, 0, 0}, 6, 1, 0},
      // A used up earlier; B fresh but shorter than the block: silence past its fill.
      {"short other", 64, 64, 16, 0, 3, 24, {200, -200, 201, -201, 0, 0}, 8, 0, 24},
      // Nothing anywhere.
      {"empty", 0, 0, 0, 0, 2, 0, {0, 0, 0, 0}, 6, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    ActiveBuffer = 6;
    OutputUnderrun = 0;
    FillA = c.FillA, ReadPosA = c.ReadPosA, FillB = c.FillB, ReadPosB = c.ReadPosB;
    uint32_t written;
    std::vector<float> block = Play(c.Frames, written);
    EXPECT_EQ(written, c.Written);
    EXPECT_EQ(block, c.Block);
    EXPECT_EQ(ActiveBuffer.load(), c.Active);
    EXPECT_EQ(OutputUnderrun.load(), c.Underrun);
    EXPECT_EQ(ReadPosB.load(), c.ReadPosBAfter);
  }
}

TEST_F(CallbackTest, NowPlayingFollowsShortTracksWithTheOvershoot) {
  std::vector<float> big = Frames(64, 0);
  OutputBufferA = reinterpret_cast<uint8_t *>(big.data());
  FillA = 512, ReadPosA = 0;
  // Three tracks of 5 frames (40 bytes) in one round, blocks of 4 frames.
  for (int id = 1; id <= 3; ++id) {
    NowPlayingRecord record;
    record.TrackLength = 40;
    record.TrackId = id;
    record.Title = "t" + std::to_string(id);
    record.ListNumber = 1;
    if (id == 1)
      WriteNowPlaying(record);
    else
      ASSERT_TRUE(AppendPendingTrack(record, nullptr));
  }
  struct Step {
    int64_t TrackId, PlayedBytes;
  } steps[] = {{1, 32}, {2, 24}, {3, 16}, {3, 48}, {3, 80}};
  for (const Step &step : steps) {
    uint32_t written;
    Play(4, written);
    NowPlayingRecord now;
    ASSERT_TRUE(ReadNowPlaying(now));
    EXPECT_EQ(now.TrackId, step.TrackId);
    EXPECT_EQ(now.Title, "t" + std::to_string(step.TrackId));
    EXPECT_EQ(now.PlayedBytes, step.PlayedBytes); // past the end once nothing follows
  }
  EXPECT_EQ(PendingTrackCount(), 0);
}

} // namespace
