// The title with its progress bar, and the end of a playback.
#pragma once

#include <atomic>
#include <cstdint>

// TrackId of NowPlaying that UpdateProgress last acted on; 0 after a stop.
extern std::atomic<int64_t> ShownTrackId;

// ProgressTimer: draws title and bar, follows a new track in the list view
// and the cover, and ends a playback whose output ran dry mid-order.
void UpdateProgress();
// EndTimer: closes the output once the play order has been played out.
void FinishPlayback();
// TitleCanvas with only its background.
void BlankNowPlayingDisplay();
