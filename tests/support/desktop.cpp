/*
 * Gives tests a private X desktop made of a virtual X server, a session bus and a window manager,
 * and runs the program under test as a child process. Desktop::start brings the parts up in order,
 * because each later one needs the display that the server reported on a pipe, and the window
 * manager also needs the bus address. The window helpers share the single Xlib connection opened
 * there, so they work only after a successful start. Children are launched through spawn, each in
 * its own process group, which lets stop end a child together with its descendants.
 */
#include "tests/support/desktop.h"

// Before Xlib, whose macros (Success, Status) clash with its names.
#include <httplib.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

extern char** environ;

namespace vyr::test {

namespace {

// Empty PATH entries are skipped, although a shell would read them as the current directory.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  size_t at = 0;
  // The comparison includes the size because a trailing colon leaves at there: "/bin:" gives 0,
  // then 5, and substr(5) is a valid empty string.
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Starts a program with `env` laid over this process's environment. `keep`
// stays open in the child; its standard output goes to `out` (or nowhere)
// and its error output to `err`, or nowhere when `quiet`.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int keep = -1,
            int out = -1, bool quiet = true, int err = -1) {
  // The parent returns here with the child's pid, or with -1 when the fork failed. Everything
  // below runs in the child only.
  pid_t pid = fork();
  if (pid != 0) return pid;
  // A group of its own lets stop signal the child and its descendants without touching the tests.
  setpgid(0, 0);
  // Nothing outlives a test that crashes.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (const auto& [k, v] : env) {
    // An empty value means the variable is removed. VYR_PICK_ANSWER is the exception and can be
    // passed as an empty string.
    if (v.empty() && k != "VYR_PICK_ANSWER")
      unsetenv(k.c_str());
    else
      setenv(k.c_str(), v.c_str(), 1);
  }
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out >= 0 ? out : null, 1);
  if (err >= 0)
    dup2(err, 2);
  else if (quiet)
    dup2(null, 2);
  // Runs after the dup2 calls, which still need these descriptors. A leaked write end of a pipe
  // would also keep a reader from ever seeing its end.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keep) close(fd);
  // The signal mask survives exec, so a signal blocked in the tests would otherwise stay blocked
  // in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when exec failed. 127 is the shell's code for a command not found, and _exit
  // avoids running the parent's exit handlers and flushing its buffers a second time.
  _exit(127);
}

// One line from `fd`, waiting up to `seconds`.
std::string read_line(int fd, double seconds) {
  std::string line;
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    // select changes the set and may change the timeout, so both are built anew each round. The
    // 200 ms limit brings the loop back to check its deadline.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval tv{0, 200000};
    if (select(fd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    char c;
    // Reading single bytes leaves whatever follows the newline in the pipe. At end of file or on
    // time-out the caller gets the part read so far, possibly empty.
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

void stop(pid_t pid) {
  // A pid of 0 would make kill signal the tests' own group, and -1 is what a failed fork returns.
  if (pid <= 0) return;
  kill(-pid, SIGTERM);
  // Reaches the child even if it has not yet run setpgid and its group does not exist.
  kill(pid, SIGTERM);
  // Allows 50 waits of 100 ms, about 5 seconds, for an orderly exit before SIGKILL. The last
  // waitpid then collects the child so that no zombie remains.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

Display* X(void* p) { return static_cast<Display*>(p); }

// The code of the last X error on the test's connection (0 for none).
int LAST_X_ERROR = 0;
// Xlib's default handler ends the process. Here an error, such as one for a window that has just
// vanished, is only noted, and the failing call reports it through its result.
int ignore_x_errors(Display*, XErrorEvent* e) {
  LAST_X_ERROR = e->error_code;
  return 0;
}

std::string title_of(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False), net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes of title are read. Without this property
  // the older WM_NAME is used.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
    title.assign(reinterpret_cast<char*>(data), n);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

void collect(Display* d, Window w, const std::string& title, std::vector<unsigned long>& out, int depth) {
  // Window managers put program windows inside frames, so the search goes below the root's
  // children, four levels in all. A window that matches is not searched further.
  if (depth > 3) return;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
  for (unsigned i = 0; i < n; ++i) {
    if (title_of(d, kids[i]) == title)
      out.push_back(kids[i]);
    else
      collect(d, kids[i], title, out, depth + 1);
  }
  if (kids) XFree(kids);
}

}  // namespace

Desktop::~Desktop() {
  // The connection is closed while the server still runs, because Xlib ends the process on a lost
  // connection. The children then stop in reverse order, the server after those that use it.
  if (dpy_) XCloseDisplay(X(dpy_));
  for (auto it = procs_.rbegin(); it != procs_.rend(); ++it) stop(*it);
}

// Returns an empty string on success and a message otherwise. Children already started are in
// procs_, so the destructor also cleans up after a start that failed halfway.
std::string Desktop::start() {
  for (const char* tool : {"Xvfb", "openbox", "dbus-daemon"})
    if (!on_path(tool)) return std::string(tool) + " is not installed (scripts/deps test installs it)";
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // The server picks a free display number and tells it on the pipe.
  procs_.push_back(spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24", "-nolisten",
                          "tcp", "-noreset"},
                         {}, fds[1]));
  ::close(fds[1]);
  // The parent's write end is closed already, so a server that dies early ends the read at once
  // instead of using up the 30 seconds. A reply of "5" becomes display ":5".
  std::string n = read_line(fds[0], 30);
  ::close(fds[0]);
  if (n.empty()) return "Xvfb did not start";
  display = ":" + n;
  XSetErrorHandler(ignore_x_errors);
  dpy_ = XOpenDisplay(display.c_str());
  if (!dpy_) return "cannot open " + display;

  if (pipe(fds) != 0) return "pipe failed";
  procs_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--print-address=" + std::to_string(fds[1])},
                         {{"DISPLAY", display}}, fds[1]));
  ::close(fds[1]);
  bus = read_line(fds[0], 30);
  ::close(fds[0]);
  if (bus.empty()) return "dbus-daemon did not start";

  procs_.push_back(spawn({"openbox", "--sm-disable"}, {{"DISPLAY", display}, {"DBUS_SESSION_BUS_ADDRESS", bus}}));
  Display* d = X(dpy_);
  // A window manager following the EWMH convention sets this property on the root window, so its
  // appearance shows that the manager is running.
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  bool wm = eventually(
      [&] {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        bool ok = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                     &after, &data) == Success &&
                  data && count == 1;
        if (data) XFree(data);
        return ok;
      },
      30);
  return wm ? "" : "openbox did not start";
}

