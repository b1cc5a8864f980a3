// The window thread edits the lists while the decoder thread walks them:
// built with ThreadSanitizer, any unguarded access between the two shows as
// a report that fails the run. Built without it, the playback still has to
// end cleanly.
#include <set>
#include <string>

#include "playlist/list_editing.h"
#include "tests/engine/engine_fixture.h"

namespace {

class EngineRaceTest : public EngineTest {
protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Real time, so that the edits overlap tracks the player thread opens
    // while the output plays; a ring of some seconds, so that a loaded
    // machine does not run it dry.
    setenv("VELMORA_NULL_SPEED", "1", 1);
    SetEngineTiming(5, 512 * 1024);
  }
  // Twenty short tracks, fifteen in List1 and five in List2, their titles
  // out of order so that a sort moves them.
  void BuildLongOrder() {
    for (int n = 0; n < 20; ++n) {
      std::string path = Music + "t" + std::to_string(n * 7 % 20 + 10) + ".wav";
      MakeWav(path, 8000 + n * 113, Rate, 2, n);
      Append(n < 15 ? 1 : 2, MakeTrack(path, "wav"));
    }
  }
};

TEST_F(EngineRaceTest, ListsEditedDuringPlayEndCleanly) {
  struct Case {
    const char *Name;
    void (*Empty)();
  } cases[] = {
      {"the active list emptied", EmptyActiveList},
      {"both lists emptied", EmptyBothLists},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    PlayerTest::ResetLists();
    BuildLongOrder();
    Play();
    ASSERT_NE(PlayingList.load(), 0);
    int emptiedAt = 0;
    std::set<int64_t> heard;
    RunTimers([&](int tick) {
      if (emptiedAt == 0 && ShownTrackId != 0)
        heard.insert(ShownTrackId);
      if (tick <= 8) {
        SortActiveList(tick % 2 ? 1 : 2);
      } else if (emptiedAt == 0) {
        c.Empty();
        emptiedAt = tick;
      } else if (tick >= emptiedAt + 4) {
        StopCommand(CommandSource::Key);
        return true;
      }
      return false;
    });
    StopPlayback();
    // The edits overlapped tracks that the decoder thread opened.
    EXPECT_GE(heard.size(), 3u);
    ExpectIdle();
    EXPECT_TRUE(RecordedMessages().empty());
  }
}

} // namespace
