// The choices of the start-up windows that the engine and the lists read: the
// device with its rates, the output channel and the cover settings.
#pragma once

#include <cstdint>
#include <string>

struct AsioDriverEntry {
  uint8_t Picked = 0;
  uint8_t DriverNumber = 0;
  std::string Name; // as the output library reports it
  uint8_t Rate44k1 = 0;
  uint8_t Rate48k = 0;
  uint8_t Rate88k2 = 0;
  uint8_t Rate96k = 0;
  uint8_t Rate176k4 = 0;
  uint8_t Rate192k = 0;
  uint8_t Rate352k8 = 0;
  uint8_t Rate384k = 0;
  uint8_t Rate705k6 = 0;
  uint8_t Rate768k = 0;
};

extern AsioDriverEntry ChosenDevice;
extern uint8_t AsioDevice;

extern uint8_t OutputChannel;
extern uint8_t ViewCoverMode; // 0 no cover, 1 in the corner, 2 on the record label
extern uint8_t CoverTrack;
extern uint8_t BlendPicture;

// Holds lp.is and the saved playlists, ending in "/".
extern std::string SettingsFolder;

// 0 on Linux: the FLAC and ALAC plug-ins are installed, loaded and called directly.
extern uint8_t IsWindows10;
