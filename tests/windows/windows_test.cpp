// The start window, the device and options windows and the main window on the
// headless backend, with the output library and the core library replaced by
// fakes and the user's input played from a script whenever a window waits.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "app/asio_driver.h"
#include "app/carried.h"
#include "app/device_window.h"
#include "app/interface.h"
#include "app/main_loop.h"
#include "app/options_window.h"
#include "app/settings.h"
#include "app/startup.h"
#include "audio/libraries.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "tests/startup/test_support.h"

using ::testing::ExitedWithCode;

namespace {

// ---- A fake output library -------------------------------------------------------

struct FakeDevice {
  // Handed out by FakeGetDeviceInfo as a pointer into this string, so that pointer stays valid
  // only until Devices is reassigned.
  std::u16string Name;
  // The sample rates FakeCheckRate accepts while this device is the open one.
  std::set<int> Rates;
  // When false, FakeInit refuses the device and leaves OpenDevice as it was, but still counts the
  // call.
  bool Opens = true;
};

// The fake driver list, indexed by device number; SetUp installs two entries and tests replace the
// whole list before each listing or window.
std::vector<FakeDevice> Devices;
// Index of the device FakeInit last opened, or -1 while none is open; StartUpPaths expects -1
// after every case, so every probe or pick must end with Free.
int OpenDevice = -1;
// Compared in DeviceLinesShowTheRatesOfEachFamilyUpToTheFirstRefusal, where equal counts mean Free
// followed every Init, refused ones included.
int InitCalls = 0, FreeCalls = 0;

// Both rate families, multiples of 44.1 kHz and of 48 kHz, from the lowest up to 705.6 and 768
// kHz.
const std::set<int> AllRates = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};

// Returns 0 for any number outside Devices and 1 with the name otherwise.
int FakeGetDeviceInfo(int32_t device, TeskDeviceInfo *info) {
  if (device < 0 || device >= static_cast<int>(Devices.size()))
    return 0;
  info->name = Devices[device].Name.c_str();
  return 1;
}
// The device number must index Devices: there is no range check here; a refused open returns 0 and
// leaves OpenDevice untouched.
int FakeInit(int32_t device, uint32_t) {
  InitCalls++;
  if (!Devices[device].Opens)
    return 0;
  OpenDevice = device;
  return 1;
}
// Closes whatever is open and always succeeds, also when nothing is open.
int FakeFree() {
  FreeCalls++;
  OpenDevice = -1;
  return 1;
}
// The rate is truncated to an int and looked up in the open device's set: with "Card one" open,
// 48000.0 gives 1 and 44100.0 gives 0x100; with no device open every rate gets 0x100.
int FakeCheckRate(double rate) {
  // Only the low byte counts: 0x100 is a refusal.
  return OpenDevice >= 0 && Devices[OpenDevice].Rates.count(static_cast<int>(rate)) ? 1 : 0x100;
}
int FakeSetUnicode(int) { return 1; }
// Closing the main window stops the (idle) engine first.
int FakeChannelReset(int, int32_t, uint32_t) { return 1; }
// Set only by TheProgramsEndStopsARunningOutputFirst; FakeStop prints its line only while this is
// true, and the death test matches that text on the child's stderr.
bool OutputStarted = false;
int FakeIsStarted() { return OutputStarted ? 1 : 0; }
int FakeStop() {
  if (OutputStarted)
    fprintf(stderr, "output stopped\n");
  OutputStarted = false;
  return 1;
}

int FakeOrvaInit(int, uint32_t, uint32_t, void *, const void *) { return 1; }
// The printed text is what CloseButtonAndCloseRequestEndTheProgram expects on stderr of the
// exiting child.
int FakeOrvaFree() {
  fprintf(stderr, "core library freed\n");
  return 1;
}
int FakeOrvaSetConfig(uint32_t, uint32_t) { return 1; }
int FakeOrvaSetDevice(uint32_t) { return 1; }

// ---- The user, as a script ---------------------------------------------------------

// Each step acts when it can (its window is up) and then says so; steps run in
// order, one per look for input.
std::deque<std::function<bool()>> Script;
// Every start or dialog window found open at any look for input; StartUpPaths checks from it which
// windows were shown.
std::set<int> WindowsSeen;

// Installed as the headless idle hook, so it runs each time a window waits for input: it records
// the open windows, then tries the front step, which is dropped only when it returns true and
// otherwise retried at the next look.
void PlayScript() {
  for (int window : {DeviceWindow, OptionsWindow, SplashWindow})
    if (WindowExists(window))
      WindowsSeen.insert(window);
  if (!Script.empty() && Script.front()())
    Script.pop_front();
}

// Finds the window whose screen rectangle holds the control's top-left corner, trying the windows
// in the listed order; for example a control at (8, 270) in a window placed at (100, 50) sits at
// (108, 320), inside that window's rectangle.
int WindowOf(int control) {
  for (int window : {MainWindow, DeviceWindow, OptionsWindow, SplashWindow}) {
    ScreenRect rect, place;
    if (GetWindowRect(window, rect) && GetControlScreenRect(control, place)) {
      // The control numbers are unique: the first window that holds it.
      if (place.X >= rect.X && place.Y >= rect.Y && place.X < rect.X + rect.Width && place.Y < rect.Y + rect.Height)
        return window;
    }
  }
  // No window holds the control, or none could be measured.
  return 0;
}

