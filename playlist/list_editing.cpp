/*
 * Carries out the edits made to List 1 and List 2 after adding: emptying one list or both,
 * removing the selected entry, moving an entry one place, and sorting by title or shuffling. Each
 * change to a list's vector is made while ListLock is held. The byte total, selection, page and
 * drawing are updated outside the lock. After an edit the canvas is redrawn, and where the byte
 * total changed the tab header is redrawn too, so the playing time it shows stays current.
 */
#include "playlist/list_editing.h"

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "common/choices.h"
#include "platform/text.h"
#include "playlist/cover_art.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"

// Any list number other than 1 draws List 2's header.
static void DrawListTab(int list, uint8_t highlighted) {
  if (list == 1)
    DrawList1Tab(highlighted);
  else
    DrawList2Tab(highlighted);
}

// With both lists empty, ListRate goes back to 0, so the tab headers show their captions rather
// than a time.
static void ForgetRateWhenEmpty() {
  if (List1.empty() && List2.empty()) {
    ListRate = 0;
    ShowRateText("");
  }
}

// A list is emptied only when List 1 or List 2 is on show, but the rate check and the canvas
// clearing run in every case, the Lists view included.
void EmptyActiveList() {
  if (ActiveList == 1 || ActiveList == 2) {
    int list = ActiveList;
    {
      std::lock_guard<std::mutex> hold(ListLock);
      ListOf(list).clear();
    }
    BytesOf(list) = 0;
    SelectedOf(list) = 0;
    PageOf(list) = 0;
    DrawListTab(list, 1);
  }
  ForgetRateWhenEmpty();
  ClearListCanvas();
}

// Both headers are first drawn unhighlighted; then List 1 becomes the view and is highlighted, and
// a cover on show is hidden.
void EmptyBothLists() {
  for (int list : {1, 2}) {
    BytesOf(list) = 0;
    SelectedOf(list) = 0;
    PageOf(list) = 0;
    DrawListTab(list, 0);
  }
  {
    std::lock_guard<std::mutex> hold(ListLock);
    List1.clear();
    List2.clear();
  }
  ListRate = 0;
  ShowRateText("");
  ClearListCanvas();
  if (ViewCoverMode != 0)
    HideCover();
  ActiveList = 1;
  HighlightTab(1);
}

void RemoveSelectedEntry() {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  int list = ActiveList;
  std::vector<Track> &entries = ListOf(list);
  int32_t &selected = SelectedOf(list);
  int32_t &page = PageOf(list);
  int32_t size = static_cast<int32_t>(entries.size());
  // The only entry stays: emptying is the "Clear" button's work.
  if (size <= 1 || selected < 0 || selected >= size)
    return;
  // The entry's Length leaves the byte total before the erase, while the entry is still there to
  // read.
  BytesOf(list) -= entries[static_cast<size_t>(selected)].Length;
  {
    std::lock_guard<std::mutex> hold(ListLock);
    entries.erase(entries.begin() + selected);
  }
  size--;
  // Removing the last entry moves the selection onto the new last one: with size 5 and selected 4,
  // size becomes 4 and selected becomes 3.
  if (selected == size)
    selected--;
  // A page that now starts past the entries steps back one; with a PageStep of 10 and 10 entries
  // left, 10 / 10 - 1 = 0, so page 1 becomes 0.
  if (page > size / PageStep - 1 && page > 0)
    page--;
  DrawPlaylist();
  DrawListTab(list, 1);
}

void MoveEntry(uint8_t direction, int list, int32_t index) {
  if ((ActiveList != 1 && ActiveList != 2) || (list != 1 && list != 2))
    return;
  std::vector<Track> &entries = ListOf(list);
  int32_t size = static_cast<int32_t>(entries.size());
  int32_t &page = PageOf(list);
  if (size <= 1)
    return;
  // Direction 1 needs index ≥ 1 and direction 2 needs index ≤ size - 2; any other direction
  // changes nothing.
  if (direction == 1) {
    if (index <= 0 || index >= size)
      return;
    {
      std::lock_guard<std::mutex> hold(ListLock);
      std::swap(entries[static_cast<size_t>(index)], entries[static_cast<size_t>(index - 1)]);
    }
    // Moving up from the first line of a page turns back one page; moving down from a page's last
    // shown line (page·PageStep + PageLines - 1) turns one page on, so the moved entry stays in
    // view.
    if (page > 0 && index == page * PageStep)
      page--;
    SelectedOf(list) = index - 1;
  } else if (direction == 2) {
    if (index < 0 || index >= size - 1)
      return;
    {
      std::lock_guard<std::mutex> hold(ListLock);
      std::swap(entries[static_cast<size_t>(index)], entries[static_cast<size_t>(index + 1)]);
    }
    if (index == page * PageStep + PageLines - 1)
      page++;
    SelectedOf(list) = index + 1;
  } else {
    return;
  }
  DrawPlaylist();
}

void SortActiveList(uint8_t mode) {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  std::vector<Track> &entries = ListOf(ActiveList);
  // The new order is a permutation of indices, applied in one step below.
  std::vector<size_t> order(entries.size());
  std::iota(order.begin(), order.end(), size_t{0});
  if (mode == 1) {
    // Code unit by code unit, as the titles compare in UTF-16: upper case first.
    std::vector<std::u16string> keys;
    keys.reserve(entries.size());
    for (const Track &entry : entries)
      keys.push_back(Utf8ToUtf16(entry.Title));
    // The stable sort keeps entries with equal titles in their former order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  } else if (mode == 2) {
    // The generator is seeded once and kept across calls; the loop fixes each place from the last
    // down, picking uniformly among the places not yet fixed.
    static std::mt19937 generator{std::random_device{}()};
    for (size_t i = order.size(); i > 1; i--) {
      std::uniform_int_distribution<size_t> pick(0, i - 1);
      std::swap(order[i - 1], order[pick(generator)]);
    }
  } else {
    return;
  }
  // The new order is built aside; the lock covers only the exchange.
  std::vector<Track> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order)
    sorted.push_back(entries[i]);
  {
    std::lock_guard<std::mutex> hold(ListLock);
    entries.swap(sorted);
  }
  // Selection and page keep their numbers, so the same position now shows another entry.
  DrawPlaylist();
}
