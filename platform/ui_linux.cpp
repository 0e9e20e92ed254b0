/*
 * Runs the GTK main loop on one thread and brings work from other threads into it. A successful
 * ui_start records the calling thread and sets STARTED, which the later calls check. ui_run then
 * blocks in the loop until ui_quit stops it, and leaves FINISHED set for good. ui_post is the
 * crossing point: it runs a function in place on the loop thread and otherwise queues it as a GLib
 * source, and ui_call and ui_quit are built on it.
 */
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/gtk_linux.h"
#include "platform/ui.h"

namespace platform {

namespace {

std::atomic<bool> STARTED{false};   // ui_start succeeded
std::atomic<bool> FINISHED{false};  // ui_run has returned
std::atomic<bool> RUNNING{false};
// Written before STARTED becomes true, so a thread that sees STARTED set also sees the right id;
// on_loop_thread() tests them in that order.
std::thread::id LOOP_THREAD;
// Touched on the loop thread alone: ui_run sets and clears it, and ui_quit reads it from inside a
// posted function, so it needs no lock.
GMainLoop* LOOP = nullptr;

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

std::optional<Rect> monitor_rect(GdkMonitor* m) {
  if (!m) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  return Rect{g.x, g.y, g.width, g.height};
}

}  // namespace

namespace gtk {

bool on_loop_thread() { return STARTED && std::this_thread::get_id() == LOOP_THREAD; }

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pb = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pb = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf; the extra reference keeps the picture alive past the loader's
    // unref and belongs to the caller.
    if (pb) g_object_ref(pb);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pb;
}

}  // namespace gtk

bool ui_start(const UiOptions& opts) {
  if (STARTED) return false;
  // Window positions, always-on-top and the overlay need X11; under Wayland
  // the X11 compatibility server provides it.
  gdk_set_allowed_backends("x11,*");
  // The backend list must be set before this call, which opens the display. Unlike gtk_init, it
  // reports failure instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return false;
  LOOP_THREAD = std::this_thread::get_id();
  STARTED = true;
  if (!opts.app_name.empty()) g_set_application_name(opts.app_name.c_str());
  if (GdkPixbuf* icon = gtk::pixbuf_from_png(opts.icon_png)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  gtk::init_web(opts.data_dir);
  return true;
}

void ui_run() {
  if (!gtk::on_loop_thread() || FINISHED) return;
  LOOP = g_main_loop_new(nullptr, FALSE);
  RUNNING = true;
  g_main_loop_run(LOOP);
  RUNNING = false;
  FINISHED = true;
  g_main_loop_unref(LOOP);
  LOOP = nullptr;
}

bool ui_running() { return RUNNING; }

bool ui_post(std::function<void()> fn) {
  if (!STARTED || FINISHED || !fn) return false;
  if (gtk::on_loop_thread()) {
    fn();
    return true;
  }
  // The default priority puts posted work ahead of GTK's redraws. GLib calls free_posted once the
  // source is removed, which deletes this heap copy.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
  return true;
}

bool ui_call(std::function<void()> fn, double timeout) {
  if (!fn) return false;
  struct Done {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared, not on the caller's stack: after a timeout the caller returns while the queued
  // function may still run and write here.
  auto state = std::make_shared<Done>();
  bool posted = ui_post([fn = std::move(fn), state] {
    fn();
    std::lock_guard lk(state->m);
    state->done = true;
    state->cv.notify_all();
  });
  if (!posted) return false;
  std::unique_lock lk(state->m);
  // On the loop thread ui_post has already run the function, so the predicate holds and the loop
  // does not wait for itself.
  return state->cv.wait_for(lk, std::chrono::duration<double>(timeout), [&] { return state->done; });
}

void ui_quit() {
  ui_post([] {
    if (LOOP) g_main_loop_quit(LOOP);
  });
}

std::optional<Rect> virtual_desktop() {
  if (!gtk::on_loop_thread()) return std::nullopt;
  GdkDisplay* d = gdk_display_get_default();
  int n = d ? gdk_display_get_n_monitors(d) : 0;
  std::optional<Rect> all;
  for (int i = 0; i < n; ++i) {
    auto r = monitor_rect(gdk_display_get_monitor(d, i));
    if (!r || r->w <= 0 || r->h <= 0) continue;
    if (!all) {
      all = r;
      continue;
    }
    // Joins two rectangles by their corners: 1920x1080 at (0,0) and 1280x1024 at (1920,200) give
    // x1 = 3200 and y1 = 1224, so 3200x1224 at (0,0).
    int x0 = std::min(all->x, r->x), y0 = std::min(all->y, r->y);
    int x1 = std::max(all->x + all->w, r->x + r->w), y1 = std::max(all->y + all->h, r->y + r->h);
    all = Rect{x0, y0, x1 - x0, y1 - y0};
  }
  return all;
}

std::optional<Rect> primary_screen() {
  if (!gtk::on_loop_thread()) return std::nullopt;
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(d);
  if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
  return monitor_rect(m);
}

}  // namespace platform
