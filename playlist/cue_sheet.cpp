#include "playlist/cue_sheet.h"

#include <algorithm>
#include <limits>

#include "common/bindings.h"
#include "common/window_ids.h"
#include "common/window_look.h"
#include "common/choices.h"
#include "platform/system.h"
#include "platform/text.h"
#include "playlist/adding.h"
#include "playlist/cover_art.h"
#include "playlist/folder_listing.h"
#include "playlist/lists.h"
#include "playlist/text_lines.h"

uint32_t OpenCueAudio(const std::string &path) {
  // A folder or a missing file is refused before the library sees it.
  if (!FileExists(path))
    return 0;
  std::string name = path.substr(path.find_last_of('/') + 1);
  return OpenProbeStream(path, UpperCase(FileExtension(name)));
}

// How two names are matched when no file has the exact name.
static std::string LooseName(const std::string &name) { return LowerCase(DisplayText(name)); }

std::string CueAudioPath(const std::string &sheetFolder, const std::string &name) {
  std::string relative = name;
  while (relative.rfind("./", 0) == 0)
    relative.erase(0, 2);
  std::string exact = sheetFolder + relative;
  if (FileExists(exact))
    return exact;
  size_t slash = exact.find_last_of('/');
  std::string folder = exact.substr(0, slash + 1);
  std::string wanted = LooseName(exact.substr(slash + 1));
  for (const std::string &entry : ListFolderFiles(folder))
    if (LooseName(entry) == wanted)
      return folder + entry;
  return exact;
}

std::vector<std::string> CueSheetAudioPaths(const std::string &sheetPath) {
  std::vector<std::string> lines, paths;
  if (!ReadTextLines(sheetPath, lines, MaxCueSheetBytes))
    return paths;
  std::string folder = sheetPath.substr(0, sheetPath.find_last_of('/') + 1);
  for (const CueFileText &file : ParseCueSheet(lines).Files)
    if (!file.Tracks.empty())
      paths.push_back(CueAudioPath(folder, file.Name));
  return paths;
}

// A track number of two characters ("01"); 0 when it holds no digits.
static int32_t TrackNumberOf(const std::string &number) {
  int32_t value = 0;
  for (char c : number) {
    if (c < '0' || c > '9')
      break;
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

namespace {

struct CueAudio {
  int64_t Length = 0; // bytes of decoded output
  int32_t Rate = 0;
};

// Length and rate of a file the sheet names; false when it cannot be opened or
// tells nothing usable.
bool ProbeCueAudio(const std::string &path, CueAudio &audio) {
  uint32_t stream = OpenCueAudio(path);
  if (!stream)
    return false;
  uint64_t length = Orva.ChannelGetLength(stream, 0);
  float rate = 0;
  bool known = Orva.ChannelGetAttribute(stream, 1, &rate) && length != std::numeric_limits<uint64_t>::max() &&
               rate >= 1 && rate < 2147483520.0f;
  Orva.StreamFree(stream);
  if (!known)
    return false;
  audio.Length = static_cast<int64_t>(std::min<uint64_t>(length, std::numeric_limits<int64_t>::max()));
  audio.Rate = static_cast<int32_t>(rate);
  return true;
}

} // namespace

bool ReadCueSheet(const std::string &path, int32_t onlyTrack) {
  std::vector<std::string> lines;
  if (!ReadTextLines(path, lines, MaxCueSheetBytes))
    return false;
  CueSheetText sheet = ParseCueSheet(lines);
  lines.clear();
  lines.shrink_to_fit();

  std::string folder = path.substr(0, path.find_last_of('/') + 1);
  // The sheet's bytes are kept for the file names; what is shown must be UTF-8.
  std::string album = DisplayText(sheet.AlbumPerformer + " - " + sheet.AlbumTitle);
  int32_t place = 0;
  for (const CueFileText &file : sheet.Files) {
    int32_t first = place + 1;
    place += static_cast<int32_t>(file.Tracks.size());
    if (onlyTrack != 0 && (onlyTrack < first || onlyTrack > place))
      continue;
    std::string audioPath = CueAudioPath(folder, file.Name);
    CueAudio audio;
    if (!ProbeCueAudio(audioPath, audio))
      return false;
    std::string ext = UpperCase(FileExtension(audioPath));
    bool coverFound = false;
    for (const CueTrackText &text : file.Tracks) {
      int32_t at = first++;
      if (onlyTrack != 0 && at != onlyTrack)
        continue;
      int64_t start = CueIndexBytes(text.Index01, audio.Rate);
      int64_t end = text.EndIndex.empty() ? audio.Length : CueIndexBytes(text.EndIndex, audio.Rate);
      end = std::min(end, audio.Length);
      // Indexes past the file's end or going backwards leave nothing to play.
      if (end <= start)
        continue;
      if (ListRate == 0) {
        ListRate = audio.Rate;
        ShowRateText(RateText(ListRate));
      } else if (ListRate != audio.Rate) {
        return false;
      }
      if (ViewCoverMode != 0 && !coverFound) {
        StagedTrack.Cover = FindCover(audioPath);
        coverFound = true;
      }
      StagedTrack.Path = audioPath;
      StagedTrack.Ext = ext;
      StagedTrack.SampleRate = audio.Rate;
      StagedTrack.Title = DisplayText(text.Number + " " + text.Performer + " - " + text.Title);
      StagedTrack.Album = album;
      StagedTrack.Caption = StagedTrack.Title;
      StagedTrack.CueStart = start;
      StagedTrack.CueEnd = end;
      StagedTrack.Length = end - start;
      double seconds = static_cast<double>(end - start) / 8.0 / audio.Rate;
      StagedTrack.Duration = DurationText(static_cast<int64_t>(seconds));
      StagedTrack.IsCue = 1;
      StagedTrack.Tags = SheetTags(sheet, text);
      StagedTrack.CueSheet = path;
      StagedTrack.CueTrack = at;
      NextTrackId += 2;
      StagedTrack.TrackId = NextTrackId;
      AppendTrack();
    }
  }
  return false;
}
