// Routes that put the Ren'Py tools (UnRen, URM) into a game.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_unren(Handler&, const Request&);
Reply route_urm(Handler&, const Request&);
}  // namespace vyr
