/*
 * Exercises the platform layer on Linux: semaphores and threads, zeroed buffers, XDG folder
 * lookup, whole-file replacement through links, UTF-8/UTF-16 conversion, file URI decoding, the
 * headless interface model, image decoding and cairo drawing, fonts, and finally the real GTK
 * backend. Most tests call the platform functions directly and check their results. The Model
 * fixture starts the headless backend before each test and stops it after, so every window,
 * control, image and timer number is fresh per test. The Pixel, EncodePng and EncodeJpeg helpers
 * build input images and read raw cairo pixels back. The GTK test wraps one GTK function to count
 * its calls, and may start its own X server.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/file_uri.h"
#include "platform/file_write.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "platform/ui_internal.h"
#include "test_support.h"

namespace {

// ---- System -----------------------------------------------------------------

TEST(Semaphore, CountsUpToItsMaximumAndWaitsWithATimeout) {
  // The count starts at 0 with a maximum of 2, so exactly two releases fit before the third is
  // refused.
  CountingSemaphore semaphore;
  InitSemaphore(semaphore, 0, 2);
  EXPECT_TRUE(ReleaseSemaphore(semaphore));
  EXPECT_TRUE(ReleaseSemaphore(semaphore));
  EXPECT_FALSE(ReleaseSemaphore(semaphore)); // past the maximum: refused, count unchanged
  EXPECT_TRUE(WaitSemaphore(semaphore, 0));
  EXPECT_TRUE(WaitSemaphore(semaphore, 0));
  // Two waits took both counts, so the third wait must run out its whole 50 ms; the elapsed time
  // proves it really waited rather than failing at once.
  uint64_t start = MonotonicMilliseconds();
  EXPECT_FALSE(WaitSemaphore(semaphore, 50));
  EXPECT_GE(MonotonicMilliseconds() - start, 50u);
}

TEST(Semaphore, ReleaseFromAnotherThreadWakesTheWaiter) {
  CountingSemaphore semaphore;
  // The maximum is set to the largest signed 32-bit value, so no release in these tests can be
  // refused for passing it.
  InitSemaphore(semaphore, 0, 0x7FFFFFFF);
  std::thread releaser([&] {
    Pause(30);
    ReleaseSemaphore(semaphore);
  });
  // A timeout of -1 waits with no limit; the release 30 ms later on the other thread is the only
  // thing that can end this wait.
  EXPECT_TRUE(WaitSemaphore(semaphore, -1));
  releaser.join();
}

TEST(Semaphore, NoWakeUpIsLostBetweenTwoThreadsTakingTurns) {
  // Each side sleeps without a time limit until the other releases it, so a
  // lost wake-up stops both for good; the watch below turns that into a
  // failure. On x86 the hardware hides the fault; weaker machines show it.
  CountingSemaphore ping, pong;
  // Both semaphores start empty, so each thread can only move on once the other releases it; a
  // single lost wake-up stalls the pair.
  InitSemaphore(ping, 0, 0x7FFFFFFF);
  InitSemaphore(pong, 0, 0x7FFFFFFF);
  constexpr int Rounds = 100000;
  std::atomic<int> done{0};
  std::thread server([&] {
    for (int round = 0; round < Rounds; round++) {
      WaitSemaphore(ping, -1);
      ReleaseSemaphore(pong);
    }
  });
  std::thread client([&] {
    for (int round = 0; round < Rounds; round++) {
      ReleaseSemaphore(ping);
      WaitSemaphore(pong, -1);
      done.store(round + 1, std::memory_order_relaxed);
    }
  });
  // Stuck means no round completes for a long while, however slow the machine.
  int last = -1;
  // The watch polls every 100 ms and resets its quiet count whenever the round counter moves.
  for (int quiet = 0; done.load() < Rounds; Pause(100)) {
    const int now = done.load();
    quiet = now == last ? quiet + 1 : 0;
    last = now;
    // 300 quiet polls of 100 ms each means 30 seconds with no round finished.
    if (quiet == 300) {
      fprintf(stderr, "a wake-up was lost after %d rounds\n", now);
      std::abort(); // both threads sleep for good: nothing to clean up
    }
  }
  client.join();
  server.join();
}

TEST(Threads, StartRunAndWait) {
  // Both are static so the capture-less lambda, which must convert to a plain function pointer,
  // can reach Ran, and the pointer to Seven stays valid while the thread runs.
  static std::atomic<int> Ran{0};
  static int Seven = 7;
  // The thread reads the int through the void pointer it is given and stores it, so Ran becoming 7
  // shows the argument arrived intact.
  ThreadHandle thread = StartThread([](void *value) { Ran = *static_cast<int *>(value); }, &Seven, true);
  ASSERT_NE(thread, 0u);
  EXPECT_TRUE(WaitThread(thread, 4000));
  EXPECT_FALSE(IsThreadRunning(thread));
  EXPECT_EQ(Ran, 7);
}

TEST(Buffers, ReadAsZeroAgainAfterZeroing) {
  // 8 << 20 is 8 MiB; the last byte is checked so the whole allocation, not just its start, reads
  // as zero.
  const size_t size = 8 << 20;
  auto *buffer = static_cast<uint8_t *>(AllocateZeroedBuffer(size));
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[size - 1], 0);
  memset(buffer, 0xAB, size);
  // After filling every byte with 0xAB, the start, middle and end must read zero again; FreeBuffer
  // is given the same size the buffer was allocated with.
  ZeroBuffer(buffer, size);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[size / 2], 0);
  EXPECT_EQ(buffer[size - 1], 0);
  FreeBuffer(buffer, size);
}

TEST(Folders, FollowXdgAndFallBackToHome) {
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv data("XDG_DATA_HOME", "/data/");
  ScopedEnv config("XDG_CONFIG_HOME", "relative/config"); // invalid by the rules: ignored
  // An absolute XDG_DATA_HOME is used as it stands, trailing slash included.
  EXPECT_EQ(DataHomeFolder(), "/data/");
  // Because the relative XDG_CONFIG_HOME is ignored, the folder falls back to HOME plus .config,
  // ending in a slash.
  EXPECT_EQ(ConfigHomeFolder(), "/home/someone/.config/");
  data.Set(nullptr);
  // With XDG_DATA_HOME unset, the data folder falls back to HOME plus .local/share.
  EXPECT_EQ(DataHomeFolder(), "/home/someone/.local/share/");
}

// ---- Files replaced whole -------------------------------------------------------

std::vector<std::string> FolderNames(const std::string &folder) {
  // Returns the bare names of a folder's entries, without paths.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Sorted because directory_iterator gives no fixed order, so two listings can be compared as
  // vectors.
  std::sort(names.begin(), names.end());
  return names;
}

// Turns a string into its bytes for the byte-based file functions.
std::vector<uint8_t> Text(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Dotfile managers keep settings as links: a write goes to the final target,
// and every link on the way stays a link.
TEST(FileWrite, ALinkIsWrittenThroughToItsTarget) {
  // One row per layout under test: the links made in settings, whether the final file exists
  // beforehand, and where the bytes must land.
  struct Case {
    const char *What;
    std::vector<std::pair<std::string, std::string>> Links; // name in "settings/" -> what it says
    bool TargetThere;
    std::string Target; // what is written in the end; empty: nothing may be
  } cases[] = {
      {"a plain file", {}, true, "settings/lp.is"},
      {"a relative link into another folder", {{"lp.is", "../dotfiles/lp.is"}}, true, "dotfiles/lp.is"},
      {"a chain of an absolute and a relative link", {{"lp.is", "@settings/middle"}, {"middle", "../dotfiles/lp.is"}},
       true, "dotfiles/lp.is"},
      {"a dangling link", {{"lp.is", "../dotfiles/lp.is"}}, false, "dotfiles/lp.is"},
      {"a loop", {{"lp.is", "middle"}, {"middle", "lp.is"}}, false, ""},
      {"a link to itself", {{"lp.is", "lp.is"}}, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    TempFolder root;
    std::filesystem::create_directory(root.Path + "settings");
    std::filesystem::create_directory(root.Path + "dotfiles");
    // A target starting with '@' is made absolute under the test root; any other target is written
    // into the link as given, so it stays relative.
    for (const auto &[name, to] : c.Links)
      std::filesystem::create_symlink(to[0] == '@' ? root.Path + to.substr(1) : to, root.Path + "settings/" + name);
    // An existing target gets mode 0640, so the test can check that replacing it keeps its mode
    // rather than applying the 0600 asked for.
    if (c.TargetThere) {
      WriteBytes(root.Path + c.Target, Text("old"));
      chmod((root.Path + c.Target).c_str(), 0640);
    }
    // Recorded so that after the write the settings folder can be shown to hold the same names,
    // with no temporary file left beside them.
    std::vector<std::string> settingsBefore = FolderNames(root.Path + "settings");
    // Every case writes through settings/lp.is; for a loop or a self-link nothing can be resolved
    // and the write must report failure.
    bool written = ReplaceFile(root.Path + "settings/lp.is", Text("new"), 0600);
    EXPECT_EQ(written, !c.Target.empty());
    // With no links, the only name expected is lp.is itself, whether or not it was there before.
    EXPECT_EQ(FolderNames(root.Path + "settings"), c.Links.empty() ? std::vector<std::string>{"lp.is"} : settingsBefore);
    for (const auto &[name, to] : c.Links)
      EXPECT_TRUE(std::filesystem::is_symlink(root.Path + "settings/" + name)) << name;
    if (c.Target.empty()) {
      EXPECT_TRUE(FolderNames(root.Path + "dotfiles").empty());
      continue;
    }
    EXPECT_EQ(ReadBytes(root.Path + c.Target), Text("new"));
    EXPECT_EQ(ReadBytes(root.Path + "settings/lp.is"), Text("new"));
    struct stat info;
    ASSERT_EQ(stat((root.Path + c.Target).c_str(), &info), 0);
    // umask can only be read by setting it, so it is set to 0 and put straight back.
    mode_t mask = umask(0);
    umask(mask);
    // A file that existed keeps its 0640; a new one gets the 0600 asked for, less the bits the
    // umask clears.
    EXPECT_EQ(info.st_mode & 0777, c.TargetThere ? 0640u : 0600u & ~mask);
    if (!c.Links.empty()) {
      EXPECT_EQ(FolderNames(root.Path + "dotfiles"), std::vector<std::string>{"lp.is"});
    }
  }
}

// What a killed write left beside a file goes at its next write: only this
// user's files of that file's temporary name, and none of a copy that runs.
TEST(FileWrite, AWriteRemovesWhatKilledWritesLeft) {
  // Temporary names here take the form .lpi.lo-<pid>-<six characters> beside the file lpi.lo.
  TempFolder folder;
  ProcessNumbers processes;
  // Builds the prefix for a given process number; each case appends a suffix to it.
  auto mark = [](pid_t pid) { return ".lpi.lo-" + std::to_string(pid) + "-"; };
  struct Case {
    std::string Name;
    bool Folder;
    int AgeSeconds;
    bool Stays;
  } cases[] = {
      {mark(processes.Ended) + "a1B2c3", false, 0, false},
      {mark(processes.Other) + "a1B2c3", false, 0, false},
      {".lpi.lo-a1B2c3", false, 7200, false},           // before names carried their copy
      {mark(processes.Copy) + "a1B2c3", false, 0, true}, // a copy that runs may still commit it
      {mark(getpid()) + "a1B2c3", false, 0, true},
      {".lpi.lo-a1B2c4", false, 60, true}, // may be a write under way
      {mark(processes.Ended) + "a1B2c", false, 0, true},
      {mark(processes.Ended) + "a1B2c3d", false, 0, true},
      {".lpi.lo-x" + std::to_string(processes.Ended) + "-a1B2c3", false, 0, true},
      {".lpi.la-" + std::to_string(processes.Ended) + "-a1B2c3", false, 0, true}, // another file's
      {"lpi.lo-" + std::to_string(processes.Ended) + "-a1B2c3", false, 0, true},
      {mark(processes.Ended) + "f0lder", true, 0, true},
  };
  // lpi.lo itself is created by the write and must be in the final listing.
  std::vector<std::string> staying = {"lpi.lo"};
  for (const Case &c : cases) {
    std::string path = folder.Path + c.Name;
    if (c.Folder)
      std::filesystem::create_directory(path);
    else
      WriteBytes(path, Text("partial"));
    // Sets each entry's modification time back by its age, so a name with no process number is
    // removed at 7200 seconds old but kept at 60.
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() -
                                               std::chrono::seconds(c.AgeSeconds));
    if (c.Stays)
      staying.push_back(c.Name);
  }
  // A link or another user's file of the name is not ours to remove.
  std::filesystem::create_symlink("lpi.lo", folder.Path + mark(processes.Ended) + "l1nk00");
  // The link has a matching name yet must remain.
  staying.push_back(mark(processes.Ended) + "l1nk00");
  // Only root can give a file to another owner, so that case is added only when running as root.
  if (geteuid() == 0) {
    std::string theirs = folder.Path + mark(processes.Ended) + "th31rs";
    WriteBytes(theirs, Text("partial"));
    ASSERT_EQ(chown(theirs.c_str(), 12345, 12345), 0);
    staying.push_back(mark(processes.Ended) + "th31rs");
  }
  std::sort(staying.begin(), staying.end());

  // A single write to lpi.lo is expected to sweep the folder, while the file itself gets the new
  // bytes.
  ASSERT_TRUE(ReplaceFile(folder.Path + "lpi.lo", Text("whole")));
  // The listing must equal exactly what was marked to stay, so anything removed wrongly or left
  // wrongly shows up.
  EXPECT_EQ(FolderNames(folder.Path), staying);
  EXPECT_EQ(ReadBytes(folder.Path + "lpi.lo"), Text("whole"));
}

TEST(Text, ConversionsKeepEveryCharacterAndEveryByte) {
  // A, é, € and an emoji need 1, 2, 3 and 4 UTF-8 bytes; the emoji becomes a surrogate pair in
  // UTF-16.
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u20AC\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A lone high surrogate has no character to encode, so it comes out as U+FFFD (EF BF BD) and the
  // following x is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD83D)) + u"x"), "\xEF\xBF\xBDx");
  // Bytes that are not UTF-8 (a Latin-1 name, a cut sequence, an overlong
  // form, an encoded surrogate) come back as they were.
  EXPECT_EQ(Utf8ToUtf16("Caf\xE9"), u"Caf\xDCE9");
  // Each of these byte strings fails UTF-8 decoding in a different way, yet the round trip must
  // give back the same bytes.
  for (std::string bytes : {"Caf\xE9.wav", "\xC3", "\xC0\xAF", "\xED\xB2\x80", "a\xF0\x9F\x98\xFF\x80",
                            "\xF4\x90\x80\x80", "\xFF\xFE\xC3\xA9"})
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(bytes)), bytes);
  // Every single byte value, valid ASCII or not, must survive UTF-8 to UTF-16 and back.
  for (int b = 0; b < 256; b++) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(one)), one) << b;
  }
  // Input that is already valid UTF-8 is returned unchanged.
  EXPECT_EQ(DecodeAnsi("caf\xC3\xA9"), "caf\xC3\xA9");
  // Otherwise each byte is read as one character: 0xE9 becomes é and 0x80 becomes the euro sign,
  // both re-encoded as UTF-8.
  EXPECT_EQ(DecodeAnsi("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
  // Mixed text is decoded byte by byte: the stray 0xE9 and 0x80 are converted while the valid C3
  // A9 pair is left as it is.
  EXPECT_EQ(DisplayText("Caf\xE9 \xC3\xA9 \x80"), "Caf\xC3\xA9 \xC3\xA9 \xE2\x82\xAC");
}

// Each row gives a URI, the kind DecodeFileUri must report, and the path it must fill; the path
// stays empty for every kind but Local.
TEST(FileUri, OneSetOfRulesForEveryCaller) {
  struct Case {
    std::string Uri;
    FileUriKind Kind;
    std::string Path;
  } cases[] = {
      {"file:///a%20b/c.wav", FileUriKind::Local, "/a b/c.wav"},
      {"FILE://LocalHost/a.wav", FileUriKind::Local, "/a.wav"},
      {"file:/a.wav", FileUriKind::Local, "/a.wav"},
      {"file:///Caf%E9.wav", FileUriKind::Local, "/Caf\xE9.wav"},
      {"file:///a%2fb%3F.wav?x=1#y", FileUriKind::Local, "/a/b?.wav"},
      {"file://elsewhere/a.wav", FileUriKind::OtherHost, ""},
      {"http://host/a.wav", FileUriKind::OtherScheme, ""},
      {"file:///a%00b.wav", FileUriKind::Malformed, ""},
      {"file:///a%zz.wav", FileUriKind::Malformed, ""},
      {"file:///a%4", FileUriKind::Malformed, ""},
      {"file://localhost", FileUriKind::Malformed, ""},
      {"file:a.wav", FileUriKind::Malformed, ""},
      {"/a.wav", FileUriKind::Malformed, ""},
      {"", FileUriKind::Malformed, ""},
  };
  for (const Case &c : cases) {
    std::string path;
    // The scheme and localhost are matched case-insensitively, %2F decodes to a slash, and the
    // query and fragment are dropped.
    EXPECT_EQ(DecodeFileUri(c.Uri, path), c.Kind) << c.Uri;
    EXPECT_EQ(path, c.Path) << c.Uri;
  }
}

// ---- Interface model ------------------------------------------------------------

class Model : public ::testing::Test {
protected:
  // Each test gets a fresh headless backend, which stands for a screen without a display.
  void SetUp() override {
    ASSERT_TRUE(StartUi(UiBackendKind::Headless));
    // Cleared so the message-box test sees only the boxes shown during its own run.
    ClearRecordedMessages();
  }
  void TearDown() override { StopUi(); }
};

TEST_F(Model, WindowsAreCentredAndControlsHitTestInScreenPixels) {
  // The headless screen is taken as 1920 by 1080, so the window's corner is at (550, 260).
  ASSERT_TRUE(OpenWindow(20, 820, 560, "Velmora", 0x101010, 0));
  ScreenRect window, control;
  ASSERT_TRUE(GetWindowRect(20, window));
  EXPECT_EQ(window.X, (1920 - 820) / 2);
  EXPECT_EQ(window.Y, (1080 - 560) / 2);
  // The canvas sits at x 770 inside window 20, so its screen x is the window's x plus 770.
  ASSERT_TRUE(CreateCanvas(20, 30, 770, 0, 50, 24));
  ASSERT_TRUE(GetControlScreenRect(30, control));
  EXPECT_EQ(control.X, window.X + 770);
  CloseWindow(20);
  // Closing the window also removes its controls, so their numbers no longer resolve.
  EXPECT_FALSE(ControlExists(30));
  EXPECT_FALSE(GetControlScreenRect(30, control));
}

TEST_F(Model, EventsComeInOrderAndInputToADisabledWindowIsDropped) {
  OpenWindow(20, 100, 100, "", 0, 0);
  AddShortcut(20, 'S', 0, 202);
  AddShortcut(20, KeyUp, ModifierShift, 209);
  // InjectKey reports true only when the key matches a shortcut; the unbound Q gives false and
  // queues nothing.
  EXPECT_TRUE(InjectKey(20, 'S', 0));
  EXPECT_FALSE(InjectKey(20, 'Q', 0));
  EXPECT_TRUE(InjectKey(20, KeyUp, ModifierShift));
  InjectMouseDown(20, 5, 6, false, false);
  WindowEvent event;
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::Menu);
  EXPECT_EQ(event.Number, 202);
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Number, 209);
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::LeftButtonDown);
  EXPECT_EQ(event.X, 5);
  EXPECT_FALSE(WaitWindowEvent(event, 0));

  // Minimising posts its own event ahead of anything later.
  MinimiseWindow(20);
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::Minimised);
  // While minimised, the shortcut key is not delivered.
  EXPECT_FALSE(InjectKey(20, 'S', 0));
  InjectMinimised(20, false);
  // Restoring is queued before the window is disabled, so it survives, while the click and the
  // drop that follow are dropped.
  EnableWindow(20, false);
  InjectMouseDown(20, 5, 6, true, false);
  InjectFilesDropped(20, {"/a.flac"});
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::Restored);
  // Only the Restored event was queued; the disabled window's input left nothing behind.
  EXPECT_FALSE(WaitWindowEvent(event, 0));
}

// Two windows: 20 as the main window, 24 as a modal dialog over it.
TEST_F(Model, OnlyUserInputIsEverDroppedAndADialogTakesOnlyItsOwnEvents) {
  // Only window 20 accepts file drops, and each window has its own shortcut.
  OpenWindow(20, 100, 100, "", 0, 0);
  OpenWindow(24, 50, 50, "", 0, 0);
  AcceptFileDrops(20, true);
  AddShortcut(20, 'S', 0, 202);
  AddShortcut(24, KeyEscape, 0, 420);
  auto desktop = [](int number) {
    WindowEvent event;
    event.Kind = EventKind::Desktop;
    event.Window = 20;
    event.Number = number;
    PostWindowEvent(event);
  };
  // With a window number, only that window's events are taken; with 0, every event in the queue is
  // taken.
  auto take = [](std::vector<std::pair<EventKind, int>> &taken, int window) {
    WindowEvent event;
    while (window ? WaitWindowEventFor(window, event, 0) : WaitWindowEvent(event, 0))
      taken.push_back({event.Kind, event.Window});
  };
  using Taken = std::vector<std::pair<EventKind, int>>;

  // While the dialog's loop waits, the main window's keys and clicks go, and
  // all else of it stays queued in order; its timer waits too. The interval
  // is long enough that the timer cannot come due twice while we take.
  StartTimer(20, 117, 40);
  // Waits past the 40 ms interval so the timer is already due before the inputs are queued.
  Pause(50);
  InjectKey(20, 'S', 0);
  InjectFilesDropped(20, {"/music/two\nlines.wav", "/music/b.wav"});
  InjectMouseDown(24, 1, 1, false, false);
  desktop(230);
  InjectMouseDown(20, 5, 6, false, false);
  InjectCloseRequest(20);
  InjectKey(24, KeyEscape, 0);
  // The close request is seen as waiting for window 20 only, while it sits queued behind the
  // dialog.
  EXPECT_TRUE(CloseRequestWaiting(20));
  EXPECT_FALSE(CloseRequestWaiting(24));
  Taken taken;
  // Only the dialog's own click and its Escape shortcut come out; the main window's events stay in
  // the queue.
  take(taken, 24);
  EXPECT_EQ(taken, (Taken{{EventKind::LeftButtonDown, 24}, {EventKind::Menu, 24}}));
  WindowEvent event;
  // The drop is still there, newline in a path kept, and it comes first because window 20's key
  // and click were dropped while the dialog took its events.
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::FilesDropped);
  EXPECT_EQ(event.Paths, (std::vector<std::string>{"/music/two\nlines.wav", "/music/b.wav"}));
  taken.clear();
  take(taken, 0);
  // What remains keeps its order of arrival, with the timer event behind the queued events.
  EXPECT_EQ(taken, (Taken{{EventKind::Desktop, 20}, {EventKind::CloseRequest, 20}, {EventKind::Timer, 20}}));
  StopTimer(20, 117);

  // A long job's discard drops the main window's input, nothing else.
  InjectKey(20, 'S', 0);
  desktop(233);
  InjectMouseDown(20, 5, 6, true, false);
  InjectMouseDown(24, 1, 1, false, false);
  InjectFilesDropped(20, {"/music/c.wav"});
  InjectCloseRequest(20);
  // Of window 20's events, only the key and the click are dropped; the desktop event, the drop,
  // the close request and window 24's click stay, in order.
  DiscardUserInput(20);
  taken.clear();
  take(taken, 0);
  EXPECT_EQ(taken, (Taken{{EventKind::Desktop, 20},
                          {EventKind::LeftButtonDown, 24},
                          {EventKind::FilesDropped, 20},
                          {EventKind::CloseRequest, 20}}));

  // A test's idle hook still runs for the dialog while the main window's
  // events wait: they are not the dialog's to take.
  desktop(230);
  // The hook runs while the wait below idles, and its click is for the dialog, so the wait ends
  // with it.
  SetHeadlessIdleHook([] { InjectMouseDown(24, 2, 2, false, false); });
  // 2000 ms is only an upper bound; the hook's click ends the wait.
  ASSERT_TRUE(WaitWindowEventFor(24, event, 2000));
  EXPECT_EQ(event.Kind, EventKind::LeftButtonDown);
  SetHeadlessIdleHook({});
  // The desktop event posted before the hook was left for the unfiltered wait.
  ASSERT_TRUE(WaitWindowEvent(event, 0));
  EXPECT_EQ(event.Kind, EventKind::Desktop);
}

TEST_F(Model, MovesGiveEnterAndLeaveOfCanvases) {
  OpenWindow(20, 820, 560, "", 0, 0);
  ScreenRect window;
  GetWindowRect(20, window);
  CreateCanvas(20, 30, 770, 0, 50, 24);
  CreateTextControl(20, 32, 0, 0, 720, 24, "", 0, 0, 0, false); // text controls give no control events
  auto move = [&](int x, int y) { InjectMouseMove(20, window.X + x, window.Y + y); };
  // The canvas covers window x 770 to 819 and y 0 to 23, so this first move lands outside it.
  move(10, 10);
  move(770, 0);
  move(819, 23);
  // x 820 is one past the canvas's right edge, so this move leaves it; the move to (819, 23)
  // before it stayed inside and gave nothing.
  move(820, 23);
  std::vector<std::pair<int, int>> controlEvents;
  WindowEvent event;
  while (WaitWindowEvent(event, 0))
    if (event.Kind == EventKind::Control)
      controlEvents.push_back({event.Number, event.Type});
  // Only the canvas gives control events: one enter and one leave, even though the moves also
  // cross the text control.
  EXPECT_EQ(controlEvents, (std::vector<std::pair<int, int>>{{30, ControlEnter}, {30, ControlLeave}}));
}

TEST_F(Model, TimersFireWhenDueAndStopWhenStopped) {
  OpenWindow(20, 100, 100, "", 0, 0);
  uint64_t start = MonotonicMilliseconds();
  // The timer is started and the thread ends before any wait, so the timer must outlive the thread
  // that started it.
  std::thread starter([] { StartTimer(20, 117, 40); }); // other threads may start timers
  starter.join();
  WindowEvent event;
  ASSERT_TRUE(WaitWindowEvent(event, 2000));
  EXPECT_EQ(event.Kind, EventKind::Timer);
  EXPECT_EQ(event.Number, 117);
  // The timer must not fire earlier than its 40 ms interval.
  EXPECT_GE(MonotonicMilliseconds() - start, 40u);
  StopTimer(20, 117);
  // After StopTimer, no further timer event may arrive within 100 ms.
  EXPECT_FALSE(WaitWindowEvent(event, 100));
}

TEST_F(Model, MessageBoxesFromAnyThreadAreRecorded) {
  std::thread other([] { ShowMessageBox("Memory error", "Error", MessageIcon::Error); });
  other.join();
  ShowMessageBox("Slow system #B (CPU count)", "Velmora", MessageIcon::Information);
  // Boxes are recorded in the order shown, whichever thread showed them.
  std::vector<RecordedMessage> shown = RecordedMessages();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, "Memory error");
  EXPECT_EQ(shown[1].Caption, "Velmora");
  EXPECT_EQ(shown[1].Icon, MessageIcon::Information);
}

// ---- Images and drawing -------------------------------------------------------------

uint32_t Pixel(cairo_surface_t *surface, int x, int y) {
  // Flushed so any drawing still pending reaches memory before it is read.
  cairo_surface_flush(surface);
  // The stride is in bytes, so the row offset is added to the byte pointer before it is read as
  // 32-bit ARGB pixels.
  return reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface) +
                                      y * cairo_image_surface_get_stride(surface))[x];
}

std::vector<uint8_t> EncodePng(cairo_surface_t *surface) {
  std::vector<uint8_t> bytes;
  // cairo hands the PNG over in pieces; the callback appends each piece to the vector passed as
  // the closure.
  cairo_surface_write_to_png_stream(
      surface,
      [](void *closure, const unsigned char *data, unsigned int length) {
        auto *out = static_cast<std::vector<uint8_t> *>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  return bytes;
}

std::vector<uint8_t> EncodeJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  // The standard error manager is used, so a libjpeg error ends the process rather than returning.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char *out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer and fills out and size when compression finishes.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Every pixel has the same colour, so one row of RGB triples is filled once and written for
  // every line.
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; x++)
    row[x * 3] = r, row[x * 3 + 1] = g, row[x * 3 + 2] = b;
  while (info.next_scanline < info.image_height) {
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  // The bytes are copied out before the buffer is freed with free, since libjpeg allocated it for
  // the memory destination.
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&info);
  free(out);
  return bytes;
}

TEST_F(Model, PngAndJpegDecodeAndBrokenOnesAreRefused) {
  // A 3 by 2 ARGB image; colours given to FillBox have red in the low byte, so 0x0000FF reads back
  // as 0xFFFF0000.
  cairo_surface_t *source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
  FillBox(source, 0, 0, 3, 2, 0x0000FF);         // red
  FillBox(source, 2, 1, 1, 1, 0xFF0000, 255);    // blue corner
  std::vector<uint8_t> png = EncodePng(source);
  cairo_surface_destroy(source);
  // Each image is stored under a number, and later calls refer to it by that number.
  ASSERT_TRUE(LoadImageFromMemory(48, png));
  EXPECT_EQ(ImageWidth(48), 3);
  // The pixels are opaque, so alpha is 0xFF and the red and blue corners keep their colours
  // exactly.
  EXPECT_EQ(Pixel(ImageSurface(48), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Pixel(ImageSurface(48), 2, 1), 0xFF0000FFu);

  // JPEG is lossy, so the green check allows 4 levels of error.
  ASSERT_TRUE(LoadImageFromMemory(50, EncodeJpeg(16, 8, 0, 200, 0)));
  EXPECT_EQ(ImageHeight(50), 8);
  uint32_t green = Pixel(ImageSurface(50), 5, 5);
  EXPECT_NEAR(static_cast<int>((green >> 8) & 0xFF), 200, 4);
  EXPECT_LE(static_cast<int>(green >> 16 & 0xFF), 4);

  std::vector<uint8_t> cut(png.begin(), png.begin() + static_cast<ptrdiff_t>(png.size() / 2));
  std::vector<uint8_t> jpeg = EncodeJpeg(16, 8, 1, 2, 3);
  std::vector<uint8_t> jpegCut(jpeg.begin(), jpeg.begin() + 20);
  // Empty bytes, a bare PNG signature, half a PNG, the first 20 bytes of a JPEG, and a JPEG start
  // marker followed by zeros.
  const std::vector<uint8_t> broken[] = {{}, {0x89, 'P', 'N', 'G'}, cut, jpegCut, {0xFF, 0xD8, 0xFF, 0, 0, 0}};
  for (const auto &bytes : broken)
    EXPECT_FALSE(LoadImageFromMemory(51, bytes));
  // A failed load leaves no image under its number.
  EXPECT_FALSE(ImageExists(51));
  EXPECT_FALSE(LoadImageFromFile(51, "/nonexistent/cover.png"));
}

TEST_F(Model, ScalingWithoutSmoothingRepeatsPixels) {
  ASSERT_TRUE(CreateImage(50, 2, 1, 0x000000));
  FillBox(ImageSurface(50), 1, 0, 1, 1, 0xFFFFFF);
  // Tripling a 2 by 1 image without smoothing turns each pixel into a 3 by 3 block: columns 0 to 2
  // black, 3 to 5 white.
  ASSERT_TRUE(ScaleImage(50, 6, 3, false));
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 6; x++)
      EXPECT_EQ(Pixel(ImageSurface(50), x, y), x < 3 ? 0xFF000000u : 0xFFFFFFFFu) << x << "," << y;
  // Odd target sizes are allowed with smoothing; a zero width is refused.
  ASSERT_TRUE(ScaleImage(50, 258, 222, true));
  EXPECT_EQ(ImageWidth(50), 258);
  EXPECT_EQ(ImageHeight(50), 222);
  EXPECT_FALSE(ScaleImage(50, 0, 10, true));
}

TEST_F(Model, GrabTakesThePieceUnderACanvas) {
  // An 820 by 536 black image with one green dot at (680, 8).
  CreateImage(48, 820, 536, 0x000000);
  FillBox(ImageSurface(48), 680, 8, 1, 1, 0x00FF00);
  // Copies a 128 by 128 piece starting at (680, 8) into image 51, so the dot lands at its (0, 0)
  // and its neighbour stays black.
  ASSERT_TRUE(GrabImage(51, 48, 680, 8, 128, 128));
  EXPECT_EQ(Pixel(ImageSurface(51), 0, 0), 0xFF00FF00u);
  EXPECT_EQ(Pixel(ImageSurface(51), 1, 0), 0xFF000000u);
}

TEST_F(Model, LinesSpanTheirPixelsAndBoxesBlend) {
  cairo_surface_t *canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 24);
  FillBox(canvas, 0, 0, 50, 24, 0x000000);
  // The length counts both end pixels, so 11 steps from (20, 7) end at (30, 17) and not at (31,
  // 18).
  DrawLine(canvas, 20, 7, 11, 11, 0xEFEFEF);
  // A negative height draws upward, from (20, 17) to (30, 7).
  DrawLine(canvas, 20, 17, 11, -11, 0xEFEFEF);
  EXPECT_EQ(Pixel(canvas, 20, 7), 0xFFEFEFEFu);
  EXPECT_EQ(Pixel(canvas, 30, 17), 0xFFEFEFEFu);
  EXPECT_EQ(Pixel(canvas, 31, 18), 0xFF000000u);
  EXPECT_EQ(Pixel(canvas, 20, 17), 0xFFEFEFEFu);
  EXPECT_EQ(Pixel(canvas, 30, 7), 0xFFEFEFEFu);
  DrawLine(canvas, 20, 17, 11, 1, 0x0000FF); // a bar
  // A height of 1 draws a flat bar from x 20 to 30; 0x0000FF shows as red.
  EXPECT_EQ(Pixel(canvas, 30, 17), 0xFFFF0000u);
  EXPECT_EQ(Pixel(canvas, 31, 17), 0xFF000000u);
  FillBox(canvas, 0, 0, 10, 10, 0xFFFFFF, 64); // white at alpha 64 over black
  // White at alpha 64 over black gives about 64 in the blue byte; one level of rounding is
  // allowed.
  EXPECT_NEAR(static_cast<int>(Pixel(canvas, 0, 0) & 0xFF), 64, 1);
  cairo_surface_destroy(canvas);
}

TEST_F(Model, RegisteredFontAnswersToTheFamilyAskedFor) {
  // The font is taken from the source tree, or from the system fonts folder if the tree lacks it.
  std::string path = std::string(VELMORA_SOURCE_DIR) + "/assets/fonts/DancingScript-Regular.otf";
  if (!FileExists(path))
    path = "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf";
  ASSERT_TRUE(FileExists(path));
  // The file is registered under a family name it does not carry itself, and loading by that name
  // must resolve to it.
  ASSERT_TRUE(RegisterAppFont(path, "Lucida Calligraphy"));
  FontHandle font = LoadFont("Lucida Calligraphy", 12);
  EXPECT_EQ(ResolvedFontFamily(font), "Lucida Calligraphy");
  // A width over 10 pixels for four letters shows real glyphs were measured.
  EXPECT_GT(TextWidth("Play", font), 10);
  // 12 points at 96 dots per inch are 16 pixels of em; the line is a bit taller.
  EXPECT_GE(TextHeight("Play", font), 16);
  // The upper bound of 32 pixels allows for line spacing above the 16-pixel em.
  EXPECT_LE(TextHeight("Play", font), 32);
}

} // namespace

// ---- GTK backend --------------------------------------------------------------------

// Counts the style providers that code of this program gives to widgets. No
// GTK header is included here, so the prototype is written out by hand.
static int StyleProvidersAdded = 0;
// Defined in the executable, this definition takes the place of GTK's for callers that resolve to
// it, adds to the count, then passes the call on.
extern "C" void gtk_style_context_add_provider(void *context, void *provider, unsigned priority) {
  using Real = void (*)(void *, void *, unsigned);
  // RTLD_NEXT finds the next definition after this one, GTK's own; the static lookup is done once.
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gtk_style_context_add_provider"));
  StyleProvidersAdded++;
  real(context, provider, priority);
}

// Four doubles in the order red, green, blue, alpha, each from 0 to 1, laid out as GTK writes a
// colour.
struct Rgba {
  double Red, Green, Blue, Alpha;
};
extern "C" void *gtk_widget_get_style_context(void *widget);
// The state argument 0 asks for the colour in the normal state.
extern "C" void gtk_style_context_get_color(void *context, int state, Rgba *colour);

namespace {

// A display for the GTK backend: the one the tests run on, or a private Xvfb
// that ends with this process.
bool FindDisplay() {
  // A display already set is used as it stands.
  if (getenv("DISPLAY"))
    return true;
  int ready[2];
  if (pipe(ready) != 0)
    return false;
  // If the fork fails, server is -1; the read loop below is skipped and the function returns
  // false.
  pid_t server = fork();
  if (server == 0) {
    // The child gets SIGTERM when the test process dies, so the X server never outlives it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(ready[0]);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    std::string fd = std::to_string(ready[1]);
    // With -displayfd, Xvfb picks a free display number and writes it, ending with a newline, to
    // the pipe's write end.
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr);
    // If Xvfb cannot be started, the child exits and its end of the pipe closes, so the parent
    // reads end of file and gets no number.
    _exit(127);
  }
  // The parent closes its own write end so that a child which dies without writing gives end of
  // file instead of a read that never returns.
  close(ready[1]);
  std::string number;
  char c;
  // Reads one byte at a time up to the newline, so only the number is kept.
  while (server > 0 && read(ready[0], &c, 1) == 1 && c != '\n')
    number += c;
  close(ready[0]);
  if (number.empty())
    return false;
  // DISPLAY becomes ":" plus the number, which GTK then opens.
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

TEST(GtkBackend, RestylingAnInputFieldKeepsItsOneStyleProvider) {
  // Without a display or a working GTK backend, the test is skipped rather than failed.
  if (!FindDisplay() || !StartUi(UiBackendKind::Gtk))
    GTEST_SKIP() << "no X display";
  ASSERT_TRUE(OpenWindow(70, 400, 200, "dialog", 0x161616, 0));
  // Counted after the window is open, so only providers added for the input control are measured.
  const int added = StyleProvidersAdded;
  ASSERT_TRUE(CreateInputControl(70, 700, 100, 100, 300, 26, 0, 0xEFEFEF, 0x101010));
  // Each refresh (the dialog's "- Wrong name -" and the like) restyles it.
  for (int round = 0; round < 10; round++) {
    SetControlText(700, "- Wrong name -");
    SetControlColours(700, 0x0000F0 + round, 0x101010);
  }
  // Ten rounds of text and colour changes must still add only one style provider in all.
  EXPECT_EQ(StyleProvidersAdded - added, 1);
  // And the style it keeps is the latest: red 0xF9.
  WindowEvent event; // styles are worked out at the next frames (the theme may ease colours in)
  // About ten frames of up to 40 ms let GTK work out the new style before it is read.
  for (int frame = 0; frame < 10; frame++)
    WaitWindowEvent(event, 40);
  Rgba colour{};
  // The last round set 0x0000F9, red in the low byte, so the foreground must read as red 0xF9 with
  // no blue.
  gtk_style_context_get_color(gtk_widget_get_style_context(FindControlRecord(700)->Widget), 0, &colour);
  EXPECT_NEAR(colour.Red * 255, 0xF9, 2);
  EXPECT_NEAR(colour.Blue * 255, 0, 2);
  StopUi();
}

} // namespace
