#include "playlist/list_view.h"

#include "app/main_loop.h"
#include "common/play_order.h"
#include "playlist/adding.h"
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
  // The canvas's pixels that differ from its background in the columns from
  // x0 to x1 of the rows from y0 to y1.
  static int PixelsDrawn(int x0, int x1, int y0, int y1) {
    cairo_surface_t *canvas = CanvasSurface(ListCanvas);
    cairo_surface_t *background = ImageSurface(ListBackground);
    cairo_surface_flush(canvas);
    cairo_surface_flush(background);
    auto pixel = [](cairo_surface_t *surface, int x, int y) {
      const uint8_t *row = cairo_image_surface_get_data(surface) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
      return reinterpret_cast<const uint32_t *>(row)[x];
    };
    int drawn = 0;
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++)
        drawn += pixel(canvas, x, y) != pixel(background, x, y);
    return drawn;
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

TEST_F(ListViewTest, TheWheelOverTheListTurnsItsPages) {
  FillList1(30);
  ActiveList = 1;
  ScreenRect list, tab;
  ASSERT_TRUE(GetControlScreenRect(ListCanvas, list));
  ASSERT_TRUE(GetControlScreenRect(List1Tab, tab));
  struct Turn {
    int X, Y, Steps, Page;
  } turns[] = {{list.X + 200, list.Y + 100, 1, 1}, {list.X + 200, list.Y + 100, 2, 3},
               {list.X + 200, list.Y + 100, 1, 3}, // past the last page: nothing
               {tab.X + 5, tab.Y + 5, -1, 3},      // not over the list: nothing
               {list.X + 5, list.Y + 390, -2, 1},  {list.X + 5, list.Y + 5, -5, 0}};
  for (const Turn &turn : turns) {
    InjectScroll(MainWindow, turn.X, turn.Y, turn.Steps);
    WindowEvent event;
    while (WaitWindowEvent(event, 0))
      DispatchMainEvent(event);
    EXPECT_EQ(List1Page, turn.Page) << turn.Steps << " at " << turn.X << "," << turn.Y;
  }
}

TEST_F(ListViewTest, ATitleTooLongForItsLineEndsBeforeTheEdge) {
  ViewCoverMode = 0;
  FillList1(2);
  List1[1].Caption = std::string(40, 'W') + " the end";
  ActiveList = 1;
  DrawPlaylist();
  // Row 1: written up to near the edge, nothing on the last pixels, as the
  // short line of row 0 writes nothing far out.
  EXPECT_GT(PixelsDrawn(500, 560, 34, 60), 0);
  EXPECT_EQ(PixelsDrawn(562, 570, 34, 60), 0);
  EXPECT_EQ(PixelsDrawn(200, 570, 2, 28), 0);
  // It ends in "…": dots on the line's foot, where a letter cut in half
  // would have ink up to the height of the capitals.
  int last = 561;
  while (last > 55 && PixelsDrawn(last, last + 1, 34, 60) == 0)
    last--;
  EXPECT_GT(PixelsDrawn(last - 12, last + 1, 34 + 12, 60), 0);
  EXPECT_EQ(PixelsDrawn(last - 12, last + 1, 34, 34 + 11), 0) << "ink high up at x = " << last;
  // The same line drawn by adding.
  DrawEntryLine(1, List1[1].Caption, List1[1].Duration, ColorText);
  EXPECT_EQ(PixelsDrawn(562, 570, 34, 60), 0);
}

TEST_F(ListViewTest, ListTextStopsBeforeTheCoverOnTheLabel) {
  ViewCoverMode = 2;
  const std::string cover = Music + "cover.png";
  WriteBytes(cover, Mask);
  FillList1(12);
  for (Track &entry : List1)
    entry.Caption = std::string(60, 'M');
  ActiveList = 1;
  ShowCover(cover);
  ASSERT_EQ(CoverShown, 2);
  // Row 5 crosses the label's middle, which begins at x = 141 of the canvas.
  const int top = 5 * 32 + 2;
  EXPECT_GT(PixelsDrawn(55, 120, top, top + 24), 0);
  EXPECT_EQ(PixelsDrawn(134, 570, top, top + 24), 0);
  // Row 0 lies above the label: its line runs on over the record.
  EXPECT_GT(PixelsDrawn(300, 550, 2, 26), 0);
  // Without the cover the lines run on over the label.
  HideCover();
  EXPECT_GT(PixelsDrawn(200, 550, top, top + 24), 0);
}

} // namespace
