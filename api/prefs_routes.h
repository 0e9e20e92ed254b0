// Preferences, backup and the app lock.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_setprefs(Handler&, const Request&);
Reply route_unlock(Handler&, const Request&);
Reply route_setpin(Handler&, const Request&);
Reply route_lock(Handler&, const Request&);
Reply route_export(Handler&, const Request&);
Reply route_import(Handler&, const Request&);
Reply route_checkfolder(Handler&, const Request&);
}  // namespace vyr
