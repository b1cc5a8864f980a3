#include "audio/decoding.h"

#include <algorithm>
#include <cctype>

#include "audio/engine_state.h"
#include "playlist/lists.h"

OpenResult OpenEntry(uint8_t list, int32_t index, int64_t from, int32_t rate, DecodingTrack &decoding,
                     PlacedTrack &record, GiveUpTest giveUp) {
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
  StreamOpening opening;
  opening.Path = track.Path;
  opening.Ext = track.Ext;
  if (!opening.Ext.empty() && opening.Ext[0] == '.')
    opening.Ext.erase(0, 1);
  for (char &c : opening.Ext)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  from = std::max<int64_t>(from, 0) & ~int64_t(7);
  if (track.IsCue && from >= track.CueEnd - track.CueStart)
    from = 0;
  opening.Start = (track.IsCue ? track.CueStart : 0) + from;

  ReaderHandle reader = StartStreamReader();
  StreamOpened opened;
  if (reader && !OpenOnReader(*reader, opening, opened, giveUp)) {
    CloseReader(reader);
    return OpenResult::GivenUp;
  }
  if (!opened.Opened) {
    // Named once, as it is passed over.
    EngineError error;
    error.Code = opened.Code;
    error.Entry = EntryName(track);
    error.Fault = reader ? opened.Fault : "not readable";
    ReportEngineError(error);
    CloseReader(reader);
    return OpenResult::Failed;
  }
  CloseDecodingTrack(decoding);
  decoding.Reader = std::move(reader);
  decoding.List = list;
  decoding.Index = index;
  decoding.TrackId = track.TrackId;
  decoding.CueEnd = track.IsCue ? track.CueEnd : 0;
  decoding.Decoded = from;
  record = {};
  record.From = from;
  record.TrackLength = track.IsCue ? track.CueEnd - track.CueStart : opened.Length;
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

OpenResult OpenEntryOrLater(uint8_t &list, int32_t &index, int64_t from, int32_t rate, DecodingTrack &track,
                            PlacedTrack &record, GiveUpTest giveUp) {
  // At most every entry once: the lists hold 96 each.
  for (int tries = 0; tries < 2 * MaxListEntries + 2 && NormaliseEntry(list, index); ++tries) {
    switch (const OpenResult result = OpenEntry(list, index, from, rate, track, record, giveUp)) {
    case OpenResult::Opened:
    case OpenResult::GivenUp:
      return result;
    case OpenResult::OtherRate:
    case OpenResult::NoEntry:
      return OpenResult::NoEntry;
    case OpenResult::Failed:
      if (giveUp && giveUp())
        return OpenResult::GivenUp;
      // Passed over: the order goes on with the entry after it.
      ++index;
      from = 0;
      break;
    }
  }
  return OpenResult::NoEntry;
}

void CloseDecodingTrack(DecodingTrack &track) {
  CloseReader(track.Reader);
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

int64_t DecodeInto(DecodingTrack &track, uint8_t *destination, int64_t count, GiveUpTest giveUp) {
  if (!track.Reader)
    return 0;
  const int64_t done = ReadOnReader(*track.Reader, destination, count, track.CueEnd, giveUp);
  if (done < 0) {
    CloseDecodingTrack(track);
    return -1;
  }
  track.Decoded += done;
  return done;
}
