// The player's main window on the headless backend, with the real libraries
// built in this tree bound as the program binds them, a private home, and
// small audio files made at test time.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/carried.h"
#include "app/interface.h"
#include "app/main_loop.h"
#include "app/startup.h"
#include "audio/libraries.h"
#include "common/choices.h"
#include "common/notices.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "platform/system.h"
#include "playlist/adding.h"
#include "playlist/lists.h"
#include "tests/startup/test_support.h"

// Writes a 16-bit PCM WAV whose samples count up, so that any lost, repeated
// or moved frame shows in a comparison.
inline void MakeWav(const std::string &path, int frames, int rate, int channels = 2, int seed = 0) {
  std::vector<uint8_t> bytes;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto put16 = [&](uint16_t v) {
    bytes.push_back(static_cast<uint8_t>(v));
    bytes.push_back(static_cast<uint8_t>(v >> 8));
  };
  uint32_t data = static_cast<uint32_t>(frames * channels * 2);
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  put32(36 + data);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(16);
  put16(1);
  put16(static_cast<uint16_t>(channels));
  put32(static_cast<uint32_t>(rate));
  put32(static_cast<uint32_t>(rate * channels * 2));
  put16(static_cast<uint16_t>(channels * 2));
  put16(16);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put32(data);
  for (int f = 0; f < frames; f++)
    for (int c = 0; c < channels; c++)
      put16(static_cast<uint16_t>((f * 7 + c * 1000 + seed * 3001) % 60000 - 30000));
  WriteBytes(path, bytes);
}

// Runs a shell command (sox, flac, ffmpeg); true when it succeeded.
inline bool RunQuiet(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs the window's side of adding until every job given to the reader is in the lists.
inline void WaitForAdding() { EXPECT_TRUE(FinishAdding(60000)); }

// Dispatches the main window's events, waiting while anything is being
// added, until none is left.
inline void DispatchUntilIdle() {
  WindowEvent event;
  for (;;) {
    if (WaitWindowEvent(event, AddingUnderway() ? 100 : 0))
      DispatchMainEvent(event);
    else if (!AddingUnderway())
      return;
  }
}

// Adds one file to the list on show (List 1 on the Lists view) as a chosen
// file is added, and waits until it is in; a full list leaves it out silently.
inline void AddAudioFile(const std::string &path) {
  AddingActions quiet;
  quiet.Done = [](int) {};
  AddItems({{ReadItemKind::File, {path, 0}}}, ActiveList == 2 ? 2 : 1, std::move(quiet));
  WaitForAdding();
}

class PlayerTest : public ::testing::Test {
protected:
  TempFolder Home;
  std::string Music; // a folder for audio files, ending in "/"
  std::vector<uint8_t> Photo, Mask;
  std::vector<CarriedFile> Files;

  void SetUp() override {
    setenv("XDG_CONFIG_HOME", Home.Path.c_str(), 1);
    setenv("XDG_DATA_HOME", Home.Path.c_str(), 1);
    setenv("XDG_CACHE_HOME", (Home.Path + "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (Home.Path + "state").c_str(), 1);
    Music = Home.Path + "music/";
    MakeFolderPath(Music);
    SettingsFolder = Home.Path + "velmora/";
    MakeFolderPath(SettingsFolder);
    BindRealLibraries();
    ASSERT_TRUE(StartUi(UiBackendKind::Headless));
    InitPalette();
    CreateFonts();
    Photo = ReadBytes(std::string(VELMORA_SOURCE_DIR) + "/assets/turntable.png");
    Mask = ReadBytes(std::string(VELMORA_SOURCE_DIR) + "/assets/labelmask.png");
    Files = {{"turntable.png", Photo}, {"labelmask.png", Mask}};
    CarriedFiles = Files;
    ChosenDevice = {};
    for (uint8_t *flag : {&ChosenDevice.Rate44k1, &ChosenDevice.Rate48k, &ChosenDevice.Rate88k2,
                          &ChosenDevice.Rate96k, &ChosenDevice.Rate176k4, &ChosenDevice.Rate192k,
                          &ChosenDevice.Rate352k8, &ChosenDevice.Rate384k, &ChosenDevice.Rate705k6,
                          &ChosenDevice.Rate768k})
      *flag = 1;
    ViewCoverMode = 2;
    BlendPicture = 1;
    ResetLists();
    ClearNotices();
    OpenMainWindow();
    Orva.Init(0, 44100, 0x1000, nullptr, nullptr);
  }
  void TearDown() override {
    ClearRecordedMessages();
    ClearNotices();
    StopUi();
    Orva.Free();
  }

  static void ResetLists() {
    std::lock_guard<std::mutex> hold(ListLock);
    List1.clear();
    List2.clear();
    PlaylistNames.clear();
    ActiveList = 1;
    ListRate = 0;
    List1Bytes = List2Bytes = 0;
    List1Selected = List2Selected = NamesSelected = 0;
    List1Page = List2Page = NamesPage = 0;
    PageLines = 12;
    PageStep = 6;
  }

  // The libraries of this build, bound through the program's own loader.
  static void BindRealLibraries() {
    static bool bound = false;
    if (bound)
      return;
    static TempFolder folder;
    for (const char *library : {VELMORA_ORVA, VELMORA_TESK, VELMORA_PYMO, VELMORA_ULDA}) {
      std::string name = std::string(library).substr(std::string(library).find_last_of('/') + 1);
      ASSERT_EQ(symlink(library, (folder.Path + name).c_str()), 0);
    }
    LibraryFolder = folder.Path;
    ASSERT_TRUE(LoadAudioLibraries(LibraryFolder));
    bound = true;
  }
};
