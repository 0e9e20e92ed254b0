#include "api/library_routes.h"

#include "api/list_entry.h"
#include "app/lifecycle.h"
#include "library/store.h"

namespace vyr {

Reply route_refresh(Handler& h, const Request&) {
  // A config edited by hand while the program runs is picked up here.
  load_config();
  GameListPtr games = scan_and_publish(h);
  return send(200, list_entries_text(*games), "application/json");
}

}  // namespace vyr
