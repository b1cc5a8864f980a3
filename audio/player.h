// The player thread and its mailbox. The window thread leaves commands; the
// player thread takes whatever is there at once (a newer transport command
// supersedes an older one, the last pause or resume wins), carries it out,
// decodes ahead and watches the output. Nothing here waits for the player.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine.h"

struct TransportCommand {
  enum Kinds : uint8_t { None, Start, Stop } Kind = None;
  uint8_t List = 0;
  int32_t Index = 0;
  int64_t From = 0;
  bool Fade = false;
  // Given while the window showed no play order: a new one, whatever the
  // player is still finishing.
  bool NewOrder = false;
  int32_t Rate = 0; // the lists' rate when it was given
};

// Transport commands given so far; the player's own end of an order counts
// only when no newer one was given.
extern std::atomic<uint64_t> TransportGeneration;

// Returns the command's generation.
uint64_t PostTransport(const TransportCommand &command);
// True once the sound of the transport command of that generation is heard
// (or a newer one has replaced it).
bool TransportHeard(uint64_t generation);
void PostPause(bool paused);
void PostListsEdited();
// How the order of the newest transport command ended by itself; None while
// it plays on. Taken once.
PlaybackEnd TakePlayerEnd();
// True when every command given has been carried out.
bool PlayerSettled();
// True when the device is closed and nothing is to be played.
bool PlayerIdle();
// The player thread ends after closing the device; false when it did not
// within timeoutMs (a read that stalls), and then it is left to end alone.
bool EndPlayer(int timeoutMs);
