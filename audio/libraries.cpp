/*
 * Loads the audio libraries from one folder and fills the Orva, Tesk and Plugins tables by looking
 * up each function by name. Every handle that opens is kept in load order, so UnloadAudioLibraries
 * can close them in reverse and then empty the tables. A failed load stores a text and caption in
 * LastFailure, which LibraryLoadFailure returns to the window side; a new load attempt clears it
 * first. AudioErrorText turns an error code of either library into a message.
 */
#include "audio/libraries.h"

#include <vector>

#include "common/choices.h"
#include "platform/system.h"


// A library is recorded as soon as it opens, even when one of its names then fails to bind, so
// unloading closes it too.
static std::vector<void *> LoadedLibraries; // in load order

// Pairs an exported name with the address of the table field that receives that function.
struct Binding {
  const char *Name;
  void **Slot;
};

template <typename Function> static Binding Bind(const char *name, Function &slot) {
  // The slot is written through a void pointer, so a function pointer of any other size stops the
  // build here.
  static_assert(sizeof(Function) == sizeof(void *));
  return {name, reinterpret_cast<void **>(&slot)};
}

// Loads one library and binds all its names. A library that loads but lacks a
// name counts as not loaded: a later call through an empty binding would crash.
static bool LoadLibraryFunctions(const std::string &folder, const char *file, std::initializer_list<Binding> bindings) {
  void *library = OpenSharedLibrary(folder + file);
  if (!library)
    return false;
  // Pushed before any name is bound, so a failed bind still leaves the handle to be closed later.
  LoadedLibraries.push_back(library);
  for (const Binding &binding : bindings) {
    *binding.Slot = FindLibrarySymbol(library, binding.Name);
    // Binding stops at the first missing name, and the remaining slots of that library are not
    // written by this call.
    if (!*binding.Slot)
      return false;
  }
  return true;
}

// The message of the last failed load, for the window side to show.
static LibraryFailure LastFailure;

static bool RefuseWithMessage(const char *text, const char *caption) {
  LastFailure = {text, caption};
  return false;
}

LibraryFailure LibraryLoadFailure() { return LastFailure; }

