#include "playlist/adding.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/play_order.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "common/bindings.h"
#include "common/choices.h"
#include "common/notices.h"
#include "platform/file_uri.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/folder_listing.h"
#include "playlist/list_view.h"
#include "playlist/lists.h"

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

// Appends the entry to the list when it has room; its index there, or -1.
static int AppendTrack(int which, Track entry) {
  std::vector<Track> &list = ListOf(which);
  if (list.size() >= MaxListEntries)
    return -1;
  {
    // Appending never moves the entries before it, so the decoder's position holds.
    std::lock_guard<std::mutex> hold(ListLock);
    list.push_back(std::move(entry));
  }
  const Track &added = list.back();
  BytesOf(which) += added.Length;
  int32_t index = static_cast<int32_t>(list.size()) - 1;
  if (which == ActiveList) {
    DrawEntryLine(index, added.Caption, added.Duration, EntryColour(added, false));
    if (which == 1)
      DrawList1Tab(1);
    else
      DrawList2Tab(1);
  }
  if (list.size() == 1 && PlayingList.load() == 0) {
    if (added.Cover.size() > 4)
      ShowCover(added.Cover);
    else
      HideCover();
  }
  return index;
}

// A drop or a folder may hold thousands of files: while a job is added, the
// files that cannot be read and those of another rate are counted, and one
// box or notice at its end says so. A single file keeps its own.
namespace {
struct Unreadable {
  std::string Name, Fault;
};
struct AddingProblems {
  std::vector<Unreadable> Unreadables; // the first ones, in order
  int64_t UnreadableCount = 0;
  bool RateTooHigh = false;
  int64_t OtherRateCount = 0;
  int32_t OtherRate = 0; // the rate they had; -1 when they had several
};
// Far more than any box names.
constexpr size_t UnreadablesKept = 100;
} // namespace
// Of the job being added; jobs are added one after the other.
static AddingProblems Problems;

static std::string UnreadableText(const Unreadable &file) {
  return "Error of the file '" + file.Name + "': " + file.Fault;
}

