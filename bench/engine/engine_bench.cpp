// Playback engine figures, run by hand (needs sox and flac):
//   engine_bench [work folder]
// 1. Time from StartPlayback to the first output callback for a 300-second
//    16-bit 44.1 kHz FLAC file, with the fixed pauses and without them.
// 2. The callback's CPU time per second of sound and its allocations while
//    the whole file plays (through the Null output, paced 20x).
// 3. Resident memory after Stop.
// 4. Time from Play to the first output callback for 96 tracks of 0.05 s.
// 5. Time from a seek to the middle of the FLAC file to the first callback.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/carried.h"
#include "app/interface.h"
#include "app/startup.h"
#include "audio/buffers.h"
#include "audio/libraries.h"
#include "audio/output_callback.h"
#include "audio/playback.h"
#include "app/transport_commands.h"
#include "audio/engine.h"
#include "common/choices.h"
#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "playlist/lists.h"

// ---- Allocation count on the callback's thread ------------------------------

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);
extern "C" void __libc_free(void *);

static thread_local int InCallback = 0;
static std::atomic<long> CallbackAllocations{0};

extern "C" {
void *malloc(size_t n) {
  if (InCallback)
    CallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) {
  if (InCallback)
    CallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, m);
}
void *realloc(void *p, size_t n) {
  if (InCallback)
    CallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
void free(void *p) {
  if (InCallback && p)
    CallbackAllocations.fetch_add(1, std::memory_order_relaxed);
  __libc_free(p);
}
}

// ---- The measured callback ---------------------------------------------------

static double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
static double ThreadCpu() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

static std::atomic<double> FirstCallback{0};
static std::atomic<double> CallbackCpu{0};
static std::atomic<long> CallbackBytes{0};

static uint32_t MeasuredAsioProc(int input, uint32_t channel, void *buffer, uint32_t length, void *user) {
  if (FirstCallback.load() == 0)
    FirstCallback = Now();
  double start = ThreadCpu();
  InCallback = 1;
  uint32_t written = AsioProc(input, channel, buffer, length, user);
  InCallback = 0;
  CallbackCpu = CallbackCpu.load() + (ThreadCpu() - start);
  CallbackBytes += length;
  return written;
}

static long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atol(line.c_str() + 6);
  return -1;
}

static std::vector<uint8_t> ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

static void RunTimersUntilIdle() {
  WindowEvent event;
  while (PlayingList.load() != 0) {
    if (!WaitWindowEvent(event, 50) || event.Kind != EventKind::Timer)
      continue;
    if (event.Number == ProgressTimer)
      UpdateProgress();
  }
}