std::vector<unsigned long> Desktop::windows_titled(const std::string& title) {
  std::vector<unsigned long> out;
  Display* d = X(dpy_);
  XSync(d, False);
  collect(d, DefaultRootWindow(d), title, out, 0);
  return out;
}

std::optional<Desktop::Geo> Desktop::geometry(unsigned long win) {
  Display* d = X(dpy_);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, win, &a)) return std::nullopt;
  Geo g;
  Window child;
  // A framed window's own position is relative to its frame, so its corner is translated to root
  // coordinates.
  XTranslateCoordinates(d, win, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
  g.w = a.width;
  g.h = a.height;
  g.viewable = a.map_state == IsViewable;
  return g;
}

// Sends the same request as a title bar's close button. The program decides what to do with it,
// and the window may still exist when this returns.
void Desktop::close(unsigned long win) {
  Display* d = X(dpy_);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = win;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, win, False, NoEventMask, &e);
  XFlush(d);
}

// A window manager may intercept and adjust the request, so the new geometry need not be in place
// on return.
void Desktop::move_resize(unsigned long win, int x, int y, int w, int h) {
  XMoveResizeWindow(X(dpy_), win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  XFlush(X(dpy_));
}

std::optional<Desktop::Icon> Desktop::icon(unsigned long win) {
  Display* d = X(dpy_);
  Atom prop = XInternAtom(d, "_NET_WM_ICON", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, win, prop, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n, &after, &data) != Success ||
      !data)
    return std::nullopt;
  // Format-32 properties come back as longs.
  auto* v = reinterpret_cast<unsigned long*>(data);
  std::optional<Icon> out;
  // The data is width, height and then the pixels, so a 16 by 16 icon needs 2 + 256 = 258 values.
  // The first test makes sure both sizes exist before they are read. Further icons after the first
  // are ignored.
  if (n >= 2 && n >= 2 + v[0] * v[1]) {
    out = Icon{static_cast<int>(v[0]), static_cast<int>(v[1]), {}};
    for (unsigned long i = 0; i < v[0] * v[1]; ++i) out->argb.push_back(v[2 + i] & 0xFFFFFFFFul);
  }
  XFree(data);
  return out;
}

// Grab errors arrive asynchronously. The first XSync drains older errors before the record is
// cleared, and the second waits for the answer to this grab. A successful grab is held until
// ungrab_key. An unknown key also gives false.
bool Desktop::grab_key(unsigned mods, const std::string& key) {
  Display* d = X(dpy_);
  KeyCode code = XKeysymToKeycode(d, XStringToKeysym(key.c_str()));
  if (!code) return false;
  XSync(d, False);
  LAST_X_ERROR = 0;
  XGrabKey(d, code, mods, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync);
  XSync(d, False);
  return LAST_X_ERROR == 0;
}

void Desktop::ungrab_key(unsigned mods, const std::string& key) {
  Display* d = X(dpy_);
  XUngrabKey(d, XKeysymToKeycode(d, XStringToKeysym(key.c_str())), mods, DefaultRootWindow(d));
  XSync(d, False);
}

