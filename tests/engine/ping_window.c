/* How long a window leaves the window manager's ping unanswered:
 *   ping_window <window id> <seconds>
 * Sends _NET_WM_PING every 10 ms for that long, as a window manager does,
 * and prints the longest round trip in milliseconds. Exit 1 when no ping
 * was answered at all. */
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc != 3)
    return 2;
  Display *display = XOpenDisplay(NULL);
  if (!display)
    return 2;
  Window window = (Window)strtoul(argv[1], NULL, 0), root = DefaultRootWindow(display);
  const double seconds = atof(argv[2]);
  Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False), ping = XInternAtom(display, "_NET_WM_PING", False);
  /* The answer comes back to the root window. */
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  double sentAt[4096];
  int sent = 0, answered = 0;
  double longest = 0, end = Now() + seconds * 1000, next = Now();
  while (Now() < end) {
    if (Now() >= next && sent < 4096) {
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)ping;
      event.xclient.data.l[1] = sent + 1; /* the ping's number stands in for its time stamp */
      event.xclient.data.l[2] = (long)window;
      sentAt[sent++] = Now();
      XSendEvent(display, window, False, NoEventMask, &event);
      XFlush(display);
      next += 10;
    }
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == ping) {
        long number = event.xclient.data.l[1];
        if (number >= 1 && number <= sent) {
          double trip = Now() - sentAt[number - 1];
          if (trip > longest)
            longest = trip;
          answered++;
        }
      }
    }
    struct timespec nap = {0, 1000000};
    nanosleep(&nap, NULL);
  }
  printf("%.0f\n", longest);
  fflush(stdout);
  XCloseDisplay(display);
  return answered > 0 ? 0 : 1;
}
