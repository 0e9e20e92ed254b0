// Routes that change collections and series (seasons). Each replies with the
// whole registry after the change, or the game's collection list.
#pragma once

#include "api/handler.h"

namespace vyr {

Reply route_coll_create(Handler&, const Request&);
Reply route_coll_rename(Handler&, const Request&);
Reply route_coll_delete(Handler&, const Request&);
Reply route_coll_toggle(Handler&, const Request&);
Reply route_series_create(Handler&, const Request&);
Reply route_series_rename(Handler&, const Request&);
Reply route_series_delete(Handler&, const Request&);
Reply route_series_add(Handler&, const Request&);
Reply route_series_remove(Handler&, const Request&);

}  // namespace vyr
