// Starting playback and opening the tracks of the play order.
#pragma once

#include <cstdint>
#include <string>

// Stream flags of a playing track: UTF-16 name, float samples, data only
// through Orva_ChannelGetData.
constexpr uint32_t PlayFlags = 0x80200110;

// Opens the next track of the play order, or sets PlayingList to 255.
void OpenNextTrack();
// Opens entry index of list 1 or 2 as CurrentStream and records it: in
// NowPlaying before the decoder thread runs, in PendingTracks on it. A track
// that cannot be opened, or whose rate is not the one the output runs at,
// leaves CurrentStream 0: the play order ends there. from: the byte of the
// track's data to start at (the first track of a start only).
void OpenTrack(uint8_t list, int32_t index, int64_t from = 0);
void SetOutputVolume(float volume);
// Asks the decoder thread to end and waits for it, at most 4 s.
void EndDecoderThread();
