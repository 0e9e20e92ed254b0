#include "platform/tray.h"

#include "platform/util_win32.h"

namespace platform {

bool tray_create(const TraySpec&) { return false; }
void tray_show(bool) {}
void tray_destroy() {}
void notification_show(const std::string&, const std::string&, int, std::function<void()>) {}

}  // namespace platform