static void ReportUnreadable(const std::string &name, const std::string &fault) {
  if (Problems.Unreadables.size() < UnreadablesKept)
    Problems.Unreadables.push_back({name, fault});
  Problems.UnreadableCount++;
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

static void ReportOtherRate(int32_t rate) {
  if (Problems.OtherRateCount++ == 0)
    Problems.OtherRate = rate;
  else if (Problems.OtherRate != rate)
    Problems.OtherRate = -1;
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

// The boxes and the notice for what the job counted, which is then forgotten.
static void ShowAddingProblems() {
  AddingProblems done = std::exchange(Problems, AddingProblems{});
  if (done.UnreadableCount == 1)
    ShowMessageBox(UnreadableText(done.Unreadables[0]), "Error", MessageIcon::Error);
  else if (done.UnreadableCount > 1)
    ShowMessageBox("'" + done.Unreadables[0].Name + "' and " + CountText(done.UnreadableCount - 1) + " more " +
                       (done.UnreadableCount == 2 ? "file" : "files") + " could not be read.",
                   "Error", MessageIcon::Error);
  if (done.RateTooHigh)
    ShowMessageBox("Sample rate too match.", "PCM", MessageIcon::Information);
  if (done.OtherRateCount > 0)
    ShowNotice(OtherRateText(done.OtherRateCount, done.OtherRate));
}

// For a load's own box: what the job counted so far, as lines, and then
// forgotten (a rate above the device's keeps its box).
static std::vector<std::string> TakeAddingProblems() {
  std::vector<std::string> lines;
  for (const Unreadable &file : Problems.Unreadables)
    lines.push_back(UnreadableText(file));
  if (Problems.UnreadableCount > static_cast<int64_t>(Problems.Unreadables.size()))
    lines.push_back(CountText(Problems.UnreadableCount - static_cast<int64_t>(Problems.Unreadables.size())) +
                    " more files could not be read.");
  if (Problems.OtherRateCount > 0)
    lines.push_back(OtherRateText(Problems.OtherRateCount, Problems.OtherRate));
  Problems.Unreadables.clear();
  Problems.UnreadableCount = 0;
  Problems.OtherRateCount = 0;
  return lines;
}

void ShowNotAddedBox(int count) {
  if (count > 0)
    ShowMessageBox(std::to_string(count) + (count == 1 ? " file was" : " files were") + " not added: the list holds " +
                       std::to_string(MaxListEntries) + " entries at most.",
                   "Velmora", MessageIcon::Information);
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

static bool TakeListRate(int32_t rate) {
  if (ListRate == 0) {
    ListRate = rate;
    ShowRateText(RateText(ListRate));
    return true;
  }
  return ListRate == rate;
}

// ---- Jobs on the window's side ------------------------------------------------------

// What the window knows of a job given to the reader: where its entries go,
// what it has appended so far, and what it left out.
namespace {
struct AddingJob {
  uint64_t Id = 0;
  std::vector<ReadItem> Items;
  int List = 1;
  bool OneList = true; // no item names its own list
  AddingActions Actions;
  bool Drop = false, Saved = false;
  size_t Done = 0;                  // items wholly appended
  size_t ListedItem = SIZE_MAX;     // the folder item whose files are known
  std::vector<std::string> Listed;  // its files
  size_t ListedDone = 0;
  int LeftOut = 0;
  bool AnyAdded = false;
  std::vector<std::string> Problems;
};
} // namespace
// In the order they were given, which is the order they end in.
static std::deque<AddingJob> Jobs;

static AddingJob *JobOf(uint64_t id) {
  for (AddingJob &job : Jobs)
    if (job.Id == id)
      return &job;
  return nullptr;
}

static int ListOfItem(const AddingJob &job, size_t item) {
  int own = item < job.Items.size() ? job.Items[item].List : 0;
  return own != 0 ? own : job.List;
}

static void AppendEntry(AddingJob &job, int list, Track entry) {
  NextTrackId += 2;
  entry.TrackId = NextTrackId;
  int index = AppendTrack(list, std::move(entry));
  if (index < 0 || std::exchange(job.AnyAdded, true))
    return;
  if (job.Actions.FirstAdded)
    job.Actions.FirstAdded(list, index);
}

static void BeginJob(AddingJob &job, bool holdsFolder) {
  // A folder is known by being one, not by a missing extension, so that
  // "Vol. 2" imports as well. A drop that holds one goes to List 1, as a
  // single folder always has.
  if (job.Drop && holdsFolder) {
    job.List = 1;
    ActiveList = 1;
    DrawPlaylist();
    HighlightTab(1);
  } else if (job.Drop && ActiveList == 3 && job.List == 1) {
    ActiveList = 1;
    ClearListCanvas();
    HighlightTab(1);
  }
}

static void AppendRecord(AddingJob &job, ReadRecord &record) {
  int list = ListOfItem(job, record.Item);
  // A full list takes nothing more: a drop of thousands of files would
  // otherwise probe every one, with a box for each broken one.
  if (ListOf(list).size() >= MaxListEntries) {
    if (record.Listable)
      job.LeftOut++;
    if (job.OneList)
      SkipProbingOfJob(job.Id);
    return;
  }
  bool refused = false;
  for (Track &entry : record.Tracks) {
    // A sheet plays at its image's rate, which the device was never asked about.
    if (!record.FromSheet && entry.SampleRate > HighestDeviceRate()) {
      Problems.RateTooHigh = true;
      refused = true;
      break;
    }
    if (!TakeListRate(entry.SampleRate)) {
      ReportOtherRate(entry.SampleRate);
      refused = true;
      break;
    }
    AppendEntry(job, list, std::move(entry));
  }
  if (!refused && !record.Fault.empty())
    ReportUnreadable(record.Name, record.Fault);
  if (record.KeepGreyed) {
    record.Greyed.SampleRate = ListRate;
    AppendEntry(job, list, std::move(record.Greyed));
  }
  if (!record.Problem.empty() && std::find(job.Problems.begin(), job.Problems.end(), record.Problem) == job.Problems.end())
    job.Problems.push_back(std::move(record.Problem));
}

static void EndJob(uint64_t id) {
  auto at = std::find_if(Jobs.begin(), Jobs.end(), [id](const AddingJob &job) { return job.Id == id; });
  if (at == Jobs.end())
    return;
  AddingJob job = std::move(*at);
  Jobs.erase(at);
  if (job.Saved)
    for (std::string &problem : TakeAddingProblems())
      job.Problems.push_back(std::move(problem));
  ShowAddingProblems();
  if (job.Saved) {
    if (job.LeftOut > 0)
      job.Problems.push_back(std::to_string(job.LeftOut) + (job.LeftOut == 1 ? " entry was" : " entries were") +
                             " not added: the list holds " + std::to_string(MaxListEntries) + " entries at most");
    job.Actions.Loaded(std::move(job.Problems));
  } else if (job.Actions.Done) {
    job.Actions.Done(job.LeftOut);
  } else {
    ShowNotAddedBox(job.LeftOut);
  }
}

static void ApplyRecord(ReadRecord &record) {
  AddingJob *job = JobOf(record.Job);
  if (!job)
    return;
  switch (record.Kind) {
  case ReadRecordKind::Begin:
    BeginJob(*job, record.HoldsFolder);
    return;
  case ReadRecordKind::Listed:
    job->ListedItem = record.Item;
    job->Listed = std::move(record.Paths);
    job->ListedDone = 0;
    job->Done = job->Listed.empty() ? record.Item + 1 : record.Item;
    return;
  case ReadRecordKind::Entry:
    AppendRecord(*job, record);
    if (!record.InFolder || ++job->ListedDone >= job->Listed.size())
      job->Done = record.Item + 1;
    return;
  case ReadRecordKind::End:
    EndJob(record.Job);
    return;
  }
}

void AppendReadEntries() {
  std::vector<ReadRecord> records;
  if (!TakeReadRecords(records))
    return;
  for (ReadRecord &record : records)
    ApplyRecord(record);
}

bool FinishAdding(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    AppendReadEntries();
    if (Jobs.empty())
      return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    WaitReadRecords(static_cast<int>(std::min<int64_t>(left.count(), 100)));
  }
}

bool AddingUnderway() { return !Jobs.empty(); }

std::vector<PlaylistEntry> EntriesNotYetAdded(int list) {
  std::vector<PlaylistEntry> entries;
  for (const AddingJob &job : Jobs)
    for (size_t k = job.Done; k < job.Items.size(); k++) {
      if (ListOfItem(job, k) != list)
        continue;
      if (k == job.ListedItem) {
        for (size_t n = job.ListedDone; n < job.Listed.size(); n++)
          entries.push_back({job.Listed[n], 0});
        continue;
      }
      if (!job.Items[k].Damaged)
        entries.push_back(job.Items[k].Entry);
    }
  return entries;
}

void AddItems(std::vector<ReadItem> items, int list, AddingActions actions, std::string fileName) {
  ReadJob reading;
  reading.Items = items;
  reading.Covers = ViewCoverMode != 0;
  reading.SheetFolder = SettingsFolder;
  reading.FileName = std::move(fileName);
  AddingJob job;
  job.List = list;
  // A load says all it left out in the caller's one box, even when it held nothing.
  job.Saved = static_cast<bool>(actions.Loaded);
  job.Actions = std::move(actions);
  for (const ReadItem &item : items) {
    job.Drop = job.Drop || item.Kind == ReadItemKind::Dropped;
    job.OneList = job.OneList && item.List == 0;
  }
  job.Items = std::move(items);
  job.Id = SubmitReadJob(std::move(reading));
  if (job.Id != 0)
    Jobs.push_back(std::move(job));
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
  std::vector<ReadItem> items;
  for (std::string &path : paths)
    items.push_back({ReadItemKind::File, {std::move(path), 0}});
  AddItems(std::move(items), ActiveList, {});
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

void RunDropFlow(const std::vector<std::string> &dropped, AddingActions actions) {
  if (ActiveList == 3 && !List1.empty())
    return;
  std::vector<ReadItem> items;
  for (std::string &path : DroppedPaths(dropped))
    items.push_back({ReadItemKind::Dropped, {std::move(path), 0}});
  if (!items.empty())
    AddItems(std::move(items), ActiveList == 3 ? 1 : ActiveList, std::move(actions));
}