// Points 2 pixels inside the control's top-left corner so the point is inside it; the step waits,
// returning false, until the control exists.
std::function<bool()> MoveTo(int control) {
  return [control] {
    ScreenRect place;
    if (!GetControlScreenRect(control, place))
      return false;
    InjectMouseMove(WindowOf(control), place.X + 2, place.Y + 2);
    return true;
  };
}

// Moves first so the window sees the pointer over the control before the press; only a press is
// injected, no release.
std::function<bool()> Click(int control) {
  return [control] {
    ScreenRect place;
    if (!GetControlScreenRect(control, place))
      return false;
    int window = WindowOf(control);
    InjectMouseMove(window, place.X + 2, place.Y + 2);
    InjectMouseDown(window, place.X + 2, place.Y + 2, false, false);
    return true;
  };
}

// With the pointer over the window: windows ignore keys while it is elsewhere.
std::function<bool()> Press(int window, uint32_t key) {
  // Puts the cursor at the window's centre and returns InjectKey's result, so a key the window
  // refuses keeps the step for the next look.
  return [window, key] {
    ScreenRect rect;
    if (!GetWindowRect(window, rect))
      return false;
    SetHeadlessCursor(rect.X + rect.Width / 2, rect.Y + rect.Height / 2);
    return InjectKey(window, key, 0);
  };
}

// Runs a check once the control is there.
std::function<bool()> When(int control, std::function<void()> check) {
  // Waits on ControlExists rather than on a window, then runs the check exactly once.
  return [control, check] {
    if (!ControlExists(control))
      return false;
    check();
    return true;
  };
}

