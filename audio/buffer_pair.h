// The decoder thread and the buffer pair it fills for the output callback.
//
// Hand-over of a buffer: the decoder thread writes its bytes, then its fill
// level, then its read position 0 (release); the callback loads the read
// position and then the fill level (acquire) and takes a buffer as fresh when
// it sees read position 0 with a fill level above 0. Every counter and flag
// shared between the threads is atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"

// Valid bytes and the callback's read position in OutputBufferA and B.
extern std::atomic<int64_t> FillA, ReadPosA, FillB, ReadPosB;
// Buffer the callback reads: 6 = A, 8 = B, 0 = none.
extern std::atomic<int32_t> ActiveBuffer;
// Buffer the decoder fills next: 1 = A, 2 = B.
extern std::atomic<int32_t> TargetBuffer;
extern std::atomic<int32_t> BufferSwitched;
extern std::atomic<int32_t> OutputUnderrun;
// 0 idle, 1 decoding, 2 the data of the play order has ended.
extern std::atomic<int32_t> DecoderState;
extern std::atomic<int32_t> StopRequest;
extern std::atomic<int32_t> PlayRate; // Hz, 0 = none
// Bytes of the round last handed to a buffer.
extern std::atomic<int64_t> FirstDataReady;
// Bytes decoded into DecodeBuffer in the current round.
extern std::atomic<int64_t> RoundFill;
// The decoder thread, 0 = none.
extern std::atomic<ThreadHandle> DecoderThread;

// Bytes wanted per decoding round: RoundSize; tests may lower it (a multiple
// of 8, at most RoundSize) to pass several rounds with small files.
extern std::atomic<int64_t> DecodeRoundSize;
// A round is read in pieces of this many bytes, with a look at StopRequest
// between them, so that a stop never waits for a whole round.
constexpr int64_t DecodePieceSize = 4 << 20;

// The pair empty, no round handed over, the output on no buffer and the
// decoder's next target A.
void ResetBufferPair();
// The thread procedure; the argument is ignored. It ends when the data of the
// play order has ended (DecoderState 2) or a stop is asked for; the window
// thread decides the rest (PlayOrderDrained).
void AudioThread(void *argument);
// True on the decoder thread (where OpenTrack queues its records).
bool OnDecoderThread();
// Decodes one round straight into target (a buffer the output is not
// reading) and sets RoundFill.
void DecodeRound(uint8_t *target);
// Frees the stream being decoded, if any.
void ReleaseCurrentStream();
// Counts bytes of the track being decoded, from the byte it was opened at.
void StartTrackCount(int64_t from);
// The data has ended and the output has played out all of it (or ran dry at
// the end).
bool PlayOrderDrained();
// Copies count bytes (8-byte words when both addresses and count allow it).
void CopyWords(const void *source, void *destination, int64_t count);
// Writes count zero bytes (nothing for count <= 0).
void ZeroWords(void *address, int64_t count);
