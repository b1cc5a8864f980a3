// Play, Pause, Next and Stop, their volume fades, and stopping the engine.
#pragma once

#include <atomic>
#include <cstdint>

// Where a command came from, where key and click differ.
enum class CommandSource : uint8_t { Key, Click };

// Set when a close request of MainWindow was taken while the engine drained
// events (a stop or a start in progress): the event loop closes the window
// once the running command has returned, and clears the flag.
extern std::atomic<bool> CloseRequested;

void PlayCommand();
void PauseCommand(CommandSource source);
void NextCommand();
void StopCommand(CommandSource source);
// keep 0: stop for good (forget NowPlaying, zero the buffers); 1: stop to go
// on after the track now heard.
void StopPlayback(uint8_t keep);
// Asks the decoder thread to end and waits for it, showing meanwhile any box
// it asked for; afterwards DecoderThread is 0.
void EndDecoderThread();
// True while PauseCaption shows the paused state.
bool IsPaused();

void FadeOut();
void PauseFadeOut();
void ResumeFadeIn();
