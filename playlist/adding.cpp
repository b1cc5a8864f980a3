#include "playlist/adding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "common/bindings.h"
#include "common/choices.h"
#include "common/file_faults.h"
#include "common/notices.h"
#include "platform/file_uri.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/cue_sheet.h"
#include "playlist/folder_import.h"
#include "playlist/folder_listing.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"
#include "playlist/track_tags.h"

uint32_t OpenProbeStream(const std::string &path, const std::string &ext) {
  std::string kind = UpperCase(ext);
  std::u16string name = Utf8ToUtf16(path);
  if (kind == "WAV" || kind == "AIF" || kind == "AIFF")
    return Orva.StreamCreateFile ? Orva.StreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  if (kind == "FLAC")
    return Plugins.FlacStreamCreateFile ? Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  if (kind == "M4A")
    return Plugins.AlacStreamCreateFile ? Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, ProbeFlags) : 0;
  return 0;
}

void DrawEntryLine(int32_t index, const std::string &caption, const std::string &duration, Colour colour) {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  int32_t first = PageOf(ActiveList) * PageStep;
  if (index < first || index >= first + PageLines)
    return;
  cairo_surface_t *canvas = CanvasSurface(ListCanvas);
  if (!canvas)
    return;
  DrawListLine(canvas, index - first, caption, duration, colour);
  RefreshControl(ListCanvas);
}

void AppendTrack() {
  if (ActiveList != 1 && ActiveList != 2)
    return;
  int which = ActiveList;
  std::vector<Track> &list = ListOf(which);
  if (list.size() >= MaxListEntries)
    return;
  {
    // Appending never moves the entries before it, so the decoder's position holds.
    std::lock_guard<std::mutex> hold(ListLock);
    list.push_back(StagedTrack);
  }
  const Track &entry = list.back();
  BytesOf(which) += entry.Length;
  int32_t index = static_cast<int32_t>(list.size()) - 1;
  DrawEntryLine(index, entry.Caption, entry.Duration, EntryColour(entry, false));
  bool first = list.size() == 1;
  std::string cover = first ? entry.Cover : std::string();
  if (which == 1)
    DrawList1Tab(1);
  else
    DrawList2Tab(1);
  if (first && PlayingList.load() == 0) {
    if (cover.size() > 4)
      ShowCover(cover);
    else
      HideCover();
  }
  // Lets the system repaint while many files are added; events stay queued.
  UpdateWindows();
}

// A drop or a folder may hold thousands of files: while it is added, the
// files that cannot be read and those of another rate are counted, and one
// box or notice at the end says so. A single file keeps its own.
namespace {
struct Unreadable {
  std::string Name, Fault;
};
struct AddingBatch {
  int Depth = 0;
  std::vector<Unreadable> Unreadables; // the first ones, in order
  int64_t UnreadableCount = 0;
  bool RateTooHigh = false;
  int64_t OtherRateCount = 0;
  int32_t OtherRate = 0; // the rate they had; -1 when they had several
  bool Closing = false;  // the user is leaving: no box holds them up
};
// Far more than any box names.
constexpr size_t UnreadablesKept = 100;
} // namespace
static AddingBatch Batch;
// Why the last probe found its file unusable; empty when it was refused by
// a rule of the lists, or accepted.
static std::string ProbeFault;

static std::string UnreadableText(const Unreadable &file) {
  return "Error of the file '" + file.Name + "': " + file.Fault;
}

void ReportUnreadable(const std::string &name, const std::string &fault) {
  if (Batch.Depth == 0) {
    ShowMessageBox(UnreadableText({name, fault}), "Error", MessageIcon::Error);
    return;
  }
  if (Batch.Unreadables.size() < UnreadablesKept)
    Batch.Unreadables.push_back({name, fault});
  Batch.UnreadableCount++;
}

static void ReportRateTooHigh() {
  if (Batch.Depth == 0)
    ShowMessageBox("Sample rate too match.", "PCM", MessageIcon::Information);
  else
    Batch.RateTooHigh = true;
}

// "44.1 kHz", "96 kHz": as a person says the rate.
static std::string SpokenRate(int32_t rate) {
  std::string text = RateText(rate);
  size_t zero = text.find(".0 ");
  return zero == std::string::npos ? text : text.erase(zero, 2);
}

static std::string OtherRateText(int64_t count, int32_t rate) {
  std::string files = count == 1   ? SpokenRate(rate) + " file"
                      : rate > 0   ? std::to_string(count) + " files of " + SpokenRate(rate)
                                   : std::to_string(count) + " files of other rates";
  return files + " left out; the lists play " + SpokenRate(ListRate);
}

void ReportOtherRate(int32_t rate) {
  if (Batch.Depth == 0) {
    ShowNotice(OtherRateText(1, rate));
    return;
  }
  if (Batch.OtherRateCount++ == 0)
    Batch.OtherRate = rate;
  else if (Batch.OtherRate != rate)
    Batch.OtherRate = -1;
}

// "9,999": digits in groups of three.
static std::string CountText(int64_t count) {
  std::string digits = std::to_string(count), text;
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += ',';
    text += digits[i];
  }
  return text;
}

