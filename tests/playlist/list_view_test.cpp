#include "playlist/list_view.h"

#include "common/play_order.h"
#include "playlist/cover_art.h"
#include "tests/support/player_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS block of the
// loaded audio libraries (their error codes) and can crash at exit; that TLS
// holds no pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

TEST(TabText, HoursAppearOnlyFromOneHour) {
  struct Case {
    int64_t Seconds;
    const char *Text;
  } cases[] = {{45 * 60 + 7, " 45:07"}, {59 * 60 + 59, " 59:59"}, {3600 + 5 * 60 + 7, " 1:05:07"},
               {73 * 60 + 20, " 1:13:20"}, {0, "  0:00"}};
  for (const Case &c : cases)
    EXPECT_EQ(ListTimeText(c.Seconds * 44100 * 8, 44100), c.Text) << c.Seconds;
}

class ListViewTest : public PlayerTest {
protected:
  static void FillList1(int count) {
    std::lock_guard<std::mutex> hold(ListLock);
    for (int i = 0; i < count; i++) {
      Track t;
      t.Title = t.Caption = "entry " + std::to_string(i);
      t.Duration = "  0:01";
      List1.push_back(t);
    }
  }
  // A press the given distance below the canvas's top edge.
  static void PressAt(int dy) {
    ScreenRect rect;
    ASSERT_TRUE(GetControlScreenRect(ListCanvas, rect));
    CursorPos = {rect.X + 10, rect.Y + dy};
  }
};

TEST_F(ListViewTest, PagesStepBySixUntilTheLastEntryShows) {
  FillList1(30);
  ActiveList = 1;
  std::vector<int> pages;
  for (int i = 0; i < 4; i++) {
    PageDown();
    pages.push_back(List1Page);
  }
  for (int i = 0; i < 4; i++) {
    PageUp();
    pages.push_back(List1Page);
  }
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 3, 2, 1, 0, 0}));
  EXPECT_EQ(List2Page, 0);
}

TEST_F(ListViewTest, APressSelectsTheLineUnderIt) {
  FillList1(30);
  ActiveList = 1;
  List1Page = 1;
  PressAt(100);
  EXPECT_EQ(SelectLineAt(ListCanvas), 4);
  EXPECT_EQ(List1Selected, 9);

  // Below the last entry the line is still told, the selection stays.
  List1Page = 3;
  PressAt(12 * 32 - 1);
  EXPECT_EQ(SelectLineAt(ListCanvas), 12);
  EXPECT_EQ(List1Selected, 29);
  PressAt(13 * 32);
  EXPECT_EQ(SelectLineAt(ListCanvas), 14);
  EXPECT_EQ(List1Selected, 29);
  // Above the canvas there is no line at all.
  PressAt(-5);
  EXPECT_EQ(SelectLineAt(ListCanvas), 0);
  EXPECT_EQ(List1Selected, 29);

  // The Lists view selects among the names.
  PlaylistNames = {"one", "two", "three"};
  ActiveList = 3;
  PressAt(40);
  EXPECT_EQ(SelectLineAt(ListCanvas), 2);
  EXPECT_EQ(NamesSelected, 1);
  EXPECT_EQ(List1Selected, 29);
}

TEST_F(ListViewTest, SwitchingShowsTheFirstEntrysCoverOnlyWhileIdle) {
  std::string cover = Music + "cover.png";
  WriteBytes(cover, Mask);
  FillList1(2);
  List1[0].Cover = cover;
  SwitchList(1);
  EXPECT_EQ(ActiveList, 1);
  EXPECT_NE(CoverShown, 0);
  SwitchList(2); // an empty list has no cover
  EXPECT_EQ(ActiveList, 2);
  EXPECT_EQ(CoverShown, 0);
  SwitchList(1);
  SwitchList(3);
  EXPECT_EQ(ActiveList, 3);
  EXPECT_EQ(CoverShown, 0);

  // While playing, the cover of what plays stays.
  SwitchList(1);
  PlayingList = 1;
  SwitchList(2);
  SwitchList(3);
  PlayingList = 0;
  EXPECT_NE(CoverShown, 0);
  EXPECT_EQ(ActiveList, 3);
}

} // namespace
