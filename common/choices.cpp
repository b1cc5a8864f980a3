/*
 * The chosen device, output channel and cover settings with their start values, read by engine and
 * lists.
 */
#include "common/choices.h"

#include "platform/system.h"

AsioDriverEntry ChosenDevice;
uint8_t AsioDevice = 0;

uint8_t OutputChannel = 0;
uint8_t ViewCoverMode = 2;
uint8_t CoverTrack = 0;
uint8_t BlendPicture = 1;

std::string SettingsFolder;

uint8_t IsWindows10 = PlatformIsWindows10;
