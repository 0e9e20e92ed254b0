// Routes of the archive queue, the restore job and the shared job progress.
#pragma once

#include "api/handler.h"

namespace vyr {
Reply route_archive(Handler&, const Request&);
Reply route_archivebulk(Handler&, const Request&);
Reply route_queue_remove(Handler&, const Request&);
Reply route_queue_move(Handler&, const Request&);
Reply route_queue_cancel(Handler&, const Request&);
Reply route_queue_clear(Handler&, const Request&);
Reply route_archiveprogress(Handler&, const Request&);
Reply route_restore(Handler&, const Request&);
}  // namespace vyr
