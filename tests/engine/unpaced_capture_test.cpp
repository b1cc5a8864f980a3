// The Null output without pacing (VELMORA_NULL_SPEED=max) takes what the
// player sends as fast as the decoder makes it, and waits for the decoder
// instead of running dry: a whole order is captured, however many rounds.
#include "tests/engine/engine_fixture.h"

namespace {

TEST_F(EngineTest, UnpacedCaptureHoldsAnOrderOfManyRounds) {
  setenv("VELMORA_NULL_SPEED", "max", 1);
  // The decoder rests at every round as it does in use, so the output always
  // catches up with it.
  SetEngineTiming(100, 64 * 1024);
  MakeWav(Music + "one.wav", 30000, Rate, 2, 21);
  MakeWav(Music + "two.wav", 8191, Rate, 1, 22);
  MakeWav(Music + "three.wav", 27000, Rate, 2, 23);
  for (const char *name : {"one.wav", "two.wav", "three.wav"})
    Append(1, MakeTrack(Music + name, "wav"));
  std::vector<float> expected = Expected(CopyList(1));
  ASSERT_GT(expected.size() * 4, 2u * 64 * 1024); // more than two rounds
  Play();
  ASSERT_NE(PlayingList.load(), 0);
  RunTimers();
  ExpectIdle();
  ASSERT_EQ(Captures().size(), 1u);
  ExpectPlayed(Captures().back(), expected);
  EXPECT_TRUE(RecordedMessages().empty());
}

} // namespace
