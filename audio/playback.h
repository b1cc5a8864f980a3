// Starting playback, opening tracks and the small displays of the transport.
#pragma once

#include <cstdint>
#include <string>

// Draws the rate text ("44.1 kHz") on RateCanvas; a text of 2 characters or
// fewer leaves only the background.
void ShowRateText(const std::string &text);
// The rate text of a rate in Hz: "44.1 kHz", "96.0 kHz".
std::string RateText(int32_t rate);
// Caption colours back to their idle state for a list other than 1 or 2.
void ResetTransportCaptions(uint8_t list);
