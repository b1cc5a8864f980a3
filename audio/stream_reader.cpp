#include "audio/stream_reader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/engine_state.h"
#include "audio/libraries.h"
#include "common/file_faults.h"
#include "platform/regular_file.h"
#include "platform/system.h"
#include "platform/text.h"

enum class ReaderJob : uint8_t { None, Open, Read };

// Shared by the player and the reader's thread, under Lock; but Stream and
// the mapping are the thread's, which the player reads only between jobs.
struct StreamReader {
  std::mutex Lock;
  std::condition_variable Wake;
  ReaderJob Asked = ReaderJob::None;
  bool Done = false;
  bool Closed = false;
  StreamOpening Opening;
  StreamOpened Opened;
  int64_t Want = 0;
  int64_t End = 0;
  // A mapping of its own, handed back whole when the reader ends: freed
  // heap memory of a thread would stay with the process.
  uint8_t *Data = nullptr;
  int64_t DataSize = 0;
  int64_t Got = 0;
  uint32_t Stream = 0;
};

static std::atomic<int> LiveReaders{0};

// Never destroyed: a stalled reader may still look when the process exits.
static std::mutex &StallLock = *new std::mutex;
static std::string &StalledPath = *new std::string;

void SetStalledReadPath(const std::string &path) {
  std::lock_guard<std::mutex> hold(StallLock);
  StalledPath = path;
}

static void WaitWhileStalled(const std::string &path) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(StallLock);
      if (StalledPath.empty() || StalledPath != path)
        return;
    }
    Pause(5);
  }
}

static bool ReaderClosed(StreamReader &reader) {
  std::lock_guard<std::mutex> hold(reader.Lock);
  return reader.Closed;
}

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

static void FreeStream(uint32_t &stream) {
  if (stream != 0) {
    Orva.ChannelStop(stream);
    Orva.StreamFree(stream);
  }
  stream = 0;
}

// On the reader's thread, as are the library's errors (kept per thread).
static void OpenStream(StreamReader &reader, const StreamOpening &opening, StreamOpened &opened) {
  WaitWhileStalled(opening.Path);
  uint32_t stream = 0;
  int code = 0;
  // A library that reports an error on opening may succeed a moment later
  // (a file still being written); a file that is not there will not.
  for (int attempt = 1; attempt <= 7; ++attempt) {
    if (!RegularFileReadable(opening.Path)) {
      stream = 0;
      code = 0;
      break;
    }
    stream = CreateStream(opening.Path, opening.Ext);
    code = stream == 0 && !KnownExtension(opening.Ext) ? 0 : Orva.ErrorGetCode();
    if (code == 0 || attempt == 7 || ReaderClosed(reader))
      break;
    EnginePause(120);
  }
  if (stream != 0 && code != 0)
    FreeStream(stream);
  // A place that cannot be reached would play from the wrong one.
  if (stream != 0 && opening.Start > 0 && !Orva.ChannelSetPosition(stream, static_cast<uint64_t>(opening.Start), 0)) {
    code = Orva.ErrorGetCode();
    FreeStream(stream);
  }
  if (stream == 0) {
    opened.Code = code;
    opened.Fault = FileFaultText(opening.Path, code);
    return;
  }
  Orva.ChannelSetDevice(stream, 0);
  opened.Opened = true;
  opened.Length = static_cast<int64_t>(Orva.ChannelGetLength(stream, 0));
  reader.Stream = stream;
}

static int64_t ReadStream(StreamReader &reader, const std::string &path, int64_t want, int64_t end) {
  WaitWhileStalled(path);
  if (const int delay = ReadDelayMs.load(); delay > 0)
    Pause(delay);
  int64_t length = want & ~int64_t(7);
  if (end > 0) {
    const int64_t position = static_cast<int64_t>(Orva.ChannelGetPosition(reader.Stream, 0));
    length = std::clamp<int64_t>(end - position, 0, length);
  }
  if (reader.DataSize < length) {
    FreeBuffer(reader.Data, static_cast<size_t>(reader.DataSize));
    reader.DataSize = std::max(length, DecodePieceSize);
    reader.Data = static_cast<uint8_t *>(AllocateZeroedBuffer(static_cast<size_t>(reader.DataSize)));
    if (!reader.Data) {
      reader.DataSize = 0;
      return 0;
    }
  }
  int64_t done = 0;
  while (done < length) {
    const int64_t piece = std::min(length - done, DecodePieceSize);
    const uint32_t got = Orva.ChannelGetData(reader.Stream, reader.Data + done, static_cast<uint32_t>(piece));
    // An ended stream (all ones) counts as a read of nothing.
    const int64_t taken = got == ~uint32_t(0) ? 0 : std::min<int64_t>(got, piece) & ~int64_t(7);
    done += taken;
    if (taken < piece)
      break;
  }
  return done;
}