bool LoadAudioLibraries(const std::string &folder) {
  // Cleared first, so that a success after an earlier failure leaves no box to show.
  LastFailure = {};
  // orva first: both plug-ins bind to the copy loaded here.
  if (!LoadLibraryFunctions(folder, "orva.dll", {
                                            Bind("Orva_ChannelGetData", Orva.ChannelGetData),
                                            Bind("Orva_StreamCreateFile", Orva.StreamCreateFile),
                                            Bind("Orva_ChannelGetLength", Orva.ChannelGetLength),
                                            Bind("Orva_ChannelGetPosition", Orva.ChannelGetPosition),
                                            Bind("Orva_ErrorGetCode", Orva.ErrorGetCode),
                                            Bind("Orva_Init", Orva.Init),
                                            Bind("Orva_Free", Orva.Free),
                                            Bind("Orva_StreamFree", Orva.StreamFree),
                                            Bind("Orva_SetDevice", Orva.SetDevice),
                                            Bind("Orva_SetConfig", Orva.SetConfig),
                                            Bind("Orva_ChannelBytes2Seconds", Orva.ChannelBytes2Seconds),
                                            Bind("Orva_ChannelGetAttribute", Orva.ChannelGetAttribute),
                                            Bind("Orva_ChannelSetPosition", Orva.ChannelSetPosition),
                                            Bind("Orva_ChannelSetDevice", Orva.ChannelSetDevice),
                                            Bind("Orva_ChannelStop", Orva.ChannelStop),
                                        }))
    return RefuseWithMessage("Error open orva.dll", "QE");
  // When this or a later load fails, the libraries already opened stay in LoadedLibraries until
  // UnloadAudioLibraries.
  if (!LoadLibraryFunctions(folder, "tesk.dll", {
                                            Bind("Tesk_ASIO_GetDeviceInfo", Tesk.GetDeviceInfo),
                                            Bind("Tesk_ASIO_Init", Tesk.Init),
                                            Bind("Tesk_ASIO_Free", Tesk.Free),
                                            Bind("Tesk_ASIO_ErrorGetCode", Tesk.ErrorGetCode),
                                            Bind("Tesk_ASIO_CheckRate", Tesk.CheckRate),
                                            Bind("Tesk_ASIO_SetRate", Tesk.SetRate),
                                            Bind("Tesk_ASIO_Start", Tesk.Start),
                                            Bind("Tesk_ASIO_Stop", Tesk.Stop),
                                            Bind("Tesk_ASIO_SetUnicode", Tesk.SetUnicode),
                                            Bind("Tesk_ASIO_IsStarted", Tesk.IsStarted),
                                            Bind("Tesk_ASIO_IsUnpaced", Tesk.IsUnpaced),
                                            Bind("Tesk_ASIO_ChannelReset", Tesk.ChannelReset),
                                            Bind("Tesk_ASIO_ChannelEnable", Tesk.ChannelEnable),
                                            Bind("Tesk_ASIO_ChannelJoin", Tesk.ChannelJoin),
                                            Bind("Tesk_ASIO_ChannelPause", Tesk.ChannelPause),
                                            Bind("Tesk_ASIO_ChannelSetFormat", Tesk.ChannelSetFormat),
                                            Bind("Tesk_ASIO_ChannelSetVolume", Tesk.ChannelSetVolume),
                                        }))
    return RefuseWithMessage("Error open tesk.dll", "QE");
  // The two plug-ins are loaded and bound only when IsWindows10 is 0; otherwise this call does not
  // write their table entries.
  if (IsWindows10 == 0) {
    if (!LoadLibraryFunctions(folder, "pymo.dll", {Bind("Orva_FLAC_StreamCreateFile", Plugins.FlacStreamCreateFile)}))
      return RefuseWithMessage("Error open pymo.dll", "Quensel");
    if (!LoadLibraryFunctions(folder, "ulda.dll", {Bind("Orva_ALAC_StreamCreateFile", Plugins.AlacStreamCreateFile)}))
      return RefuseWithMessage("Error open ulda.dll", "QE");
  }
  // Nothing has failed in orva yet, so this reads 0 unless loading the
  // libraries left orva in a failed state.
  if (Orva.ErrorGetCode() != 0)
    return RefuseWithMessage("Error Tesk Library", "QE");
  return true;
}

// Libraries are closed in reverse load order, so the plug-ins go before orva.
void UnloadAudioLibraries() {
  // Plug-ins before orva, which they are bound to.
  while (!LoadedLibraries.empty()) {
    CloseSharedLibrary(LoadedLibraries.back());
    LoadedLibraries.pop_back();
  }
  // The tables are emptied after closing, so no entry still points into a library that is gone.
  Orva = {};
  Tesk = {};
  Plugins = {};
}

std::string AudioErrorText(int code) {
  switch (code) {
  case 0:
    return "All is OK";
  case 1:
    return "Memory error";
  case 2:
    return "Can't open the file";
  case 3:
    return "Can't find a free/valid driver";
  case 6:
    return "Unsupported sample format";
  case 8:
    return "Tesk_ASIO_Init has Not been successfully called";
  case 9:
    return "Tesk_ASIO_Start has/hasn't been called";
  case 14:
    return "Already initialized/started";
  case 18:
    return "Can't get a free channel";
  case 20:
    return "An illegal parameter was specified";
  case 23:
    return "Illegal device number";
  case 25:
    return "Illegal sample rate";
  case 27:
    return "The stream is not a file stream";
  case 37:
    return "Requested data is not available";
  case 40:
    return "Connection timedout";
  case 41:
    return "Unsupported file format";
  case 44:
    return "Codec is not available/supported";
  case -1:
    return "Some other mystery error";
  // Codes without their own text, such as 5, come out as "Error code #5".
  default:
    return "Error code #" + std::to_string(code);
  }
}

