/*
 * Answers notification and tray-icon calls on a session bus in the desktop's place, and plays the
 * user's clicks back to the program. A background thread owns the connection and runs the loop
 * that serves incoming calls, which are recorded under one mutex. The test thread reads copies of
 * those records, and sends its own signals and blocking calls over the same connection. `start`
 * has to come first, because the other methods use the state it creates.
 */
#include "tests/support/desktop_bus.h"

#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <thread>

namespace vyr::test {

namespace {

// The order of the two interfaces matters: `run` registers the first at the notification path and
// the second at the watcher path, by index. The argument types have to agree with the format
// strings in `call`, which unpack the parameters by position.
const char* kXml = R"XML(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

}  // namespace

// `m` guards `notes`, `item`, `registrations` and `refuse`, which both threads touch. `conn` and
// `error` are set on the bus thread before `run` signals readiness, and the test thread reads them
// only after that, so they take no lock.
struct DesktopBus::Impl {
  GMainContext* ctx = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(ctx, FALSE);
  GDBusConnection* conn = nullptr;
  std::thread thread;
  std::mutex m;
  std::vector<Notification> notes;
  std::optional<std::pair<std::string, std::string>> item;
  int registrations = 0;
  int refuse = 0;  // registrations still to be turned down
  std::string error;

  // The thread is joined before anything is released, as its loop dispatches calls that use
  // `conn`, `loop` and this object. `conn` stays null when connecting failed.
  ~Impl() {
    g_main_loop_quit(loop);
    if (thread.joinable()) thread.join();
    if (conn) g_object_unref(conn);
    g_main_loop_unref(loop);
    g_main_context_unref(ctx);
  }

  // Runs on the bus thread. Each branch has to answer `inv` exactly once, or the caller would wait
  // until its own timeout. Methods with nothing to return, such as CloseNotification, end in the
  // last branch with an empty reply.
  static void call(GDBusConnection*, const char* sender, const char*, const char* iface, const char* method,
                   GVariant* params, GDBusMethodInvocation* inv, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string m = method;
    if (m == "GetCapabilities") {
      const char* caps[] = {"actions", "body", nullptr};
      g_dbus_method_invocation_return_value(inv, g_variant_new("(^as)", caps));
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(inv, g_variant_new("(ssss)", "stand-in", "tests", "1", "1.2"));
    } else if (m == "Notify") {
      const char *app, *icon, *summary, *body;
      guint32 replaces;
      GVariant *actions, *hints;
      gint32 timeout;
      // "&s" borrows strings that live only as long as `params`, while "@" hands out new
      // references, which is why just `actions` and `hints` are released below.
      g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                    &timeout);
      Notification n;
      n.app = app, n.icon = icon, n.summary = summary, n.body = body, n.timeout = timeout;
      gsize count = 0;
      const char** acts = g_variant_get_strv(actions, &count);
      for (gsize i = 0; i < count; ++i) n.actions.push_back(acts[i]);
      // Frees the array alone: its strings belong to `actions`, so they are copied into `n` before
      // that is released.
      g_free(acts);
      g_variant_unref(actions);
      g_variant_unref(hints);
      {
        std::lock_guard lk(self->m);
        // Ids start at 1 and follow arrival: with two notes stored, the next gets 3. A call naming
        // an id in `replaces` is stored as a further note too.
        n.id = static_cast<unsigned>(self->notes.size() + 1);
        self->notes.push_back(n);
      }
      g_dbus_method_invocation_return_value(inv, g_variant_new("(u)", n.id));
    } else if (m == "RegisterStatusNotifierItem") {
      const char* what;
      g_variant_get(params, "(&s)", &what);
      std::string s = what;
      {
        std::lock_guard lk(self->m);
        // Counted before the refusal check, so refused attempts show up as well: after
        // `refuse_registrations(2)`, three calls give a count of 3, and only the third sets
        // `item`.
        ++self->registrations;
        if (self->refuse > 0) {
          --self->refuse;
          g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.Failed", "not now");
          return;
        }
        // A program may register with an object path or a bus name. "/a/b" sent by ":1.7" is kept
        // as (":1.7", "/a/b"); "org.x.Item" is kept as ("org.x.Item", "/StatusNotifierItem").
        if (!s.empty() && s[0] == '/')
          self->item = {{sender, s}};
        else
          self->item = {{s, "/StatusNotifierItem"}};
      }
      g_dbus_connection_emit_signal(self->conn, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                    "StatusNotifierItemRegistered", g_variant_new("(s)", what), nullptr);
      g_dbus_method_invocation_return_value(inv, nullptr);
    } else {
      (void)iface;
      g_dbus_method_invocation_return_value(inv, nullptr);
    }
  }

