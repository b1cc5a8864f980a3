// Tracks whose path names something other than a regular file: the decoder
// thread's look before it opens a track must refuse them without waiting.
#include <filesystem>

#include "platform/regular_file.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/fifo_guard.h"

namespace {

TEST_F(EngineTest, AFifoOrAFolderNamedLikeATrackIsRefusedAtOnce) {
  MakeWav(Music + "real.wav", 1000, Rate);
  std::filesystem::create_directories(Music + "folder.flac");
  const std::string fifos[] = {Music + "fifo.flac", Music + "fifo.wav", Music + "fifo.m4a"};
  for (const std::string &fifo : fifos)
    ASSERT_TRUE(MakeFifo(fifo)) << fifo;
  EXPECT_TRUE(RegularFileReadable(Music + "real.wav"));
  for (const std::string &path : {fifos[0], fifos[1], fifos[2], Music + "folder.flac"}) {
    bool readable = true;
    EXPECT_TRUE(ReturnsWithoutAWriter(path, [&] { readable = RegularFileReadable(path); })) << path;
    EXPECT_FALSE(readable) << path;
  }
}

} // namespace