// Builds an lp.is image: the four fixed leading bytes, the name as UTF-16 code units low byte
// first, four fixed bytes after the name, then the caller's tail; u"Ab" gives the header, 0x41 0
// 0x62 0, the four bytes, then the tail.
std::vector<uint8_t> SettingsBytes(std::u16string name, std::vector<uint8_t> tail) {
  std::vector<uint8_t> bytes = {0xEB, 0xAF, 0x34, 0x01};
  for (char16_t unit : name) {
    bytes.push_back(unit & 0xFF);
    bytes.push_back(unit >> 8);
  }
  bytes.insert(bytes.end(), {0x0D, 0, 0x0A, 0});
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// Each test gets a fresh temporary home for settings and state, a headless interface, both library
// tables filled with the fakes above, reset globals and the script player hooked in.
class Windows : public ::testing::Test {
protected:
  TempFolder Home;
  std::string SettingsPath;

  void SetUp() override {
    // The EXPECT_EXIT tests below run their child by re-running the test program rather than by
    // forking the process as it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Settings are then written under Home, at the SettingsPath built below, never in the real
    // user's folders.
    setenv("XDG_CONFIG_HOME", Home.Path.c_str(), 1);
    setenv("XDG_STATE_HOME", (Home.Path + "state").c_str(), 1);
    SettingsPath = Home.Path + "velmora/lp.is";
    ASSERT_TRUE(StartUi(UiBackendKind::Headless));
    // Clearing the table first leaves every entry not set below empty.
    Tesk = {};
    Tesk.GetDeviceInfo = FakeGetDeviceInfo;
    Tesk.Init = FakeInit;
    Tesk.Free = FakeFree;
    Tesk.CheckRate = FakeCheckRate;
    Tesk.SetUnicode = FakeSetUnicode;
    Tesk.ChannelReset = FakeChannelReset;
    Tesk.IsStarted = FakeIsStarted;
    Tesk.Stop = FakeStop;
    OutputStarted = false;
    Orva = {};
    Orva.Init = FakeOrvaInit;
    Orva.Free = FakeOrvaFree;
    Orva.SetConfig = FakeOrvaSetConfig;
    Orva.SetDevice = FakeOrvaSetDevice;
    // "Card one" plays 48 kHz only, "Null output" every rate.
    Devices = {{u"Card one", {48000}}, {u"Null output", AllRates}};
    OpenDevice = -1;
    InitCalls = FreeCalls = 0;
    Script.clear();
    WindowsSeen.clear();
    // These are program-wide globals, so a choice made by an earlier test would otherwise carry
    // over.
    ChosenDevice = {};
    AsioDevice = 0;
    SetHeadlessIdleHook(PlayScript);
    InitPalette();
    CreateFonts();
  }
  // The hook is removed before the interface stops, so no leftover script step runs during StopUi.
  void TearDown() override {
    SetHeadlessIdleHook(nullptr);
    StopUi();
  }
};

// ---- Start-up paths ------------------------------------------------------------------

TEST_F(Windows, StartUpPaths) {
  // The end mark is never read: 0xEE tells a file left alone from one written anew.
  const std::vector<uint8_t> unchanged = SettingsBytes(u"Null output", {0, 1, 1, 1, 1, 0, 1, 0xEE});
  // One start-up scenario: the settings file on disk, the drivers present, the user's input and
  // the outcome expected.
  struct Case {
    const char *What;
    std::vector<uint8_t> File; // empty: no lp.is
    std::vector<FakeDevice> Drivers;
    std::vector<std::function<bool()>> Input;
    bool Asked;     // device and options windows shown
    bool Rewritten; // lp.is written
  };
  // Every rate of AllRates except 705.6 and 768 kHz.
  const std::set<int> upTo384 = {44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000};
  const std::vector<FakeDevice> usual = {{u"Card one", {48000}}, {u"Null output", upTo384}};
  // Picks the second driver line, "Null output" in the usual list, then presses the options
  // window's start control.
  const std::vector<std::function<bool()>> pickAndStart = {Click(FirstDriverLine + 1), Click(OptionsStart)};
  // Prepends one step, such as the key or click on the start window, to a list of later steps.
  auto then = [](std::function<bool()> first, std::vector<std::function<bool()>> rest) {
    rest.insert(rest.begin(), first);
    return rest;
  };
  const Case cases[] = {
      {"valid file, same driver", unchanged, usual, {}, false, false},
      {"valid file, Return", unchanged, usual, then(Press(SplashWindow, KeyReturn), pickAndStart), true, true},
      {"valid file, click", unchanged, usual, then(Click(SplashCanvas), pickAndStart), true, true},
      {"no file, Space", {}, usual, {Press(SplashWindow, KeySpace)}, false, false},
      {"no file", {}, usual, pickAndStart, true, true},
      {"driver lost 384 kHz", unchanged, {{u"Null output", {44100, 48000, 96000, 192000}}},
       {Click(FirstDriverLine), Click(OptionsStart)}, true, true},
      {"driver gained 705.6 and 768 kHz", unchanged, {{u"Null output", AllRates}}, {}, false, false},
      {"driver no longer plays 44.1 kHz", SettingsBytes(u"Null output", {0, 0, 0, 0, 1, 0, 1, 0xEE}),
       {{u"Null output", {48000}}, {u"Other", {44100}}}, {Click(FirstDriverLine + 1), Click(OptionsStart)}, true,
       true},
      {"driver cannot be opened", unchanged, {{u"Null output", AllRates, false}, {u"Spare", AllRates}},
       {Click(FirstDriverLine + 1), Click(OptionsStart)}, true, true},
      {"driver gone", unchanged, {{u"Card one", AllRates}}, {Click(FirstDriverLine), Click(OptionsStart)}, true,
       true},
  };
  // Each case starts from its own file and drivers, with the file of the case before removed.
  for (const Case &test : cases) {
    SCOPED_TRACE(test.What);
    std::filesystem::remove(SettingsPath);
    if (!test.File.empty()) {
      std::filesystem::create_directories(Home.Path + "velmora");
      WriteBytes(SettingsPath, test.File);
    }
    Devices = test.Drivers;
    Script.assign(test.Input.begin(), test.Input.end());
    WindowsSeen.clear();
    ChosenDevice = {};
    AsioDevice = 0;

    // The order matters: PrepareInterface decides whether to ask, the start window may turn that
    // around (Return or a click asks, Space does not), and only then are the device and options
    // windows shown if still asked.
    bool ask = PrepareInterface();
    ask = RunStartWindow(ask);
    AskDeviceAndOptions(ask);

    EXPECT_EQ(ask, test.Asked);
    EXPECT_TRUE(WindowsSeen.count(SplashWindow));
    EXPECT_EQ(WindowsSeen.count(DeviceWindow) == 1, test.Asked);
    EXPECT_EQ(WindowsSeen.count(OptionsWindow) == 1, test.Asked);
    EXPECT_TRUE(Script.empty());
    EXPECT_FALSE(WindowExists(SplashWindow));
    std::vector<uint8_t> now = ReadBytes(SettingsPath);
    // A rewritten file ends in 0xFF, whereas each case's own file ends in 0xEE, which is how a
    // rewrite is told from a file left alone.
    if (test.Rewritten)
      EXPECT_TRUE(!now.empty() && now.back() == 0xFF);
    else
      EXPECT_EQ(now, test.File);
    // Every path, including a driver that refuses to open, must release whatever it opened.
    EXPECT_EQ(OpenDevice, -1) << "a driver was left open";
  }
}

// AsioDevice 1 is the place of "Null output" in SetUp's device list; the tail's values reach the
// globals checked below, and no script is needed because the saved driver is accepted without
// asking.
TEST_F(Windows, AcceptedSavedDriverBecomesTheChoice) {
  std::filesystem::create_directories(Home.Path + "velmora");
  WriteBytes(SettingsPath, SettingsBytes(u"Null output", {3, 1, 1, 1, 0, 1, 0, 0xFF}));
  bool ask = PrepareInterface();
  EXPECT_FALSE(RunStartWindow(ask));
  EXPECT_EQ(ChosenDevice.Name, "Null output");
  EXPECT_EQ(AsioDevice, 1);
  EXPECT_EQ(ChosenDevice.Rate768k, 1);
  EXPECT_EQ(OutputChannel, 3);
  EXPECT_EQ(ViewCoverMode, 0);
  EXPECT_EQ(CoverTrack, 1);
  EXPECT_EQ(BlendPicture, 0);
}

// ---- The device window ----------------------------------------------------------------

TEST_F(Windows, DeviceLinesShowTheRatesOfEachFamilyUpToTheFirstRefusal) {
  // Seventy units, longer than the 60 characters a device line shows of a name.
  const std::u16string longName(70, u'x');
  struct Case {
    FakeDevice Driver;
    std::string Line;
  };
  // Each family is listed in rising order until its first refusal: "Gap" has 44.1 but not 88.2,
  // and 48 but not 96, so it shows 44.1/48.0; a driver without 44.1 kHz or one that cannot be
  // opened shows its name alone.
  const Case cases[] = {
      {{u"Null output", AllRates}, "Null output  pcm 44.1/48.0/88.2/96.0/176.4/192.0/352.8/384.0/705.6/768.0 kHz"},
      {{u"Card", {44100, 48000, 88200, 96000}}, "Card  pcm 44.1/48.0/88.2/96.0 kHz"},
      {{u"Gap", {44100, 176400, 48000}}, "Gap  pcm 44.1/48.0 kHz"},
      {{u"Only 44", {44100, 96000}}, "Only 44  pcm 44.1 kHz"},
      {{u"No 44", {48000, 96000}}, "No 44"},
      {{u"Closed", AllRates, false}, "Closed"},
      {{longName, {44100}}, std::string(60, 'x') + "  pcm 44.1 kHz"},
      {{u"K\u00f6ln \U0001F3B5", {44100}}, "K\xc3\xb6ln \xf0\x9f\x8e\xb5  pcm 44.1 kHz"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.Line);
    Devices = {test.Driver};
    // Listing opens each driver to probe its rates, which is what the Init and Free counters
    // count.
    std::vector<AsioDriverEntry> entries = ListAudioDevices();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(DriverLineText(entries[0]), test.Line);
  }
  // The family of 48 kHz is tested whatever the 44.1 kHz one gave.
  Devices = {{u"No 44", {48000, 96000}}};
  // 96 kHz is recorded even though the line for this driver shows no rates.
  EXPECT_EQ(ListAudioDevices()[0].Rate96k, 1);
  // A name is cut inside the line only, and never inside a surrogate pair.
  Devices = {{longName, {44100}}, {std::u16string(59, u'y') + u"\U0001F3B5", {}}};
  std::vector<AsioDriverEntry> entries = ListAudioDevices();
  EXPECT_EQ(entries[0].Name, std::string(70, 'x'));
  EXPECT_EQ(DriverLineText(entries[1]), std::string(59, 'y'));
  // Each driver opened and released once.
  EXPECT_EQ(InitCalls, 2 + static_cast<int>(std::size(cases)) + 1);
  EXPECT_EQ(FreeCalls, InitCalls);
}

// Fourteen working drivers, of which only twelve are listed.
TEST_F(Windows, DeviceListStopsAtTwelveOrAtTheFirstGap) {
  Devices.assign(14, {u"Same", {44100}});
  EXPECT_EQ(ListAudioDevices().size(), 12u);
}

// "Grey" has no 44.1 kHz rate and is drawn disabled; the script records colours before hovering
// (keys 0 to 2), while hovering a live line (10), after leaving it (11) and while hovering the
// grey line (12).
TEST_F(Windows, GreyLinesCannotBePickedAndAPickResetsTheChannel) {
  Devices = {{u"Grey", {48000}}, {u"Null output", AllRates}, {u"Card", {44100}}};
  OutputChannel = 5;
  std::map<int, Colour> colours;
  Script = {
      When(FirstDriverLine + 2,
           [&] {
             for (int k = 0; k < 3; k++)
               colours[k] = ControlTextColour(FirstDriverLine + k);
           }),
      MoveTo(FirstDriverLine + 1),
      When(FirstDriverLine + 1, [&] { colours[10] = ControlTextColour(FirstDriverLine + 1); }),
      MoveTo(FirstDriverLine),
      When(FirstDriverLine, [&] {
        colours[11] = ControlTextColour(FirstDriverLine + 1);
        colours[12] = ControlTextColour(FirstDriverLine);
      }),
      Click(FirstDriverLine), // grey: no pick
      Click(FirstDriverLine + 2),
  };
  // Returns once a line is picked; the click on the grey line changes nothing, so the pick is the
  // third line, whose number becomes AsioDevice.
  ChooseAudioDevice();
  EXPECT_EQ(colours[0], ColorDisabledText);
  EXPECT_EQ(colours[1], ColorDialogText);
  EXPECT_EQ(colours[2], ColorDialogText);
  EXPECT_EQ(colours[10], ColorDialogHot);  // under the pointer
  EXPECT_EQ(colours[11], ColorDialogText); // left again
  EXPECT_EQ(colours[12], ColorDisabledText);
  EXPECT_EQ(ChosenDevice.Name, "Card");
  EXPECT_EQ(AsioDevice, 2);
  EXPECT_EQ(OutputChannel, 0);
  EXPECT_FALSE(WindowExists(DeviceWindow));
}

// The Escape is sent with the cursor at (0, 0), outside the device window, so the window stays up
// and the later click still picks "Null output".
TEST_F(Windows, InputWhileThePointerIsOutsideIsIgnored) {
  Script = {
      When(FirstDriverLine + 1,
           [] {
             SetHeadlessCursor(0, 0);
             InjectKey(DeviceWindow, KeyEscape, 0);
           }),
      Click(FirstDriverLine + 1),
  };
  ChooseAudioDevice();
  EXPECT_EQ(ChosenDevice.Name, "Null output");
}

// Either way the child exits with code 0, and the parent then finds that no settings file was
// written.
TEST_F(Windows, LeavingTheDeviceWindowEndsTheProgramWithoutSettings) {
  const std::vector<std::function<bool()>> ways[] = {
      {Press(DeviceWindow, KeyEscape)},
      {Click(DeviceCloseBox)},
  };
  for (const auto &way : ways) {
    Script.assign(way.begin(), way.end());
    EXPECT_EXIT(AskDeviceAndOptions(true), ExitedWithCode(0), "");
  }
  EXPECT_FALSE(std::filesystem::exists(SettingsPath));
}

// ---- The options window -------------------------------------------------------------------

TEST_F(Windows, OptionTogglesCycleAndTheirTextsFollow) {
  // Starting from mode 2, each click goes 2, 0, 1 and back to 2, as the expected texts show, so
  // three clicks leave the mode where it began.
  ViewCoverMode = 2;
  CoverTrack = 0;
  BlendPicture = 1;
  std::vector<std::string> texts;
  // Records a control's text once it exists; texts is captured by reference so every step appends
  // to the same list.
  auto note = [&](int control) { return When(control, [&texts, control] { texts.push_back(ControlText(control)); }); };
  Script = {note(ViewCoverToggle), note(CoverTrackToggle), note(BlendToggle)};
  for (int i = 0; i < 3; i++) {
    Script.push_back(Click(ViewCoverToggle));
    Script.push_back(note(ViewCoverToggle));
  }
  for (int control : {CoverTrackToggle, BlendToggle})
    for (int i = 0; i < 2; i++) {
      Script.push_back(Click(control));
      Script.push_back(note(control));
    }
  // The hover check: the toggle is lit while the pointer is over it and plain once the pointer
  // moves on to the start control.
  Script.push_back(MoveTo(BlendToggle));
  Script.push_back(When(BlendToggle, [&] { texts.push_back(ControlTextColour(BlendToggle) == ColorDialogHot ? "hot" : "cold"); }));
  Script.push_back(MoveTo(OptionsStart));
  Script.push_back(When(BlendToggle, [&] { texts.push_back(ControlTextColour(BlendToggle) == ColorDialogHot ? "hot" : "cold"); }));
  Script.push_back(Click(OptionsStart));
  ShowOptions();
  const std::vector<std::string> expected = {
      "View cover:  On the vinyl's label", "Cover track:  Off", "Blend picture:  On",
      "View cover:  Off", "View cover:  In the corner", "View cover:  On the vinyl's label",
      "Cover track:  On", "Cover track:  Off", "Blend picture:  Off", "Blend picture:  On", "hot", "cold",
  };
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(ViewCoverMode, 2);
  EXPECT_FALSE(WindowExists(OptionsWindow));
}

// Values with no text of their own are shown with the off text before any click.
TEST_F(Windows, OptionValuesWithoutATextKeepTheOffText) {
  ViewCoverMode = 7;
  CoverTrack = 4;
  std::string view, track;
  Script = {When(ViewCoverToggle,
                 [&] {
                   view = ControlText(ViewCoverToggle);
                   track = ControlText(CoverTrackToggle);
                 }),
            Click(ViewCoverToggle), Click(CoverTrackToggle), Click(OptionsStart)};
  ShowOptions();
  EXPECT_EQ(view, "View cover:  Off");
  EXPECT_EQ(track, "Cover track:  Off");
  EXPECT_EQ(ViewCoverMode, 7); // unknown modes stay as they are
  EXPECT_EQ(CoverTrack, 0);    // any other value counts as on
}

// Escape here exits with code 0 from inside ShowOptions, run in a child process.
TEST_F(Windows, EscapeInTheOptionsWindowEndsTheProgram) {
  Script = {Press(OptionsWindow, KeyEscape)};
  EXPECT_EXIT(ShowOptions(), ExitedWithCode(0), "");
}

// ---- Hit tests and the main window ----------------------------------------------------------

TEST_F(Windows, CursorOverControlTakesTheTopLeftEdgesOnly) {
  ASSERT_TRUE(OpenWindow(MainWindow, 820, 560, "Velmora", ColorBackground, 0));
  ASSERT_TRUE(CreateCanvas(MainWindow, List1Tab, 8, 270, 76, 26));
  ScreenRect window;
  ASSERT_TRUE(GetWindowRect(MainWindow, window));
  int left = window.X + 8, top = window.Y + 270;
  struct Case {
    int X, Y;
    bool Over;
  };
  const Case cases[] = {
      {left, top, true},           {left + 75, top + 25, true}, {left + 76, top, false},
      {left, top + 26, false},     {left - 1, top, false},      {left, top - 1, false},
  };
  for (const Case &test : cases) {
    // The position is set directly, so the hit test reads this value and not the live pointer.
    CursorPos = {test.X, test.Y};
    EXPECT_EQ(CursorOverControl(List1Tab), test.Over) << test.X - left << "," << test.Y - top;
  }
  CursorPos = {window.X + 819, window.Y + 559};
  EXPECT_TRUE(CursorOverWindow(MainWindow));
  CursorPos = {window.X + 820, window.Y};
  EXPECT_FALSE(CursorOverWindow(MainWindow));
  // An unknown control number is never under the cursor.
  EXPECT_FALSE(CursorOverControl(999));
}

// Opening shows the window at 255, it is then made invisible at 0, and the fade rises by 5 from 5
// to 255, which is 51 steps.
TEST_F(Windows, MainWindowFadesInOverFiftyOneSteps) {
  OpenMainWindow();
  FadeInMainWindow();
  std::vector<int> expected = {255, 0}; // opened, then made invisible
  for (int alpha = 5; alpha <= 255; alpha += 5)
    expected.push_back(alpha);
  EXPECT_EQ(HeadlessOpacitySteps(MainWindow), expected);
  EXPECT_EQ(expected.size() - 2, 51u);
}

// Alpha is masked off so pixels compare by colour alone.
uint32_t PixelAt(cairo_surface_t *surface, int x, int y) {
  cairo_surface_flush(surface);
  const uint8_t *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t *>(row)[x] & 0xFFFFFF;
}

// Swaps the low byte with bits 16 to 23 to match a cairo pixel's layout: a Colour of 0x0000FF
// becomes 0xFF0000.
uint32_t Rgb(Colour colour) { return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF); }

