// Routes of play sessions: launching, force-closing and the session logs.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_launch(Handler&, const Request&);
Reply route_stopgame(Handler&, const Request&);
Reply route_session(Handler&, const Request&);
Reply route_gamesessions(Handler&, const Request&);
}  // namespace vyr
