// Times one program from its exec to the mapping of its first top-level window with a given
// title on the X display: the moment the window is shown. Prints the seconds, then ends the
// program and waits for it.
//   window-shown-timer TITLE PROGRAM [ARGS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

// The window's _NET_WM_NAME, or its WM_NAME; NULL when it has neither (yet).
static char* title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False), net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = NULL;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data) {
    return (char*)data;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) return name;
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s TITLE PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  // Without a window manager a top-level window is a child of the root: its mapping is reported
  // to whoever listens for the root's structure changes.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  const double started = now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  double shown = -1;
  while (shown < 0) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify) continue;
    const double at = now();
    char* title = title_of(d, e.xmap.window);
    if (title && strcmp(title, argv[1]) == 0) shown = at - started;
    if (title) XFree(title);
  }
  printf("%.4f\n", shown);
  fflush(stdout);
  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  XCloseDisplay(d);
  return 0;
}