// Serves one reader until it is let go, then frees its stream.
static void ServeReader(StreamReader &reader) {
  for (;;) {
    ReaderJob job = ReaderJob::None;
    StreamOpening opening;
    int64_t want = 0, end = 0;
    {
      std::unique_lock<std::mutex> hold(reader.Lock);
      reader.Wake.wait(hold, [&] { return reader.Closed || reader.Asked != ReaderJob::None; });
      if (reader.Closed)
        break;
      job = reader.Asked;
      opening = reader.Opening;
      want = reader.Want;
      end = reader.End;
    }
    StreamOpened opened;
    int64_t got = 0;
    if (job == ReaderJob::Open)
      OpenStream(reader, opening, opened);
    else if (reader.Stream != 0)
      got = ReadStream(reader, opening.Path, want, end);
    {
      std::lock_guard<std::mutex> hold(reader.Lock);
      reader.Opened = std::move(opened);
      reader.Got = got;
      reader.Asked = ReaderJob::None;
      reader.Done = true;
    }
    reader.Wake.notify_all();
  }
  FreeStream(reader.Stream);
  FreeBuffer(reader.Data, static_cast<size_t>(reader.DataSize));
  reader.Data = nullptr;
  reader.DataSize = 0;
  LiveReaders.fetch_sub(1, std::memory_order_acq_rel);
}

// The threads are kept once their reader is let go and serve the next one:
// a thread of its own per track, without a new thread for every track. Only
// a read that stalls makes the pool grow. Never destroyed: its threads wait
// on it until the process ends.
namespace {
struct ReaderPool {
  std::mutex Lock;
  std::condition_variable Wake;
  std::vector<ReaderHandle> Waiting;
  size_t IdleThreads = 0;
};
ReaderPool &Pool = *new ReaderPool;
} // namespace

static void RunReaderThread(ReaderHandle reader) {
  for (;;) {
    ServeReader(*reader);
    reader.reset();
    std::unique_lock<std::mutex> hold(Pool.Lock);
    Pool.IdleThreads++;
    Pool.Wake.wait(hold, [] { return !Pool.Waiting.empty(); });
    Pool.IdleThreads--;
    reader = std::move(Pool.Waiting.back());
    Pool.Waiting.pop_back();
  }
}

ReaderHandle StartStreamReader() {
  ReaderHandle reader = std::make_shared<StreamReader>();
  LiveReaders.fetch_add(1, std::memory_order_acq_rel);
  {
    std::lock_guard<std::mutex> hold(Pool.Lock);
    if (Pool.IdleThreads > Pool.Waiting.size()) {
      Pool.Waiting.push_back(reader);
      Pool.Wake.notify_one();
      return reader;
    }
  }
  try {
    std::thread(RunReaderThread, reader).detach();
  } catch (const std::system_error &) {
    LiveReaders.fetch_sub(1, std::memory_order_acq_rel);
    return nullptr;
  }
  return reader;
}

// Hands the job to the thread and waits for it, looking at giveUp meanwhile.
static bool RunJob(StreamReader &reader, ReaderJob job, GiveUpTest giveUp) {
  std::unique_lock<std::mutex> hold(reader.Lock);
  reader.Asked = job;
  reader.Done = false;
  reader.Wake.notify_all();
  while (!reader.Done) {
    if (giveUp && giveUp())
      return false;
    reader.Wake.wait_for(hold, std::chrono::milliseconds(5));
  }
  return true;
}

bool OpenOnReader(StreamReader &reader, const StreamOpening &opening, StreamOpened &opened, GiveUpTest giveUp) {
  {
    std::lock_guard<std::mutex> hold(reader.Lock);
    reader.Opening = opening;
  }
  if (!RunJob(reader, ReaderJob::Open, giveUp))
    return false;
  std::lock_guard<std::mutex> hold(reader.Lock);
  opened = reader.Opened;
  return true;
}

int64_t ReadOnReader(StreamReader &reader, uint8_t *destination, int64_t count, int64_t end, GiveUpTest giveUp) {
  {
    std::lock_guard<std::mutex> hold(reader.Lock);
    reader.Want = count;
    reader.End = end;
  }
  if (!RunJob(reader, ReaderJob::Read, giveUp))
    return -1;
  std::lock_guard<std::mutex> hold(reader.Lock);
  std::copy_n(reader.Data, reader.Got, destination);
  return reader.Got;
}

void CloseReader(ReaderHandle &reader) {
  if (!reader)
    return;
  {
    std::lock_guard<std::mutex> hold(reader->Lock);
    reader->Closed = true;
  }
  reader->Wake.notify_all();
  reader.reset();
}

int LiveStreamReaders() { return LiveReaders.load(std::memory_order_acquire); }