  static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                            gpointer data) {
    auto* self = static_cast<Impl*>(data);
    std::string p = name;
    if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (p == "ProtocolVersion") return g_variant_new_int32(0);
    // What remains is the list of registered items, with one string at most: bus name and path
    // joined, as in ":1.7/a/b". The builder knows its type, so it can also end as an empty list.
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
    std::lock_guard lk(self->m);
    if (self->item) g_variant_builder_add(&b, "s", (self->item->first + self->item->second).c_str());
    return g_variant_builder_end(&b);
  }

  // Flag 4 asks the bus not to queue for a name already taken, and reply code 1 means this
  // connection is now the primary owner. Any other code, or no reply within 5 seconds, counts as
  // failure.
  bool own(const char* name) {
    GVariant* r = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return false;
    guint32 code = 0;
    g_variant_get(r, "(u)", &code);
    g_variant_unref(r);
    return code == 1;
  }

  void run(const std::string& address, std::promise<void>* ready);

  // A method call on the program's side, from the test thread.
  GVariant* ask(const std::string& dest, const std::string& path, const char* iface, const char* method,
                GVariant* params) {
    // Null on an error or after 5 seconds; otherwise the caller has to release the reply. The
    // reply type is left open, so callers unpack it themselves.
    return g_dbus_connection_call_sync(conn, dest.c_str(), path.c_str(), iface, method, params, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }
};

void DesktopBus::Impl::run(const std::string& address, std::promise<void>* ready) {
  // Must precede the registrations: GDBus delivers an object's calls to the context that is the
  // thread's default when it is registered, and this is the one `loop` runs.
  g_main_context_push_thread_default(ctx);
  GError* err = nullptr;
  conn = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  if (!conn) {
    error = err ? err->message : "cannot connect";
    if (err) g_error_free(err);
    // `start` blocks on this promise, so the failure path has to fulfil it too. The promise lives
    // on the stack of `start` and must not be touched afterwards.
    ready->set_value();
    return;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {call, property, nullptr, {}};
  g_dbus_connection_register_object(conn, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                    nullptr, nullptr);
  g_dbus_connection_register_object(conn, "/StatusNotifierWatcher", node->interfaces[1], &vtable, this, nullptr,
                                    nullptr);
  g_dbus_node_info_unref(node);
  // The names are requested after the objects are registered, so a program that sees a name appear
  // finds its object there.
  if (!own("org.freedesktop.Notifications") || !own("org.kde.StatusNotifierWatcher")) error = "names taken";
  ready->set_value();
  g_main_loop_run(loop);
  g_main_context_pop_thread_default(ctx);
}

DesktopBus::DesktopBus() = default;
DesktopBus::~DesktopBus() = default;

std::string DesktopBus::start(const std::string& address) {
  impl_ = std::make_unique<Impl>();
  std::promise<void> ready;
  auto done = ready.get_future();
  // `ready` is captured by reference, which holds only because `start` waits below before
  // returning. An empty result means success.
  impl_->thread = std::thread([this, address, &ready] { impl_->run(address, &ready); });
  done.wait();
  return impl_->error;
}

std::vector<Notification> DesktopBus::notifications() {
  std::lock_guard lk(impl_->m);
  return impl_->notes;
}

void DesktopBus::click_notification(unsigned id) {
  g_dbus_connection_emit_signal(impl_->conn, nullptr, "/org/freedesktop/Notifications",
                                "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", id, "default"),
                                nullptr);
  // Sends the signal out before returning; the program may still not have handled it by then.
  g_dbus_connection_flush_sync(impl_->conn, nullptr, nullptr);
}

