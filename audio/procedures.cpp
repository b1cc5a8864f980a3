/*
 * Publishes the engine's output callback and audio thread under fixed names in the procedure
 * table, and finds them again, falling back to the built-in functions.
 */
#include "audio/procedures.h"

#include "app/startup.h"
#include "audio/buffer_pair.h"
#include "audio/output_callback.h"

void RegisterAudioProcedures() {
  RegisterProcedure("AsioProc()", reinterpret_cast<void *>(&AsioProc));
  RegisterProcedure("AudioThread()", reinterpret_cast<void *>(&AudioThread));
}

ThreadProcedure FindAudioThread() {
  void *entry = FindProcedure("AudioThread()");
  // A null lookup means no entry was registered under that name.
  return entry ? reinterpret_cast<ThreadProcedure>(entry) : &AudioThread;
}

TeskAsioProc FindAsioProc() {
  void *entry = FindProcedure("AsioProc()");
  return entry ? reinterpret_cast<TeskAsioProc>(entry) : &AsioProc;
}
