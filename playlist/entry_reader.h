// The reader of new entries: one thread that does all the file work of adding
// (folder listings, probes, tags, covers, CUE sheets), so that a slow disk
// never holds the window. Jobs go in through a mailbox and are read one after
// the other; what each item gave comes back in order as records, and the
// window is woken by an EntriesRead event to append them.
//
// The reader touches neither the lists nor any window state: a job carries
// what it needs, and a record holds only what the files said. Its state lives
// on the heap and is never freed, so a thread stuck in a read when the program
// ends touches nothing that is gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playlist/lists.h"
#include "playlist/playlist_blocks.h"

enum class ReadItemKind : uint8_t {
  Dropped, // a file or a folder: the reader finds out which
  File,    // a file chosen in the Open requester
  Saved,   // a line of a saved playlist
  Remembered, // a line of the remembered lists: one naming a folder imports it
};

struct ReadItem {
  ReadItemKind Kind = ReadItemKind::File;
  PlaylistEntry Entry; // the path; for a saved CUE track its sheet and place
  size_t Line = 0;     // saved: the line's number in its file
  bool Damaged = false;
  int List = 0; // the list it goes to; 0: the job's
};

struct ReadJob {
  uint64_t Id = 0; // given by SubmitReadJob
  std::vector<ReadItem> Items;
  bool Covers = false;      // search a cover for each entry
  std::string SheetFolder;  // saved: where a sheet named without its folder lies
  std::string FileName;     // saved: the file, as damaged lines name it
};

enum class ReadRecordKind : uint8_t {
  Begin,  // the job is under way; HoldsFolder tells whether a dropped item is a folder
  Listed, // a folder item's files, in the order they follow
  Entry,  // what one file (or saved line) gave
  End,    // the job's last record
};

struct ReadRecord {
  ReadRecordKind Kind = ReadRecordKind::Entry;
  uint64_t Job = 0;
  size_t Item = 0;
  bool HoldsFolder = false;
  std::vector<std::string> Paths; // Listed
  bool InFolder = false;          // Entry: one of the files of the item's folder
  bool Listable = false;          // Entry: a kind of file the lists take (a full list counts it)
  // Ready to append, TrackId not yet given: a file, or a sheet's tracks.
  std::vector<Track> Tracks;
  bool FromSheet = false; // a track of another rate ends the sheet
  // A file that could not be added: its name as shown, and why.
  std::string Name, Fault;
  // Saved: an entry kept greyed in the list (Fault set), and the line for the load's box.
  bool KeepGreyed = false;
  Track Greyed;
  std::string Problem;
};

// Window thread: queues the job behind those not yet read and returns its id.
uint64_t SubmitReadJob(ReadJob job);
// Window thread: takes the records that are ready, in order; false when none is.
bool TakeReadRecords(std::vector<ReadRecord> &records);
// Waits up to timeoutMs for a record to be ready; true when one is.
bool WaitReadRecords(int timeoutMs);
// Any thread: the rest of the job's files need not be opened (the list is
// full); their records still come, empty.
void SkipProbingOfJob(uint64_t job);
// True while a job is queued or being read.
bool EntryReaderBusy();
// The program is leaving: no job is begun any more, and a record of the one
// under way is never handed back. A read that is stuck stays so.
void AbandonEntryReader();
// Tests: every file read waits this long first (0: not at all).
void SetEntryReadDelay(int milliseconds);

// Any thread: a probe stream of an audio file by its extension (any case);
// 0 for other extensions or when the library cannot open it.
uint32_t OpenProbeStream(const std::string &path, const std::string &ext);
// Any thread: what adding one file gives, as the reader reads it: its entry,
// a sheet's tracks, or why it cannot be added. The extension is as given.
void ReadAudioEntry(const std::string &path, const std::string &ext, bool covers, ReadRecord &record);
