#include "playlist/list_editing.h"

#include <algorithm>

#include "common/play_order.h"
#include "tests/support/player_fixture.h"

#ifdef __SANITIZE_ADDRESS__
// The leak checker of this toolchain misreads the dynamic TLS block of the
// loaded audio libraries (their error codes) and can crash at exit; that TLS
// holds no pointers, so it need not be followed.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

namespace {

class ListEditingTest : public PlayerTest {
protected:
  void TearDown() override {
    PlayingList = 0;
    PlayerTest::TearDown();
  }
  // Entries titled by number; each Length tells its title back.
  static void Fill(int list, int count) {
    std::lock_guard<std::mutex> hold(ListLock);
    for (int i = 0; i < count; i++) {
      Track t;
      t.Title = t.Caption = std::to_string(i);
      t.Length = 100 + i;
      ListOf(list).push_back(t);
      BytesOf(list) += t.Length;
    }
  }
  static std::vector<std::string> Titles(int list) {
    std::vector<std::string> titles;
    for (const Track &t : ListOf(list))
      titles.push_back(t.Title);
    return titles;
  }
};

TEST_F(ListEditingTest, RemovingKeepsSelectionAndPageInsideTheList) {
  struct Case {
    int Size, Selected, Page;
    uint8_t Playing;
    int Removed; // -1: nothing
    int SelectedAfter, PageAfter;
  } cases[] = {
      {1, 0, 0, 0, -1, 0, 0},  // the only entry stays
      {5, 2, 0, 0, 2, 2, 0},
      {5, 4, 0, 0, 4, 3, 0},   // the last: the selection follows to the new last
      {7, 6, 1, 0, 6, 5, 0},   // the page that would be empty steps back
      {13, 6, 1, 0, 6, 6, 1},
      {5, 2, 0, 1, 2, 2, 0},   // while playing too
      {5, 7, 0, 0, -1, 7, 0},  // a selection outside the list removes nothing
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + "/" + std::to_string(c.Selected));
    ResetLists();
    Fill(2, 3);
    Fill(1, c.Size);
    ActiveList = 1;
    List1Selected = c.Selected;
    List1Page = c.Page;
    PlayingList = c.Playing;
    int64_t bytes = List1Bytes;
    RemoveSelectedEntry();
    PlayingList = 0;
    std::vector<std::string> expected;
    for (int i = 0; i < c.Size; i++)
      if (i != c.Removed)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(Titles(1), expected);
    EXPECT_EQ(List1Bytes, c.Removed < 0 ? bytes : bytes - (100 + c.Removed));
    EXPECT_EQ(List1Selected, c.SelectedAfter);
    EXPECT_EQ(List1Page, c.PageAfter);
    EXPECT_EQ(List2.size(), 3u);
  }
  // The Lists view removes nothing.
  ActiveList = 3;
  RemoveSelectedEntry();
  EXPECT_EQ(List1.size(), 5u);
}

TEST_F(ListEditingTest, MovingFollowsTheEntryAcrossPageEdges) {
  struct Case {
    uint8_t Direction;
    int Index, Page;
    int SelectedAfter, PageAfter;
    bool Moved;
  } cases[] = {
      {1, 6, 1, 5, 0, true},    // first line of page 1 goes up onto page 0
      {2, 11, 0, 12, 1, true},  // 12th line shown goes down onto the next page
      {1, 3, 0, 2, 0, true},
      {1, 0, 0, 0, 0, false},
      {2, 19, 2, 19, 2, false}, // the last entry cannot go down
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.Direction) + "/" + std::to_string(c.Index));
    ResetLists();
    Fill(1, 20);
    ActiveList = 1;
    List1Page = c.Page;
    List1Selected = c.Index;
    int64_t bytes = List1Bytes;
    MoveEntry(c.Direction, 1, c.Index);
    EXPECT_EQ(List1Selected, c.SelectedAfter);
    EXPECT_EQ(List1Page, c.PageAfter);
    EXPECT_EQ(List1[static_cast<size_t>(c.SelectedAfter)].Title, std::to_string(c.Moved ? c.Index : c.SelectedAfter));
    EXPECT_EQ(List1Bytes, bytes);
  }
  ResetLists();
  Fill(1, 3);
  ActiveList = 1;
  PlayingList = 1; // moving while playing is allowed: the engine follows
  MoveEntry(2, 1, 0);
  PlayingList = 0;
  EXPECT_EQ(Titles(1), (std::vector<std::string>{"1", "0", "2"}));
}

TEST_F(ListEditingTest, SortingByNameComparesCodeUnitsAndKeepsEqualTitlesInOrder) {
  ActiveList = 2;
  const char *titles[] = {"alpha", "Zeta", "same", "\xEF\xBC\xA1" /* U+FF21 */, "same", "\xF0\x9F\x98\x80" /* U+1F600 */,
                          "Beta"};
  for (size_t i = 0; i < std::size(titles); i++) {
    Track t;
    t.Title = titles[i];
    t.Path = std::to_string(i);
    List2.push_back(t);
  }
  List2Selected = 3;
  List2Page = 0;
  SortActiveList(1);
  std::vector<std::string> order;
  for (const Track &t : List2)
    order.push_back(t.Title + "#" + t.Path);
  // A character beyond U+FFFF is a surrogate pair in UTF-16 and sorts before U+FF21.
  EXPECT_EQ(order, (std::vector<std::string>{"Beta#6", "Zeta#1", "alpha#0", "same#2", "same#4",
                                             "\xF0\x9F\x98\x80#5", "\xEF\xBC\xA1#3"}));
  EXPECT_EQ(List2Selected, 3);
}

TEST_F(ListEditingTest, ShufflingKeepsTheEntriesAndTheBookkeeping) {
  Fill(1, 40);
  ActiveList = 1;
  List1Selected = 17;
  List1Page = 2;
  int64_t bytes = List1Bytes;
  bool changed = false;
  for (int round = 0; round < 5; round++) {
    std::vector<std::string> before = Titles(1);
    SortActiveList(2);
    std::vector<std::string> after = Titles(1);
    changed = changed || after != before;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(List1Selected, 17);
  EXPECT_EQ(List1Page, 2);
  EXPECT_EQ(List1Bytes, bytes);
}

TEST_F(ListEditingTest, EmptyingForgetsTheRateOnlyWhenBothListsAreEmpty) {
  Fill(1, 8);
  Fill(2, 8);
  ListRate = 96000;
  ActiveList = 1;
  List1Selected = 7;
  List1Page = 1;
  EmptyActiveList();
  EXPECT_TRUE(List1.empty());
  EXPECT_EQ(List1Bytes, 0);
  EXPECT_EQ(List1Selected, 0);
  EXPECT_EQ(List1Page, 0);
  EXPECT_EQ(ListRate, 96000);
  ActiveList = 2;
  EmptyActiveList();
  EXPECT_EQ(ListRate, 0);

  Fill(1, 3);
  Fill(2, 3);
  ListRate = 44100;
  List2Selected = 2;
  ActiveList = 3;
  // Not refused while playing. The lists' rate goes with their entries, so
  // files of any rate may come next; a running order keeps the rate its
  // output runs at and never opens them (the engine tests hold it to that).
  PlayingList = 1;
  EmptyBothLists();
  EXPECT_TRUE(List1.empty() && List2.empty());
  EXPECT_EQ(List1Bytes + List2Bytes, 0);
  EXPECT_EQ(List2Selected, 0);
  EXPECT_EQ(ListRate, 0);
  EXPECT_EQ(ActiveList, 1);
}

} // namespace