void BeginAddingBatch() { Batch.Depth++; }

void EndAddingBatch() {
  if (Batch.Depth == 0 || --Batch.Depth > 0)
    return;
  AddingBatch done = std::exchange(Batch, AddingBatch{});
  if (done.Closing)
    return;
  if (done.UnreadableCount == 1)
    ShowMessageBox(UnreadableText(done.Unreadables[0]), "Error", MessageIcon::Error);
  else if (done.UnreadableCount > 1)
    ShowMessageBox("'" + done.Unreadables[0].Name + "' and " + CountText(done.UnreadableCount - 1) + " more " +
                       (done.UnreadableCount == 2 ? "file" : "files") + " could not be read.",
                   "Error", MessageIcon::Error);
  if (done.RateTooHigh)
    ReportRateTooHigh();
  if (done.OtherRateCount > 0)
    ShowNotice(OtherRateText(done.OtherRateCount, done.OtherRate));
}

std::vector<std::string> TakeAddingProblems() {
  std::vector<std::string> problems;
  for (const Unreadable &file : Batch.Unreadables)
    problems.push_back(UnreadableText(file));
  if (Batch.UnreadableCount > static_cast<int64_t>(Batch.Unreadables.size()))
    problems.push_back(CountText(Batch.UnreadableCount - static_cast<int64_t>(Batch.Unreadables.size())) +
                       " more files could not be read.");
  if (Batch.OtherRateCount > 0)
    problems.push_back(OtherRateText(Batch.OtherRateCount, Batch.OtherRate));
  Batch.Unreadables.clear();
  Batch.UnreadableCount = 0;
  Batch.OtherRateCount = 0;
  return problems;
}

const std::string &LastProbeFault() { return ProbeFault; }

void ShowNotAddedBox(int count) {
  if (count > 0)
    ShowMessageBox(std::to_string(count) + (count == 1 ? " file was" : " files were") + " not added: the list holds " +
                       std::to_string(MaxListEntries) + " entries at most.",
                   "Velmora", MessageIcon::Information);
}

static ScreenRect CloseButtonPlace;

static bool IsCloseOfMainWindow(const WindowEvent &event) {
  if (event.Window != MainWindow)
    return false;
  if (event.Kind == EventKind::CloseRequest)
    return true;
  const ScreenRect &r = CloseButtonPlace;
  return event.Kind == EventKind::LeftButtonDown && event.X >= r.X && event.X < r.X + r.Width && event.Y >= r.Y &&
         event.Y < r.Y + r.Height;
}

bool CloseWaitingWhileAdding() {
  UpdateWindows();
  if (!GetControlScreenRect(CloseButton, CloseButtonPlace))
    CloseButtonPlace = {};
  bool waiting = WindowEventWaiting(IsCloseOfMainWindow);
  Batch.Closing = Batch.Closing || (waiting && Batch.Depth > 0);
  return waiting;
}

static int32_t HighestDeviceRate() {
  const AsioDriverEntry &d = ChosenDevice;
  const struct {
    uint8_t Flag;
    int32_t Rate;
  } rates[] = {{d.Rate768k, 768000}, {d.Rate705k6, 705600}, {d.Rate384k, 384000}, {d.Rate352k8, 352800},
               {d.Rate192k, 192000}, {d.Rate176k4, 176400}, {d.Rate96k, 96000},   {d.Rate88k2, 88200},
               {d.Rate48k, 48000}};
  for (const auto &r : rates)
    if (r.Flag)
      return r.Rate;
  return 44100;
}

static std::string FileNameOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the folder holding the file; "/" for a file in the root.
static std::string ParentFolderName(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return "";
  std::string folder = path.substr(0, slash);
  while (!folder.empty() && folder.back() == '/')
    folder.pop_back();
  if (folder.empty())
    return "/";
  return FileNameOf(folder);
}

