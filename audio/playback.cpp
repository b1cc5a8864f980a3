#include "audio/playback.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "audio/buffer_pair.h"
#include "audio/engine.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/output_callback.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "platform/regular_file.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/text.h"
#include "playlist/lists.h"

static bool StopAsked() { return StopRequest.load() != 0; }

void SetOutputVolume(float volume) {
  if (Tesk.ChannelSetVolume)
    Tesk.ChannelSetVolume(0, -1, volume);
}

void OpenNextTrack() {
  switch (PlayingList.load()) {
  case 1: {
    int32_t next = NextTrackIndex.load();
    int size = ListSize(1);
    if (next < size) {
      OpenTrack(1, next);
    } else if (next == size && ListSize(2) > 0) {
      PlayingList = 2;
      OpenTrack(2, 0);
    } else {
      // The end, or the list was shortened behind the play order.
      PlayingList = 255;
    }
    break;
  }
  case 2:
    if (NextTrackIndex.load() < ListSize(2))
      OpenTrack(2, NextTrackIndex.load());
    else
      PlayingList = 255;
    break;
  default:
    break;
  }
}

static uint32_t CreateStream(const std::string &path, const std::string &ext) {
  std::u16string name = Utf8ToUtf16(path);
  if (ext == "wav" || ext == "aif" || ext == "aiff")
    return Orva.StreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (ext == "flac")
    return Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (ext == "m4a")
    return Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  return 0;
}

void OpenTrack(uint8_t list, int32_t index, int64_t from) {
  ReleaseCurrentStream();
  Track track;
  if (!CopyListEntry(list, index, track))
    return; // the entry is gone: like a file that cannot be read
  // The lists may have been emptied and refilled at another rate behind the
  // play order: such a track would play at the wrong speed.
  if (track.SampleRate != PlayRate.load())
    return;
  std::string ext = track.Ext;
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  for (char &c : ext)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

  uint32_t stream = 0;
  int code = 0;
  for (int attempt = 1; attempt <= 7; ++attempt) {
    if (!RegularFileReadable(track.Path)) {
      stream = 0;
      code = 0;
      break;
    }
    stream = CreateStream(track.Path, ext);
    code = stream == 0 && !(ext == "wav" || ext == "aif" || ext == "aiff" || ext == "flac" || ext == "m4a")
               ? 0
               : Orva.ErrorGetCode();
    if (code == 0 || attempt == 7 || StopAsked())
      break;
    EnginePause(120);
  }
  if (stream != 0 && code != 0) {
    Orva.StreamFree(stream);
    stream = 0;
  }
  // A start inside the track is frame-exact and stays inside a CUE track.
  from &= ~int64_t(7);
  if (from < 0)
    from = 0;
  if (stream != 0 && track.IsCue && from >= track.CueEnd - track.CueStart)
    from = 0;
  const int64_t start = (track.IsCue ? track.CueStart : 0) + from;
  // A place that cannot be reached would play from the wrong one.
  if (stream != 0 && start > 0 && !Orva.ChannelSetPosition(stream, static_cast<uint64_t>(start), 0)) {
    code = Orva.ErrorGetCode();
    Orva.StreamFree(stream);
    stream = 0;
  }
  if (stream == 0 && code != 0 && !StopAsked())
    ReportEngineError(code);
  if (stream == 0)
    return;
  Orva.ChannelSetDevice(stream, 0);
  // The output's callbacks pace the openings once it runs; a stop must not
  // wait for one that never comes (a paused or stopped output).
  while (OutputRunning.load() && !WaitSemaphore(OutputSemaphore, 20))
    if (StopAsked()) {
      Orva.StreamFree(stream);
      return;
    }

  NowPlayingRecord record;
  if (track.IsCue) {
    record.TrackLength = track.CueEnd - track.CueStart;
    CueEndPosition = track.CueEnd;
  } else {
    record.TrackLength = static_cast<int64_t>(Orva.ChannelGetLength(stream, 0));
    CueEndPosition = 0;
  }
  record.Album = track.Album;
  record.Title = track.Title;
  record.TrackId = track.TrackId;
  record.Cover = track.Cover;
  record.ListNumber = list;
  if (OnDecoderThread()) {
    if (!AppendPendingTrack(record, StopAsked)) {
      Orva.StreamFree(stream);
      return;
    }
  } else {
    WriteNowPlaying(record, from);
  }
  StartTrackCount(from);
  CurrentStream = stream;
  NextTrackIndex = index + 1;
}