// Loads the turntable photo and the label mask from the source tree into CarriedFiles before each
// main-window test.
class MainWindowTest : public Windows {
protected:
  std::vector<uint8_t> Photo, Mask;
  std::vector<CarriedFile> Files;
  void SetUp() override {
    Windows::SetUp();
    Photo = ReadBytes(std::string(VELMORA_SOURCE_DIR) + "/assets/turntable.png");
    Mask = ReadBytes(std::string(VELMORA_SOURCE_DIR) + "/assets/labelmask.png");
    Files = {{"turntable.png", Photo}, {"labelmask.png", Mask}};
    CarriedFiles = Files;
  }
};

// The layout is checked in each of the three view-cover modes; only mode 1 creates the cover
// canvas and only mode 2 the plain list background image.
TEST_F(MainWindowTest, EveryControlSitsOnThePieceOfThePhotoUnderIt) {
  struct Place {
    int Control, X, Y, Width, Height;
  };
  const Place places[] = {
      {TurntableView, 0, 24, 820, 536}, {InfoText, 0, 0, 720, 24},        {CloseButton, 770, 0, 50, 24},
      {MinimizeButton, 720, 0, 50, 24}, {RateCanvas, 12, 32, 76, 22},     {TitleCanvas, 150, 80, 470, 28},
      {ListCanvas, 100, 122, 570, 400}, {PageUpButton, 744, 224, 36, 36}, {PageDownButton, 744, 392, 36, 36},
      {PauseCaption, 12, 82, 62, 30},   {NextCaption, 12, 124, 62, 30},   {StopCaption, 12, 166, 62, 30},
      {PlayCaption, 12, 208, 62, 30},   {List1Tab, 8, 270, 76, 26},       {List2Tab, 8, 310, 76, 26},
      {ListsTab, 8, 354, 76, 26},       {OpenButton, 8, 410, 76, 26},     {EmptyButton, 8, 450, 76, 26},
  };
  for (uint8_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    ViewCoverMode = mode;
    FreeImage(PlainListBackground);
    OpenMainWindow();
    ScreenRect window;
    ASSERT_TRUE(GetWindowRect(MainWindow, window));
    EXPECT_EQ(window.Width, 820);
    EXPECT_EQ(window.Height, 560);
    // The window opens invisible; the fade-in comes later.
    EXPECT_EQ(WindowOpacity(MainWindow), 0);
    for (const Place &place : places) {
      ScreenRect rect;
      ASSERT_TRUE(GetControlScreenRect(place.Control, rect)) << place.Control;
      EXPECT_EQ(rect.X - window.X, place.X) << place.Control;
      EXPECT_EQ(rect.Y - window.Y, place.Y) << place.Control;
      EXPECT_EQ(rect.Width, place.Width) << place.Control;
      EXPECT_EQ(rect.Height, place.Height) << place.Control;
    }
    EXPECT_EQ(ControlExists(CoverCanvas), mode == 1);
    EXPECT_EQ(ImageExists(PlainListBackground), mode == 2);
    EXPECT_EQ(ControlText(PauseCaption), "Pause");
    EXPECT_EQ(ControlTextColour(PlayCaption), ColorLabel);
    // The list canvas shows exactly the photo beneath it, 24 pixels down.
    cairo_surface_t *photo = ImageSurface(TurntableImage);
    // The photo starts 24 pixels below the window's top, so list canvas pixel (x, y) sits over
    // photo pixel (100 + x, 98 + y); (0, 0) matches (100, 98).
    for (auto [x, y] : {std::pair{0, 0}, {569, 399}, {285, 200}})
      EXPECT_EQ(PixelAt(CanvasSurface(ListCanvas), x, y), PixelAt(photo, 100 + x, 122 - 24 + y));
    EXPECT_EQ(PixelAt(CanvasSurface(CloseButton), 1, 1), Rgb(ColorCloseBack));
    EXPECT_EQ(PixelAt(CanvasSurface(CloseButton), 20, 7), Rgb(ColorGlyph));
    EXPECT_EQ(PixelAt(CanvasSurface(CloseButton), 30, 17), Rgb(ColorGlyph));
    // Closed so that the next mode opens a fresh window.
    CloseWindow(MainWindow);
  }
}