// Replaces the remaining count instead of adding to it, so 0 ends the refusals.
void DesktopBus::refuse_registrations(int n) {
  std::lock_guard lk(impl_->m);
  impl_->refuse = n;
}

int DesktopBus::registrations() {
  std::lock_guard lk(impl_->m);
  return impl_->registrations;
}

std::optional<std::pair<std::string, std::string>> DesktopBus::item() {
  std::lock_guard lk(impl_->m);
  return impl_->item;
}

std::optional<std::string> DesktopBus::item_property(const std::string& name) {
  // Takes a copy, so the lock is not held during the call below. Otherwise a program registering
  // at that moment would block the bus thread in `call`.
  auto it = item();
  if (!it) return std::nullopt;
  GVariant* r = impl_->ask(it->first, it->second, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
  if (!r) return std::nullopt;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  std::optional<std::string> out;
  // Both types are accepted because a property such as "Menu" may hold an object path. Values of
  // other types give nullopt, like a failed call.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  g_variant_unref(r);
  return out;
}

namespace {
// (id, label) of the menu's top-level entries.
std::vector<std::pair<int, std::string>> entries(GVariant* layout_reply) {
  std::vector<std::pair<int, std::string>> out;
  guint32 revision;
  GVariant* layout = nullptr;
  g_variant_get(layout_reply, "(u@(ia{sv}av))", &revision, &layout);
  // Member 2 of the root entry (id, properties, children) is its list of children, each boxed in a
  // variant.
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id;
    GVariant* props;
    GVariant* grand;
    g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grand);
    const char* label = nullptr;
    // Entries without a label, as separators usually are, are left out. `label` points into
    // `props`, so it is copied before the release.
    if (g_variant_lookup(props, "label", "&s", &label)) out.emplace_back(id, label);
    g_variant_unref(props);
    g_variant_unref(grand);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  return out;
}
}  // namespace

// The icon's menu object and its top-level entries; nothing before the icon
// registered.
struct Menu {
  std::string bus, path;
  std::vector<std::pair<int, std::string>> entries;
};

static std::optional<Menu> read_menu(DesktopBus& b, DesktopBus::Impl& impl) {
  auto it = b.item();
  auto path = b.item_property("Menu");
  if (!it || !path) return std::nullopt;
  const char* none[] = {nullptr};
  // Asks from the root (0) to full depth (-1), with an empty name list, meaning all properties.
  GVariant* r =
      impl.ask(it->first, *path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, -1, none));
  if (!r) return std::nullopt;
  Menu m{it->first, *path, entries(r)};
  g_variant_unref(r);
  return m;
}

// Empty both when the menu cannot be read and when it has no labelled entries.
std::vector<std::string> DesktopBus::menu_labels() {
  std::vector<std::string> out;
  if (auto m = read_menu(*this, *impl_))
    for (auto& [id, label] : m->entries) out.push_back(label);
  return out;
}

bool DesktopBus::menu_click(const std::string& label) {
  auto m = read_menu(*this, *impl_);
  if (!m) return false;
  // The layout was just fetched, so the ids are current. The first entry with exactly this label
  // is clicked, and true means the program answered the event.
  for (auto& [id, l] : m->entries) {
    if (l != label) continue;
    GVariant* done = impl_->ask(m->bus, m->path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (done) g_variant_unref(done);
    return done != nullptr;
  }
  return false;
}

}  // namespace vyr::test
