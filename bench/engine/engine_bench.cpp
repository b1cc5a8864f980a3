// Playback engine figures, run by hand (needs sox and flac):
//   engine_bench [work folder]
// 1. For a 16-bit 44.1 kHz and a 24-bit 192 kHz FLAC file, paced at real
//    time: the time from each command (Play, Seek, Next, Previous to another
//    track) to the first callback that plays the new sound, the longest time
//    a command held the calling (window) thread, and beside them the time to
//    decode one second of the same file. Next and Previous are also given
//    after their 930 ms fade.
// 2. The callback's CPU time per second of sound and its allocations while
//    the whole 44.1 kHz file plays (through the Null output, paced 20x).
// 3. Resident memory after Stop.
// 4. Time from Play to the first sound for 96 tracks of 0.05 s.
// 5. 5,000 Next and Previous commands given at once, as a flood of desktop
//    calls would: the time until every one is taken and the engine has
//    carried out what is left of them, then the time a stop takes to end it.
// 6. A mount that hangs: Play of an entry whose reads never return, then a
//    double click on another: the time to its sound and the longest the window was
//    held.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/carried.h"
#include "app/interface.h"
#include "app/startup.h"
#include "app/transport_commands.h"
#include "audio/buffers.h"
#include "audio/decoding.h"
#include "audio/engine.h"
#include "audio/libraries.h"
#include "audio/output_callback.h"
#include "audio/output_ring.h"
#include "audio/stream_reader.h"
#include "audio/track_records.h"
#include "common/choices.h"
#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/system.h"
#include "platform/text.h"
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

static std::atomic<double> CallbackCpu{0};
static std::atomic<long> CallbackBytes{0};
// The first callback that plays past a place of the ring, and when.
static std::atomic<int64_t> WatchedPlace{-1};
static std::atomic<double> PlaceHeardAt{0};

