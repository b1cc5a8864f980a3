// Stopping, pausing and the fades; the end of a playback decided in one place;
// the snapshot of what is heard.
#include <algorithm>
#include <vector>

#include "audio/buffer_pair.h"
#include "audio/buffers.h"
#include "audio/engine.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/playback.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "playlist/lists.h"

void FadeOut() {
  for (int n = 20; n >= 2; --n) {
    SetOutputVolume(n / 20.0f);
    EnginePause(30);
  }
  for (int n = 9; n >= 1; --n) {
    SetOutputVolume(n / 100.0f);
    EnginePause(30);
  }
  for (float volume : {0.006f, 0.002f, 0.0002f}) {
    SetOutputVolume(volume);
    EnginePause(30);
  }
}

static void PauseFadeOut() {
  for (int n = 20; n >= 0; --n) {
    SetOutputVolume(n / 20.0f);
    EnginePause(20);
  }
}

static void ResumeFadeIn() {
  for (int n = 0; n <= 20; ++n) {
    SetOutputVolume(n / 20.0f);
    EnginePause(20);
  }
}

void PausePlayback() {
  if (PlayingList.load() == 0 || PlaybackPaused.load())
    return;
  PlaybackPaused = true;
  if (Tesk.IsStarted()) {
    PauseFadeOut();
    Tesk.ChannelPause(0, OutputChannel);
  }
}

void ResumePlayback() {
  if (PlayingList.load() == 0 || !PlaybackPaused.load())
    return;
  if (Tesk.IsStarted()) {
    Tesk.ChannelReset(0, -1, 4);
    ResumeFadeIn();
  }
  PlaybackPaused = false;
}

// Stops the device (Stop returns once no callback runs) and lets it go; safe
// before the libraries are bound.
static void CloseOutputDevice(int tries) {
  if (!Tesk.IsStarted || !Tesk.Stop || !Tesk.Free)
    return;
  for (; Tesk.IsStarted() && tries > 0; --tries) {
    Tesk.Stop();
    EnginePause(20);
  }
  Tesk.Free();
}

void StopPlayback(uint8_t keep) {
  StopRequest = 1;
  EndDecoderThread();

  OutputRunning = false;
  Tesk.ChannelReset(0, -1, 3);
  CloseOutputDevice(200);
  ReleaseCurrentStream();
  if (keep == 0)
    for (uint8_t *buffer : {DecodeBuffer, OutputBufferB, OutputBufferA})
      if (buffer)
        ZeroBuffer(buffer, BufferSize);
  EmptyPendingTracks();
  EnginePause(200);

  PlayRate = 0;
  DecoderState = 0;
  OutputUnderrun = 0;
  PlaybackPaused = false;
  ResetBufferPair();
  PlayingList = 0;
  if (keep == 0) {
    EmptyNowPlaying();
    NextTrackIndex = 0;
  }
  Orva.Free();
  Orva.Init(0, static_cast<uint32_t>(ListRate), 0x1000, nullptr, nullptr);
  Orva.SetConfig(1, 0);
}

void EndEngine() {
  EndDecoderThread();
  OutputRunning = false;
  CloseOutputDevice(50);
}

bool FindHeardEntry(uint8_t &list, int32_t &index) {
  NowPlayingRecord heard;
  if (!ReadNowPlaying(heard) || heard.TrackId == 0)
    return false;
  const int from = heard.ListNumber == 2 ? 2 : 1;
  std::vector<Track> entries = CopyList(from);
  auto at = std::find_if(entries.begin(), entries.end(), [&](const Track &t) { return t.TrackId == heard.TrackId; });
  if (at == entries.end())
    return false;
  list = static_cast<uint8_t>(from);
  index = static_cast<int32_t>(at - entries.begin());
  return true;
}

bool FindEntryAfterHeard(uint8_t &list, int32_t &index) {
  if (!FindHeardEntry(list, index))
    return false;
  if (index + 1 < ListSize(list)) {
    ++index;
    return true;
  }
  if (list == 1 && ListSize(2) > 0) {
    list = 2;
    index = 0;
    return true;
  }
  return false;
}

bool FindEntryBeforeHeard(uint8_t &list, int32_t &index) {
  if (!FindHeardEntry(list, index))
    return false;
  if (index > 0) {
    --index;
    return true;
  }
  if (list == 2 && ListSize(1) > 0) {
    list = 1;
    index = ListSize(1) - 1;
    return true;
  }
  return false;
}

PlaybackEnd ServicePlayback() {
  if (PlayingList.load() == 0)
    return PlaybackEnd::None;
  PlaybackEnd end = PlaybackEnd::None;
  if (!Tesk.IsStarted()) {
    // Nothing will play or drain any more.
    end = PlaybackEnd::DeviceLost;
  } else if (OutputUnderrun.load() == 1 && DecoderState.load() != 2) {
    // The decoder fell behind the output: final, without a message.
    EnginePause(2000);
    end = PlaybackEnd::Underrun;
  } else if (PlayOrderDrained()) {
    EnginePause(100);
    end = PlaybackEnd::Played;
  }
  if (end != PlaybackEnd::None)
    StopPlayback(0);
  return end;
}

EngineSnapshot ReadEngineSnapshot() {
  EngineSnapshot snapshot;
  snapshot.PlayingList = PlayingList.load();
  if (snapshot.PlayingList == 0)
    return snapshot;
  snapshot.Status = PlaybackPaused.load() ? EngineStatus::Paused : EngineStatus::Playing;
  snapshot.Rate = PlayRate.load();
  snapshot.LastError = LastEngineError();
  NowPlayingRecord heard;
  if (ReadNowPlaying(heard)) {
    snapshot.TrackId = heard.TrackId;
    snapshot.TrackList = heard.ListNumber;
    snapshot.Title = std::move(heard.Title);
    snapshot.Album = std::move(heard.Album);
    snapshot.Cover = std::move(heard.Cover);
    snapshot.TrackLength = heard.TrackLength;
    snapshot.PlayedBytes = std::clamp<int64_t>(heard.PlayedBytes, 0, heard.TrackLength);
  }
  return snapshot;
}

void SetEngineTiming(int pausePercent, int64_t roundBytes) {
  PauseScalePercent = pausePercent;
  DecodeRoundSize = std::clamp<int64_t>(roundBytes & ~int64_t(7), 8, static_cast<int64_t>(RoundSize));
}
