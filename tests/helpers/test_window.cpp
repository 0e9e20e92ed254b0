// A stand-in for a game or another application on the test desktop: opens
// one window titled by its first argument and, with a second argument,
// starts a child process that opens a window of that title too. Both carry
// their process id (_NET_WM_PID), as toolkits set it, and live until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstring>

static void open_window(const char* title, int x) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) _exit(1);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, 100, 400, 300, 0, 0, 0x336699);
  XStoreName(d, w, title);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  long pid = getpid();
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XMapWindow(d, w);
  XFlush(d);
  for (XEvent e;;) XNextEvent(d, &e);
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && fork() == 0) open_window(argv[2], 700);
  open_window(argv[1], 100);
}
