#include "audio/decoding.h"

#include <algorithm>
#include <cctype>

#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "common/file_faults.h"
#include "platform/regular_file.h"
#include "platform/system.h"
#include "platform/text.h"
#include "playlist/lists.h"

static uint32_t CreateStream(const std::string &path, const std::string &ext) {
  std::u16string name = Utf8ToUtf16(path);
  if (ext == "wav" || ext == "aif" || ext == "aiff")
    return Orva.StreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (ext == "flac")
    return Plugins.FlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  if (ext == "m4a")
    return Plugins.AlacStreamCreateFile(0, name.c_str(), 0, 0, PlayFlags);
  return 0;
}

static bool KnownExtension(const std::string &ext) {
  return ext == "wav" || ext == "aif" || ext == "aiff" || ext == "flac" || ext == "m4a";
}

OpenResult OpenEntry(uint8_t list, int32_t index, int64_t from, int32_t rate, DecodingTrack &decoding,
                     PlacedTrack &record, bool (*giveUp)()) {
  Track track;
  if (!CopyListEntry(list, index, track))
    return OpenResult::NoEntry;
  // Its file was gone when it was listed, and the list shows it greyed:
  // passed over without another word.
  if (!track.Fault.empty())
    return OpenResult::Failed;
  // The lists may have been emptied and refilled at another rate behind the
  // play order: such a track would play at the wrong speed.
  if (track.SampleRate != rate)
    return OpenResult::OtherRate;
  std::string ext = track.Ext;
  if (!ext.empty() && ext[0] == '.')
    ext.erase(0, 1);
  for (char &c : ext)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));

  uint32_t stream = 0;
  int code = 0;
  // A library that reports an error on opening may succeed a moment later
  // (a file still being written); a file that is not there will not.
  for (int attempt = 1; attempt <= 7; ++attempt) {
    if (!RegularFileReadable(track.Path)) {
      stream = 0;
      code = 0;
      break;
    }
    stream = CreateStream(track.Path, ext);
    code = stream == 0 && !KnownExtension(ext) ? 0 : Orva.ErrorGetCode();
    if (code == 0 || attempt == 7 || (giveUp && giveUp()))
      break;
    EnginePause(120);
  }
  if (stream != 0 && code != 0) {
    Orva.StreamFree(stream);
    stream = 0;
  }
  from = std::max<int64_t>(from, 0) & ~int64_t(7);
  if (stream != 0 && track.IsCue && from >= track.CueEnd - track.CueStart)
    from = 0;
  const int64_t start = (track.IsCue ? track.CueStart : 0) + from;
  // A place that cannot be reached would play from the wrong one.
  if (stream != 0 && start > 0 && !Orva.ChannelSetPosition(stream, static_cast<uint64_t>(start), 0)) {
    code = Orva.ErrorGetCode();
    Orva.StreamFree(stream);
    stream = 0;
  }
  if (stream == 0) {
    // Named once, as it is passed over.
    EngineError error;
    error.Code = code;
    error.Entry = EntryName(track);
    error.Fault = FileFaultText(track.Path, code);
    ReportEngineError(error);
    return OpenResult::Failed;
  }
  Orva.ChannelSetDevice(stream, 0);
  decoding.Stream = stream;
  decoding.List = list;
  decoding.Index = index;
  decoding.TrackId = track.TrackId;
  decoding.CueEnd = track.IsCue ? track.CueEnd : 0;
  decoding.Decoded = from;
  record = {};
  record.From = from;
  record.TrackLength =
      track.IsCue ? track.CueEnd - track.CueStart : static_cast<int64_t>(Orva.ChannelGetLength(stream, 0));
  record.TrackId = track.TrackId;
  record.ListNumber = list;
  record.Index = index;
  record.Album = track.Album;
  record.Title = track.Title;
  record.Cover = track.Cover;
  return OpenResult::Opened;
}

static bool NormaliseEntry(uint8_t &list, int32_t &index) {
  if (list == 1 && index >= ListSize(1)) {
    list = 2;
    index = 0;
  }
  return (list == 1 || list == 2) && index >= 0 && index < ListSize(list);
}

bool OpenEntryOrLater(uint8_t &list, int32_t &index, int64_t from, int32_t rate, DecodingTrack &track,
                      PlacedTrack &record, bool (*giveUp)()) {
  // At most every entry once: the lists hold 96 each.
  for (int tries = 0; tries < 2 * MaxListEntries + 2 && NormaliseEntry(list, index); ++tries) {
    switch (OpenEntry(list, index, from, rate, track, record, giveUp)) {
    case OpenResult::Opened:
      return true;
    case OpenResult::OtherRate:
    case OpenResult::NoEntry:
      return false;
    case OpenResult::Failed:
      if (giveUp && giveUp())
        return false;
      // Passed over: the order goes on with the entry after it.
      ++index;
      from = 0;
      break;
    }
  }
  return false;
}

void CloseDecodingTrack(DecodingTrack &track) {
  if (track.Stream != 0) {
    Orva.ChannelStop(track.Stream);
    Orva.StreamFree(track.Stream);
  }
  track = {};
}

bool FindEntryAfter(uint8_t list, int32_t index, int64_t trackId, uint8_t &nextList, int32_t &nextIndex) {
  std::vector<Track> lists[2] = {CopyList(1), CopyList(2)};
  int32_t at = -1;
  for (int l : {int(list), 3 - int(list)}) {
    if (l != 1 && l != 2)
      continue;
    const std::vector<Track> &entries = lists[l - 1];
    for (size_t k = 0; k < entries.size() && at < 0; ++k)
      if (entries[k].TrackId == trackId)
        list = static_cast<uint8_t>(l), at = static_cast<int32_t>(k);
    if (at >= 0)
      break;
  }
  // A removed entry leaves its place to the one that followed it.
  nextList = list;
  nextIndex = at >= 0 ? at + 1 : index;
  return NormaliseEntry(nextList, nextIndex);
}

int64_t DecodeInto(DecodingTrack &track, uint8_t *destination, int64_t count) {
  if (track.Stream == 0)
    return 0;
  if (const int delay = ReadDelayMs.load(); delay > 0)
    Pause(delay);
  int64_t length = count & ~int64_t(7);
  if (track.CueEnd > 0) {
    const int64_t position = static_cast<int64_t>(Orva.ChannelGetPosition(track.Stream, 0));
    length = std::clamp<int64_t>(track.CueEnd - position, 0, length);
  }
  int64_t done = 0;
  while (done < length) {
    const int64_t piece = std::min(length - done, DecodePieceSize);
    const uint32_t got = Orva.ChannelGetData(track.Stream, destination + done, static_cast<uint32_t>(piece));
    // An ended stream (all ones) counts as a read of nothing.
    const int64_t taken = got == ~uint32_t(0) ? 0 : std::min<int64_t>(got, piece) & ~int64_t(7);
    done += taken;
    if (taken < piece)
      break;
  }
  track.Decoded += done;
  return done;
}
