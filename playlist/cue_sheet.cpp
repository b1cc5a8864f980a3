/*
 * Turns a cue sheet on disk into playable list entries. LoadCueSheet reads the sheet's lines,
 * parses them with ParseCueSheet, finds each named audio file beside the sheet and gives every
 * track a place, counted across all files from 1. ReadCueTrack maps a place back to its file and
 * track, probes that file once (the result is cached in its CueAudioFile), turns the INDEX values
 * into byte offsets and fills a Track. CueSheetAudioPaths and CueAudioOfPlace read the same loaded
 * structure.
 */
#include "playlist/cue_sheet.h"

#include <algorithm>
#include <limits>

#include "common/bindings.h"
#include "platform/system.h"
#include "platform/text.h"
#include "playlist/cover_art.h"
#include "playlist/entry_reader.h"
#include "playlist/folder_listing.h"
#include "playlist/lists.h"
#include "playlist/text_lines.h"

uint32_t OpenCueAudio(const std::string &path) {
  // A folder or a missing file is refused before the library sees it.
  if (!FileExists(path))
    return 0;
  // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string name = path.substr(path.find_last_of('/') + 1);
  return OpenProbeStream(path, UpperCase(FileExtension(name)));
}

// How two names are matched when no file has the exact name.
static std::string LooseName(const std::string &name) { return LowerCase(DisplayText(name)); }

std::string CueAudioPath(const std::string &sheetFolder, const std::string &name) {
  std::string relative = name;
  // Every leading "./" is stripped, so "././a.flac" becomes "a.flac".
  while (relative.rfind("./", 0) == 0)
    relative.erase(0, 2);
  std::string exact = sheetFolder + relative;
  if (FileExists(exact))
    return exact;
  size_t slash = exact.find_last_of('/');
  std::string folder = exact.substr(0, slash + 1);
  // When the exact file is missing, the first file in the same folder whose loose name matches is
  // taken; with no match the exact path is still returned, and probing it later fails.
  std::string wanted = LooseName(exact.substr(slash + 1));
  for (const std::string &entry : ListFolderFiles(folder))
    if (LooseName(entry) == wanted)
      return folder + entry;
  return exact;
}

// A track number of two characters ("01"); 0 when it holds no digits.
static int32_t TrackNumberOf(const std::string &number) {
  int32_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9')
      break;
    // Stops at the first non-digit: "07" gives 7, "1a" gives 1.
    value = value * 10 + (c - '0');
  }
  return value;
}

static TrackTags SheetTags(const CueSheetText &sheet, const CueTrackText &track) {
  TrackTags tags;
  tags.Title = DisplayText(track.Title);
  tags.Artist = DisplayText(track.Performer.empty() ? sheet.AlbumPerformer : track.Performer);
  tags.Album = DisplayText(sheet.AlbumTitle);
  tags.AlbumArtist = DisplayText(sheet.AlbumPerformer);
  tags.TrackNumber = TrackNumberOf(track.Number);
  return tags;
}

// Length and rate of a file the sheet names, once; false when it cannot be
// opened or tells nothing usable.
static bool ProbeCueAudio(CueAudioFile &audio, bool covers) {
  // Probed is set before the file is opened, so a failed probe is remembered and never retried.
  if (audio.Probed)
    return audio.Usable;
  audio.Probed = true;
  uint32_t stream = OpenCueAudio(audio.Path);
  if (!stream)
    return false;
  uint64_t length = Orva.ChannelGetLength(stream, 0);
  float rate = 0;
  // A length of the largest uint64_t counts as unknown, and the rate must lie in a range whose
  // cast to int32_t cannot overflow.
  bool known = Orva.ChannelGetAttribute(stream, 1, &rate) && length != std::numeric_limits<uint64_t>::max() &&
               rate >= 1 && rate < 2147483520.0f;
  Orva.StreamFree(stream);
  if (!known)
    return false;
  audio.Length = static_cast<int64_t>(std::min<uint64_t>(length, std::numeric_limits<int64_t>::max()));
  audio.Rate = static_cast<int32_t>(rate);
  audio.Usable = true;
  // The cover is looked up only when asked, and at most once per file.
  if (covers)
    audio.Cover = FindCover(audio.Path);
  return true;
}

