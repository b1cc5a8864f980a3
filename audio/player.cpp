// The player thread: carries out the transport commands on one operation,
// replacing what follows a place in the ring with a new future while the
// device runs; decodes ahead; fades; watches the output for the end.
#include "audio/player.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "audio/buffers.h"
#include "audio/decoding.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/output_callback.h"
#include "audio/output_ring.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "platform/sync.h"
#include "playlist/lists.h"
#include "platform/system.h"

std::atomic<uint64_t> TransportGeneration{0};

namespace {

// The mailbox.
struct Mail {
  TransportCommand Transport;
  uint64_t Generation = 0;
  int8_t Pause = 0; // 1 pause, -1 resume
  bool ListsEdited = false;
  bool Quit = false;
};
// Never destroyed: the player thread may still wait on them when the
// process exits without ending it.
std::mutex &MailLock = *new std::mutex;
std::condition_variable &MailWake = *new std::condition_variable;
Mail Box;
uint64_t Posted = 0; // commands given, under MailLock
std::atomic<uint64_t> Carried{0};
std::atomic<bool> MailWaiting{false};
std::atomic<bool> TransportWaiting{false};
std::atomic<bool> QuitWaiting{false};
std::atomic<bool> Idle{true};
std::atomic<bool> ThreadEnded{false};
ThreadHandle PlayerThread = 0;

// The newest command whose future is in the ring, and where that future begins.
std::atomic<uint64_t> PlacedGeneration{0};
std::atomic<int64_t> PlacedAt{0};

std::atomic<uint8_t> EndedHow{0};
std::atomic<uint64_t> EndedGeneration{0};

// The player thread's own state.
bool DeviceOpen = false;
bool Paused = false;
int32_t Rate = 0;
uint64_t OrderGeneration = 0;
DecodingTrack Cursor;     // the track being decoded into the ring
int64_t FadeCutAt = -1;   // where a running 930 ms fade ends, a cut follows
uint8_t FadeList = 0;     // the entry that follows that cut
int32_t FadeIndex = 0;
uint64_t DrainedSince = 0; // when the output ran out of the order's data
bool StopAfterFade = false;
// Paused before a Next's fade was heard out: the rest of it is dropped, so
// that the resume plays the new track from its first sample.
bool PausedDuringFade = false;

// A volume ramp of the pause and the resume, one level per step.
struct VolumeRamp {
  std::vector<float> Levels;
  size_t Next = 0;
  uint64_t DueAt = 0;
  int StepMs = 20;
  bool PauseAtEnd = false;
  float Level = 1.0f;
} Ramp;

// The fade before a Next, a chosen entry, a stop by click and the close:
// 31 steps of 30 ms.
const std::vector<float> &FadeOutLevels() {
  static const std::vector<float> levels = [] {
    std::vector<float> l;
    for (int n = 20; n >= 2; --n)
      l.push_back(n / 20.0f);
    for (int n = 9; n >= 1; --n)
      l.push_back(n / 100.0f);
    for (float v : {0.006f, 0.002f, 0.0002f})
      l.push_back(v);
    return l;
  }();
  return levels;
}
constexpr int FadeStepMs = 30;
// How far ahead of the output a cut is made, so that the callback does not
// reach it while the ring is rewritten.
constexpr int CutLeadMs = 40;
// Each way of the short fade around a seek.
constexpr int SeekFadeMs = 20;

int64_t BytesOfMs(int milliseconds) { return static_cast<int64_t>(Rate) * 8 * milliseconds / 1000; }

bool MailArrived() { return MailWaiting.load(std::memory_order_acquire); }
// A newer start or stop makes the one under way pointless.
bool StartSuperseded() { return TransportWaiting.load(std::memory_order_acquire); }

// A read that nothing is heard behind is given up after this long, and its
// entry named: a disk spinning up answers well within it, a hung mount never.
constexpr int NoAnswerMs = 20000;
uint64_t ReadDeadline = 0; // 0: none; a read with sound behind it waits on
bool ReadTimedOut = false;
void StepRamp();
void SetPaused(bool pause);

void NotePlaced(int64_t at) {
  PlacedAt.store(at, std::memory_order_relaxed);
  PlacedGeneration.store(OrderGeneration, std::memory_order_release);
}

void SetPlayingList(uint8_t list) {
  // A newer command of the window decides the play order, not this one.
  if (OrderGeneration == TransportGeneration.load(std::memory_order_acquire))
    PlayingList = list;
}

void SetVolume(float level) {
  Ramp.Level = level;
  if (Tesk.ChannelSetVolume)
    Tesk.ChannelSetVolume(0, -1, level);
}

void StartRamp(std::vector<float> levels, bool pauseAtEnd) {
  Ramp.Levels = std::move(levels);
  Ramp.Next = 0;
  Ramp.StepMs = EngineDelay(20);
  Ramp.DueAt = MonotonicMilliseconds();
  Ramp.PauseAtEnd = pauseAtEnd;
}

void StepRamp() {
  while (Ramp.Next < Ramp.Levels.size() && MonotonicMilliseconds() >= Ramp.DueAt) {
    SetVolume(Ramp.Levels[Ramp.Next++]);
    Ramp.DueAt += static_cast<uint64_t>(Ramp.StepMs);
    if (Ramp.Next == Ramp.Levels.size()) {
      if (Ramp.PauseAtEnd && DeviceOpen) {
        Tesk.ChannelPause(0, OutputChannel);
        PausedDuringFade = FadeCutAt >= 0 && ReadPos.load() < FadeCutAt;
      }
      Ramp.Levels.clear();
      Ramp.Next = 0;
    }
  }
}

// Asked again and again while the player waits for a track's reader: a
// newer start or stop, the close, or an output that ran dry lets the read go
// (its thread frees the stream when the read returns). Pause and resume are
// carried out meanwhile, so that they are heard while a disk stalls.
bool ReadGivenUp() {
  if (StartSuperseded() || QuitWaiting.load(std::memory_order_acquire))
    return true;
  if (DeviceOpen && !Paused && OutputUnderrun.load(std::memory_order_acquire))
    return true;
  if (ReadDeadline != 0 && MonotonicMilliseconds() >= ReadDeadline) {
    ReadTimedOut = true;
    return true;
  }
  int8_t pause = 0;
  if (DeviceOpen) {
    std::lock_guard<std::mutex> hold(MailLock);
    pause = std::exchange(Box.Pause, 0);
  }
  if (pause != 0)
    SetPaused(pause > 0);
  StepRamp();
  return false;
}

// Reads with nothing heard behind them get a deadline until the next call.
void LimitReads(bool limit) {
  ReadDeadline = limit ? MonotonicMilliseconds() + static_cast<uint64_t>(EngineDelay(NoAnswerMs)) : 0;
  ReadTimedOut = false;
}

// An entry whose disk did not answer in time is named once.
void ReportNoAnswer(uint8_t list, int32_t index) {
  Track entry;
  if (!ReadTimedOut || !CopyListEntry(list, index, entry))
    return;
  EngineError error;
  error.Entry = EntryName(entry);
  error.Fault = "its disk does not answer";
  ReportEngineError(error);
  ReadTimedOut = false;
}

void CloseOutputDevice() {
  if (!Tesk.IsStarted || !Tesk.Stop || !Tesk.Free)
    return;
  Tesk.ChannelReset(0, -1, 3);
  // Stop returns once no callback runs; ALSA stops synchronously, so no
  // pause is needed around it.
  for (int tries = 0; Tesk.IsStarted() && tries < 50; ++tries)
    Tesk.Stop();
  Tesk.Free();
}

// Ends the running order and leaves the engine idle; how it ended is
// reported when it ended by itself.
void CloseOrder(PlaybackEnd how) {
  if (DeviceOpen)
    CloseOutputDevice();
  DeviceOpen = false;
  CloseDecodingTrack(Cursor);
  EmptyPlacedTracks();
  // The memory goes back to the system at once.
  if (RingMemory)
    ZeroBuffer(RingMemory, BufferSize);
  ResetRing(RingMemory, RingCapacity);
  Ramp = {};
  SetVolume(1.0f);
  Paused = false;
  FadeCutAt = -1;
  DrainedSince = 0;
  StopAfterFade = false;
  PausedDuringFade = false;
  PlayRate = 0;
  OutputSilenced.store(false, std::memory_order_release);
  if (how != PlaybackEnd::None) {
    EndedGeneration = OrderGeneration;
    EndedHow = static_cast<uint8_t>(how);
  }
  // PlayingList becomes 0 on the window thread, which shows the end.
  Idle = true;
}

// Opens the entry (or the first later one that opens) as the track to decode,
// placed behind what the ring holds, without a gap; false when none opens.
bool JoinEntryAtEnd(uint8_t list, int32_t index) {
  PlacedTrack record;
  if (OpenEntryOrLater(list, index, 0, Rate, Cursor, record, ReadGivenUp) != OpenResult::Opened)
    return false;
  record.StartAt = WriteEnd.load(std::memory_order_relaxed);
  PlaceTrack(record);
  DataComplete.store(false, std::memory_order_seq_cst);
  SetPlayingList(list);
  return true;
}

// Nothing of the order follows place any more: what the ring holds after it
// and the track being decoded are dropped. Returns the place of the cut.
int64_t EndFutureAt(int64_t place) {
  int64_t oldEnd = 0;
  const int64_t cut = ClaimFuture(place, oldEnd);
  CloseDecodingTrack(Cursor);
  DropTracksFrom(cut);
  DataComplete.store(true, std::memory_order_seq_cst);
  return cut;
}

// The track being decoded has ended: the next entry of the lists as they are
// now joins behind it, or the order's data is complete.
void MoveToNextTrack() {
  // Data that ends well before the length its file promised is damaged: the
  // listener hears the next track early and is told why, once.
  PlacedTrack ended;
  if (FindLastTrack(ended) && ended.TrackId == Cursor.TrackId && Cursor.Decoded + BytesOfMs(500) < ended.TrackLength) {
    EngineError error;
    error.Entry = ended.Title;
    error.Fault = "damaged";
    error.EndedEarly = true;
    ReportEngineError(error);
  }
  SetLastTrackLength(Cursor.Decoded);
  uint8_t list = 0;
  int32_t index = 0;
  const bool more = FindEntryAfter(Cursor.List, Cursor.Index, Cursor.TrackId, list, index);
  CloseDecodingTrack(Cursor);
  if (more && JoinEntryAtEnd(list, index))
    return;
  DataComplete.store(true, std::memory_order_seq_cst);
  SetPlayingList(255);
}

// One piece decoded into the ring behind what is there; false when there
// is nothing to decode now (the ring is full or the data is complete).
bool DecodeStep(int64_t most) {
  if (!Cursor.Reader)
    return false;
  const int64_t room = RingRoom();
  if (room < 8)
    return false;
  const int64_t at = WriteEnd.load(std::memory_order_relaxed);
  int64_t contiguous = 0;
  uint8_t *to = RingAddress(at, contiguous);
  const int64_t want = std::min({room, contiguous, DecodePieceSize, most}) & ~int64_t(7);
  if (want <= 0)
    return false;
  const uint8_t list = Cursor.List;
  const int32_t index = Cursor.Index;
  const int64_t got = DecodeInto(Cursor, to, want, ReadGivenUp);
  if (got < 0) {
    // Whatever gave the read up decides what follows.
    ReportNoAnswer(list, index);
    return false;
  }
  if (got > 0)
    WriteEnd.store(at + got, std::memory_order_seq_cst);
  if (got < want)
    MoveToNextTrack();
  return true;
}

int64_t FirstPartBytes() { return std::min<int64_t>(BytesOfMs(500), RingCapacity / 4) & ~int64_t(7); }

bool StartOutput() {
  Tesk.Free(); // whatever an earlier failure left open
  if (!Tesk.Init(AsioDevice, 1) || (Tesk.CheckRate(Rate) & 0xFF) == 0)
    return false;
  SetVolume(1.0f);
  return Tesk.SetRate(Rate) && Tesk.ChannelEnable(0, OutputChannel, OutputCallback, nullptr) &&
         Tesk.ChannelJoin(0, OutputChannel + 1, OutputChannel) && Tesk.ChannelSetFormat(0, OutputChannel, 19) &&
         Tesk.Start(0, 0);
}

// A start from idle: the first part of the entry decoded, then the device
// opened at the order's rate; the rest is decoded behind the output.
void StartOrder(const TransportCommand &command) {
  Idle = false;
  Rate = command.Rate;
  PlayRate = Rate;
  ForgetLastEngineError();
  const int64_t ring = std::min<int64_t>(2 * DecodeRoundSize.load(), static_cast<int64_t>(BufferSize));
  ResetRing(OutputBufferA, ring);
  EmptyPlacedTracks();
  OutputSilenced.store(false, std::memory_order_release);
  uint8_t list = command.List;
  int32_t index = command.Index;
  PlacedTrack record;
  LimitReads(true);
  if (Rate <= 0 || OpenEntryOrLater(list, index, command.From, Rate, Cursor, record, ReadGivenUp) != OpenResult::Opened) {
    ReportNoAnswer(list, index);
    LimitReads(false);
    CloseOrder(StartSuperseded() || QuitWaiting.load() ? PlaybackEnd::None : PlaybackEnd::Failed);
    return;
  }
  record.StartAt = 0;
  PlaceTrack(record);
  NotePlaced(0);
  DataComplete.store(false, std::memory_order_seq_cst);
  SetPlayingList(list);
  const int64_t first = FirstPartBytes();
  while (WriteEnd.load() < first && !StartSuperseded() && DecodeStep(first - WriteEnd.load()))
    ;
  LimitReads(false);
  if (StartSuperseded() || QuitWaiting.load()) {
    // The device is not opened for a start that nobody waits for any more.
    CloseOrder(PlaybackEnd::None);
    return;
  }
  if (WriteEnd.load() == 0) {
    CloseOrder(PlaybackEnd::Failed); // nothing to be heard at all
    return;
  }
  if (!StartOutput()) {
    const int code = Tesk.ErrorGetCode();
    Tesk.Free();
    if (code != 0)
      ReportEngineError(code);
    CloseOrder(PlaybackEnd::Failed);
    return;
  }
  DeviceOpen = true;
}

// Linear ramp over [from, to): down to silence, or up from it.
void RampRing(int64_t from, int64_t to, bool up) {
  const int64_t frames = (to - from) / 8;
  for (int64_t k = 0; k < frames; ++k) {
    const float gain = up ? static_cast<float>(k) / frames : static_cast<float>(frames - k) / frames;
    ScaleRing(from + k * 8, from + k * 8 + 8, gain);
  }
}

// Fades what the output is about to play out over 930 ms, in the data ahead
// of it, and returns the place where the fade ends: nothing follows it yet.
int64_t FadeAhead() {
  int64_t oldEnd = 0;
  const int64_t at = ClaimFuture(ReadPos.load() + BytesOfMs(CutLeadMs), oldEnd);
  int64_t end = at;
  const int64_t step = BytesOfMs(FadeStepMs) & ~int64_t(7);
  for (float level : FadeOutLevels()) {
    const int64_t to = std::min(end + step, oldEnd);
    if (to <= end)
      break;
    ScaleRing(end, to, level);
    end = to;
  }
  DataComplete.store(true, std::memory_order_seq_cst);
  WriteEnd.store(end, std::memory_order_seq_cst);
  DropTracksFrom(end);
  CloseDecodingTrack(Cursor);
  return end;
}

// The operation every command rests on: what follows the place given (or,
// for a seek, a place just ahead of the output, after a short fade) becomes
// the entry's data from byte from on, while the device runs.
enum class CutStyle { Exact, ShortFade };

void ReplaceFuture(int64_t place, CutStyle style, uint8_t list, int32_t index, int64_t from) {
  // The new future's first part is decoded before the ring is touched, so
  // that the output never waits at the cut.
  DecodingTrack next;
  PlacedTrack record;
  int64_t staged = 0;
  // Nothing new is heard until this returns: after the fade of a Next, or
  // behind a seek, a disk that does not answer is given up and named.
  LimitReads(true);
  const OpenResult result = OpenEntryOrLater(list, index, from, Rate, next, record, ReadGivenUp);
  const bool opened = result == OpenResult::Opened;
  if (opened)
    staged = DecodeInto(next, DecodeBuffer, FirstPartBytes(), ReadGivenUp);
  if (result == OpenResult::GivenUp || staged < 0) {
    ReportNoAnswer(list, index);
    LimitReads(false);
    // The ring is untouched; a newer command or the close decides. Where
    // the disk did not answer, what is there plays out.
    if (!StartSuperseded() && !QuitWaiting.load())
      NotePlaced(ReadPos.load());
    return;
  }
  LimitReads(false);
  int64_t oldEnd = 0;
  int64_t cut = 0;
  const int64_t fade = BytesOfMs(SeekFadeMs) & ~int64_t(7);
  if (style == CutStyle::ShortFade) {
    const int64_t at = ClaimFuture(ReadPos.load() + BytesOfMs(CutLeadMs), oldEnd);
    cut = std::min(at + fade, oldEnd);
    RampRing(at, cut, false);
  } else {
    cut = ClaimFuture(place, oldEnd);
  }
  CloseDecodingTrack(Cursor);
  DropTracksFrom(cut);
  if (!opened) {
    // The claim left the cut as the end: nothing follows it.
    DataComplete.store(true, std::memory_order_seq_cst);
    NotePlaced(cut);
    SetPlayingList(255);
    return;
  }
  // A ring smaller than the faded part (tests) makes room as the output plays.
  while (cut + staged - ReadPos.load() > RingCapacity && Tesk.IsStarted())
    Pause(1);
  Cursor = next;
  record.StartAt = cut;
  PlaceTrack(record);
  NotePlaced(cut);
  CopyIntoRing(cut, DecodeBuffer, staged);
  if (style == CutStyle::ShortFade)
    RampRing(cut, cut + std::min(fade, staged), true);
  WriteEnd.store(cut + staged, std::memory_order_seq_cst);
  DataComplete.store(false, std::memory_order_seq_cst);
  SetPlayingList(list);
  if (staged < FirstPartBytes())
    MoveToNextTrack();
}

void ResumeNow() {
  Ramp = {};
  if (DeviceOpen)
    Tesk.ChannelReset(0, -1, 4);
  SetVolume(1.0f);
  Paused = false;
}

void CarryOutStart(const TransportCommand &command) {
  if (!DeviceOpen || command.NewOrder || command.Rate != Rate) {
    if (DeviceOpen || !Idle)
      CloseOrder(PlaybackEnd::None);
    StartOrder(command);
    return;
  }
  DrainedSince = 0;
  StopAfterFade = false;
  if (Paused) {
    // Silent: the cut is where the output stands. A Next plays on, a seek
    // stays paused at its new place.
    ReplaceFuture(ReadPos.load(), CutStyle::Exact, command.List, command.Index, command.From);
    FadeCutAt = -1;
    if (command.Fade)
      ResumeNow();
    return;
  }
  if (command.Fade) {
    // A second Next during the fade of the first changes only what follows it.
    if (FadeCutAt < 0 || ReadPos.load() >= FadeCutAt)
      FadeCutAt = FadeAhead();
    FadeList = command.List;
    FadeIndex = command.Index;
    ReplaceFuture(FadeCutAt, CutStyle::Exact, command.List, command.Index, command.From);
    return;
  }
  FadeCutAt = -1;
  ReplaceFuture(0, CutStyle::ShortFade, command.List, command.Index, command.From);
}

void CarryOutStop(const TransportCommand &command) {
  if (!DeviceOpen) {
    if (!Idle)
      CloseOrder(PlaybackEnd::None);
    return;
  }
  if (command.Fade && !Paused && !OutputSilenced.load()) {
    // Heard to the end of the fade, then the device closes.
    if (FadeCutAt < 0 || ReadPos.load() >= FadeCutAt)
      FadeCutAt = FadeAhead();
    EndFutureAt(FadeCutAt);
    StopAfterFade = true;
    return;
  }
  CloseOrder(PlaybackEnd::None);
}

void SetPaused(bool pause) {
  if (!DeviceOpen || pause == Paused)
    return;
  Paused = pause;
  std::vector<float> levels;
  // From the level the last ramp reached, so that a quick change of mind
  // does not jump.
  const int now = static_cast<int>(Ramp.Level * 20 + 0.5f);
  if (pause) {
    for (int n = now; n >= 0; --n)
      levels.push_back(n / 20.0f);
  } else {
    Tesk.ChannelReset(0, -1, 4);
    for (int n = now; n <= 20; ++n)
      levels.push_back(n / 20.0f);
  }
  StartRamp(std::move(levels), pause);
}

// The lists were edited: the tracks placed after the heard one are checked
// against what follows it in the lists now; from the first that differs the
// future is replaced, joined at that track's place without a gap.
void FollowLists() {
  if (!DeviceOpen || StopAfterFade)
    return;
  const int64_t position = ReadPos.load();
  PlacedTrack heard;
  if (!FindTrackAt(position, heard))
    return;
  PlacedTrack placed = heard, after;
  for (int guard = 0; guard < 2 * MaxListEntries + 2; ++guard) {
    uint8_t list = 0;
    int32_t index = 0;
    const bool more = FindEntryAfter(placed.ListNumber, placed.Index, placed.TrackId, list, index);
    if (!FindTrackAfter(placed.StartAt, after)) {
      // Nothing placed after it: the track being decoded finds its
      // successor in the lists when it ends; a complete order grows again.
      if (more && !Cursor.Reader && FadeCutAt < 0 && DataComplete.load())
        JoinEntryAtEnd(list, index);
      return;
    }
    Track entry;
    const bool same = more && CopyListEntry(list, index, entry) && entry.TrackId == after.TrackId;
    if (same) {
      placed = after;
      continue;
    }
    if (more) {
      ReplaceFuture(after.StartAt, CutStyle::Exact, list, index, 0);
    } else {
      EndFutureAt(after.StartAt);
      SetPlayingList(255);
    }
    return;
  }
}

// The end of the order by itself, or a device that went away.
void WatchOutput() {
  if (!DeviceOpen)
    return;
  if (!Tesk.IsStarted()) {
    CloseOrder(StopAfterFade ? PlaybackEnd::None : PlaybackEnd::DeviceLost);
    return;
  }
  if (OutputUnderrun.load()) {
    CloseOrder(PlaybackEnd::Underrun);
    return;
  }
  if (FadeCutAt >= 0 && ReadPos.load() >= FadeCutAt && !StopAfterFade)
    FadeCutAt = -1;
  const bool drained = DataComplete.load() && !Cursor.Reader && ReadPos.load() >= WriteEnd.load();
  if (!drained) {
    DrainedSince = 0;
    return;
  }
  // The last period reaches the device before it stops.
  const uint64_t now = MonotonicMilliseconds();
  if (DrainedSince == 0)
    DrainedSince = now;
  else if (now - DrainedSince >= static_cast<uint64_t>(EngineDelay(100)))
    CloseOrder(StopAfterFade ? PlaybackEnd::None : PlaybackEnd::Played);
}

// How long the player may sleep before it has something to do.
int WaitMs() {
  if (!DeviceOpen)
    return Ramp.Levels.empty() ? -1 : 5;
  if (Cursor.Reader && RingRoom() >= std::min<int64_t>(DecodePieceSize, RingCapacity / 4))
    return 0;
  int wait = 10;
  if (!Ramp.Levels.empty()) {
    const uint64_t now = MonotonicMilliseconds();
    wait = Ramp.DueAt > now ? static_cast<int>(std::min<uint64_t>(Ramp.DueAt - now, 10)) : 0;
  }
  return wait;
}

void PlayerMain(void *) {
  for (;;) {
    Mail mail;
    uint64_t number = 0;
    {
      std::unique_lock<std::mutex> hold(MailLock);
      const int wait = WaitMs();
      auto arrived = [] { return MailWaiting.load(); };
      if (wait < 0)
        MailWake.wait(hold, arrived);
      else if (wait > 0)
        MailWake.wait_for(hold, std::chrono::milliseconds(wait), arrived);
      mail = Box;
      Box = {};
      number = Posted;
      MailWaiting = false;
      TransportWaiting = false;
      QuitWaiting = false;
    }
    if (mail.Quit) {
      CloseOrder(PlaybackEnd::None);
      Carried = number;
      ThreadEnded = true;
      return;
    }
    if (mail.Transport.Kind != TransportCommand::None) {
      OrderGeneration = mail.Generation;
      if (mail.Transport.Kind == TransportCommand::Stop)
        CarryOutStop(mail.Transport);
      else
        CarryOutStart(mail.Transport);
    }
    if (mail.Pause != 0)
      SetPaused(mail.Pause > 0);
    if (mail.ListsEdited)
      FollowLists();
    StepRamp();
    if (PausedDuringFade) {
      PausedDuringFade = false;
      ReplaceFuture(ReadPos.load(), CutStyle::Exact, FadeList, FadeIndex, 0);
      FadeCutAt = -1;
    }
    WatchOutput();
    // A piece never longer than what the output still has to play: right
    // after a start or a cut the lead grows in steps instead of waiting for
    // one long read.
    if (DeviceOpen && !MailArrived())
      DecodeStep(std::clamp<int64_t>(WriteEnd.load() - ReadPos.load(), FirstPartBytes(), DecodePieceSize));
    Carried = number;
  }
}

void Post(const std::function<void(Mail &)> &write) {
  {
    std::lock_guard<std::mutex> hold(MailLock);
    write(Box);
    ++Posted;
    MailWaiting = true;
  }
  MailWake.notify_one();
  if (PlayerThread == 0) {
    ThreadEnded = false;
    PlayerThread = StartThread(&PlayerMain, nullptr, false);
  }
}

} // namespace

