// A playing track's stream lives on a thread of its own, which makes every
// call that may touch the disk: open, seek, read and free. The player waits
// for it but may give it up at any moment (a newer command, the close): a
// read that never returns, as on a hung network mount, then holds only that
// thread, which frees the stream once the read comes back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Stream flags of a playing track: UTF-16 name, float samples, data only
// through Orva_ChannelGetData.
constexpr uint32_t PlayFlags = 0x80200110;

struct StreamReader;
using ReaderHandle = std::shared_ptr<StreamReader>;

struct StreamOpening {
  std::string Path;
  std::string Ext;   // lower case, without the dot
  int64_t Start = 0; // the stream byte to read from (frame-aligned)
};

struct StreamOpened {
  bool Opened = false;
  int Code = 0;       // the library's error when not opened
  std::string Fault;  // what is wrong with the file when not opened
  int64_t Length = 0; // bytes of the whole stream
};

// Tells the waiting player to let the reader go.
using GiveUpTest = bool (*)();

// A reader with its thread, or null when no thread could be started.
ReaderHandle StartStreamReader();
// Opens the stream on the reader's thread; false when given up first.
bool OpenOnReader(StreamReader &reader, const StreamOpening &opening, StreamOpened &opened, GiveUpTest giveUp);
// Reads at most count bytes into destination, ending at stream byte end
// (0: at the stream's end); the bytes read (a multiple of 8; fewer than asked
// at the end), or -1 when given up first.
int64_t ReadOnReader(StreamReader &reader, uint8_t *destination, int64_t count, int64_t end, GiveUpTest giveUp);
// Lets the reader go; its thread frees the stream and ends once it is out of
// the library.
void CloseReader(ReaderHandle &reader);
// Reader threads not ended yet: while there are any, a library call may be
// under way.
int LiveStreamReaders();

// Tests: a read or open of this file waits until another (or none) is named,
// as on a mount that hangs.
void SetStalledReadPath(const std::string &path);
