// Host files as plug-ins see them through the table `_`.
#include "test_util.h"
#include "tests/support/fifo_guard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>

namespace {

// A file whose bytes arrive when the test says so.
struct Arrival {
  // Every byte the file will ever hold; read hands out only the first `arrived` of them.
  std::vector<uint8_t> data;
  // How many leading bytes of data read may return so far; a test raises it to let more bytes
  // arrive.
  size_t arrived = 0;
  // Read cursor. There is no seek callback, so it moves only forward, by what read returned.
  size_t at = 0;
  // When false, the length callback reports 0, so the host gets no size up front.
  bool knownLength = false;
  // Counts close callbacks, so a test can check that the file was handed back exactly once.
  int closed = 0;
};

// Builds callbacks over an Arrival passed as the user pointer. It sets close, length and read, and
// leaves seek null.
OrvaFileProcs ArrivalProcs() {
  OrvaFileProcs p = {};
  p.close = [](void *u) { static_cast<Arrival *>(u)->closed++; };
  p.length = [](void *u) -> uint64_t {
    auto *a = static_cast<Arrival *>(u);
    return a->knownLength ? a->data.size() : 0;
  };
  p.read = [](void *buf, uint32_t len, void *u) -> uint32_t {
    auto *a = static_cast<Arrival *>(u);
    // EOF comes only once the cursor has passed all of data, not when it catches up with arrived.
    // In between, read returns 0, meaning nothing yet.
    if (a->at >= a->data.size())
      return ORVA_FILE_EOF;
    // Clamps the read to what has arrived. With arrived 100 and at 0, asking for 300 gives 100,
    // and asking again gives 0.
    uint32_t n = uint32_t(std::min<size_t>(len, a->arrived - a->at));
    memcpy(buf, a->data.data() + a->at, n);
    a->at += n;
    return n;
  };
  return p;
}

// Makes a byte pattern that depends on i and on i/256, so a block copied from the wrong offset
// fails memcmp.
std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = uint8_t(i * 7 + i / 256);
  return v;
}

// 100 of 1000 bytes have arrived and knownLength is false, so the host cannot know the end yet.
TEST(HostFile, BufferedFileServesOnlyWhatHasArrived) {
  Arrival src;
  src.data = Counting(1000);
  src.arrived = 100;
  OrvaFileProcs procs = ArrivalProcs();
  HOSTFILE f = _.OpenUserFile(ORVA_FILESYSTEM_BUFFER, 0, &procs, &src, 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(_.FileFlags(f) & ORVA_FILE_BUFFERED, ORVA_FILE_BUFFERED);
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_AVAILABLE), 100u);
  // The length callback returns 0 here, and the end reads as UINT64_MAX while the size is unknown.
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_END), UINT64_MAX);
  EXPECT_NE(_.FilePosition(f, ORVA_FILEPOS_ARRIVING), 0u);
  // A mode value the test expects to be rejected with UINT64_MAX.
  EXPECT_EQ(_.FilePosition(f, 3), UINT64_MAX);

  uint8_t buf[1000];
  EXPECT_EQ(_.FileRead(f, buf, 300), 100u);
  EXPECT_EQ(0, memcmp(buf, src.data.data(), 100));
  // Nothing more has arrived, so the read gives 0 without reaching the end, and FileAtEnd stays
  // false.
  EXPECT_EQ(_.FileRead(f, buf, 300), 0u);
  EXPECT_FALSE(_.FileAtEnd(f));
  EXPECT_TRUE(_.FileSeek(f, 50));
  // Offset 500 lies past the 100 arrived bytes, so the seek fails and the position stays at 50.
  EXPECT_FALSE(_.FileSeek(f, 500));
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_CURRENT), 50u);

  src.arrived = 600;
  // With 600 bytes in, offset 500 is now reachable.
  EXPECT_TRUE(_.FileSeek(f, 500));
  src.arrived = 1000;
  // From 500, the remaining 500 bytes come back. After that the file counts as ended, no longer
  // buffered, with a known end of 1000.
  EXPECT_EQ(_.FileRead(f, buf, 1000), 500u);
  EXPECT_EQ(0, memcmp(buf, src.data.data() + 500, 500));
  EXPECT_TRUE(_.FileAtEnd(f));
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_ARRIVING), 0u);
  EXPECT_EQ(_.FileFlags(f) & ORVA_FILE_BUFFERED, 0u);
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_END), 1000u);

  // After FileSetRate the file's offsets count from the given start.
  _.FileSetRate(f, 44100, 200);
  // With a start of 200 in a 1000-byte file, 800 bytes remain. The current position, 1000 after
  // the last read, also reads 800, because every position counts from 200.
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_CURRENT), 800u);
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_END), 800u);
  EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_AVAILABLE), 800u);
  ASSERT_TRUE(_.FileSeek(f, 0));
  ASSERT_EQ(_.FileRead(f, buf, 4), 4u);
  // Offset 0 now maps to byte 200 of the source.
  EXPECT_EQ(0, memcmp(buf, src.data.data() + 200, 4));
  _.CloseFile(f);
  // CloseFile runs the caller's close callback once.
  EXPECT_EQ(src.closed, 1);
}