bool ProbeAudioFile(const std::string &path, const std::string &ext) {
  ProbeFault.clear();
  std::string kind = UpperCase(ext);
  if (kind == "CUE")
    return ReadCueSheet(path);
  if (kind != "WAV" && kind != "AIF" && kind != "AIFF" && kind != "FLAC" && kind != "M4A")
    return false;
  int32_t highest = HighestDeviceRate();
  uint32_t stream = OpenProbeStream(path, ext);
  if (stream == 0) {
    ProbeFault = FileFaultText(path, Orva.ErrorGetCode());
    ReportUnreadable(DisplayText(FileNameOf(path)), ProbeFault);
    return false;
  }
  uint64_t length = Orva.ChannelGetLength(stream, 0);
  float frequency = 0;
  if (!Orva.ChannelGetAttribute(stream, 1, &frequency))
    frequency = 0;
  // A stream without length or rate would give a track of no time and a
  // rate to divide by that is 0: refused like any other unsuitable file.
  if (length == 0 || length > static_cast<uint64_t>(INT64_MAX) || !(frequency >= 1) || frequency > 2.0e9f) {
    Orva.StreamFree(stream);
    ProbeFault = length == 0 ? "holds no audio" : "damaged";
    ReportUnreadable(DisplayText(FileNameOf(path)), ProbeFault);
    return false;
  }
  double seconds = std::trunc(Orva.ChannelBytes2Seconds(stream, length));
  int32_t rate = static_cast<int32_t>(frequency);
  if (rate > highest) {
    ReportRateTooHigh();
    Orva.StreamFree(stream);
    return false;
  }
  if (ListRate == 0) {
    ListRate = rate;
    ShowRateText(RateText(ListRate));
  } else if (ListRate != rate) {
    Orva.StreamFree(stream);
    ReportOtherRate(rate);
    return false;
  }
  Track &t = StagedTrack;
  t.Path = path;
  t.Ext = ext;
  t.Length = static_cast<int64_t>(length);
  t.SampleRate = rate;
  std::string name = FileNameOf(path);
  std::string own = FileExtension(name);
  // The path stays as the bytes on disk; the texts shown must be valid UTF-8.
  t.Title = DisplayText(own.empty() ? name : name.substr(0, name.size() - own.size() - 1));
  t.Album = DisplayText(ParentFolderName(path));
  t.Caption = t.Title;
  t.Duration = DurationText(seconds > 0 ? static_cast<int64_t>(seconds) : 0);
  t.IsCue = 0;
  t.Fault.clear();
  t.SpareText1.clear();
  t.SpareText2.clear();
  NextTrackId += 2;
  t.TrackId = NextTrackId;
  Orva.StreamFree(stream);
  ReadTrackTags(path, kind, t.Tags);
  // Emptied with covers off, so that no cover of an earlier probe rides along.
  t.Cover = ViewCoverMode != 0 ? FindCover(path) : std::string();
  return true;
}

void AddAudioFile(const std::string &path, const std::string &ext) {
  if (IsListableExtension(ext) && ProbeAudioFile(path, ext))
    AppendTrack();
}

static const FileFilter OpenFilters[] = {
    {"*.WAV,*.FLAC,*.AIFF,*.AIF,*.M4A,*.CUE", {"WAV", "FLAC", "AIFF", "AIF", "M4A", "CUE"}},
    {"Cue (*.CUE)", {"CUE"}},
};

void RunOpenFlow() {
  std::vector<std::string> paths = ChooseFilesToOpen("Open Audio files", OpenFilters);
  if (paths.empty())
    return;
  // List 1 is lit by the first file it accepts, not before.
  if (ActiveList == 3) {
    ActiveList = 1;
    DrawPlaylist();
    DrawListsTab(0);
  }
  int leftOut = 0;
  BeginAddingBatch();
  for (size_t i = 0; i < paths.size(); i++) {
    if (i > 0)
      DiscardUserInput(MainWindow);
    // Counted as a drop counts them: a full list probes nothing more.
    if (!ActiveListFull())
      AddAudioFile(paths[i], FileExtension(paths[i]));
    else if (IsListableExtension(FileExtension(paths[i])))
      leftOut++;
  }
  EndAddingBatch();
  ShowNotAddedBox(leftOut);
}

// The absolute paths of a drop; items that name nothing local are left out.
// Each item is one whole name, whatever bytes it holds.
static std::vector<std::string> DroppedPaths(const std::vector<std::string> &items) {
  std::vector<std::string> paths;
  for (std::string line : items) {
    if (line.size() > 5 && LowerCase(line.substr(0, 5)) == "file:") {
      std::string path;
      line = DecodeFileUri(line, path) == FileUriKind::Local ? path : "";
    }
    if (line.empty() || line[0] != '/')
      continue;
    paths.push_back(line);
  }
  return paths;
}

int RunDropFlow(const std::vector<std::string> &dropped) {
  if (ActiveList == 3 && !List1.empty())
    return 0;
  std::vector<std::string> paths = DroppedPaths(dropped);
  if (paths.empty())
    return 0;
  // A folder is known by being one, not by a missing extension, so that
  // "Vol. 2" imports as well. A drop that holds one goes to List 1, as a
  // single folder always has.
  std::vector<bool> isFolder;
  for (const std::string &path : paths)
    isFolder.push_back(FolderExists(path));
  if (std::find(isFolder.begin(), isFolder.end(), true) != isFolder.end()) {
    ActiveList = 1;
    DrawPlaylist();
    HighlightTab(1);
  }
  int leftOut = 0;
  BeginAddingBatch();
  for (size_t n = 0; n < paths.size(); ++n) {
    const std::string &path = paths[n];
    if (CloseWaitingWhileAdding())
      break;
    if (ActiveList == 3) {
      ActiveList = 1;
      ClearListCanvas();
      HighlightTab(1);
    }
    if (isFolder[n]) {
      std::string folder = path;
      while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
      leftOut += ImportFolder(folder + "/");
      continue;
    }
    // A full list takes nothing more: a drop of thousands of files would
    // otherwise probe every one, with a box for each broken one.
    if (!ActiveListFull())
      AddAudioFile(path, FileExtension(path));
    else if (IsListableExtension(FileExtension(path)))
      leftOut++;
  }
  EndAddingBatch();
  return leftOut;
}
