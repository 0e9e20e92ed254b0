// Routes of the library as a whole: rescanning, preferences, backup, app lock.
#pragma once

#include "api/handler.h"

namespace vyr {
// POST /refresh: re-reads the config file, rescans the library and answers
// with the new list.
Reply route_refresh(Handler&, const Request&);
}  // namespace vyr
