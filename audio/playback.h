// Starting playback, opening tracks and the small displays of the transport.
#pragma once

#include <cstdint>
#include <string>

#include "common/face.h"

// Stream flags of a playing track: UTF-16 name, float samples, data only
// through Orva_ChannelGetData.
constexpr uint32_t PlayFlags = 0x80200110;

// Window thread. resume 0 starts the play order at the selected entry of the
// list on show; non-zero goes on after the track in NowPlaying. Returns once
// the output runs or the start has failed (reported to the user).
void StartPlayback(uint8_t resume);
// NextTrackIndex from the TrackId of NowPlaying, in the list being played.
void LocateNowPlaying();
// Opens the next track of the play order, or sets PlayingList to 255.
void OpenNextTrack();
// Opens entry index of list 1 or 2 as CurrentStream and records it: in
// NowPlaying before the decoder thread runs, in PendingTracks on it.
void OpenTrack(uint8_t list, int32_t index);
// True when the file opens for reading and has a first byte.
bool FileReadable(const std::string &path);
void SetOutputVolume(float volume);
// Window thread: takes and drops the waiting window events, 1 ms apart; a
// close request among them is kept in CloseRequested. Other threads: nothing.
void DrainEvents();

// Caption colours back to their idle state for a list other than 1 or 2.
void ResetTransportCaptions(uint8_t list);
