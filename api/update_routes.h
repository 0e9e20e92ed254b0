// Routes of the program's self-update.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_update_check(Handler&, const Request&);
Reply route_update_download(Handler&, const Request&);
Reply route_update_apply(Handler&, const Request&);
}  // namespace vyr