TEST_F(MainWindowTest, ButtonsLightUpUnderThePointerAndMinimisingDisables) {
  OpenMainWindow();
  SetUpMainLoop();
  EXPECT_EQ(ActiveList, 3);
  // Runs one step, then drains every pending event through the main dispatcher without waiting, so
  // its drawing is done before the checks.
  auto run = [](std::function<bool()> step) {
    step();
    WindowEvent event;
    while (WaitWindowEvent(event, 0))
      DispatchMainEvent(event);
  };
  run(MoveTo(CloseButton));
  EXPECT_EQ(PixelAt(CanvasSurface(CloseButton), 1, 1), Rgb(ColorCloseHot));
  run(MoveTo(MinimizeButton));
  EXPECT_EQ(PixelAt(CanvasSurface(CloseButton), 1, 1), Rgb(ColorCloseBack));
  EXPECT_EQ(PixelAt(CanvasSurface(MinimizeButton), 1, 1), Rgb(ColorMinimizeHot));
  EXPECT_EQ(PixelAt(CanvasSurface(MinimizeButton), 25, 17), Rgb(ColorGlyph));
  run(Click(MinimizeButton));
  EXPECT_TRUE(IsWindowMinimised(MainWindow));
  EXPECT_FALSE(IsWindowEnabled(MainWindow));
  // Keys of a minimised window go nowhere.
  EXPECT_FALSE(InjectKey(MainWindow, 'P', 0));
  run([] {
    InjectMinimised(MainWindow, false);
    return true;
  });
  EXPECT_TRUE(IsWindowEnabled(MainWindow));
  // The restored window shows the button cold, and the pointer coming back
  // over it lights it again.
  EXPECT_EQ(PixelAt(CanvasSurface(MinimizeButton), 1, 1), Rgb(ColorMinimizeBack));
  run(MoveTo(MinimizeButton));
  EXPECT_EQ(PixelAt(CanvasSurface(MinimizeButton), 1, 1), Rgb(ColorMinimizeHot));
  EXPECT_TRUE(InjectKey(MainWindow, 'P', 0));
}

