// Runs the single-copy check and, when it lets this copy live, says so and
// stays until its standard input closes.
//
// With the argument "together", followed by paths that stand for its command
// line, it first waits for one byte on its standard input, so that copies can
// be made to check at the same moment; a copy that lives then serves the bus,
// and at the end prints each path that reached it, one a line.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/command_line.h"
#include "app/hand_over.h"
#include "app/mpris.h"
#include "app/startup.h"
#include "platform/ui.h"

int main(int argc, char **argv) {
  StartUi(UiBackendKind::Headless);
  bool together = argc > 1 && strcmp(argv[1], "together") == 0;
  char go;
  if (together) {
    if (read(0, &go, 1) != 1)
      return 1;
    CommandLinePaths.assign(argv + 2, argv + argc);
  }
  CheckSingleInstance();
  if (together)
    StartDesktopBus();
  puts("alone");
  fflush(stdout);
  char buffer[64];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  if (together) {
    OpenDesktopEvents();
    WindowEvent event;
    while (WaitWindowEvent(event, 0))
      for (const std::string &path : event.Paths)
        puts(path.c_str());
  }
  return 0;
}
