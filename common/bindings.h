// The audio libraries' functions as the player calls them: tables filled by
// name when the libraries are loaded (audio/libraries.h), read everywhere.
#pragma once

#include <cstdint>

#include "orva.h"
#include "tesk.h"

// Each member takes the exact type of the core library function of the same name through decltype,
// so a pointer found by name is stored with that signature and every call is checked against the
// library's own declaration at compile time.
struct OrvaFunctions {
  decltype(&Orva_ChannelGetData) ChannelGetData;
  decltype(&Orva_StreamCreateFile) StreamCreateFile;
  decltype(&Orva_ChannelGetLength) ChannelGetLength;
  decltype(&Orva_ChannelGetPosition) ChannelGetPosition;
  decltype(&Orva_ErrorGetCode) ErrorGetCode;
  decltype(&Orva_Init) Init;
  decltype(&Orva_Free) Free;
  decltype(&Orva_StreamFree) StreamFree;
  decltype(&Orva_SetDevice) SetDevice;
  decltype(&Orva_SetConfig) SetConfig;
  decltype(&Orva_ChannelBytes2Seconds) ChannelBytes2Seconds;
  decltype(&Orva_ChannelGetAttribute) ChannelGetAttribute;
  decltype(&Orva_ChannelSetPosition) ChannelSetPosition;
  decltype(&Orva_ChannelSetDevice) ChannelSetDevice;
  decltype(&Orva_ChannelStop) ChannelStop;
};

// The same for the output library's ASIO functions; the player reaches the device only through
// these pointers.
struct TeskFunctions {
  decltype(&Tesk_ASIO_GetDeviceInfo) GetDeviceInfo;
  decltype(&Tesk_ASIO_Init) Init;
  decltype(&Tesk_ASIO_Free) Free;
  decltype(&Tesk_ASIO_ErrorGetCode) ErrorGetCode;
  decltype(&Tesk_ASIO_CheckRate) CheckRate;
  decltype(&Tesk_ASIO_SetRate) SetRate;
  decltype(&Tesk_ASIO_Start) Start;
  decltype(&Tesk_ASIO_Stop) Stop;
  decltype(&Tesk_ASIO_SetUnicode) SetUnicode;
  decltype(&Tesk_ASIO_IsStarted) IsStarted;
  decltype(&Tesk_ASIO_IsUnpaced) IsUnpaced;
  decltype(&Tesk_ASIO_ChannelReset) ChannelReset;
  decltype(&Tesk_ASIO_ChannelEnable) ChannelEnable;
  decltype(&Tesk_ASIO_ChannelJoin) ChannelJoin;
  decltype(&Tesk_ASIO_ChannelPause) ChannelPause;
  decltype(&Tesk_ASIO_ChannelSetFormat) ChannelSetFormat;
  decltype(&Tesk_ASIO_ChannelSetVolume) ChannelSetVolume;
};

// Both use Orva_StreamCreateFile's type, so the FLAC and ALAC openers are called with the core
// file open's arguments and give back a stream handle as it does.
struct PluginFunctions {
  decltype(&Orva_StreamCreateFile) FlacStreamCreateFile; // Orva_FLAC_StreamCreateFile of pymo.dll
  decltype(&Orva_StreamCreateFile) AlacStreamCreateFile; // Orva_ALAC_StreamCreateFile of ulda.dll
};

// Defined in common/bindings.cpp; each pointer is null until the libraries are loaded, so calls
// must come after loading.
extern OrvaFunctions Orva;
extern TeskFunctions Tesk;
extern PluginFunctions Plugins;