// The press lands on "List 2" but the cursor is on "List 1" before the loop reads the press;
// ActiveList becoming 2 shows the press's own position was used.
TEST_F(MainWindowTest, APressIsJudgedWhereItHappenedNotWhereThePointerWentSince) {
  OpenMainWindow();
  SetUpMainLoop();
  ScreenRect list1, list2;
  ASSERT_TRUE(GetControlScreenRect(List1Tab, list1));
  ASSERT_TRUE(GetControlScreenRect(List2Tab, list2));
  // A quick click on "List 2" and a move onto "List 1" before the loop gets
  // to the press.
  InjectMouseDown(MainWindow, list2.X + 5, list2.Y + 5, false, false);
  SetHeadlessCursor(list1.X + 5, list1.Y + 5);
  WindowEvent event;
  while (WaitWindowEvent(event, 0))
    DispatchMainEvent(event);
  EXPECT_EQ(ActiveList, 2);
  // With no press being dispatched, the live pointer counts again.
  ReadCursor();
  EXPECT_EQ(CursorPos.X, list1.X + 5);
  EXPECT_EQ(CursorPos.Y, list1.Y + 5);
}

// With a 40-pixel drag the press point, 5 pixels into "List 2" at y 310, falls at window y 275,
// inside "List 1" (270 to 295), so list 1 becomes active.
TEST_F(MainWindowTest, APressIsJudgedWhereItHappenedAfterTheWindowMoved) {
  OpenMainWindow();
  SetUpMainLoop();
  ScreenRect tab;
  ASSERT_TRUE(GetControlScreenRect(List2Tab, tab));
  // The press lands on "List 2"; the drag takes the window 40 pixels down,
  // which puts "List 1" under that screen point.
  SetHeadlessDragOffset(0, 40);
  InjectMouseDown(MainWindow, tab.X + 5, tab.Y + 5, false, false);
  WindowEvent event;
  while (WaitWindowEvent(event, 0))
    DispatchMainEvent(event);
  EXPECT_EQ(ActiveList, 1);
  // A press that ends outside the moved window does nothing.
  SetHeadlessDragOffset(0, 600);
  // With the window 600 pixels down this point is 245 pixels above its top, outside the window, so
  // ActiveList keeps its value.
  InjectMouseDown(MainWindow, tab.X + 5, tab.Y + 45, false, false);
  while (WaitWindowEvent(event, 0))
    DispatchMainEvent(event);
  EXPECT_EQ(ActiveList, 1);
}

