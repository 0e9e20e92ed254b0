// Routes of the in-game overlay and the guide window.
#pragma once

#include "api/handler.h"

namespace vyr {

Reply route_overlay_hide(Handler&, const Request&);
Reply route_overlay_opacity(Handler&, const Request&);
Reply route_overlay_size(Handler&, const Request&);
Reply route_overlay_config(Handler&, const Request&);
Reply route_guide_show(Handler&, const Request&);
Reply route_guide_hide(Handler&, const Request&);
Reply route_guide_opacity(Handler&, const Request&);
Reply route_guide_size(Handler&, const Request&);
Reply route_guide_full(Handler&, const Request&);

}  // namespace vyr
