// The tracks placed in the ring: the one being heard and those decoded ahead
// of it, each with the place where its data begins. Only the player thread
// places and drops them; any thread but the callback reads them. The
// callback never looks at them: the heard track is the last one that begins
// at or before its position.
#pragma once

#include <cstdint>
#include <string>

struct PlacedTrack {
  int64_t StartAt = 0;     // ring place of its first byte there
  int64_t From = 0;        // byte of the track's data at StartAt (a seek)
  int64_t TrackLength = 0; // bytes of decoded data of the whole track
  int64_t TrackId = 0;
  uint8_t ListNumber = 0; // 1 or 2
  int32_t Index = 0;      // its place in that list when it was opened
  std::string Album;
  std::string Title;
  std::string Cover;
};

// No track at all.
void EmptyPlacedTracks();
// Drops the tracks that begin at or after place at, then places track.
void PlaceTrack(const PlacedTrack &track);
void DropTracksFrom(int64_t at);
// The last placed track turned out to hold length bytes in all.
void SetLastTrackLength(int64_t length);
// Forgets the tracks wholly before the one heard at place position.
void ForgetTracksBefore(int64_t position);
// A copy of the track heard at place position; false when there is none.
bool FindTrackAt(int64_t position, PlacedTrack &copy);
// The track that follows the one heard at position; false when none is placed.
bool FindTrackAfter(int64_t position, PlacedTrack &copy);
// The last placed track; false when there is none.
bool FindLastTrack(PlacedTrack &copy);
