// The output callback and the ring on memory of their own, without a device:
// wrapping, silence, underruns, and a cut made while the callback runs on
// another thread.
#include "audio/output_callback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/output_ring.h"

namespace {

class CallbackTest : public ::testing::Test {
protected:
  std::vector<float> Memory = std::vector<float>(64, 0.0f); // 32 frames

  void SetUp() override { ResetRing(reinterpret_cast<uint8_t *>(Memory.data()), 256); }
  void TearDown() override { ResetRing(nullptr, 0); }
  // Frames numbered from first, written at place at and published.
  void Write(int64_t at, int frames, float first) {
    std::vector<float> samples;
    for (int i = 0; i < frames; ++i)
      samples.insert(samples.end(), {first + i, -(first + i)});
    CopyIntoRing(at, reinterpret_cast<const uint8_t *>(samples.data()), frames * 8);
    WriteEnd.store(at + frames * 8);
  }
  std::vector<float> Play(int frames, uint32_t &taken) {
    std::vector<float> block(frames * 2, 99.0f); // stale until written
    taken = AsioProc(0, 0, block.data(), static_cast<uint32_t>(frames * 8), nullptr);
    return block;
  }
};

TEST_F(CallbackTest, BlocksWrapAroundTheRingAndEndInSilence) {
  // 28 frames read, then 8 more written across the ring's end.
  Write(0, 28, 0);
  uint32_t taken = 0;
  Play(28, taken);
  Write(28 * 8, 8, 28);
  DataComplete = true;
  std::vector<float> block = Play(10, taken);
  EXPECT_EQ(taken, 64u);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(block[i * 2], 28.0f + i) << i;
  for (int i = 16; i < 20; ++i)
    EXPECT_EQ(block[i], 0.0f); // silence after the data
  EXPECT_FALSE(OutputUnderrun.load()) << "the end of the data is no underrun";
  EXPECT_EQ(ReadPos.load(), 36 * 8);
}

TEST_F(CallbackTest, AShortBlockBeforeTheEndIsAnUnderrunAndSilenceTakesNothing) {
  Write(0, 4, 0);
  DataComplete = false;
  uint32_t taken = 0;
  Play(8, taken);
  EXPECT_EQ(taken, 32u);
  EXPECT_TRUE(OutputUnderrun.load());
  OutputUnderrun = false;
  OutputSilenced = true;
  std::vector<float> block = Play(2, taken);
  OutputSilenced = false;
  EXPECT_EQ(taken, 16u);
  EXPECT_EQ(block, std::vector<float>(4, 0.0f));
  EXPECT_EQ(ReadPos.load(), 32);
}

// A cut while the callback copies as fast as it can on another thread: what
// it takes is the old data up to the cut and the new data after it, never a
// mixture, and the cut is never before where the callback stood.
TEST(RingCut, TheCallbackSeesTheOldFutureUpToTheCutAndTheNewAfterIt) {
  std::vector<float> memory(2 * 4096);
  ResetRing(reinterpret_cast<uint8_t *>(memory.data()), static_cast<int64_t>(memory.size()) * 4);
  // Old data: frame value = its place in frames; new data: negative values.
  for (size_t i = 0; i < memory.size(); ++i)
    memory[i] = static_cast<float>(i / 2);
  WriteEnd = static_cast<int64_t>(memory.size()) * 4;
  DataComplete = true;
  std::atomic<bool> done{false};
  std::vector<float> heard;
  heard.reserve(memory.size() * 2);
  std::thread output([&] {
    std::vector<float> block(2 * 7); // odd-sized blocks
    while (!done.load()) {
      uint32_t taken = AsioProc(0, 0, block.data(), static_cast<uint32_t>(block.size() * 4), nullptr);
      heard.insert(heard.end(), block.begin(), block.begin() + taken / 4);
    }
    uint32_t taken = 0;
    do {
      taken = AsioProc(0, 0, block.data(), static_cast<uint32_t>(block.size() * 4), nullptr);
      heard.insert(heard.end(), block.begin(), block.begin() + taken / 4);
    } while (taken > 0);
  });
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  int64_t oldEnd = 0;
  const int64_t cut = ClaimFuture(ReadPos.load() + 64, oldEnd);
  const int64_t newFrames = 1000;
  for (int64_t f = 0; f < newFrames; ++f) {
    const float value = -1.0f - static_cast<float>(f);
    const float frame[2] = {value, value};
    CopyIntoRing(cut + f * 8, reinterpret_cast<const uint8_t *>(frame), 8);
  }
  WriteEnd.store(cut + newFrames * 8);
  done = true;
  output.join();
  ASSERT_EQ(static_cast<int64_t>(heard.size()) * 4, cut + newFrames * 8);
  for (int64_t i = 0; i < cut / 4; ++i)
    ASSERT_EQ(heard[i], static_cast<float>(i / 2)) << "old data torn at sample " << i;
  for (int64_t i = cut / 4; i < static_cast<int64_t>(heard.size()); ++i)
    ASSERT_EQ(heard[i], -1.0f - static_cast<float>((i - cut / 4) / 2)) << "new data torn at sample " << i;
  ResetRing(nullptr, 0);
}

} // namespace