bool LoadCueSheet(const std::string &path, LoadedCueSheet &sheet) {
  // Reset first, so a sheet that cannot be read leaves nothing from an earlier one.
  sheet = {};
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines, MaxCueSheetBytes))
    return false;
  sheet.Path = path;
  sheet.Text = ParseCueSheet(lines);
  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  sheet.Files.resize(sheet.Text.Files.size());
  // Places count the tracks of all files in sheet order, from 1. A sheet of
  // 16 MB holds far fewer tracks than a place can count.
  int32_t place = 1;
  // Files holding 3 and 2 tracks get first places 1 and 4. A file with no tracks gets the same
  // first place as the file after it.
  for (size_t k = 0; k < sheet.Files.size(); k++) {
    sheet.Files[k].Path = CueAudioPath(folder, sheet.Text.Files[k].Name);
    sheet.Files[k].FirstPlace = place;
    place += static_cast<int32_t>(sheet.Text.Files[k].Tracks.size());
  }
  return true;
}

CueTrackResult ReadCueTrack(LoadedCueSheet &sheet, int32_t place, bool covers, Track &t) {
  // The last file whose first place is not beyond the place.
  auto after = std::upper_bound(sheet.Files.begin(), sheet.Files.end(), place,
                                [](int32_t at, const CueAudioFile &file) { return at < file.FirstPlace; });
  // upper_bound finds the first file whose first place exceeds the place. For place 5 with first
  // places 1 and 4 that is the end, so the file is the second and the index 1. Among files sharing
  // a first place, the last, which holds the tracks, is chosen.
  if (place < 1 || after == sheet.Files.begin())
    return CueTrackResult::NoSuchTrack;
  size_t which = static_cast<size_t>(after - sheet.Files.begin()) - 1;
  size_t index = static_cast<size_t>(place - sheet.Files[which].FirstPlace);
  if (index >= sheet.Text.Files[which].Tracks.size())
    return CueTrackResult::NoSuchTrack;
  const CueTrackText &text = sheet.Text.Files[which].Tracks[index];
  CueAudioFile &audio = sheet.Files[which];
  if (!ProbeCueAudio(audio, covers))
    return CueTrackResult::NoAudio;
  int64_t start = CueIndexBytes(text.Index01, audio.Rate);
  // Without an end index the track runs to the file's end, and it is never allowed past the file's
  // length.
  int64_t end = text.EndIndex.empty() ? audio.Length : CueIndexBytes(text.EndIndex, audio.Rate);
  end = std::min(end, audio.Length);
  if (end <= start)
    return CueTrackResult::NothingToPlay;
  const CueSheetText &whole = sheet.Text;
  // t is overwritten only after every check has passed; any other result leaves it untouched.
  t = Track{};
  t.Path = audio.Path;
  t.Ext = UpperCase(FileExtension(audio.Path));
  t.SampleRate = audio.Rate;
  // The sheet's bytes are kept for the file names; what is shown must be UTF-8.
  t.Title = DisplayText(text.Number + " " + text.Performer + " - " + text.Title);
  t.Album = DisplayText(whole.AlbumPerformer + " - " + whole.AlbumTitle);
  t.Caption = t.Title;
  t.CueStart = start;
  t.CueEnd = end;
  t.Length = end - start;
  // CueIndexBytes counts 8 bytes per sample frame, so dividing by 8 and the rate gives seconds:
  // 3,528,000 bytes at 44100 give 10 seconds, truncated to whole seconds.
  double seconds = static_cast<double>(end - start) / 8.0 / audio.Rate;
  t.Duration = DurationText(static_cast<int64_t>(seconds));
  t.IsCue = 1;
  t.Tags = SheetTags(whole, text);
  t.Cover = audio.Cover;
  t.CueSheet = sheet.Path;
  t.CueTrack = place;
  return CueTrackResult::Staged;
}

std::vector<std::string> CueSheetAudioPaths(const std::string &sheetPath) {
  std::vector<std::string> paths;
  LoadedCueSheet sheet;
  if (!LoadCueSheet(sheetPath, sheet))
    return paths;
  for (size_t k = 0; k < sheet.Files.size(); k++)
    if (!sheet.Text.Files[k].Tracks.empty())
      paths.push_back(sheet.Files[k].Path);
  return paths;
}

const CueAudioFile *CueAudioOfPlace(const LoadedCueSheet &sheet, int32_t place) {
  const CueAudioFile *found = nullptr;
  // The last file whose first place is not beyond the place. A place past every track still gives
  // the last file; a place below the first gives nullptr.
  for (const CueAudioFile &audio : sheet.Files)
    if (audio.FirstPlace <= place)
      found = &audio;
  return found;
}