TEST(HostFile, WindowsOfFilesAndMemory) {
  std::vector<uint8_t> data = Counting(5000);
  const std::string path = FixturePath("window.bin");
  WriteBytes(path, data);
  // mem picks memory (1) or a path (0). size is the expected window length, and first is the
  // source offset of the window's first byte.
  struct Case {
    int mem;
    const void *file;
    uint64_t offset, length, size, first;
  } cases[] = {
      {0, path.c_str(), 0, 0, 5000, 0},
      {0, path.c_str(), 1000, 300, 300, 1000},
      {0, path.c_str(), 4900, 0, 100, 4900},
      {0, path.c_str(), 4900, 1000, 100, 4900}, // clipped to the file
      {1, data.data(), 0, 5000, 5000, 0},
      {1, data.data(), 10, 5000, 4990, 10},
  };
  for (const Case &c : cases) {
    HOSTFILE f = _.OpenFile(c.mem, c.file, c.offset, c.length, 0, 0);
    ASSERT_NE(f, nullptr) << c.offset;
    EXPECT_EQ(_.FileFlags(f) & ORVA_FILE_BUFFERED, 0u);
    EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_END), c.size);
    EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_AVAILABLE), c.size);
    EXPECT_EQ(_.FilePosition(f, ORVA_FILEPOS_ARRIVING), 0u);
    std::vector<uint8_t> buf(6000);
    // Asking for 6000 bytes, more than any window holds, returns exactly the window's size.
    ASSERT_EQ(_.FileRead(f, buf.data(), 6000), c.size);
    EXPECT_EQ(0, memcmp(buf.data(), data.data() + c.first, c.size));
    EXPECT_TRUE(_.FileAtEnd(f));
    // One past the end is refused, while the last byte can be reached and read on its own.
    EXPECT_FALSE(_.FileSeek(f, c.size + 1));
    ASSERT_TRUE(_.FileSeek(f, c.size - 1));
    EXPECT_EQ(_.FileRead(f, buf.data(), 10), 1u);
    EXPECT_EQ(buf[0], data[c.first + c.size - 1]);
    _.CloseFile(f);
  }
  // The URL open is expected to fail with null and set the file-open error code.
  EXPECT_EQ(_.OpenURL("http://example.invalid/a.wav", 0, 0, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_FILEOPEN);
}

// Each of three FIFOs and a folder, all named like audio files, is opened three ways. Every way
// must fail with FILEOPEN and return inside the guard.
TEST(HostFile, OnlyRegularFilesOpenAndAFifoIsNeverWaitedOn) {
  const std::string folder = FixturePath("x.flac");
  std::filesystem::create_directories(folder);
  const std::string fifos[] = {FixturePath("fifo.flac"), FixturePath("fifo.wav"), FixturePath("fifo.m4a")};
  for (const std::string &fifo : fifos)
    ASSERT_TRUE(MakeFifo(fifo)) << fifo;
  for (const std::string &path : {fifos[0], fifos[1], fifos[2], folder}) {
    // Widens each char into a char16_t, for the ORVA_UNICODE call.
    const std::u16string wide(path.begin(), path.end());
    int streamError = -1, wideError = -1, fileError = -1;
    // Non-zero starting values, so a call that never runs or returns non-zero fails the checks
    // below.
    HSTREAM stream = 1, wideStream = 1;
    HOSTFILE file = &stream;
    EXPECT_TRUE(ReturnsWithoutAWriter(path, [&] {
      stream = Orva_StreamCreateFile(0, path.c_str(), 0, 0, ORVA_SAMPLE_FLOAT | ORVA_STREAM_DECODE);
      // The error code is read after each call, since the next call may overwrite it.
      streamError = Orva_ErrorGetCode();
      wideStream = Orva_StreamCreateFile(0, wide.c_str(), 0, 0, ORVA_UNICODE | ORVA_SAMPLE_FLOAT);
      wideError = Orva_ErrorGetCode();
      file = _.OpenFile(0, path.c_str(), 0, 0, 0, 0);
      fileError = Orva_ErrorGetCode();
    })) << path;
    EXPECT_EQ(stream, 0u) << path;
    EXPECT_EQ(wideStream, 0u) << path;
    EXPECT_EQ(file, nullptr) << path;
    EXPECT_EQ(streamError, ORVA_ERROR_FILEOPEN) << path;
    EXPECT_EQ(wideError, ORVA_ERROR_FILEOPEN) << path;
    EXPECT_EQ(fileError, ORVA_ERROR_FILEOPEN) << path;
  }
}

