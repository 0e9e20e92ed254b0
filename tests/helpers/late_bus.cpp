// Preloaded into the program by a tray test: the first session-bus request
// the indicator library makes is answered late, so the notification area's
// reply to the library's own watch arrives before the library has a bus.
// That is the start-up race users hit now and then on a busy machine; here
// it happens every time.
#include <dlfcn.h>
#include <gio/gio.h>

#include <cstring>

namespace {

struct Late {
  GAsyncReadyCallback callback;
  gpointer data;
  GAsyncResult* result = nullptr;
};

gboolean deliver(gpointer p) {
  auto* late = static_cast<Late*>(p);
  late->callback(nullptr, late->result, late->data);
  g_object_unref(late->result);
  delete late;
  return G_SOURCE_REMOVE;
}

void hold(GObject*, GAsyncResult* result, gpointer p) {
  auto* late = static_cast<Late*>(p);
  late->result = G_ASYNC_RESULT(g_object_ref(result));
  g_timeout_add(700, deliver, late);
}

bool from_indicator_library(gpointer fn) {
  Dl_info info;
  return dladdr(reinterpret_cast<void*>(fn), &info) && info.dli_fname &&
         std::strstr(info.dli_fname, "appindicator");
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void g_bus_get(GBusType type, GCancellable* cancellable,
                                                                   GAsyncReadyCallback callback, gpointer data) {
  using Fn = void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "g_bus_get"));
  static bool delayed = false;
  if (delayed || !from_indicator_library(reinterpret_cast<gpointer>(callback)))
    return real(type, cancellable, callback, data);
  delayed = true;
  real(type, cancellable, hold, new Late{callback, data});
}
