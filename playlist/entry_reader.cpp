#include "playlist/entry_reader.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/bindings.h"
#include "common/file_faults.h"
#include "common/window_ids.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "playlist/cover_art.h"
#include "playlist/cue_sheet.h"
#include "playlist/folder_import.h"
#include "playlist/folder_listing.h"
#include "playlist/track_tags.h"

// Bits of the probe's stream: decode, float, no playback.
static constexpr uint32_t ProbeFlags = 0x80220110;

// ---- Reading one file ----------------------------------------------------------------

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

static std::string FileNameOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file's name without its extension, as a list shows it (valid UTF-8;
// the path itself stays as the bytes on disk).
static std::string FileTitle(const std::string &path) {
  std::string name = FileNameOf(path);
  std::string ext = FileExtension(name);
  return DisplayText(ext.empty() ? name : name.substr(0, name.size() - ext.size() - 1));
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

static void ReadSheetEntry(const std::string &path, bool covers, ReadRecord &record) {
  record.FromSheet = true;
  LoadedCueSheet sheet;
  if (!LoadCueSheet(path, sheet)) {
    record.Name = DisplayText(FileNameOf(path));
    record.Fault = FileFaultText(path, 0);
    return;
  }
  for (int32_t place = 1;; place++) {
    Track t;
    switch (ReadCueTrack(sheet, place, covers, t)) {
    case CueTrackResult::Staged:
      record.Tracks.push_back(std::move(t));
      break;
    case CueTrackResult::NothingToPlay:
      break;
    case CueTrackResult::NoSuchTrack:
      if (record.Tracks.empty()) {
        record.Name = DisplayText(FileNameOf(path));
        record.Fault = "no track to play";
      }
      return;
    case CueTrackResult::NoAudio:
      // Without its audio file the sheet adds nothing more: named, with its file.
      if (const CueAudioFile *audio = CueAudioOfPlace(sheet, place)) {
        record.Name = DisplayText(FileNameOf(path));
        record.Fault = "its audio file '" + DisplayText(FileNameOf(audio->Path)) + "' " + FileFaultText(audio->Path, 0);
      }
      return;
    }
  }
}

void ReadAudioEntry(const std::string &path, const std::string &ext, bool covers, ReadRecord &record) {
  std::string kind = UpperCase(ext);
  if (kind == "CUE") {
    ReadSheetEntry(path, covers, record);
    return;
  }
  if (kind != "WAV" && kind != "AIF" && kind != "AIFF" && kind != "FLAC" && kind != "M4A")
    return;
  uint32_t stream = OpenProbeStream(path, ext);
  if (stream == 0) {
    record.Fault = FileFaultText(path, Orva.ErrorGetCode());
    record.Name = DisplayText(FileNameOf(path));
    return;
  }
  uint64_t length = Orva.ChannelGetLength(stream, 0);
  float frequency = 0;
  if (!Orva.ChannelGetAttribute(stream, 1, &frequency))
    frequency = 0;
  // A stream without length or rate would give a track of no time and a
  // rate to divide by that is 0: refused like any other unsuitable file.
  if (length == 0 || length > static_cast<uint64_t>(INT64_MAX) || !(frequency >= 1) || frequency > 2.0e9f) {
    Orva.StreamFree(stream);
    record.Name = DisplayText(FileNameOf(path));
    record.Fault = length == 0 ? "holds no audio" : "damaged";
    return;
  }
  double seconds = std::trunc(Orva.ChannelBytes2Seconds(stream, length));
  Orva.StreamFree(stream);
  Track t;
  t.Path = path;
  t.Ext = ext;
  t.Length = static_cast<int64_t>(length);
  t.SampleRate = static_cast<int32_t>(frequency);
  t.Title = FileTitle(path);
  t.Album = DisplayText(ParentFolderName(path));
  t.Caption = t.Title;
  t.Duration = DurationText(seconds > 0 ? static_cast<int64_t>(seconds) : 0);
  ReadTrackTags(path, kind, t.Tags);
  if (covers)
    t.Cover = FindCover(path);
  record.Tracks.push_back(std::move(t));
}

// ---- Saved lines ---------------------------------------------------------------------

// A sheet as one load found it: read once, whatever number of its tracks the
// playlist holds.
namespace {
struct SheetOfLoad {
  bool Found = false;
  bool Readable = false;
  LoadedCueSheet Sheet;
};
} // namespace

static std::string SheetName(const std::string &path) { return "'" + DisplayText(FileNameOf(path)) + "'"; }

// An entry whose file could not be opened stays in the list, greyed, so
// that the playlist written again keeps its line: a sheet's track as it
// was named there, a file by its path.
static Track GreyedEntry(const std::string &path, const PlaylistEntry &entry, const std::string &fault) {
  Track t;
  t.Path = path;
  t.Ext = FileExtension(FileNameOf(path));
  t.Title = FileTitle(path);
  if (entry.CueTrack != 0) {
    t.Title += " #" + std::to_string(entry.CueTrack);
    t.IsCue = 1;
    t.CueSheet = entry.Path;
    t.CueTrack = entry.CueTrack;
  }
  t.Caption = t.Title;
  t.Duration = "  -:--";
  t.Fault = fault;
  return t;
}

static void KeepGreyed(ReadRecord &record, const std::string &path, const PlaylistEntry &entry,
                       const std::string &fault) {
  record.KeepGreyed = true;
  record.Greyed = GreyedEntry(path, entry, fault);
}

static void ReadSavedCueTrack(const ReadJob &job, const PlaylistEntry &entry, std::map<std::string, SheetOfLoad> &sheets,
                              ReadRecord &record) {
  // The working folder of a desktop program is anyone's guess: a sheet named
  // without its folder (by hand) lies beside the playlist files.
  std::string path = entry.Path[0] == '/' ? entry.Path : job.SheetFolder + entry.Path;
  auto [at, added] = sheets.try_emplace(path);
  SheetOfLoad &sheet = at->second;
  if (added) {
    sheet.Found = FileSize(path) > 0;
    sheet.Readable = sheet.Found && LoadCueSheet(path, sheet.Sheet);
  }
  std::string name = SheetName(path);
  if (!sheet.Found || !sheet.Readable) {
    KeepGreyed(record, path, entry, FileFaultText(path, 0));
    record.Problem = (sheet.Found ? "CUE sheet not readable: " : "CUE sheet not found: ") + name;
    return;
  }
  std::string place = std::to_string(entry.CueTrack);
  Track t;
  switch (ReadCueTrack(sheet.Sheet, entry.CueTrack, job.Covers, t)) {
  case CueTrackResult::Staged:
    // Saved again as it was named, so that a relative name stays relative.
    t.CueSheet = entry.Path;
    record.Tracks.push_back(std::move(t));
    record.FromSheet = true;
    return;
  case CueTrackResult::NoSuchTrack:
    record.Problem = "No track " + place + " in CUE sheet: " + name;
    return;
  case CueTrackResult::NoAudio:
    if (const CueAudioFile *audio = CueAudioOfPlace(sheet.Sheet, entry.CueTrack))
      KeepGreyed(record, path, entry, "its audio file is " + FileFaultText(audio->Path, 0));
    record.Problem = "Audio file of CUE sheet not readable: " + name;
    return;
  case CueTrackResult::NothingToPlay:
    record.Problem = "Track " + place + " of CUE sheet holds no audio: " + name;
    return;
  }
}

// ---- The thread ------------------------------------------------------------------------

namespace {
struct ReaderState {
  std::mutex Lock;
  std::condition_variable Changed; // a job came, a record came, or the program is leaving
  std::deque<ReadJob> Jobs;        // not yet begun
  std::vector<ReadRecord> Ready;
  bool Started = false;
  bool Reading = false; // a job is under way
  bool Abandoned = false;
  bool WakePosted = false; // the window has been woken for what is ready
  uint64_t LastId = 0;
  std::atomic<uint64_t> SkippedJob{0};
  std::atomic<int> DelayMs{0};
};
} // namespace

// Never freed: a thread abandoned in a read may come back to it at any time.
static ReaderState &Reader() {
  static ReaderState *state = new ReaderState;
  return *state;
}

// False when the program is leaving: the job ends there. The window is woken
// under the lock, so that once the window has taken a record, or the reader
// has been abandoned, the reader is done with the event queue.
static bool HandBack(ReaderState &state, ReadRecord record) {
  {
    std::lock_guard<std::mutex> hold(state.Lock);
    if (state.Abandoned)
      return false;
    state.Ready.push_back(std::move(record));
    if (!std::exchange(state.WakePosted, true)) {
      WindowEvent event;
      event.Kind = EventKind::EntriesRead;
      event.Window = MainWindow;
      PostWindowEvent(event);
    }
  }
  state.Changed.notify_all();
  return true;
}

// Before each read: the delay of a test, and whether the job still wants it.
static bool WantsReading(ReaderState &state, uint64_t job) {
  if (int delay = state.DelayMs.load(); delay > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return state.SkippedJob.load() != job;
}

static std::string FolderPathOf(std::string path) {
  while (!path.empty() && path.back() == '/')
    path.pop_back();
  return path + "/";
}

static bool ReadFolderItem(ReaderState &state, const ReadJob &job, size_t item, const std::string &path) {
  ReadRecord listed;
  listed.Kind = ReadRecordKind::Listed;
  listed.Job = job.Id;
  listed.Item = item;
  // Listed even for a full list, which counts what it left out.
  WantsReading(state, job.Id);
  listed.Paths = FolderAudioPaths(FolderPathOf(path));
  std::vector<std::string> paths = listed.Paths;
  if (!HandBack(state, std::move(listed)))
    return false;
  for (const std::string &file : paths) {
    ReadRecord record;
    record.Job = job.Id;
    record.Item = item;
    record.InFolder = true;
    record.Listable = true;
    if (WantsReading(state, job.Id))
      ReadAudioEntry(file, UpperCase(FileExtension(file)), job.Covers, record);
    if (!HandBack(state, std::move(record)))
      return false;
  }
  return true;
}

static void ReadSavedItem(ReaderState &state, const ReadJob &job, const ReadItem &item,
                          std::map<std::string, SheetOfLoad> &sheets, ReadRecord &record) {
  // Counted by a full list like every line, whatever it holds.
  record.Listable = true;
  const PlaylistEntry &entry = item.Entry;
  if (item.Damaged) {
    record.Problem = "Damaged entry in line " + std::to_string(item.Line) + " of " + job.FileName;
    return;
  }
  if (!WantsReading(state, job.Id))
    return;
  if (entry.CueTrack != 0) {
    // Without its sheet a CUE track cannot be cut again; the audio file
    // whole would be another thing than what was saved.
    ReadSavedCueTrack(job, entry, sheets, record);
    return;
  }
  std::string ext = FileExtension(entry.Path);
  if (!IsListableExtension(ext))
    return;
  ReadAudioEntry(entry.Path, ext, job.Covers, record);
  if (!record.FromSheet && !record.Fault.empty())
    KeepGreyed(record, entry.Path, entry, record.Fault);
}

static void ReadWholeJob(ReaderState &state, const ReadJob &job) {
  ReadRecord begin;
  begin.Kind = ReadRecordKind::Begin;
  begin.Job = job.Id;
  // Whether a drop holds a folder decides its list before anything is added.
  std::vector<bool> folders(job.Items.size(), false);
  for (size_t k = 0; k < job.Items.size(); k++)
    if (job.Items[k].Kind == ReadItemKind::Dropped && FolderExists(job.Items[k].Entry.Path))
      folders[k] = begin.HoldsFolder = true;
  if (!HandBack(state, std::move(begin)))
    return;
  std::map<std::string, SheetOfLoad> sheets;
  for (size_t k = 0; k < job.Items.size(); k++) {
    const ReadItem &item = job.Items[k];
    if (item.Kind == ReadItemKind::Remembered && !item.Damaged && item.Entry.CueTrack == 0)
      folders[k] = FolderExists(item.Entry.Path);
    if (folders[k]) {
      if (!ReadFolderItem(state, job, k, item.Entry.Path))
        return;
      continue;
    }
    ReadRecord record;
    record.Job = job.Id;
    record.Item = k;
    if (item.Kind == ReadItemKind::Saved || item.Kind == ReadItemKind::Remembered) {
      ReadSavedItem(state, job, item, sheets, record);
    } else {
      std::string ext = FileExtension(item.Entry.Path);
      record.Listable = IsListableExtension(ext);
      if (record.Listable && WantsReading(state, job.Id))
        ReadAudioEntry(item.Entry.Path, ext, job.Covers, record);
    }
    if (!HandBack(state, std::move(record)))
      return;
  }
}

static void RunReader(ReaderState *state) {
  for (;;) {
    ReadJob job;
    {
      std::unique_lock<std::mutex> hold(state->Lock);
      state->Changed.wait(hold, [state] { return state->Abandoned || !state->Jobs.empty(); });
      if (state->Abandoned)
        return;
      job = std::move(state->Jobs.front());
      state->Jobs.pop_front();
      state->Reading = true;
    }
    ReadWholeJob(*state, job);
    ReadRecord end;
    end.Kind = ReadRecordKind::End;
    end.Job = job.Id;
    HandBack(*state, std::move(end));
    {
      std::lock_guard<std::mutex> hold(state->Lock);
      state->Reading = false;
    }
    state->Changed.notify_all();
  }
}

uint64_t SubmitReadJob(ReadJob job) {
  ReaderState &state = Reader();
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> hold(state.Lock);
    if (state.Abandoned)
      return 0;
    id = job.Id = ++state.LastId;
    state.Jobs.push_back(std::move(job));
    if (!state.Started) {
      state.Started = true;
      std::thread(RunReader, &state).detach();
    }
  }
  state.Changed.notify_all();
  return id;
}

bool TakeReadRecords(std::vector<ReadRecord> &records) {
  ReaderState &state = Reader();
  std::lock_guard<std::mutex> hold(state.Lock);
  state.WakePosted = false;
  if (state.Ready.empty())
    return false;
  records = std::move(state.Ready);
  state.Ready.clear();
  return true;
}

bool WaitReadRecords(int timeoutMs) {
  ReaderState &state = Reader();
  std::unique_lock<std::mutex> hold(state.Lock);
  return state.Changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] { return !state.Ready.empty(); });
}

void SkipProbingOfJob(uint64_t job) { Reader().SkippedJob = job; }

bool EntryReaderBusy() {
  ReaderState &state = Reader();
  std::lock_guard<std::mutex> hold(state.Lock);
  return state.Reading || !state.Jobs.empty();
}

void AbandonEntryReader() {
  ReaderState &state = Reader();
  {
    std::lock_guard<std::mutex> hold(state.Lock);
    state.Abandoned = true;
    state.Jobs.clear();
    state.Ready.clear();
  }
  state.Changed.notify_all();
}

void SetEntryReadDelay(int milliseconds) { Reader().DelayMs = milliseconds; }
