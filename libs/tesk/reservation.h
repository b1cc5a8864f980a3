// Device reservation on the session bus (org.freedesktop.ReserveDevice1):
// how tesk takes a card that a sound server holds open, and gives it back.
//
// At most one card is reserved at a time (tesk opens one device at a time).
// ReserveCard and ReleaseCard are called with tesk's API lock held, from the
// player's threads or from the reservation's own bus thread when another
// program takes the card from us.
#pragma once

#include <chrono>
#include <cstdint>

namespace tesk {

// Our claim to a card. Sound servers ask with 0 or less, so we get the card
// from them; a pro-audio server (JACK) asks with 10 or more, so we never take
// a card from a running session of it, which would not come back by itself:
// merely opening the device window would otherwise stop it.
constexpr int32_t ReservePriority = 5;

using ReserveClock = std::chrono::steady_clock;

// Asks for ALSA card card until deadline. True when we own its name; then
// *ownerReleased tells whether an owner closed the card for us (and the
// caller may wait a moment for the device to come free). False without a
// session bus, when the owner refuses or does not answer in time; a card
// whose owner did not answer is not asked about again for a while, so that
// probing its devices one after another does not wait each time.
bool ReserveCard(int card, ReserveClock::time_point deadline, bool *ownerReleased);

// Gives the name back (the sound server then takes the card again) and ends
// the bus thread. Harmless when nothing is reserved.
void ReleaseCard();

// Called on the bus thread when a program with a higher priority asks for
// the card, or takes its name: it must close the device before it returns.
void SetCardLossHandler(void (*handler)());

// True while ReleaseCard waits for the bus thread: a loss handler waiting
// for the lock that ReleaseCard's caller holds must give up, since the card
// is being given back anyway.
bool ReservationEnding();

} // namespace tesk