TEST(HostFile, StreamsOverUserFiles) {
  const std::vector<uint8_t> wav = ReadBytes(FixturePath("s16.wav"));
  // Reference decode from memory, which every user-callback stream is compared against.
  HSTREAM ref = Orva_StreamCreateFile(1, wav.data(), 0, wav.size(), 0);
  const std::vector<float> expected = DecodeAll(ref);
  Orva_StreamFree(ref);

  // Seekable callbacks.
  struct Seekable {
    const std::vector<uint8_t> *data;
    size_t at = 0;
  } seekable{&wav};
  OrvaFileProcs procs = {};
  procs.length = [](void *u) -> uint64_t { return static_cast<Seekable *>(u)->data->size(); };
  procs.read = [](void *buf, uint32_t len, void *u) -> uint32_t {
    auto *s = static_cast<Seekable *>(u);
    // This source has no EOF sentinel; at the end, read returns 0.
    uint32_t n = uint32_t(std::min<size_t>(len, s->data->size() - s->at));
    memcpy(buf, s->data->data() + s->at, n);
    s->at += n;
    return n;
  };
  procs.seek = [](uint64_t to, void *u) -> int {
    auto *s = static_cast<Seekable *>(u);
    // Seeking to exactly the size succeeds; anything beyond it fails.
    if (to > s->data->size())
      return 0;
    s->at = to;
    return 1;
  };
  HSTREAM h = Orva_StreamCreateFileUser(ORVA_FILESYSTEM_NOBUFFER, 0, &procs, &seekable);
  ASSERT_NE(h, 0u) << Orva_ErrorGetCode();
  EXPECT_EQ(DecodeAll(h, 8 * 3001), expected);
  Orva_StreamFree(h);

  // Buffered, with and without the length known in advance: the decode pauses
  // where the data stop and goes on when more come.
  for (bool knownLength : {true, false}) {
    Arrival src;
    src.data = wav;
    src.knownLength = knownLength;
    // Only 4000 bytes are available when the stream is created, and creation is still expected to
    // succeed.
    src.arrived = 4000;
    OrvaFileProcs arrival = ArrivalProcs();
    h = Orva_StreamCreateFileUser(ORVA_FILESYSTEM_BUFFER, 0, &arrival, &src);
    ASSERT_NE(h, 0u) << Orva_ErrorGetCode();
    // The length is expected to be the full decoded size, at 4 bytes per float, even when
    // knownLength is false.
    EXPECT_EQ(Orva_ChannelGetLength(h, 0), expected.size() * 4);
    std::vector<float> got, buf(2 * 50000);
    // Each round lets more bytes arrive and drains whatever decodes. Going from 4000 to 4001
    // checks that a decode paused at the data's end picks up again after a single new byte.
    for (size_t arrived : {size_t(4000), size_t(4001), size_t(30003), wav.size()}) {
      src.arrived = arrived;
      // buf holds 100000 floats, so the byte budget is 400000.
      uint32_t n = Orva_ChannelGetData(h, buf.data(), uint32_t(buf.size() * 4));
      // UINT32_MAX marks failure or end; it must not appear before all the data is in.
      ASSERT_NE(n, UINT32_MAX) << knownLength;
      got.insert(got.end(), buf.begin(), buf.begin() + n / 4);
    }
    EXPECT_EQ(got, expected) << knownLength;
    // Once everything is decoded, the next call is expected to return UINT32_MAX.
    EXPECT_EQ(Orva_ChannelGetData(h, buf.data(), 8), UINT32_MAX);
    Orva_StreamFree(h);
    EXPECT_EQ(src.closed, 1);
  }

  EXPECT_EQ(Orva_StreamCreateFileUser(7, 0, &procs, &seekable), 0u);
  EXPECT_EQ(Orva_ErrorGetCode(), ORVA_ERROR_ILLPARAM);
}

