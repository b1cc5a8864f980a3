// For checks that a call never waits on a FIFO named like a track: the call
// runs on a thread of its own, and one still inside after a few seconds is let
// go by giving the FIFO a writer (a blocked open() then returns), so that a
// fault fails the test instead of hanging it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

inline bool MakeFifo(const std::string &path) {
  unlink(path.c_str());
  return mkfifo(path.c_str(), 0644) == 0;
}

// True when call returned by itself.
template <typename Call> bool ReturnsWithoutAWriter(const std::string &fifo, Call call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  for (int waited = 0; waited < 5000 && !done; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool returned = done;
  while (!done) {
    int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
      close(writer);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  caller.join();
  return returned;
}
