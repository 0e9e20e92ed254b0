/*
 * Keeps one AppIndicator with its menu and shows libnotify notifications. The icon has to be
 * created on the loop thread, while showing, destroying and notifying are posted there with
 * ui_post, so the shared state needs no lock. Menu clicks and connection changes come back as GLib
 * signals and are passed on to the callbacks in a stored copy of the caller's spec.
 */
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

void on_item(GtkMenuItem*, gpointer data) {
  // The pointer carries the entry's index itself, not an address, so nothing has to be freed.
  size_t i = GPOINTER_TO_SIZE(data);
  if (i < SPEC.menu.size() && SPEC.menu[i].activate) SPEC.menu[i].activate();
}

void on_connection_changed(AppIndicator*, gboolean connected, gpointer) {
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

}  // namespace

bool tray_create(const TraySpec& spec) {
  if (!gtk::on_loop_thread()) return false;
  // A repeated call keeps the existing icon and ignores the new spec.
  if (INDICATOR) return true;
  // Copied before any signal is connected, because the handlers read the menu and callbacks from
  // here.
  SPEC = spec;
  std::string dir = spec.icon_png.empty() ? std::string() : icon_folder(spec);
  INDICATOR = app_indicator_new(spec.id.c_str(), dir.empty() ? "application-x-executable" : spec.id.c_str(),
                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!INDICATOR) return false;
  if (!dir.empty()) {
    app_indicator_set_icon_theme_path(INDICATOR, dir.c_str());
    app_indicator_set_icon_full(INDICATOR, spec.id.c_str(), spec.title.c_str());
  }
  app_indicator_set_title(INDICATOR, spec.title.c_str());
  MENU = gtk_menu_new();
  for (size_t i = 0; i < spec.menu.size(); ++i) {
    GtkWidget* item = gtk_menu_item_new_with_label(spec.menu[i].label.c_str());
    g_signal_connect(item, "activate", G_CALLBACK(on_item), GSIZE_TO_POINTER(i));
    gtk_menu_shell_append(GTK_MENU_SHELL(MENU), item);
    // A middle click on the icon does what the first entry does.
    if (i == 0) app_indicator_set_secondary_activate_target(INDICATOR, item);
  }
  gtk_widget_show_all(MENU);
  app_indicator_set_menu(INDICATOR, GTK_MENU(MENU));
  g_signal_connect(INDICATOR, "connection-changed", G_CALLBACK(on_connection_changed), nullptr);
  app_indicator_set_status(INDICATOR, spec.visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  return true;
}

void tray_show(bool visible) {
  ui_post([visible] {
    if (INDICATOR)
      app_indicator_set_status(INDICATOR, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  });
}

void tray_destroy() {
  ui_post([] {
    if (!INDICATOR) return;
    app_indicator_set_status(INDICATOR, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(INDICATOR);
    // With the pointer cleared, a later tray_show does nothing and tray_create can build a new
    // icon.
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