static uint32_t MeasuredAsioProc(int input, uint32_t channel, void *buffer, uint32_t length, void *user) {
  double start = ThreadCpu();
  InCallback = 1;
  uint32_t written = AsioProc(input, channel, buffer, length, user);
  InCallback = 0;
  CallbackCpu = CallbackCpu.load() + (ThreadCpu() - start);
  CallbackBytes += length;
  const int64_t place = WatchedPlace.load();
  if (place >= 0 && PlaceHeardAt.load() == 0 && ReadPos.load() > place)
    PlaceHeardAt = Now();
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

// The time one second of the file takes to decode, from a 20-s stretch.
static double DecodeSecond(const Track &track) {
  std::u16string name = Utf8ToUtf16(track.Path);
  uint32_t stream = Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (!stream)
    return -1;
  std::vector<uint8_t> piece(1 << 20);
  const int64_t want = int64_t(track.SampleRate) * 8 * 20;
  int64_t got = 0;
  const double start = Now();
  while (got < want) {
    uint32_t n = Orva.ChannelGetData(stream, piece.data(), static_cast<uint32_t>(piece.size()));
    if (n == ~uint32_t(0) || n == 0)
      break;
    got += n;
  }
  const double took = Now() - start;
  Orva.StreamFree(stream);
  return took / (double(got) / 8 / track.SampleRate);
}

struct Figure {
  double Sound = -1; // command to new sound, s
  double Held = 0;   // longest the caller was held, s
};

// Gives a command and waits for the sound it asks for: the first callback
// past the place where the newest track was placed.
static Figure Measure(const std::function<void()> &command) {
  PlacedTrack before;
  FindLastTrack(before);
  PlaceHeardAt = 0;
  WatchedPlace = -1;
  const int64_t heard = ReadPos.load();
  const double start = Now();
  command();
  Figure figure;
  figure.Held = Now() - start;
  for (int wait = 0; wait < 5000; ++wait) {
    // A new future is placed ahead of the output; a track left last while
    // the ring is cut (a Next drops those joined behind) is not it.
    PlacedTrack last;
    if (FindLastTrack(last) && last.StartAt >= heard &&
        (last.StartAt != before.StartAt || last.From != before.From || last.TrackId != before.TrackId)) {
      WatchedPlace = last.StartAt;
      break;
    }
    Pause(1);
  }
  while (PlaceHeardAt.load() == 0 && Now() - start < 10)
    Pause(1);
  if (PlaceHeardAt.load() > 0)
    figure.Sound = PlaceHeardAt.load() - start;
  return figure;
}

static void SetList(const std::vector<Track> &tracks, int32_t selected) {
  std::lock_guard<std::mutex> hold(ListLock);
  List1 = tracks;
  List2.clear();
  ActiveList = 1;
  List1Selected = selected;
  ListRate = tracks.empty() ? 0 : tracks[0].SampleRate;
}

static bool MakeFlac(const std::string &path, const std::string &sox) {
  return access(path.c_str(), R_OK) == 0 ||
         std::system((sox + " && flac -s -f --lax -o " + path + " " + path + ".wav && rm " + path + ".wav").c_str()) == 0;
}

int main(int argc, char **argv) {
  std::string work = argc > 1 ? argv[1] : "/tmp/velmora-engine-bench";
  std::system(("mkdir -p " + work + "/home " + work + "/libs").c_str());
  std::string flac = work + "/long.flac", hires = work + "/hires.flac";
  if (!MakeFlac(flac, "sox -n -r 44100 -b 16 -c 2 " + flac + ".wav synth 300 pinknoise vol 0.5") ||
      !MakeFlac(hires, "sox -n -r 192000 -b 24 -c 2 " + hires + ".wav synth 300 pinknoise vol 0.5")) {
    std::fprintf(stderr, "could not make the test files (sox, flac)\n");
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

  // 1. Command to new sound, paced at real time.
  setenv("VELMORA_NULL_SPEED", "1", 1);
  SetEngineTiming(100, static_cast<int64_t>(RoundSize));
  std::printf("%-22s %10s %10s %10s %10s %12s %12s\n", "file", "play", "seek", "next*", "previous*", "decode 1 s",
              "held (max)");
  for (const std::string &path : {flac, hires}) {
    Track first = track, second = track;
    first.Path = second.Path = path;
    first.SampleRate = second.SampleRate = path == hires ? 192000 : 44100;
    second.TrackId = 4;
    const double decode = DecodeSecond(first);
    for (int run = 0; run < 3; ++run) {
      SetList({first, second}, 0);
      double held = 0;
      Figure play = Measure([] { PlayCommand(); });
      Pause(1500);
      Figure seek = Measure([] { SeekCommand(int64_t(List1[0].SampleRate) * 8 * 150); });
      Pause(1000);
      Figure next = Measure([] { NextCommand(); });
      Pause(1000);
      Figure previous = Measure([] { PreviousCommand(); });
      Pause(500);
      for (const Figure &f : {play, seek, next, previous})
        held = std::max(held, f.Held);
      std::printf("%-22s %9.3fs %9.3fs %9.3fs %9.3fs %10.4fs %10.4fs\n",
                  path == hires ? "192 kHz 24-bit FLAC" : "44.1 kHz 16-bit FLAC", play.Sound, seek.Sound,
                  next.Sound - 0.93, previous.Sound - 0.93, decode, held);
      StopCommand(CommandSource::Key);
      WaitEngineIdle(2000);
    }
  }
  std::printf("* after the 930 ms fade\n");
  SetList({track}, 0);
  setenv("VELMORA_NULL_SPEED", "20", 1);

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
    Figure play = Measure([] { PlayCommand(); });
    std::printf("96 tracks of 0.05 s, Play to first sound: %.3f s\n", play.Sound);
    StopCommand(CommandSource::Key);
    WaitEngineIdle(2000);
    std::lock_guard<std::mutex> hold(ListLock);
    List1 = saved;
  }

  // 5. A flood of commands.
  {
    SetList({track, track, track}, 0);
    {
      std::lock_guard<std::mutex> hold(ListLock);
      List1[1].TrackId = 6, List1[2].TrackId = 8;
    }
    setenv("VELMORA_NULL_SPEED", "1", 1);
    PlayCommand();
    Pause(500);
    const double start = Now();
    for (int n = 0; n < 2500; ++n) {
      NextCommand();
      PreviousCommand();
    }
    const double given = Now() - start;
    WaitEngineSettled(10000);
    const double settled = Now() - start;
    const double stopAt = Now();
    StopCommand(CommandSource::Key);
    WaitEngineIdle(10000);
    std::printf("5000 commands at once: given in %.3f s, carried out after %.3f s; then stopped in %.3f s\n", given,
                settled, Now() - stopAt);
    SetList({track}, 0);
    setenv("VELMORA_NULL_SPEED", "20", 1);
  }

  // 6. A read that hangs for good.
  {
    const std::string other = work + "/other.flac";
    if (std::system(("cp " + flac + " " + other).c_str()) != 0)
      return 1;
    Track stuck = track, fine = track;
    fine.Path = other;
    fine.TrackId = 6;
    SetList({stuck, fine}, 0);
    setenv("VELMORA_NULL_SPEED", "1", 1);
    SetStalledReadPath(stuck.Path);
    const double start = Now();
    PlayCommand();
    double held = Now() - start;
    Pause(300);
    Figure play = Measure([] { PlayEntryCommand(1, 1); });
    held = std::max(held, play.Held);
    std::printf("a read that hangs, then another entry chosen: sound after %.3f s, window held %.4f s\n",
                play.Sound, held);
    StopCommand(CommandSource::Key);
    WaitEngineIdle(2000);
    SetStalledReadPath("");
    SetList({track}, 0);
    setenv("VELMORA_NULL_SPEED", "20", 1);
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
  // 3. Memory after the end of the data.
  WaitEngineIdle(2000);
  std::printf("resident after stop: %ld MB\n", ResidentKb() / 1024);
  StopUi();
  return 0;
}