// A decoder thread that did not end in time; no second one starts beside it.
static ThreadHandle StrayDecoder = 0;

void EndDecoderThread() {
  ThreadHandle thread = DecoderThread.load();
  if (thread == 0)
    return;
  StopRequest = 1;
  // Every library call of the thread is short, so it ends well within this;
  // a thread that does not is left alone rather than holding the window.
  if (WaitThread(thread, 4000))
    StrayDecoder = 0;
  else
    StrayDecoder = thread;
  DecoderThread = 0;
}

// A failed or abandoned start: the output and the decoder closed, the engine idle.
static void FailStart(bool pause) {
  if (pause)
    EnginePause(800);
  PlayRate = 0;
  DecoderState = 0;
  PlayingList = 0;
  NextTrackIndex = 0;
  EmptyNowPlaying();
  ResetBufferPair();
}

static bool StartOutput() {
  if (!Tesk.Init(AsioDevice, 1) || (Tesk.CheckRate(PlayRate.load()) & 0xFF) == 0)
    return false;
  Tesk.SetRate(PlayRate.load());
  EnginePause(200);
  return Tesk.ChannelEnable(0, OutputChannel, OutputCallback, nullptr) &&
         Tesk.ChannelJoin(0, OutputChannel + 1, OutputChannel) && Tesk.ChannelSetFormat(0, OutputChannel, 19) &&
         Tesk.Start(0, 0);
}

bool StartPlayback(uint8_t list, int32_t index, AbandonQuery abandon, int64_t from) {
  EndDecoderThread();
  if (StrayDecoder != 0 && !WaitThread(StrayDecoder, 0))
    return false;
  StrayDecoder = 0;
  OutputUnderrun = 0;
  OutputRunning = false;
  PlaybackPaused = false;
  ForgetLastEngineError();
  Orva.Free();
  NextTrackIndex = 0;
  EmptyNowPlaying();
  PlayRate = ListRate;
  Orva.Init(0, static_cast<uint32_t>(ListRate), 0x1000, nullptr, nullptr);
  Orva.SetConfig(1, 0);

  ReleaseSemaphore(OutputSemaphore, 1);
  EmptyPendingTracks();
  DecoderThread = 0;
  DecoderState = 1;
  StopRequest = 0;
  // The buffer pair starts empty and the output starts with A: set before the
  // decoder runs, so that it never refills A before the output has reached it.
  ResetBufferPair();
  ActiveBuffer = 6;

  if ((list == 1 || list == 2) && index >= 0 && index < ListSize(list) && PlayRate.load() > 0) {
    PlayingList = list;
    OpenTrack(list, index, from);
  }
  if (CurrentStream.load() != 0)
    EnginePause(200);
  SetOutputVolume(0.0f);
  Tesk.Free();
  if (CurrentStream.load() == 0) {
    FailStart(true);
    return false;
  }

  DecoderThread = StartThread(&AudioThread, nullptr, true);

  // Wait for the first round; a play order that yields no data at all, or a
  // thread that could not start, ends the wait as a failure.
  bool gotData = DecoderThread.load() != 0, abandoned = false;
  while (gotData && FirstDataReady.load() == 0) {
    if ((DecoderState.load() == 2 && RoundFill.load() == 0) || !IsThreadRunning(DecoderThread.load())) {
      gotData = false;
      break;
    }
    if (abandon && abandon()) {
      gotData = false;
      abandoned = true;
      break;
    }
    EnginePause(100);
  }

  if (gotData) {
    ActiveBuffer = 6;
    // The device starts muted for 20 ms, as always, but on silence: the first
    // samples of the track wait for the volume instead of being muted away.
    OutputHeld = true;
    OutputRunning = true;
    if (StartOutput()) {
      EnginePause(20);
      SetOutputVolume(1.0f);
      OutputHeld = false;
      return true;
    }
    OutputRunning = false;
    OutputHeld = false;
  }
  int code = abandoned ? 0 : Tesk.ErrorGetCode();
  Tesk.Free();
  // The decoder reads CurrentStream: end it before the stream goes.
  EndDecoderThread();
  ReleaseCurrentStream();
  if (gotData && code != 0)
    ReportEngineError(code);
  FailStart(!abandoned);
  return false;
}
