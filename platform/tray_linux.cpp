#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>

#include <deque>

#include "platform/gtk_linux.h"
#include "platform/tray.h"
#include "platform/ui.h"

namespace platform {

namespace {

AppIndicator* INDICATOR = nullptr;  // loop thread only, like everything below
GtkWidget* MENU = nullptr;
TraySpec SPEC;
bool VISIBLE = false;
bool CONNECTED = false;  // the notification area took the current icon
int ATTEMPTS = 0;
guint CHECK = 0;
GDBusConnection* BUS = nullptr;  // held for the life of the program

AppIndicatorStatus status_of(bool visible) {
  return visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE;
}

void on_item(GtkMenuItem*, gpointer data) {
  // The pointer carries the entry's index itself, not an address, so nothing has to be freed.
  size_t i = GPOINTER_TO_SIZE(data);
  if (i < SPEC.menu.size() && SPEC.menu[i].activate) SPEC.menu[i].activate();
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer) {
  CONNECTED = connected;
  if (SPEC.hosted) SPEC.hosted(connected);
}

// Notification-area hosts load icons by name from a folder, so the picture
// goes into a file of the user's own runtime folder.
std::string icon_folder(const TraySpec& spec) {
  std::string dir = std::string(g_get_user_runtime_dir()) + "/vyr-library-icons";
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) return {};
  // The file is named after the id because tray_create passes that id as the icon name. On failure
  // the empty result makes it use a stock icon instead.
  std::string file = dir + "/" + spec.id + ".png";
  if (!g_file_set_contents(file.c_str(), spec.icon_png.data(), static_cast<gssize>(spec.icon_png.size()), nullptr))
    return {};
  return dir;
}

// Notifications stay referenced until they close, so a click still reaches
// its handler; the oldest are let go when many pile up unclosed.
std::deque<NotifyNotification*> SHOWN;

// Allocated for each notification and deleted by the free function registered along with the
// action.
struct Click {
  std::function<void()> fn;
};

void on_clicked(NotifyNotification*, char*, gpointer data) {
  auto* c = static_cast<Click*>(data);
  if (c->fn) c->fn();
}

void on_closed(NotifyNotification* n, gpointer) {
  for (auto it = SHOWN.begin(); it != SHOWN.end(); ++it) {
    // A notification already pushed out of the queue isn't found here, so its reference isn't
    // released twice.
    if (*it == n) {
      SHOWN.erase(it);
      g_object_unref(n);
      return;
    }
  }
}

void build_indicator();

// The indicator library asks for the session bus and starts watching for the
// notification area at the same moment; when the area's answer wins that
// race, the library tries to reach the area before it has a bus and the icon
// never registers. Nothing in the library notices, so a while after each
// start we look: an icon still unregistered while an area is present is
// thrown away and made again. An area that turned the icon down is treated
// the same way.
constexpr int kMaxAttempts = 5;

void on_area_owner(GObject* bus, GAsyncResult* res, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), res, nullptr);
  if (!reply) return;  // no notification area: nothing to register with
  g_variant_unref(reply);
  if (CONNECTED || !INDICATOR || ATTEMPTS >= kMaxAttempts) return;
  // An attempt stuck in the race holds a reference to itself that nothing
  // will drop, yet its objects on the bus must go before the new icon takes
  // the same paths: it is disposed by hand and left. (Disposing one that
  // then also gets its last unref would dispose it twice, which the library
  // does not survive.)
  GObject* old = G_OBJECT(INDICATOR);
  if (g_atomic_int_get(&old->ref_count) > 1)
    g_object_run_dispose(old);
  else
    g_object_unref(old);
  INDICATOR = nullptr;
  build_indicator();
}

gboolean check_registered(gpointer) {
  CHECK = 0;
  if (CONNECTED || !INDICATOR || !BUS) return G_SOURCE_REMOVE;
  g_dbus_connection_call(BUS, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                         G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_area_owner, nullptr);
  return G_SOURCE_REMOVE;
}

void build_indicator() {
  ++ATTEMPTS;
  std::string dir = SPEC.icon_png.empty() ? std::string() : icon_folder(SPEC);
  INDICATOR = app_indicator_new(SPEC.id.c_str(), dir.empty() ? "application-x-executable" : SPEC.id.c_str(),
                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!INDICATOR) return;
  if (!dir.empty()) {
    app_indicator_set_icon_theme_path(INDICATOR, dir.c_str());
    app_indicator_set_icon_full(INDICATOR, SPEC.id.c_str(), SPEC.title.c_str());
  }
  app_indicator_set_title(INDICATOR, SPEC.title.c_str());
  MENU = gtk_menu_new();
  for (size_t i = 0; i < SPEC.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(SPEC.menu[i].label.c_str());
    g_signal_connect(item, "activate", G_CALLBACK(on_item), GSIZE_TO_POINTER(i));
    gtk_menu_shell_append(GTK_MENU_SHELL(MENU), item);
    // A middle click on the icon does what the first entry does.
    if (i == 0) app_indicator_set_secondary_activate_target(INDICATOR, item);
  }
  gtk_widget_show_all(MENU);
  app_indicator_set_menu(INDICATOR, GTK_MENU(MENU));
  g_signal_connect(INDICATOR, "connection-changed", G_CALLBACK(on_connection_changed), nullptr);
  app_indicator_set_status(INDICATOR, status_of(VISIBLE));
  // Registering takes milliseconds; the wait grows with each attempt so a
  // slow but working desktop is not interrupted twice.
  if (BUS && !CHECK) CHECK = g_timeout_add_seconds(3u << (ATTEMPTS - 1), check_registered, nullptr);
}

}  // namespace

bool tray_create(const TraySpec& spec) {
  if (!gtk::on_loop_thread()) return false;
  if (INDICATOR) return true;
  SPEC = spec;
  VISIBLE = spec.visible;
  CONNECTED = false;
  ATTEMPTS = 0;
  // With the bus already connected, the library's own connection comes back
  // at once, which makes its race rare; the check above handles the rest.
  if (!BUS) BUS = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  build_indicator();
  return INDICATOR != nullptr;
}

void tray_show(bool visible) {
  ui_post([visible] {
    VISIBLE = visible;
    if (INDICATOR) app_indicator_set_status(INDICATOR, status_of(visible));
  });
}

void tray_destroy() {
  ui_post([] {
    if (CHECK) g_source_remove(CHECK);
    CHECK = 0;
    if (!INDICATOR) return;
    app_indicator_set_status(INDICATOR, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(INDICATOR);
    INDICATOR = nullptr;
    SPEC.hosted = nullptr;
  });
}

void notification_show(const std::string& title, const std::string& body, int timeout_ms,
                       std::function<void()> clicked) {
  ui_post([title, body, timeout_ms, clicked = std::move(clicked)] {
    if (!notify_is_initted() && !notify_init(g_get_application_name() ? g_get_application_name() : "VYR Library"))
      return;
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), "dialog-information");
    notify_notification_set_timeout(n, timeout_ms);
    notify_notification_add_action(
        n, "default", "Open", on_clicked, new Click{clicked}, [](gpointer p) { delete static_cast<Click*>(p); });
    g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
    // Not yet in the queue, so the only reference held here is released at once.
    if (!notify_notification_show(n, nullptr)) {
      g_object_unref(n);
      return;
    }
    SHOWN.push_back(n);
    // With 20 waiting, a 21st is added first and then the oldest is released, leaving 20.
    while (SHOWN.size() > 20) {
      g_object_unref(SHOWN.front());
      SHOWN.pop_front();
    }
  });
}

}  // namespace platform
