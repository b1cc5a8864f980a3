// The engine as the window side sees it: a few verbs and a snapshot of what
// is heard. Its ring, counters, flags and threads are its own; nothing
// outside audio/ reads or writes them. The engine draws nothing and takes no
// window events: the window side draws from the snapshot and shows the boxes
// the engine reports.
//
// Every verb runs on the window thread and returns at once: it leaves a
// command in the engine's mailbox, where a newer command supersedes an older
// one of its kind, and the player thread carries it out. The snapshot may be
// read anywhere but in the output callback.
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
  Failed,     // nothing could be started: the reasons are in TakeEngineErrors
};

struct EngineSnapshot {
  // As last commanded: a Play shows at once, before its sound comes.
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

// Plays entry index of list 1 or 2 from byte from of its data (frame-aligned).
// From idle the device opens at the list's rate; while a play order runs the
// device runs on: with fade the heard track fades out over 930 ms and the
// entry follows from its first sample (Next, a chosen entry), without it the
// switch is a short fade of a few ms each way (a seek). False when there is
// no such entry or no rate to play at; failures met later are reported
// through ServicePlayback and TakeEngineErrors.
bool StartPlayback(uint8_t list, int32_t index, int64_t from = 0, bool fade = false);
// Stops the play order: at once (the output falls silent now), or with
// fade after the 930 ms fade-out.
void StopPlayback(bool fade = false);
// Pause and resume with their 420 ms volume fades; the device runs on silent.
void PausePlayback();
void ResumePlayback();
// The lists were edited: what follows the heard track follows the lists
// again, joined at its end; the heard track plays on.
void FollowEditedLists();

// The entry after the heard one in play order (List1 runs on into List2), or
// after the one a fade is leading to, so that a Next given during another's
// fade goes one further: false when there is none.
bool FindEntryAfterHeard(uint8_t &list, int32_t &index);
// The heard track's own entry, and the one before it in play order (List2's
// first is preceded by List1's last); false when there is none.
bool FindHeardEntry(uint8_t &list, int32_t &index);
bool FindEntryBeforeHeard(uint8_t &list, int32_t &index);

// Start-up, before anything plays: the engine's own state made ready.
void PrepareEngine();
// The program's end: the player thread told to close the device and end, and
// waited for a moment at most. Safe before the libraries were ever loaded.
// False when a read that stalls is still inside a library, which must then
// stay loaded until the process ends.
bool EndEngine();
// Tests and the close: true once every command given has been carried out
// and the engine is idle, waiting at most timeoutMs.
bool WaitEngineIdle(int timeoutMs);
// Tests: true once every command given so far has been taken up and carried
// out (the engine may still play), waiting at most timeoutMs.
bool WaitEngineSettled(int timeoutMs);

// ProgressTimer: says how a playback ended by itself since the last call
// (and then the engine is idle); None while it plays on.
PlaybackEnd ServicePlayback();

// What went wrong for the user to know: a library error of the device, or
// an entry of the order that was passed over or ended early.
struct EngineError {
  int Code = 0;      // the library's error code; 0 when the fault was found in the file itself
  std::string Entry; // the entry as the list names it (its file's name, a CUE track's title); empty: the device
  std::string Fault; // what is wrong with the entry's file: "not found", "damaged", ...
  bool EndedEarly = false; // it played, but its data ended well before its length
};

EngineSnapshot ReadEngineSnapshot();
// The errors met since the last call, oldest first: a device's is one box,
// an entry's one notice. The player thread reports here instead of waiting
// for the user.
std::vector<EngineError> TakeEngineErrors();

// Tests and benchmarks: fixed pauses scaled to this percentage, and the bytes
// of a decoding round (a multiple of 8, at most RoundSize); the ring holds two.
void SetEngineTiming(int pausePercent, int64_t roundBytes);
// Tests: every read of the decoder first waits this long (a disk that stalls).
void SetEngineReadDelay(int milliseconds);
