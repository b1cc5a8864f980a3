// The engine as the window side sees it: a few verbs and a snapshot of what
// is heard. Its buffers, counters, flags and threads are its own; nothing
// outside audio/ reads or writes them. The engine draws nothing and takes no
// window events: the window side draws from the snapshot and shows the boxes
// the engine reports.
//
// Every verb runs on the window thread. The snapshot may be read anywhere but
// in the output callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class EngineStatus : uint8_t { Idle, Playing, Paused };

// How a playback ended by itself, as ServicePlayback reports it.
enum class PlaybackEnd : uint8_t {
  None,       // still playing, or idle before the call
  Played,     // the play order was played out
  Underrun,   // the decoder fell behind the output
  DeviceLost, // the device went away (unplugged, or taken by another program)
};

struct EngineSnapshot {
  EngineStatus Status = EngineStatus::Idle;
  // 0 = no play order, 1 or 2 = decoding in that list, 255 = decoded to the end.
  uint8_t PlayingList = 0;
  // The track being heard; TrackId 0 when none.
  int64_t TrackId = 0;
  uint8_t TrackList = 0; // 1 or 2
  std::string Title;
  std::string Album;
  std::string Cover;
  int64_t TrackLength = 0; // bytes of the track's real data
  int64_t PlayedBytes = 0; // bytes of it handed to the device, at most TrackLength
  int32_t Rate = 0;        // Hz at which the device runs; 0 when idle
  int LastError = 0;       // the last library error met during this playback; 0 = none
};

// Asked now and then during a start: true abandons it (a stop or a close is
// waiting), and the engine is left idle.
using AbandonQuery = bool (*)();

// Starts the play order at entry index of list 1 or 2: opens it, decodes the
// first round and starts the output at the list's rate. False when nothing
// plays (the reasons are in TakeEngineErrors).
// from: the byte of the entry's data to start at (a seek), frame-aligned.
bool StartPlayback(uint8_t list, int32_t index, AbandonQuery abandon = nullptr, int64_t from = 0);
// keep 0: stop for good, forgetting the heard track; 1: the heard track stays
// in the snapshot for a start after it.
void StopPlayback(uint8_t keep);
// The entry after the heard one in play order (List1 runs on into List2):
// false when the heard track is the last one, or is no longer listed.
bool FindEntryAfterHeard(uint8_t &list, int32_t &index);
// The heard track's own entry, and the one before it in play order (List2's
// first is preceded by List1's last); false when there is none.
bool FindHeardEntry(uint8_t &list, int32_t &index);
bool FindEntryBeforeHeard(uint8_t &list, int32_t &index);

// Pause and resume with their volume fades; the device keeps running silent.
void PausePlayback();
void ResumePlayback();
// The 930 ms fade to near silence before a stop, a Next or a close.
void FadeOut();

// Start-up, before anything plays: the engine's own state made ready.
void PrepareEngine();
// The program's end: the decoder thread ended and the output stopped, so that
// the libraries can go. Safe before they were ever loaded.
void EndEngine();

// ProgressTimer: ends a playback that has ended by itself (and then the
// engine is idle) and says how; None while it plays on.
PlaybackEnd ServicePlayback();

EngineSnapshot ReadEngineSnapshot();
// Error codes of the libraries met since the last call, oldest first: each is
// one box for the user. The decoder thread reports here instead of waiting for
// a box.
std::vector<int> TakeEngineErrors();

// Tests and benchmarks: fixed pauses scaled to this percentage, and the bytes
// of a decoding round (a multiple of 8, at most RoundSize).
void SetEngineTiming(int pausePercent, int64_t roundBytes);