// Tests by grabbing and releasing, so asking about a combination this connection already holds
// would release it.
bool Desktop::key_free(unsigned mods, const std::string& key) {
  if (!grab_key(mods, key)) return false;
  ungrab_key(mods, key);
  return true;
}

// Gives nothing when the property is absent, empty or not a cardinal; otherwise only its first
// value counts.
std::optional<unsigned long> Desktop::cardinal(unsigned long win, const std::string& property) {
  Display* d = X(dpy_);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> out;
  if (XGetWindowProperty(d, win, XInternAtom(d, property.c_str(), False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &n, &after, &data) == Success &&
      data && n == 1)
    out = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul;
  if (data) XFree(data);
  return out;
}

bool Desktop::xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, {{"DISPLAY", display}});
  int st = 0;
  // Waits for the tool to finish, so later checks come after its input was sent. A tool that
  // cannot be run exits with 127 and counts as failure.
  return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

pid_t Desktop::start_app(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, {{"DISPLAY", display}});
  if (pid > 0) procs_.push_back(pid);
  return pid;
}

// Samples every sixth pixel in both directions, so a 600 by 300 window is judged by 100 x 50 =
// 5000 points. A result of 1 means a uniform surface; 0 means the window is gone, hidden or
// unreadable.
int Desktop::colours(unsigned long win) {
  auto g = geometry(win);
  if (!g || !g->viewable) return 0;
  XImage* img = XGetImage(X(dpy_), win, 0, 0, g->w, g->h, AllPlanes, ZPixmap);
  if (!img) return 0;
  std::set<unsigned long> seen;
  for (int y = 0; y < g->h; y += 6)
    for (int x = 0; x < g->w; x += 6) seen.insert(XGetPixel(img, x, y));
  XDestroyImage(img);
  return static_cast<int>(seen.size());
}

Program::~Program() {
  if (pid > 0) stop(pid);
  if (out_fd >= 0) close(out_fd);
}

// The program's first line of output serves as the sign that it is up. On false, a process that
// did start is still held in pid, and the destructor stops it.
bool Program::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                    const fs::path& err) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Without a file, the child keeps the tests' own error output, since quiet is false below.
  int err_fd = err.empty() ? -1 : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid = spawn(argv, env, -1, fds[1], false, err_fd);
  if (err_fd >= 0) ::close(err_fd);
  ::close(fds[1]);
  out_fd = fds[0];
  line = read_line(out_fd, 30);
  return !line.empty();
}

int Program::port() const {
  auto at = line.rfind(':');
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 1);
}

// Finding the program finished also collects its exit status, after which wait_exit can no longer
// obtain it.
bool Program::alive() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

std::optional<int> Program::wait_exit(double seconds) {
  std::optional<int> code;
  eventually(
      [&] {
        int st = 0;
        if (waitpid(pid, &st, WNOHANG) != pid) return false;
        // Death by a signal is reported as a negative number, for example -9 for SIGKILL. Clearing
        // pid then keeps the destructor from signalling a number the system may have reused.
        code = WIFEXITED(st) ? WEXITSTATUS(st) : -WTERMSIG(st);
        pid = -1;
        return true;
      },
      seconds);
  return code;
}

std::vector<pid_t> Program::children(const std::string& comm) const {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string s((std::istreambuf_iterator<char>(stat)), {});
    // The name in parentheses may itself contain spaces or parentheses, so parsing starts after
    // the last one: "42 (a) b) S 17" gives state S and parent 17. A process that vanished
    // meanwhile reads as empty and is skipped.
    auto close_paren = s.rfind(')');
    if (close_paren == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (sscanf(s.c_str() + close_paren + 1, " %c %d", &state, &ppid) != 2 || ppid != pid || state == 'Z') continue;
    std::ifstream c(e.path() / "comm");
    std::string cn;
    std::getline(c, cn);
    // Matches by prefix, which also helps with long names, as the kernel keeps only 15 characters.
    if (cn.rfind(comm, 0) == 0) out.push_back(std::stoi(name));
  }
  return out;
}

std::optional<std::string> post_to(int port, const std::string& path, const std::string& body) {
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(5);
  cli.set_read_timeout(10);
  httplib::Headers h = {{"Origin", "http://127.0.0.1:" + std::to_string(port)}};
  auto res = cli.Post(path, h, body, "text/plain");
  // Empty only when no response arrived; the body of an error status is returned like any other.
  if (!res) return std::nullopt;
  return res->body;
}

void fake_openers(const fs::path& dir, const fs::path& log) {
  fs::create_directories(dir);
  for (const char* name : {"msedge", "microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser",
                           "google-chrome", "google-chrome-stable", "xdg-open", "x-www-browser", "sensible-browser"}) {
    fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> '" << log.string() << "'\n";
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }
}

}  // namespace vyr::test
