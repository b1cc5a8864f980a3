#include "app/transport_commands.h"

#include <algorithm>
#include <vector>

#include "app/mpris.h"
#include "audio/engine.h"
#include "audio/libraries.h"
#include "common/choices.h"
#include "common/events.h"
#include "common/notices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "common/play_order.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"

int64_t ShownTrackId = 0;
uint32_t SeeksMade = 0;

void ShowAudioError(int code) { ShowMessageBox(AudioErrorText(code), "Error", MessageIcon::Error); }

// "Cannot play 'name': not found": an entry passed over is told on the face,
// as the order plays on; a device's error is a box.
static std::string CannotPlayText(const std::string &entry, const std::string &fault) {
  return "Cannot play '" + entry + "': " + fault;
}

static void ShowEngineErrors() {
  for (const EngineError &error : TakeEngineErrors()) {
    if (error.Entry.empty())
      ShowAudioError(error.Code);
    else if (error.EndedEarly)
      ShowNotice("'" + error.Entry + "' ended early: " + error.Fault);
    else
      ShowNotice(CannotPlayText(error.Entry, error.Fault));
  }
}

// An entry greyed since its playlist was loaded is passed over by the
// engine without a word; chosen by hand, it is told why.
static void TellIfGreyed(uint8_t list, int32_t index) {
  Track entry;
  if (CopyListEntry(list, index, entry) && !entry.Fault.empty())
    ShowNotice(CannotPlayText(EntryName(entry), entry.Fault));
}

// Captions follow the engine: Play lit while a play order runs, Pause while
// it is paused.
static void ShowTransportCaptions(const EngineSnapshot &now) {
  const bool running = now.Status != EngineStatus::Idle;
  SetControlColours(PlayCaption, running ? ColorActive : ColorText, ColorCaptionBack);
  SetControlColours(PauseCaption, now.Status == EngineStatus::Paused ? ColorActive : ColorText, ColorCaptionBack);
  for (int caption : {NextCaption, StopCaption})
    SetControlColours(caption, ControlTextColour(caption), ColorCaptionBack);
}

void BlankNowPlayingDisplay() { DrawTitlePlace(); }

void ShowStoppedDisplay() {
  StopTimer(MainWindow, ProgressTimer);
  ShownTrackId = 0;
  BlankNowPlayingDisplay();
  ShowTransportCaptions(ReadEngineSnapshot());
}

// Starts the play order at an entry (from a byte of its data); what comes of
// it is shown by the progress timer.
static void StartPlayOrder(uint8_t list, int32_t index, int64_t from = 0) {
  TellIfGreyed(list, index);
  BlankNowPlayingDisplay();
  ShownTrackId = 0;
  if (!StartPlayback(list, index, from))
    return;
  const EngineSnapshot now = ReadEngineSnapshot();
  ShowTransportCaptions(now);
  ShowRateText(RateText(now.Rate));
  StartTimer(MainWindow, ProgressTimer, 200);
}

static void StartAtSelection() {
  if ((ActiveList == 1 || ActiveList == 2) && !ListOf(ActiveList).empty())
    StartPlayOrder(ActiveList, SelectedOf(ActiveList));
}

void PlayCommand() {
  const EngineSnapshot now = ReadEngineSnapshot();
  if (now.Status == EngineStatus::Paused) {
    ResumePlayback();
    ShowTransportCaptions(ReadEngineSnapshot());
    return;
  }
  if (now.Status == EngineStatus::Idle)
    StartAtSelection();
}

void PlayEntryCommand(uint8_t list, int32_t index) {
  if (ReadEngineSnapshot().Status == EngineStatus::Idle) {
    StartPlayOrder(list, index);
    return;
  }
  TellIfGreyed(list, index);
  // As Next does to the entry after the heard one.
  if (StartPlayback(list, index, 0, true))
    ShowTransportCaptions(ReadEngineSnapshot());
}

void PauseCommand(CommandSource source) {
  const EngineSnapshot now = ReadEngineSnapshot();
  if (now.Status == EngineStatus::Idle) {
    if (source == CommandSource::Key)
      StartAtSelection();
    return;
  }
  if (now.Status == EngineStatus::Paused)
    ResumePlayback();
  else
    PausePlayback();
  ShowTransportCaptions(ReadEngineSnapshot());
}

