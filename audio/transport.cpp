#include "audio/transport.h"

#include "audio/buffer_pair.h"
#include "audio/buffers.h"
#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "audio/playback.h"
#include "audio/progress.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "common/face.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/lists.h"

std::atomic<bool> CloseRequested{false};

bool IsPaused() { return ControlTextColour(PauseCaption) == ColorActive; }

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

void PauseFadeOut() {
  for (int n = 20; n >= 0; --n) {
    SetOutputVolume(n / 20.0f);
    EnginePause(20);
  }
}

void ResumeFadeIn() {
  for (int n = 0; n <= 20; ++n) {
    SetOutputVolume(n / 20.0f);
    EnginePause(20);
  }
}

static void EndPlayOrder() {
  ResetTransportCaptions(0);
  PlayingList = 0;
  NextTrackIndex = 0;
}

void PlayCommand() {
  if (PlayingList.load() != 0)
    return;
  BlankNowPlayingDisplay();
  StopPlayback(0);
  StartPlayback(0);
}

void PauseCommand(CommandSource source) {
  if (PlayingList.load() == 0) {
    if (source == CommandSource::Key)
      StartPlayback(0);
    return;
  }
  if (IsPaused()) {
    if (Tesk.IsStarted()) {
      Tesk.ChannelReset(0, -1, 4);
      ResumeFadeIn();
    }
    SetControlColours(PauseCaption, ColorText, ColorCaptionBack);
  } else {
    SetControlColours(PauseCaption, ColorActive, ColorCaptionBack);
    if (Tesk.IsStarted()) {
      PauseFadeOut();
      Tesk.ChannelPause(0, OutputChannel);
    }
  }
}

void NextCommand() {
  if (PlayingList.load() == 0)
    return;
  FadeOut();
  DrainEvents();
  if (PlayingList.load() == 255) {
    StopPlayback(0);
    EndPlayOrder();
    return;
  }
  StopPlayback(1);
  ResetTransportCaptions(0);
  StartPlayback(1);
}

void StopCommand(CommandSource source) {
  if (PlayingList.load() == 0)
    return;
  if (source == CommandSource::Click)
    FadeOut();
  StopPlayback(0);
  EndPlayOrder();
  BlankNowPlayingDisplay();
}

void EndDecoderThread() {
  ThreadHandle thread = DecoderThread.load();
  if (thread == 0)
    return;
  StopRequest = 1;
  // Keep taking events while waiting: a box the decoder thread asked for is
  // shown from here, and the thread ends soon after it is answered. Every
  // library call of the thread is short, so no forced end is needed.
  while (!WaitThread(thread, 0)) {
    DrainEvents();
    Pause(1);
  }
  DecoderThread = 0;
}

void StopPlayback(uint8_t keep) {
  StopRequest = 1;
  DrainEvents();
  EndDecoderThread();

  Tesk.ChannelReset(0, -1, 3);
  while (Tesk.IsStarted()) {
    Tesk.Stop();
    EnginePause(20);
  }
  Tesk.Free();

  if (uint32_t stream = CurrentStream.load(); stream != 0) {
    Orva.StreamFree(stream);
    CurrentStream = 0;
  }
  if (keep == 0)
    for (uint8_t *buffer : {DecodeBuffer, OutputBufferB, OutputBufferA})
      if (buffer)
        ZeroBuffer(buffer, BufferSize);
  EmptyPendingTracks();
  EnginePause(200);

  PlayRate = 0;
  DecoderState = 0;
  OutputUnderrun = 0;
  ShownTrackId = 0;
  ResetBufferPair();
  CurrentStream = 0;
  DecoderThread = 0;
  if (keep == 0) {
    EmptyNowPlaying();
    NextTrackIndex = 0;
  }

  Orva.Free();
  if (WindowExists(MainWindow)) {
    StopTimer(MainWindow, ProgressTimer);
    StopTimer(MainWindow, EndTimer);
    Orva.Init(0, static_cast<uint32_t>(ListRate), 0x1000, nullptr, nullptr);
    Orva.SetConfig(1, 0);
  }
}
