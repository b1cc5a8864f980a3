// Opening the entries of the play order and decoding them into the ring, on
// the player thread; the files themselves are read on each track's reader.
#pragma once

#include <cstdint>

#include "audio/stream_reader.h"
#include "audio/track_records.h"

// The track being decoded: its reader and where it stands in the lists.
struct DecodingTrack {
  ReaderHandle Reader; // null = nothing is decoded
  uint8_t List = 0;
  int32_t Index = 0;
  int64_t TrackId = 0;
  int64_t CueEnd = 0;  // stream byte at which the track's data ends; 0 = the stream's end
  int64_t Decoded = 0; // bytes of the track's data decoded, from its start
};

// GivenUp: giveUp said so before the file answered.
enum class OpenResult { Opened, Failed, OtherRate, NoEntry, GivenUp };

// Opens entry index of list 1 or 2 at byte from of its data (frame-aligned,
// inside the track), fills its placed record but for StartAt. A failure is
// reported to the user; a track of another rate than rate is not opened.
OpenResult OpenEntry(uint8_t list, int32_t index, int64_t from, int32_t rate, DecodingTrack &track,
                     PlacedTrack &record, GiveUpTest giveUp);
// Opens the first entry from (list, index) on in play order that can be
// opened, passing over those that cannot; list and index become the entry
// opened. NoEntry when the order ends first (an entry of another rate ends
// it), GivenUp when giveUp said so.
OpenResult OpenEntryOrLater(uint8_t &list, int32_t &index, int64_t from, int32_t rate, DecodingTrack &track,
                            PlacedTrack &record, GiveUpTest giveUp);
void CloseDecodingTrack(DecodingTrack &track);
// The entry after (list, index) in play order, found by trackId in the lists
// as they are now; where it is gone, the entry that now stands at its place.
bool FindEntryAfter(uint8_t list, int32_t index, int64_t trackId, uint8_t &nextList, int32_t &nextIndex);
// Decodes at most count bytes into destination; returns the bytes decoded
// (a multiple of 8; fewer than asked means the track has ended), or -1 when
// giveUp said so first: the track is then closed.
int64_t DecodeInto(DecodingTrack &track, uint8_t *destination, int64_t count, GiveUpTest giveUp);