// Whatever way a creation over caller callbacks fails, orva closes them once
// before it returns; a stream that was made closes them once when freed.
TEST(HostFile, UserCallbacksAreClosedOnceOnEveryPath) {
  const std::vector<uint8_t> wav = ReadBytes(FixturePath("s16.wav"));
  const std::vector<uint8_t> junk(5000, 0x42);
  struct Source {
    const std::vector<uint8_t> *data;
    size_t at = 0;
    bool seekFails = false;
    int closed = 0;
  };
  // Builds callbacks with any of read, seek and length left null. close is always set, so close
  // counts can be checked.
  auto procsFor = [](bool withRead, bool withSeek, bool withLength) {
    OrvaFileProcs p = {};
    p.close = [](void *u) { static_cast<Source *>(u)->closed++; };
    if (withLength)
      p.length = [](void *u) -> uint64_t { return static_cast<Source *>(u)->data->size(); };
    if (withRead)
      p.read = [](void *buf, uint32_t len, void *u) -> uint32_t {
        auto *s = static_cast<Source *>(u);
        if (s->at >= s->data->size())
          return ORVA_FILE_EOF;
        uint32_t n = uint32_t(std::min<size_t>(len, s->data->size() - s->at));
        memcpy(buf, s->data->data() + s->at, n);
        s->at += n;
        return n;
      };
    if (withSeek)
      p.seek = [](uint64_t to, void *u) -> int {
        auto *s = static_cast<Source *>(u);
        // seekFails makes every seek fail, which gives the first-seek-fails case its FILEOPEN
        // error.
        if (s->seekFails || to > s->data->size())
          return 0;
        s->at = to;
        return 1;
      };
    return p;
  };
  // Each row lists the callbacks present, the data served and the error that stream creation must
  // set.
  const struct {
    const char *what;
    uint32_t system;
    bool read, seek, length, seekFails;
    const std::vector<uint8_t> *data;
    int error;
  } failures[] = {
      {"unknown file system", 7, true, true, true, false, &wav, ORVA_ERROR_ILLPARAM},
      {"no read callback", ORVA_FILESYSTEM_NOBUFFER, false, true, true, false, &wav, ORVA_ERROR_ILLPARAM},
      {"unbuffered without seek", ORVA_FILESYSTEM_NOBUFFER, true, false, true, false, &wav, ORVA_ERROR_ILLPARAM},
      {"unbuffered without length", ORVA_FILESYSTEM_NOBUFFER, true, true, false, false, &wav, ORVA_ERROR_ILLPARAM},
      {"first seek fails", ORVA_FILESYSTEM_NOBUFFER, true, true, true, true, &wav, ORVA_ERROR_FILEOPEN},
      {"unbuffered, not audio", ORVA_FILESYSTEM_NOBUFFER, true, true, true, false, &junk, ORVA_ERROR_FILEFORM},
      {"buffered, not audio", ORVA_FILESYSTEM_BUFFER, true, false, false, false, &junk, ORVA_ERROR_FILEFORM},
  };
  for (const auto &f : failures) {
    const OrvaFileProcs procs = procsFor(f.read, f.seek, f.length);
    // A fresh Source for each path, so each close count starts at 0.
    Source viaOrva{f.data};
    viaOrva.seekFails = f.seekFails;
    EXPECT_EQ(Orva_StreamCreateFileUser(f.system, 0, &procs, &viaOrva), 0u) << f.what;
    EXPECT_EQ(Orva_ErrorGetCode(), f.error) << f.what;
    EXPECT_EQ(viaOrva.closed, 1) << f.what;
    // A plug-in opening the same callbacks through the host table.
    Source viaHost{f.data};
    viaHost.seekFails = f.seekFails;
    // The host open may refuse, closing the callbacks itself, or succeed and be closed by
    // CloseFile. Either way close must run exactly once.
    HOSTFILE file = _.OpenUserFile(f.system, 0, &procs, &viaHost, 0);
    if (file)
      _.CloseFile(file); // opened, then refused by the plug-in: handed back
    EXPECT_EQ(viaHost.closed, 1) << f.what;
  }
  // A stream that was created keeps its callbacks open until it is freed, for both file systems.
  for (uint32_t system : {ORVA_FILESYSTEM_NOBUFFER, ORVA_FILESYSTEM_BUFFER}) {
    const OrvaFileProcs procs = procsFor(true, true, true);
    Source src{&wav};
    HSTREAM h = Orva_StreamCreateFileUser(system, 0, &procs, &src);
    ASSERT_NE(h, 0u) << system;
    EXPECT_EQ(src.closed, 0);
    Orva_StreamFree(h);
    EXPECT_EQ(src.closed, 1);
  }
}

} // namespace
