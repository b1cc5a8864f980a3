/*
 * Tests the startup steps: the machine checks, the single-copy check, installing the carried
 * library images, registering the carried fonts and loading the audio libraries. Most tests use
 * the StartUp fixture, which starts a headless UI whose message boxes are recorded. Tests read
 * those boxes through RecordedMessages, or, for a step that ends the process, match the box text
 * printed by an EXPECT_EXIT child. The single-copy tests run a probe program named velmora in
 * child processes, inside a PID namespace of their own where possible. A scenario returns the
 * number of the step that failed as its exit code.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "app/carried.h"
#include "app/startup.h"
#include "app/transport_commands.h"
#include "audio/libraries.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "test_support.h"

using ::testing::ExitedWithCode;

namespace {

class StartUp : public ::testing::Test {
protected:
  void SetUp() override {
    // Threadsafe death tests re-run the test binary for each EXPECT_EXIT child. The child then
    // starts fresh, instead of being a fork of a process that may already run other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(StartUi(UiBackendKind::Headless));
    ClearRecordedMessages();
  }
  void TearDown() override {
    StopUi();
    // Puts back the real reader, so later tests stop reading the Machine global.
    SetMachineFiguresReader(nullptr);
  }
};

// ---- Machine checks ---------------------------------------------------------

MachineFigures Machine;
// Handed to SetMachineFiguresReader, so each case's figures reach CheckMachine through the Machine
// global.
MachineFigures ReadTestMachine() { return Machine; }

constexpr uint64_t MiB = 1024 * 1024;

TEST_F(StartUp, MachineChecksAtTheirThresholds) {
  struct Case {
    int64_t Processors;
    uint64_t Total, Available;
    const char *Message; // null: passes
  };
  // Thresholds taken from the cases: at least 2 processors, 3800 MiB of total memory and 2600 MiB
  // available. One byte less in either memory figure fails, and so do zeros.
  const Case cases[] = {
      {2, 3800 * MiB, 2600 * MiB, nullptr},
      {64, 64000 * MiB, 60000 * MiB, nullptr},
      {1, 3800 * MiB, 2600 * MiB, "Slow system #B \\(CPU count\\)"},
      {2, 3800 * MiB - 1, 2600 * MiB, "Slow system #C \\(memory status\\)"},
      {2, 3800 * MiB, 2600 * MiB - 1, "Slow system #C \\(memory status\\)"},
      {2, 0, 0, "Slow system #C \\(memory status\\)"},
      // Both short: the processors are looked at first.
      {1, 1000 * MiB, 100 * MiB, "Slow system #B \\(CPU count\\)"},
  };
  SetMachineFiguresReader(ReadTestMachine);
  for (const Case &test : cases) {
    SCOPED_TRACE(test.Processors);
    SCOPED_TRACE(test.Total);
    SCOPED_TRACE(test.Available);
    Machine = {test.Processors, test.Total, test.Available};
    if (!test.Message) {
      CheckMachine();
      EXPECT_TRUE(RecordedMessages().empty());
    } else {
      // One box, caption "Velmora", information icon, then the end with code 0.
      std::string box = std::string("message box \\[Velmora\\] \\[information\\] ") + test.Message + "\n$";
      // A failing check ends the process, so it runs in a death-test child, and the pattern must
      // match through the end of that child's output.
      EXPECT_EXIT(CheckMachine(), ExitedWithCode(0), box);
    }
  }
}

TEST(MachineFigures, ComeFromTheSystem) {
  MachineFigures figures = ReadMachineFigures();
  // The reader reports configured processors, not just the ones online.
  EXPECT_EQ(figures.Processors, sysconf(_SC_NPROCESSORS_CONF));
  EXPECT_GT(figures.TotalMemory, 0u);
  EXPECT_LE(figures.AvailableMemory, figures.TotalMemory);
}

// ---- Single copy ------------------------------------------------------------------

struct Child {
  pid_t Pid = -1;
  int Input = -1;  // its standard input
  int Output = -1; // its standard output
};

// user -1: as this process's user; otherwise as that user (root only).
Child Launch(const std::string &path, int user = -1, std::vector<std::string> arguments = {}) {
  // The path itself becomes argv[0]. argv holds pointers into this local copy of arguments, which
  // stays alive until execv.
  arguments.insert(arguments.begin(), path);
  std::vector<char *> argv;
  for (std::string &argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  // in feeds the child's standard input, and out carries its standard output back to the parent.
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  Child child;
  child.Pid = fork();
  if (child.Pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    // The group is changed before the user, because after setuid the process can no longer change
    // its group. Exit code 126 marks a failed change and 127 a failed execv.
    if (user >= 0 && (setgid(static_cast<gid_t>(user)) != 0 || setuid(static_cast<uid_t>(user)) != 0))
      _exit(126);
    execv(path.c_str(), argv.data());
    _exit(127);
  }
  // The parent closes the child's ends of both pipes, so its reads on Output see end of file once
  // the child exits.
  close(in[0]);
  close(out[1]);
  child.Input = in[1];
  child.Output = out[0];
  return child;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  // Reads until end of file, so it returns only after every writer of the pipe has closed it or
  // exited.
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

// Closing Input first lets a probe that waits for its input to close reach its end; without it,
// waitpid could block forever. Returns -1 for a child that did not exit normally.
int Finish(Child &child) {
  close(child.Input);
  int status = 0;
  waitpid(child.Pid, &status, 0);
  close(child.Output);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CopyProbe(const std::string &to) {
  // SINGLE_COPY_PROBE names the built probe. Copying it lets each test run the probe under
  // whatever name the test needs.
  std::vector<uint8_t> probe = ReadBytes(SINGLE_COPY_PROBE);
  ASSERT_FALSE(probe.empty());
  WriteBytes(to, probe);
  // 0755 makes the copy executable for every user, not only the owner.
  chmod(to.c_str(), 0755);
}

// Runs the scenario in a process list of its own (a new PID namespace with its
// own /proc), so that copies of the program started by people or other tests
// on this machine do not count. Returns the scenario's result.
int RunWithOwnProcessList(const std::function<int()> &scenario) {
  // unshare with CLONE_NEWPID puts only later children into the new PID namespace, so a second
  // fork is needed to get a process inside it.
  pid_t outer = fork();
  if (outer == 0) {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0)
      _exit(200);
    pid_t inner = fork();
    if (inner == 0) {
      // Making every mount private first keeps the fresh /proc from showing through to the
      // machine's own mounts. The new /proc lists only the processes in the namespace.
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("proc", "/proc", "proc", 0, nullptr) != 0)
        _exit(200);
      // The scenarios here return 0 to 5, which stays clear of the codes 200 to 202 that this
      // function uses itself.
      _exit(scenario());
    }
    int status = 0;
    waitpid(inner, &status, 0);
    // 201 stands for a child that did not exit normally, such as one killed by a signal.
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 201);
  }
  int status = 0;
  waitpid(outer, &status, 0);
  int result = WIFEXITED(status) ? WEXITSTATUS(status) : 201;
  // Only 200, meaning no namespace could be made, falls back to running the scenario in this
  // process.
  if (result != 200)
    return result;
  // No namespaces here (not root): the machine's own list, if it is quiet.
  for (const std::string &name : ListProcessNames())
    if (name == "velmora")
      return 202;
  return scenario();
}

// The copies see the session bus at busAddress, or none (then the process
// count alone decides), never a bus of this machine's desktop.
void RunSingleCopyScenario(const std::function<int()> &scenario, const std::string &busAddress = "") {
  TempFolder runtime;
  // Each scenario gets a runtime folder of its own, so nothing a copy leaves there is seen by
  // another run.
  ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path);
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", busAddress.empty() ? nullptr : busAddress.c_str());
  int result = RunWithOwnProcessList(scenario);
  // 202 means the fallback found a running velmora, which would count as a copy.
  if (result == 202)
    GTEST_SKIP() << "another velmora runs on this machine";
  EXPECT_EQ(result, 0) << "failed at step " << result;
}

TEST(SingleCopy, SecondCopyEndsSilentlyAndTheFirstRuns) {
  TempFolder folder;
  CopyProbe(folder.Path + "velmora");
  RunSingleCopyScenario([&] {
    Child first = Launch(folder.Path + "velmora");
    // Reading exactly six bytes waits until the first copy has finished its check and printed
    // "alone\n".
    char line[6] = {};
    if (read(first.Output, line, 6) != 6 || std::string(line, 6) != "alone\n")
      return 1;
    Child second = Launch(folder.Path + "velmora");
    // With its input closed at once, a second copy that wrongly lived would print and then end, so
    // the test cannot hang on it.
    close(second.Input);
    second.Input = -1;
    if (ReadAll(second.Output) != "") // it ended before saying anything
      return 2;
    if (Finish(second) != 0)
      return 3;
    // With WNOHANG, waitpid returns 0 while the first copy has not ended.
    if (waitpid(first.Pid, nullptr, WNOHANG) != 0) // the first one still runs
      return 4;
    return Finish(first) == 0 ? 0 : 5;
  });
}

TEST(SingleCopy, OfTwoCopiesStartedAtOnceOneRunsAndTakesTheFileOfTheOther) {
  TempFolder folder;
  CopyProbe(folder.Path + "velmora");
  // --fork makes dbus-daemon detach. --print-address=1 and --print-pid=1 write its address and
  // then its process number, one per line, to standard output.
  FILE *daemon = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1", "r");
  ASSERT_TRUE(daemon);
  char address[512] = {}, pid[32] = {};
  bool started = fgets(address, sizeof address, daemon) && fgets(pid, sizeof pid, daemon);
  pclose(daemon);
  ASSERT_TRUE(started) << "no session bus could be started";
  // fgets keeps the newline, which is not part of the address.
  address[strcspn(address, "\n")] = 0;
  // Both count two copies, each with a file; the bus decides between them,
  // and the copy that lost hands its file to the one that won.
  RunSingleCopyScenario(
      [&] {
        Child one = Launch(folder.Path + "velmora", -1, {"together", "/music/one.wav"});
        Child two = Launch(folder.Path + "velmora", -1, {"together", "/music/two.wav"});
        // Both copies wait for this byte, so their checks start at the same moment.
        if (write(one.Input, "g", 1) != 1 || write(two.Input, "g", 1) != 1)
          return 1;
        int status = 0;
        // The first child to end is the copy that lost, because the winner stays until its input
        // closes.
        pid_t ended = waitpid(-1, &status, 0);
        if (ended != one.Pid && ended != two.Pid)
          return 2;
        bool oneLost = ended == one.Pid;
        // References pick out the loser and the winner, so the checks below need no branching.
        Child &lost = oneLost ? one : two, &won = oneLost ? two : one;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || ReadAll(lost.Output) != "")
          return 3;
        close(lost.Input);
        close(lost.Output);
        close(won.Input);
        won.Input = -1;
        // The winner prints its own path first and then the path the loser handed over.
        std::string heard = oneLost ? "alone\n/music/two.wav\n/music/one.wav\n" : "alone\n/music/one.wav\n/music/two.wav\n";
        if (ReadAll(won.Output) != heard)
          return 4;
        return Finish(won) == 0 ? 0 : 5;
      },
      address);
  // The daemon forked away from popen, so it is stopped by the process number it printed.
  kill(atoi(pid), SIGTERM);
}

TEST(SingleCopy, AnotherUsersCopyDoesNotCount) {
  if (geteuid() != 0)
    GTEST_SKIP() << "starting a copy as another user needs root";
  TempFolder folder;
  // Opens the folder to other users, so the copy run as user 65534 can reach the probe.
  chmod(folder.Path.c_str(), 0755);
  CopyProbe(folder.Path + "velmora");
  RunSingleCopyScenario([&] {
    Child theirs = Launch(folder.Path + "velmora", 65534);
    char line[6] = {};
    if (read(theirs.Output, line, 6) != 6 || std::string(line, 6) != "alone\n")
      return 1;
    Child mine = Launch(folder.Path + "velmora");
    // This copy must also live, because the only other copy belongs to a different user.
    bool alone = read(mine.Output, line, 6) == 6 && std::string(line, 6) == "alone\n";
    Finish(mine);
    Finish(theirs);
    return alone ? 0 : 2;
  });
}

TEST(SingleCopy, AnyOtherProgramNameEndsAtOnce) {
  TempFolder folder;
  // Only the name differs from the other tests: a copy named anything but velmora ends with code 0
  // and prints nothing.
  CopyProbe(folder.Path + "velmora-2");
  RunSingleCopyScenario([&] {
    Child other = Launch(folder.Path + "velmora-2");
    close(other.Input);
    other.Input = -1;
    if (ReadAll(other.Output) != "")
      return 1;
    return Finish(other) == 0 ? 0 : 2;
  });
}

// ---- Installing the libraries -----------------------------------------------------

const uint8_t TeskImage[] = {1, 2, 3, 4, 5};
const uint8_t OrvaImage[] = {9, 8, 7, 6, 5, 4};
const uint8_t PymoImage[] = {'p', 'y'};
const uint8_t UldaImage[] = {'u', 'l', 'd', 'a'};
// The contents carry no meaning; the tests only check that each file ends up holding exactly its
// image.
const CarriedFile TestLibraries[] = {
    {"tesk.dll", TeskImage}, {"orva.dll", OrvaImage}, {"pymo.dll", PymoImage}, {"ulda.dll", UldaImage}};

ino_t Inode(const std::string &path) {
  struct stat info {};
  // A failed stat leaves info zeroed, so a missing file reports inode 0.
  stat(path.c_str(), &info);
  return info.st_ino;
}

TEST_F(StartUp, InstallLibrariesWritesEachImageIntoAPrivateFolder) {
  TempFolder data;
  // The data folder does not exist yet and is two levels deep, which checks that every missing
  // parent folder gets made.
  ScopedEnv dataEnv("XDG_DATA_HOME", (data.Path + "fresh/share").c_str());
  CarriedFiles = TestLibraries;
  InstallLibraries();
  EXPECT_EQ(LibraryFolder, data.Path + "fresh/share/Quensel/qz20/");
  struct stat info {};
  ASSERT_EQ(stat(LibraryFolder.c_str(), &info), 0);
  // Only the owner may read, write or enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const CarriedFile &file : TestLibraries)
    EXPECT_EQ(ReadBytes(LibraryFolder + std::string(file.Name)),
              std::vector<uint8_t>(file.Bytes.begin(), file.Bytes.end()));
}

TEST_F(StartUp, InstallLibrariesRewritesAnyFileThatDiffers) {
  TempFolder data;
  ScopedEnv dataEnv("XDG_DATA_HOME", data.Path.c_str());
  CarriedFiles = TestLibraries;
  std::string folder = data.Path + "Quensel/qz20/";
  std::filesystem::create_directories(folder);
  chmod(folder.c_str(), 0755); // an older start left it open to others
  struct Case {
    const char *What;
    std::vector<uint8_t> Before; // content of orva.dll before
    bool Kept;                   // the very same file stays
  };
  const Case cases[] = {
      {"identical", {9, 8, 7, 6, 5, 4}, true},
      {"same size, other bytes", {9, 8, 7, 6, 5, 0}, false},
      {"one byte longer", {9, 8, 7, 6, 5, 4, 3}, false},
      {"one byte shorter", {9, 8, 7, 6, 5}, false},
      {"empty", {}, false},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.What);
    WriteBytes(folder + "orva.dll", test.Before);
    // A kept inode means the file was left alone; a new inode means it was replaced by a different
    // file rather than rewritten in place.
    ino_t before = Inode(folder + "orva.dll");
    InstallLibraries();
    EXPECT_EQ(ReadBytes(folder + "orva.dll"), std::vector<uint8_t>(std::begin(OrvaImage), std::end(OrvaImage)));
    EXPECT_EQ(Inode(folder + "orva.dll") == before, test.Kept);
  }
  struct stat info {};
  stat(folder.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(folder + "orva.dll.new"));
}

TEST_F(StartUp, InstallLibrariesIntoAnUnusableFolderWritesNothing) {
  TempFolder data;
  WriteBytes(data.Path + "file", {1});
  ScopedEnv dataEnv("XDG_DATA_HOME", (data.Path + "file").c_str());
  CarriedFiles = TestLibraries;
  InstallLibraries();
  EXPECT_EQ(LibraryFolder, data.Path + "file/Quensel/qz20/");
  // The failure is silent: LibraryFolder is still set, but no message box is shown.
  EXPECT_TRUE(RecordedMessages().empty());
}

// ---- Fonts ---------------------------------------------------------------------------

TEST_F(StartUp, CarriedFontsAnswerToTheFamiliesTheInterfaceAsksFor) {
  const char *files[] = {"DancingScript-Regular.otf", "OpenSans-Regular.ttf", "OpenSans-Light.ttf",
                         "DejaVuSansCondensed.ttf"};
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> contents;
  for (const char *file : files) {
    names.push_back(std::string("fonts/") + file);
    // VELMORA_SOURCE_DIR points at the source tree, whose real font files are carried here.
    contents.push_back(ReadBytes(std::string(VELMORA_SOURCE_DIR) + "/assets/fonts/" + file));
    ASSERT_FALSE(contents.back().empty()) << file;
  }
  std::vector<CarriedFile> carried;
  for (size_t i = 0; i < names.size(); i++)
    carried.push_back({names[i], contents[i]});
  CarriedFiles = carried;
  // The font system keeps the registered faces for the life of the process
  // and opens their files when a face is first drawn, so the private copies
  // must outlive this test, as they outlive everything but the exit in the
  // program.
  static TempFolder runtime;
  {
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path);
    // The runtime folder only has to be set while the fonts are registered, the step that writes
    // the private copies.
    RegisterCarriedFonts();
  }
  CreateFonts();
  // The families are those the interface asks for, and the carried faces must be the ones picked
  // for them.
  const std::pair<FontHandle, const char *> fonts[] = {
      {FontTahoma10, "Tahoma"},
      {FontSegoe12, "Segoe UI"},
      {FontSegoe14, "Segoe UI"},
      {FontSegoeLight11, "Segoe UI Light"},
      {FontSegoeLight12, "Segoe UI Light"},
      {FontCalligraphy11, "Lucida Calligraphy"},
      {FontCalligraphy12, "Lucida Calligraphy"},
  };
  for (const auto &[font, family] : fonts)
    EXPECT_EQ(ResolvedFontFamily(font), family);
  // Cleared so that no later test starts with this test's carried entries.
  CarriedFiles = {};
}

// The font folder of a killed start is removed at the next start; that of a
// copy that runs stays, as does anything not made so.
TEST_F(StartUp, AStartRemovesTheFontFoldersOfKilledCopies) {
  TempFolder runtime;
  ProcessNumbers processes;
  auto folder = [&](pid_t pid, const char *rest) {
    return "velmora-fonts-" + std::to_string(pid) + "-" + rest;
  };
  // Folders named for Ended and for Other are removed along with their contents. Each name that
  // stays differs from them in one part: a running copy's number, a five-character suffix, a
  // missing dash, or a missing number.
  const std::string gone[] = {folder(processes.Ended, "Ab12Cd"), folder(processes.Other, "Ab12Cd")};
  std::vector<std::string> staying = {folder(processes.Copy, "Ab12Cd"), folder(processes.Ended, "Ab12C"),
                                      "velmora-fontsAb12Cd", "velmora-fonts-Ab12Cd"};
  for (const std::string &name : gone) {
    std::filesystem::create_directory(runtime.Path + name);
    WriteBytes(runtime.Path + name + "/OpenSans-Regular.ttf", {1, 2, 3});
  }
  for (const std::string &name : staying)
    std::filesystem::create_directory(runtime.Path + name);
  // A file of the name is not one of the folders.
  WriteBytes(runtime.Path + folder(processes.Ended, "f1le00"), {1});
  staying.push_back(folder(processes.Ended, "f1le00"));

  CarriedFiles = {};
  {
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path);
    RegisterCarriedFonts();
  }
  std::vector<std::string> now;
  // Lists what remains in the runtime folder after registration.
  for (const auto &entry : std::filesystem::directory_iterator(runtime.Path)) {
    std::string name = entry.path().filename().string();
    // This start's own folder (made only on the first start of the process).
    if (!name.starts_with(folder(getpid(), "")))
      now.push_back(name);
  }
  std::sort(now.begin(), now.end());
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(now, staying);
}

// ---- Loading the libraries -----------------------------------------------------------

class Loading : public StartUp {
protected:
  TempFolder Folder;
  void SetUp() override {
    StartUp::SetUp();
    // Points the loader at an empty temporary folder, so each test places only the fakes it needs.
    LibraryFolder = Folder.Path;
    // With 0 the loader also requires the pymo and ulda plugins, as the cases of
    // EachMissingLibraryEndsWithItsMessage show.
    IsWindows10 = 0;
  }
  void TearDown() override {
    // Unloads whatever a test bound, so the next test starts with nothing loaded.
    UnloadAudioLibraries();
    StartUp::TearDown();
  }
  // Copies a built fake library into the folder under the name the loader looks for.
  void Place(const char *fake, const char *as) { WriteBytes(LibraryFolder + as, ReadBytes(fake)); }
};

TEST_F(Loading, EachMissingLibraryEndsWithItsMessage) {
  struct Case {
    const char *What;
    bool Orva, Tesk, Pymo, Ulda;
    const char *Caption;
    const char *Text;
  };
  // Each library has its own caption, and pymo's differs from the other three.
  const Case cases[] = {
      {"no orva", false, true, true, true, "QE", "Error open orva.dll"},
      {"no tesk", true, false, true, true, "QE", "Error open tesk.dll"},
      {"no pymo", true, true, false, true, "Quensel", "Error open pymo.dll"},
      {"no ulda", true, true, true, false, "QE", "Error open ulda.dll"},
  };
  for (const Case &test : cases) {
    SCOPED_TRACE(test.What);
    // Each case starts from an empty folder, so no fake placed by an earlier case is found.
    std::filesystem::remove_all(LibraryFolder);
    std::filesystem::create_directories(LibraryFolder);
    if (test.Orva)
      Place(FAKE_ORVA, "orva.dll");
    if (test.Tesk)
      Place(FAKE_TESK, "tesk.dll");
    if (test.Pymo)
      Place(FAKE_PYMO, "pymo.dll");
    if (test.Ulda)
      Place(FAKE_ULDA, "ulda.dll");
    std::string box = std::string("message box \\[") + test.Caption + "\\] \\[none\\] " + test.Text + "\n$";
    EXPECT_EXIT(LoadLibrariesOrEnd(), ExitedWithCode(0), box);
  }
}

TEST_F(Loading, LibraryLackingAFunctionCountsAsMissing) {
  Place(FAKE_ORVA_PARTIAL, "orva.dll");
  Place(FAKE_TESK, "tesk.dll");
  // pymo and ulda are missing too, yet the message names orva, so orva is checked before them.
  EXPECT_EXIT(LoadLibrariesOrEnd(), ExitedWithCode(0), "message box \\[QE\\] \\[none\\] Error open orva.dll\n$");
  // Not a library at all.
  WriteBytes(LibraryFolder + "orva.dll", {0x7F, 'E', 'L', 'F', 0});
  EXPECT_EXIT(LoadLibrariesOrEnd(), ExitedWithCode(0), "message box \\[QE\\] \\[none\\] Error open orva.dll\n$");
}

TEST_F(Loading, PluginsAreNotNeededWhenTheCoreOpensEverything) {
  Place(FAKE_ORVA, "orva.dll");
  Place(FAKE_TESK, "tesk.dll");
  // With 1 the plugins are not looked for, so their entry points stay null.
  IsWindows10 = 1;
  LoadLibrariesOrEnd();
  EXPECT_TRUE(RecordedMessages().empty());
  EXPECT_NE(Orva.ChannelStop, nullptr);
  EXPECT_NE(Tesk.ChannelSetVolume, nullptr);
  EXPECT_EQ(Plugins.FlacStreamCreateFile, nullptr);
}

TEST_F(Loading, AllFourBound) {
  Place(FAKE_ORVA, "orva.dll");
  Place(FAKE_TESK, "tesk.dll");
  Place(FAKE_PYMO, "pymo.dll");
  Place(FAKE_ULDA, "ulda.dll");
  LoadLibrariesOrEnd();
  EXPECT_TRUE(RecordedMessages().empty());
  EXPECT_NE(Orva.ChannelGetData, nullptr);
  EXPECT_NE(Tesk.GetDeviceInfo, nullptr);
  EXPECT_NE(Plugins.FlacStreamCreateFile, nullptr);
  EXPECT_NE(Plugins.AlacStreamCreateFile, nullptr);
}

TEST_F(StartUp, AudioErrorTexts) {
  // Known codes, including -1, have texts of their own. Any other code, whether negative or large,
  // is shown as Error code # followed by the number.
  const std::pair<int, const char *> cases[] = {
      {0, "All is OK"},
      {8, "Tesk_ASIO_Init has Not been successfully called"},
      {9, "Tesk_ASIO_Start has/hasn't been called"},
      {44, "Codec is not available/supported"},
      {-1, "Some other mystery error"},
      {5, "Error code #5"},
      {-2, "Error code #-2"},
      {6000, "Error code #6000"},
  };
  for (const auto &[code, text] : cases) {
    ClearRecordedMessages();
    ShowAudioError(code);
    std::vector<RecordedMessage> shown = RecordedMessages();
    // Each call shows exactly one box, with the caption Error and the error icon.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Caption, "Error");
    EXPECT_EQ(shown[0].Text, text);
    EXPECT_EQ(shown[0].Icon, MessageIcon::Error);
  }
}

} // namespace
