// Routes the API core answers itself.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_page(Handler&, const Request&);
Reply route_page_list(Handler&, const Request&);
Reply route_page_style(Handler&, const Request&);
Reply route_page_script(Handler&, const Request&);
// Carries only the few values per game listed in its body, not whole records.
Reply route_state(Handler&, const Request&);
Reply route_libver(Handler&, const Request&);
Reply route_list(Handler&, const Request&);
Reply route_whoami(Handler&, const Request&);
Reply route_ping(Handler&, const Request&);
Reply route_art(Handler&, const Request&);
// A screenshot number outside the game's list gives "not found".
Reply route_shot(Handler&, const Request&);
Reply route_background(Handler&, const Request&);
// Answers an unknown index with empty text and status 200.
Reply route_folderpath(Handler&, const Request&);
// An unknown index or an archived game gives an empty list, not an error.
Reply route_exes(Handler&, const Request&);
Reply route_icon_png(Handler&, const Request&);
Reply route_favicon(Handler&, const Request&);
Reply route_manifest(Handler&, const Request&);
Reply route_setcache(Handler&, const Request&);
}  // namespace vyr
