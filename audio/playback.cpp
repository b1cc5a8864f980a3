#include "audio/playback.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "audio/buffer_pair.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/output_callback.h"
#include "audio/progress.h"
#include "audio/track_records.h"
#include "audio/transport.h"
#include "common/choices.h"
#include "common/face.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "playlist/lists.h"

void ResetTransportCaptions(uint8_t list) {
  if (list != 1 && list != 2) {
    SetControlColours(PlayCaption, ColorText, ColorCaptionBack);
    SetControlColours(PauseCaption, ColorText, ColorCaptionBack);
  }
  for (int caption : {PlayCaption, NextCaption, StopCaption, PauseCaption})
    SetControlColours(caption, ControlTextColour(caption), ColorCaptionBack);
}

// ---- Starting and opening tracks -------------------------------------------

static bool StopAsked() { return StopRequest.load() != 0; }

void SetOutputVolume(float volume) {
  if (Tesk.ChannelSetVolume)
    Tesk.ChannelSetVolume(0, -1, volume);
}

void DrainEvents() {
  if (!IsMainThread())
    return;
  WindowEvent event;
  while (WaitWindowEvent(event, 0)) {
    // A close asked for now is carried out once the running command is done.
    if (event.Kind == EventKind::CloseRequest && event.Window == MainWindow)
      CloseRequested = true;
    Pause(1);
  }
}

bool FileReadable(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file)
    return false;
  int first = fgetc(file);
  fclose(file);
  return first != EOF;
}

void LocateNowPlaying() {
  BlankNowPlayingDisplay();
  NextTrackIndex = 0;
  NowPlayingRecord heard;
  ReadNowPlaying(heard);
  for (int list : {1, 2}) {
    const std::vector<Track> &entries = ListOf(list);
    for (size_t index = 0; index < entries.size(); ++index)
      if (entries[index].TrackId == heard.TrackId) {
        NextTrackIndex = PlayingList.load() == list ? static_cast<int32_t>(index) + 1 : 0;
        break;
      }
  }
}

