// NowPlaying and PendingTracks: the track being heard and the tracks decoded
// ahead of it.
//
// Both live in one ring of preallocated records. The decoder thread (and the
// window thread before the decoder starts) writes a record at the tail; the
// output callback moves the head one record on at the byte where the next
// track begins, without locks, allocation or text copies. The head record is
// NowPlaying, the ones after it are PendingTracks. Texts are written only
// under RecordLock, which the callback never takes; the window thread reads
// NowPlaying through ReadNowPlaying.
#pragma once

#include <cstdint>
#include <string>

struct NowPlayingRecord {
  int64_t TrackLength = 0; // bytes of decoded data
  std::string Album;
  std::string Title;
  int64_t PlayedBytes = 0; // bytes handed to the output so far
  int64_t TrackId = 0;
  std::string Cover;
  uint8_t ListNumber = 0; // 1 or 2
};

// More records than two full lists hold, so a play order never wraps it.
constexpr int TrackRingSlots = 256;

// Window thread, output stopped: no record at all (every number 0, texts empty).
void EmptyNowPlaying();
// Drops the records after NowPlaying.
void EmptyPendingTracks();
// Makes record the only one (NowPlaying), played up to playedBytes (a start
// inside the track).
void WriteNowPlaying(const NowPlayingRecord &record, int64_t playedBytes = 0);
// Decoder thread: queues record behind the others. Waits while the ring is
// full; false when stopRequested() turns true meanwhile.
bool AppendPendingTrack(const NowPlayingRecord &record, bool (*stopRequested)());
// Any thread but the callback: a consistent copy of NowPlaying with its
// PlayedBytes; false (and an empty copy) when there is none.
bool ReadNowPlaying(NowPlayingRecord &copy);
int PendingTrackCount();
// Decoder thread (or the window thread before it runs): the last record's
// track turned out to hold length bytes. Set before the next record is
// queued, so the output moves on at the real boundary.
void SetLastTrackLength(int64_t length);

// Output callback only: counts n bytes played and, once NowPlaying is played
// through and a record follows, moves on to it with the overshoot.
void CountPlayedBytes(int64_t n);