uint64_t PostTransport(const TransportCommand &command) {
  const uint64_t generation = TransportGeneration.fetch_add(1) + 1;
  Idle = false;
  Post([&](Mail &box) {
    box.Transport = command;
    box.Generation = generation;
    TransportWaiting = true;
    // A start or stop replaces a pause given before it.
    box.Pause = 0;
  });
  return generation;
}

bool TransportHeard(uint64_t generation) {
  const uint64_t placed = PlacedGeneration.load(std::memory_order_acquire);
  if (placed > generation)
    return true;
  return placed == generation && ReadPos.load(std::memory_order_acquire) >= PlacedAt.load(std::memory_order_relaxed);
}

void PostPause(bool paused) {
  Post([&](Mail &box) { box.Pause = paused ? 1 : -1; });
}

void PostListsEdited() {
  Post([](Mail &box) { box.ListsEdited = true; });
}

PlaybackEnd TakePlayerEnd() {
  if (EndedHow.load() == 0 || EndedGeneration.load() != TransportGeneration.load())
    return PlaybackEnd::None;
  return static_cast<PlaybackEnd>(EndedHow.exchange(0));
}

bool PlayerSettled() {
  std::lock_guard<std::mutex> hold(MailLock);
  return Carried.load() == Posted && !MailWaiting.load();
}

bool PlayerIdle() { return Idle.load() && PlayerSettled(); }

bool EndPlayer(int timeoutMs) {
  if (PlayerThread == 0) {
    // Nothing of ours runs: whatever output is open goes.
    CloseOutputDevice();
    return true;
  }
  if (ThreadEnded.load()) {
    WaitThread(PlayerThread, -1);
    PlayerThread = 0;
    return true;
  }
  Post([](Mail &box) {
    box.Quit = true;
    QuitWaiting = true;
  });
  if (!WaitThread(PlayerThread, timeoutMs))
    return false;
  PlayerThread = 0;
  return true;
}