void NextCommand() {
  if (ReadEngineSnapshot().Status == EngineStatus::Idle)
    return;
  // The track after the one heard (or after the one a running fade leads
  // to), whatever the decoder has read ahead.
  uint8_t list = 0;
  int32_t index = 0;
  if (FindEntryAfterHeard(list, index) && StartPlayback(list, index, 0, true)) {
    ShowTransportCaptions(ReadEngineSnapshot());
    return;
  }
  // On the last track Next ends the order, with the fade of a stop.
  StopPlayback(true);
  ShowStoppedDisplay();
}

bool SeekCommand(int64_t byte) {
  uint8_t list = 0;
  int32_t index = 0;
  const EngineSnapshot before = ReadEngineSnapshot();
  if (before.Status == EngineStatus::Idle || !FindHeardEntry(list, index))
    return false;
  // The last frame at most: a seek stays inside the heard track.
  byte = std::clamp<int64_t>(byte, 0, std::max<int64_t>(before.TrackLength - 8, 0)) & ~int64_t(7);
  if (!StartPlayback(list, index, byte))
    return false;
  ++SeeksMade;
  return true;
}

void SeekByCommand(int seconds) {
  const EngineSnapshot now = ReadEngineSnapshot();
  if (now.Status == EngineStatus::Idle || now.TrackId == 0)
    return;
  SeekCommand(now.PlayedBytes + static_cast<int64_t>(seconds) * now.Rate * 8);
}

void PreviousCommand() {
  const EngineSnapshot now = ReadEngineSnapshot();
  if (now.Status == EngineStatus::Idle || now.TrackId == 0)
    return;
  uint8_t list = 0;
  int32_t index = 0;
  // Well into a track, Previous means its beginning; near it, the one before
  // (or the beginning again when there is none).
  if (now.PlayedBytes > static_cast<int64_t>(now.Rate) * 8 * 3 || !FindEntryBeforeHeard(list, index)) {
    SeekCommand(0);
    return;
  }
  if (StartPlayback(list, index, 0, true))
    ShowTransportCaptions(ReadEngineSnapshot());
}

void StopCommand(CommandSource source) {
  if (ReadEngineSnapshot().Status == EngineStatus::Idle)
    return;
  StopPlayback(source == CommandSource::Click);
  ShowStoppedDisplay();
}

// Selects the heard entry and scrolls only as far as needed to show it.
static void FollowInList(int list, int64_t trackId) {
  const std::vector<Track> &entries = ListOf(list);
  for (size_t r = 0; r < entries.size(); ++r) {
    if (entries[r].TrackId != trackId)
      continue;
    int32_t index = static_cast<int32_t>(r);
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

static void FollowHeardTrack(const EngineSnapshot &now) {
  ShownTrackId = now.TrackId;
  if (ViewCoverMode > 0) {
    if (now.Cover.size() > 4)
      ShowCover(now.Cover);
    else
      HideCover();
  }
  if (ActiveList != now.TrackList) {
    ActiveList = now.TrackList;
    DrawPlaylist();
    HighlightTab(ActiveList);
  }
  if (ActiveList == 1 || ActiveList == 2)
    FollowInList(ActiveList, now.TrackId);
}

void UpdateProgress() {
  const PlaybackEnd end = ServicePlayback();
  ShowEngineErrors();
  if (end != PlaybackEnd::None || ReadEngineSnapshot().Status == EngineStatus::Idle) {
    ShowStoppedDisplay();
    return;
  }
  EngineSnapshot now = ReadEngineSnapshot();
  if (now.TrackId == 0) {
    BlankNowPlayingDisplay();
    return;
  }
  if (ShownTrackId != now.TrackId)
    FollowHeardTrack(now);

  const int bar = now.TrackLength > 0 ? static_cast<int>(now.PlayedBytes * NowPlayingBarWidth / now.TrackLength) : 0;
  cairo_surface_t *canvas = CanvasSurface(TitleCanvas);
  if (!canvas)
    return;
  DrawImage(canvas, TitleBackground, 0, 0);
  FillBox(canvas, 0, 2, 464, 26, 0xFFFFFF, 64);
  if (bar > 0)
    FillBox(canvas, 0, 2, bar, 26, 0x001400, 128);
  DrawText(canvas, 5, 4, now.Title, FontCalligraphy11, ColorText);
  DrawNoticeOn(canvas);
  RefreshControl(TitleCanvas);
}