int main(int argc, char **argv) {
  std::string work = argc > 1 ? argv[1] : "/tmp/velmora-engine-bench";
  std::system(("mkdir -p " + work + "/home " + work + "/libs").c_str());
  std::string flac = work + "/long.flac";
  if (access(flac.c_str(), R_OK) != 0 &&
      std::system(("sox -n -r 44100 -b 16 -c 2 " + work + "/long.wav synth 300 pinknoise vol 0.5 && flac -s -f -o " +
                   flac + " " + work + "/long.wav")
                      .c_str()) != 0) {
    std::fprintf(stderr, "could not make the test file (sox, flac)\n");
    return 1;
  }
  setenv("XDG_CONFIG_HOME", (work + "/home").c_str(), 1);
  setenv("XDG_DATA_HOME", (work + "/home").c_str(), 1);
  setenv("XDG_CACHE_HOME", (work + "/home/cache").c_str(), 1);
  for (const char *library : {VELMORA_ORVA, VELMORA_TESK, VELMORA_PYMO, VELMORA_ULDA}) {
    std::string name = std::string(library).substr(std::string(library).find_last_of('/') + 1);
    std::string link = work + "/libs/" + name;
    unlink(link.c_str());
    if (symlink(library, link.c_str()) != 0)
      return 1;
  }
  LibraryFolder = work + "/libs/";
  if (!LoadAudioLibraries(LibraryFolder))
    return 1;
  if (!StartUi(UiBackendKind::Headless))
    return 1;
  InitPalette();
  CreateFonts();
  std::vector<uint8_t> photo = ReadFile(std::string(VELMORA_SOURCE_DIR) + "/assets/turntable.png");
  std::vector<uint8_t> mask = ReadFile(std::string(VELMORA_SOURCE_DIR) + "/assets/labelmask.png");
  std::vector<CarriedFile> files = {{"turntable.png", photo}, {"labelmask.png", mask}};
  CarriedFiles = files;
  OpenMainWindow();
  if (!AllocateAudioBuffers())
    return 1;
  PrepareEngine();
  OutputCallback = &MeasuredAsioProc;
  Tesk.SetUnicode(1);
  TeskDeviceInfo info{};
  int device = -1;
  for (int d = 0; d < TESK_MAX_DEVICES && Tesk.GetDeviceInfo(d, &info); ++d)
    if (info.driver && std::strcmp(info.driver, "null") == 0)
      device = d;
  if (device < 0)
    return 1;
  AsioDevice = static_cast<uint8_t>(device);
  OutputChannel = 0;
  ViewCoverMode = 0;
  unsetenv("VELMORA_NULL_CAPTURE");
  setenv("VELMORA_NULL_SPEED", "20", 1);

  Track track;
  track.Path = flac;
  track.Ext = "flac";
  track.Title = "long";
  track.TrackId = 2;
  track.SampleRate = 44100;
  {
    std::lock_guard<std::mutex> hold(ListLock);
    List1 = {track};
    List2.clear();
    ActiveList = 1;
    List1Selected = 0;
    ListRate = 44100;
  }
  Orva.Init(0, 44100, 0x1000, nullptr, nullptr);
  std::printf("resident before playing: %ld MB\n", ResidentKb() / 1024);

  // 1. Start-up time, once with the fixed pauses and once with each cut to 1 ms.
  for (int percent : {100, 0}) {
    SetEngineTiming(percent, static_cast<int64_t>(RoundSize));
    FirstCallback = 0;
    double start = Now();
    PlayCommand();
    while (FirstCallback.load() == 0 && PlayingList.load() != 0)
      Pause(1);
    double took = FirstCallback.load() - start;
    std::printf("start to first callback, pauses at %d%%: %.3f s\n", percent, took);
    // A seek to the middle restarts the order there: the same path as a start.
    Pause(500);
    FirstCallback = 0;
    start = Now();
    SeekCommand(int64_t(44100) * 8 * 150);
    while (FirstCallback.load() == 0 && PlayingList.load() != 0)
      Pause(1);
    std::printf("seek to first callback, pauses at %d%%: %.3f s\n", percent, FirstCallback.load() - start);
    StopCommand(CommandSource::Key);
  }
  SetEngineTiming(100, static_cast<int64_t>(RoundSize));

  // 4. Many short tracks: the first round opens all of them.
  {
    std::vector<Track> shorts;
    for (int n = 0; n < 96; ++n) {
      std::string path = work + "/short" + std::to_string(n) + ".wav";
      if (access(path.c_str(), R_OK) != 0 &&
          std::system(("sox -n -r 44100 -b 16 -c 2 " + path + " synth 0.05 sine 440 vol 0.3").c_str()) != 0)
        return 1;
      Track entry = track;
      entry.Path = path;
      entry.Ext = "wav";
      entry.TrackId = 10 + 2 * n;
      shorts.push_back(entry);
    }
    std::vector<Track> saved;
    {
      std::lock_guard<std::mutex> hold(ListLock);
      saved = List1;
      List1 = shorts;
      List1Selected = 0;
    }
    SetEngineTiming(100, static_cast<int64_t>(RoundSize));
    FirstCallback = 0;
    double start = Now();
    PlayCommand();
    while (FirstCallback.load() == 0 && PlayingList.load() != 0)
      Pause(1);
    std::printf("96 tracks of 0.05 s, start to first callback: %.3f s\n", FirstCallback.load() - start);
    StopCommand(CommandSource::Key);
    std::lock_guard<std::mutex> hold(ListLock);
    List1 = saved;
  }

  // 2. The whole file, callback measured.
  CallbackCpu = 0;
  CallbackBytes = 0;
  CallbackAllocations = 0;
  PlayCommand();
  RunTimersUntilIdle();
  double seconds = CallbackBytes.load() / 8.0 / 44100.0;
  std::printf("played %.1f s of sound; callback CPU %.4f s = %.4f %% of a core at real time; allocations %ld\n",
              seconds, CallbackCpu.load(), seconds > 0 ? CallbackCpu.load() / seconds * 100 : 0.0,
              CallbackAllocations.load());
  // 3. Memory after Stop (the end of the data ran StopPlayback(0)).
  std::printf("resident after stop: %ld MB\n", ResidentKb() / 1024);
  StopUi();
  return 0;
}
