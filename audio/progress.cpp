/*
 * Draws the title canvas with the heard track's title and a bar of played bytes, moves the list
 * view and cover when the heard track changes, and ends the play order when the device is gone or
 * the decoder fell behind. FinishPlayback closes the output once decoding has finished and both
 * buffers are read out. ShownTrackId holds the track the display last followed, so list and cover
 * move only on a change.
 */
#include "audio/progress.h"

#include <vector>

#include "audio/buffer_pair.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/playback.h"
#include "audio/track_records.h"
#include "audio/transport.h"
#include "common/choices.h"
#include "common/face.h"
#include "platform/sync.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"

std::atomic<int64_t> ShownTrackId{0};

constexpr int BarWidth = 470;

void BlankNowPlayingDisplay() {
  cairo_surface_t *canvas = CanvasSurface(TitleCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, TitleBackground, 0, 0);
  RefreshControl(TitleCanvas);
}

static bool DecoderRunning() {
  ThreadHandle thread = DecoderThread.load();
  return thread != 0 && IsThreadRunning(thread);
}

static void EndPlayOrder() {
  ResetTransportCaptions(0);
  PlayingList = 0;
  NextTrackIndex = 0;
}

// Selects the heard entry and scrolls only as far as needed to show it.
static void FollowInList(int list, int64_t trackId) {
  const std::vector<Track> &entries = ListOf(list);
  for (size_t r = 0; r < entries.size(); ++r) {
    if (entries[r].TrackId != trackId)
      continue;
    int32_t index = static_cast<int32_t>(r);
    // q is the page holding the entry, at PageStep entries per page. The page is kept at q-1 or q.
    // For example, with PageStep 20 and index 45, q is 2: page 0 becomes 1, page 5 becomes 2, and
    // page 1 or 2 stays.
    int32_t q = PageStep > 0 ? index / PageStep : 0;
    SelectedOf(list) = index;
    int32_t &page = PageOf(list);
    if (page < q - 1)
      page = q - 1;
    else if (page > q)
      page = q;
    DrawPlaylist();
    return;
  }
}

void UpdateProgress() {
  // The device went away under a running play order (unplugged, or taken by
  // another program): nothing will play or drain any more, so stop for good.
  if (!Tesk.IsStarted()) {
    BlankNowPlayingDisplay();
    StopPlayback(0);
    EndPlayOrder();
    return;
  }
  const bool running = DecoderRunning();
  // While the decoder thread runs, its state must be nonzero. Once it has ended, the output must
  // still be started.
  const bool active = (running && DecoderState.load() != 0) || (!running && Tesk.IsStarted());
  if (!(OutputUnderrun.load() == 0 && active)) {
    if (OutputUnderrun.load() == 1 && DecoderState.load() != 2) {
      // The decoder fell behind the output: final, without a message.
      BlankNowPlayingDisplay();
      EnginePause(2000);
      StopPlayback(0);
      EndPlayOrder();
      return;
    }
    BlankNowPlayingDisplay();
    return;
  }

  NowPlayingRecord now;
  ReadNowPlaying(now);
  const int64_t length = now.TrackLength;
  const int64_t played = now.PlayedBytes > length ? length : now.PlayedBytes;

  if (ShownTrackId.load() != now.TrackId) {
    ShownTrackId = now.TrackId;
    if (ViewCoverMode > 0) {
      if (now.Cover.size() > 4)
        ShowCover(now.Cover);
      else
        HideCover();
    }
    if (ActiveList != now.ListNumber) {
      ActiveList = now.ListNumber;
      DrawPlaylist();
      HighlightTab(ActiveList);
    }
    if (ActiveList == 1 || ActiveList == 2)
      FollowInList(ActiveList, now.TrackId);
  }

  // For example, 500 of 1000 bytes played gives 235 of 470 pixels. Played is clamped to length, so
  // the bar never passes BarWidth.
  const int bar = length > 0 ? static_cast<int>(played * BarWidth / length) : 0;
  cairo_surface_t *canvas = CanvasSurface(TitleCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, TitleBackground, 0, 0);
  FillBox(canvas, 0, 2, 464, 26, 0xFFFFFF, 64);
  if (bar > 0)
    FillBox(canvas, 0, 2, bar, 26, 0x001400, 128);
  DrawText(canvas, 5, 4, now.Title, FontCalligraphy11, ColorText);
  RefreshControl(TitleCanvas);
}

void FinishPlayback() {
  if (DecoderRunning())
    return;
  // The decoder has finished (state 2) and each fill mark has been reached by its read position,
  // or the output ran dry.
  const bool drained =
      (DecoderState.load() == 2 && FillA.load() <= ReadPosA.load() && FillB.load() <= ReadPosB.load()) ||
      OutputUnderrun.load() == 1;
  if (!drained)
    return;
  if (DecoderState.load() != 2 || !Tesk.IsStarted())
    return;
  EnginePause(100);
  // Stop and free are repeated, 20 ms apart, until the device no longer reports being started.
  while (Tesk.IsStarted()) {
    Tesk.Stop();
    Tesk.Free();
    EnginePause(20);
  }
  StopPlayback(0);
  EndPlayOrder();
  BlankNowPlayingDisplay();
}