// Both the close button and the system's close request must end in a child exit with code 0 that
// frees the core library.
TEST_F(MainWindowTest, CloseButtonAndCloseRequestEndTheProgram) {
  OpenMainWindow();
  SetUpMainLoop();
  auto closeBy = [](bool button) {
    if (button) {
      ScreenRect rect;
      GetControlScreenRect(CloseButton, rect);
      InjectMouseDown(MainWindow, rect.X + 3, rect.Y + 3, false, false);
    } else {
      InjectCloseRequest(MainWindow);
    }
    WindowEvent event;
    while (WaitWindowEvent(event, 0))
      DispatchMainEvent(event);
  };
  EXPECT_EXIT(closeBy(true), ExitedWithCode(0), "core library freed");
  EXPECT_EXIT(closeBy(false), ExitedWithCode(0), "core library freed");
}

// The program's end must stop a running output before exiting, which the fake announces on stderr.
TEST_F(MainWindowTest, TheProgramsEndStopsARunningOutputFirst) {
  EXPECT_EXIT(
      {
        OutputStarted = true;
        EndProgram();
      },
      ExitedWithCode(0), "output stopped");
}

// ---- Tab headers -----------------------------------------------------------------------------

TEST(ListTime, HeaderTexts) {
  // The byte count given is seconds times 44100 times 8, eight bytes per stereo float frame; under
  // an hour the text is " m:ss", padded as in "  0:05", and from an hour " h:mm:ss".
  struct Case {
    int64_t Seconds;
    const char *Text;
  };
  const Case cases[] = {
      {45 * 60 + 7, " 45:07"}, {59 * 60 + 59, " 59:59"}, {3600 + 5 * 60 + 7, " 1:05:07"},
      {73 * 60 + 20, " 1:13:20"}, {5, "  0:05"}, {99 * 3600 + 1, " 0:00:01"},
  };
  for (const Case &test : cases)
    EXPECT_EQ(ListTimeText(test.Seconds * 44100 * 8, 44100), test.Text) << test.Seconds;
}

