// Play, Pause, Next and Stop as the user gives them, the title with its
// progress bar, and the boxes the engine reports: the window side of the
// engine, drawn from its snapshot.
#pragma once

#include <cstdint>

// Where a command came from, where key and click differ.
enum class CommandSource : uint8_t { Key, Click };

// From idle the selected entry; while paused, on again.
void PlayCommand();
// A double click or Return on a list entry: plays it, as Next does.
void PlayEntryCommand(uint8_t list, int32_t index);
void PauseCommand(CommandSource source);
void NextCommand();
void StopCommand(CommandSource source);
// Plays on from a byte of the heard track's data, frame-exact and inside
// that track, after a short fade; false when nothing is heard.
bool SeekCommand(int64_t byte);
// Seeks that many seconds on (negative: back) from the heard position.
void SeekByCommand(int seconds);
// More than 3 s into a track its beginning, else the entry before it.
void PreviousCommand();

// ProgressTimer: ends a playback that has ended by itself, shows the boxes
// the engine reported, and draws the title and bar; a newly heard track moves
// the list view and the cover.
void UpdateProgress();
// TitleCanvas with only its background.
void BlankNowPlayingDisplay();
// The display of a stopped player: title blank, captions idle, no timer.
void ShowStoppedDisplay();
// A modal error box with the text of a library error code, caption "Error".
void ShowAudioError(int code);

// Seeks made since the start: the desktop announces each new one.
extern uint32_t SeeksMade;

// The bar's width for a whole track, in pixels of TitleCanvas.
constexpr int NowPlayingBarWidth = 470;

// TrackId of the heard track that the display last followed; 0 after a stop.
extern int64_t ShownTrackId;
