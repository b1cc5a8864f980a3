// Play, Pause, Next and Stop as the user gives them, the title with its
// progress bar, and the boxes the engine reports: the window side of the
// engine, drawn from its snapshot.
#pragma once

#include <cstdint>

// Where a command came from, where key and click differ.
enum class CommandSource : uint8_t { Key, Click };

void PlayCommand();
void PauseCommand(CommandSource source);
void NextCommand();
void StopCommand(CommandSource source);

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

// TrackId of the heard track that the display last followed; 0 after a stop.
extern int64_t ShownTrackId;
