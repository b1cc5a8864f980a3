// The decoded future: one ring of 32-bit float stereo frames between the
// player thread, which writes it, and the output callback, which only copies
// from it. Places in it are absolute byte positions that only grow during a
// play order; the ring holds the bytes from ReadPos up to WriteEnd.
//
// Replacing what follows a place while the output runs needs no lock on the
// callback's side: the player thread first takes the ring from that place on
// away from the callback (ClaimFuture), then writes there, then publishes the
// new end.
#pragma once

#include <atomic>
#include <cstdint>

extern uint8_t *RingMemory;
extern int64_t RingCapacity; // bytes, a multiple of 8; fixed during a play order
// The end of what the callback may play; the callback's position.
extern std::atomic<int64_t> WriteEnd;
extern std::atomic<int64_t> ReadPos;
// Set by the callback around its copy, so that a claim can wait it out.
extern std::atomic<bool> CallbackBusy;
// Nothing is to follow WriteEnd (the order's end, or a fade leading to a cut
// whose data is not there yet): a short block is then no underrun.
extern std::atomic<bool> DataComplete;
extern std::atomic<bool> OutputUnderrun;
// The output plays silence and takes nothing: a stop heard at once, whatever
// the player thread is doing.
extern std::atomic<bool> OutputSilenced;

// Empties the ring over memory of capacity bytes.
void ResetRing(uint8_t *memory, int64_t capacity);
// Bytes the player may write after WriteEnd without touching unread data.
int64_t RingRoom();
// The address of place at, and how many bytes follow it before the ring wraps.
uint8_t *RingAddress(int64_t at, int64_t &contiguous);
// Copies count bytes from source to place at, wrapping as needed.
void CopyIntoRing(int64_t at, const uint8_t *source, int64_t count);
// Copies count bytes from place at to destination, wrapping as needed.
void CopyFromRing(int64_t at, uint8_t *destination, int64_t count);
// Multiplies the samples of [from, to) by level.
void ScaleRing(int64_t from, int64_t to, float level);
// Player thread: makes WriteEnd the point from which it owns the ring, at the
// place asked or, when the callback has already passed it, where the
// callback stands. Returns that point; oldEnd gets the end before the claim.
int64_t ClaimFuture(int64_t at, int64_t &oldEnd);

// Copies count bytes (8-byte words when both addresses and count allow it).
void CopyWords(const void *source, void *destination, int64_t count);
// Writes count zero bytes (nothing for count <= 0).
void ZeroWords(void *address, int64_t count);
