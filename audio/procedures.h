// Entries of the procedure-name table that the audio engine provides.
#pragma once

#include "platform/sync.h"
#include "tesk.h"

// Registers "AsioProc()" and "AudioThread()" with their entry points.
void RegisterAudioProcedures();
// The registered entries; the engine's own functions when nothing is registered.
ThreadProcedure FindAudioThread();
TeskAsioProc FindAsioProc();