void OpenNextTrack() {
  switch (PlayingList.load()) {
  case 0:
    // Only on the window thread: the play order starts at the selection.
    if (ActiveList == 1 && ListSize(1) > 0) {
      PlayingList = 1;
      OpenTrack(1, List1Selected);
    } else if (ActiveList == 2 && ListSize(2) > 0) {
      PlayingList = 2;
      OpenTrack(2, List2Selected);
    }
    break;
  case 1: {
    int32_t next = NextTrackIndex.load();
    int size = ListSize(1);
    if (next < size) {
      OpenTrack(1, next);
    } else if (next == size) {
      if (ListSize(2) > 0) {
        PlayingList = 2;
        OpenTrack(2, 0);
      } else {
        PlayingList = 255;
      }
    } else {
      // The list was shortened behind the play order: it has ended.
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
  // Captions belong to the window thread.
  uint8_t playing = PlayingList.load();
  if ((playing == 1 || playing == 2) && !OnDecoderThread())
    ResetTransportCaptions(playing);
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

void OpenTrack(uint8_t list, int32_t index) {
  if (uint32_t stream = CurrentStream.load(); stream != 0) {
    Orva.ChannelStop(stream);
    Orva.StreamFree(stream);
    EnginePause(200);
    CurrentStream = 0;
  }
  Track track;
  if (!CopyListEntry(list, index, track))
    return; // the entry is gone: like a file that cannot be read
  std::string ext = track.Ext;
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  for (char &c : ext)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

  uint32_t stream = 0;
  int code = 0;
  for (int attempt = 1; attempt <= 7; ++attempt) {
    if (!FileReadable(track.Path)) {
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
  if (stream == 0 && code != 0 && !StopAsked()) {
    // On the decoder thread the box is shown by the window thread, which keeps
    // pumping events while it waits for this thread to end.
    ShowAudioError(code);
    DrainEvents();
  }
  if (stream == 0)
    return;
  CurrentStream = stream;
  Orva.ChannelSetDevice(stream, 0);
  // The output's callbacks pace the openings; a stop must not wait for one
  // that never comes (a paused or stopped output).
  while (!WaitSemaphore(OutputSemaphore, 20))
    if (StopAsked() && OnDecoderThread())
      return;

  NowPlayingRecord record;
  if (track.IsCue) {
    Orva.ChannelSetPosition(stream, static_cast<uint64_t>(track.CueStart), 0);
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
    if (!AppendPendingTrack(record, StopAsked))
      return;
  } else {
    WriteNowPlaying(record);
  }
  NextTrackIndex = index + 1;
}

// Ends a decoder thread left idle, so that a second one never runs beside it.
static void EndLeftoverDecoder() {
  if (DecoderThread.load() != 0)
    EndDecoderThread();
}

// A failed start: the output and the decoder closed, the engine idle.
static void FailStart() {
  EnginePause(800);
  PlayRate = 0;
  DecoderState = 0;
  PlayingList = 0;
  NextTrackIndex = 0;
  ResetBufferPair();
  ResetTransportCaptions(0);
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

void StartPlayback(uint8_t resume) {
  EndLeftoverDecoder();
  PlayRate = 0;
  OutputUnderrun = 0;
  Orva.Free();
  if (resume)
    LocateNowPlaying();
  else
    NextTrackIndex = 0;
  EmptyNowPlaying();
  Orva.Init(0, static_cast<uint32_t>(ListRate), 0x1000, nullptr, nullptr);
  Orva.SetConfig(1, 0);
  ResetTransportCaptions(ActiveList);

  ReleaseSemaphore(OutputSemaphore, 1);
  EmptyPendingTracks();
  DecoderThread = 0;
  DecoderState = 1;
  StopRequest = 0;
  // The buffer pair starts empty and the output starts with A: set before the
  // decoder runs, so that it never refills A before the output has reached it.
  ResetBufferPair();
  ActiveBuffer = 6;

  OpenNextTrack();
  if (CurrentStream.load() != 0) {
    EnginePause(200);
  } else {
    NextTrackIndex = 0;
    EmptyNowPlaying();
  }
  SetOutputVolume(0.0f);
  Tesk.Free();
  if (CurrentStream.load() == 0 || PlayingList.load() == 0 || NextTrackIndex.load() <= 0) {
    DrainEvents();
    FailStart();
    return;
  }

  PlayRate = ListRate;
  ShowRateText(RateText(PlayRate.load()));
  DecoderThread = StartThread(&AudioThread, nullptr, true);

  // Wait for the first round; a play order that yields no data at all, or a
  // thread that could not start, ends the wait as a failure.
  bool gotData = DecoderThread.load() != 0;
  while (gotData && FirstDataReady.load() == 0) {
    if ((DecoderState.load() == 2 && RoundFill.load() == 0) || !IsThreadRunning(DecoderThread.load())) {
      gotData = false;
      break;
    }
    EnginePause(100);
    ReleaseSemaphore(OutputSemaphore, 1);
    // A box the decoder thread asks for (a later track that will not open)
    // is shown from here; otherwise both threads would wait for each other.
    DrainEvents();
  }

  if (gotData) {
    SetControlColours(PlayCaption, ColorActive, ColorCaptionBack);
    ActiveBuffer = 6;
    // The device starts muted for 20 ms, as always, but on silence: the first
    // samples of the track wait for the volume instead of being muted away.
    OutputHeld = true;
    if (StartOutput()) {
      StartTimer(MainWindow, ProgressTimer, 200);
      EnginePause(20);
      SetOutputVolume(1.0f);
      OutputHeld = false;
      return;
    }
    OutputHeld = false;
  }
  int code = Tesk.ErrorGetCode();
  Tesk.Free();
  // The decoder reads CurrentStream: end it before the stream goes.
  EndLeftoverDecoder();
  if (uint32_t stream = CurrentStream.load(); stream != 0) {
    Orva.StreamFree(stream);
    CurrentStream = 0;
  }
  if (gotData && code != 0)
    ShowAudioError(code);
  FailStart();
}