// A tab counts as lit when any pixel's green exceeds its red by more than 32.
TEST_F(MainWindowTest, TabsShowCaptionOrTimeAndTheActiveOneIsLit) {
  OpenMainWindow();
  auto lit = [](int control) {
    // The highlight is green, the plain caption grey and the photo brown.
    cairo_surface_t *canvas = CanvasSurface(control);
    for (int y = 0; y < 26; y++)
      for (int x = 0; x < 76; x++) {
        uint32_t pixel = PixelAt(canvas, x, y);
        if ((pixel >> 8 & 0xFF) > (pixel >> 16 & 0xFF) + 32)
          return true;
      }
    return false;
  };
  HighlightTab(2);
  EXPECT_FALSE(lit(List1Tab));
  EXPECT_TRUE(lit(List2Tab));
  EXPECT_FALSE(lit(ListsTab));
  HighlightTab(3);
  EXPECT_FALSE(lit(List2Tab));
  EXPECT_TRUE(lit(ListsTab));
  // The header's own look changes once the list holds audio.
  cairo_surface_t *empty = cairo_surface_create_similar_image(CanvasSurface(List1Tab), CAIRO_FORMAT_ARGB32, 76, 26);
  cairo_t *cr = cairo_create(empty);
  cairo_set_source_surface(cr, CanvasSurface(List1Tab), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  List1Bytes = int64_t{73 * 60 + 20} * 44100 * 8;
  ListRate = 44100;
  DrawList1Tab(0);
  bool differs = false;
  for (int x = 0; x < 76 && !differs; x++)
    for (int y = 0; y < 26 && !differs; y++)
      differs = PixelAt(empty, x, y) != PixelAt(CanvasSurface(List1Tab), x, y);
  EXPECT_TRUE(differs);
  cairo_surface_destroy(empty);
  // These are globals, reset so later tests see an empty list.
  List1Bytes = 0;
  ListRate = 0;
}

} // namespace
