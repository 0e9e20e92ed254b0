// Routes of the desktop shell: the window, the tray icon, notifications.
#pragma once

#include "api/handler.h"

namespace vyr {

Reply route_show(Handler& h, const Request& r);
Reply route_settray(Handler& h, const Request& r);
Reply route_notify(Handler& h, const Request& r);

}  // namespace vyr
