// Routes of play sessions: launching, force-closing, the session logs and
// the statistics.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_launch(Handler&, const Request&);
Reply route_stopgame(Handler&, const Request&);
Reply route_session(Handler&, const Request&);
Reply route_gamesessions(Handler&, const Request&);
Reply route_stats(Handler&, const Request&);
}  // namespace vyr
