// Stored card thumbnails as pictures of their own: the page names each by a
// URL that changes with the picture, so the browser keeps it and the page
// itself stays small however many thumbnails the cache holds.
#pragma once

#include <string>

#include "api/handler.h"
#include "library/json.h"

namespace vyr {

// The cache's thumbnail map as the page gets it: every data URL replaced by
// the /thumb URL of the same picture; other values stay as they are. The
// caller holds CACHE_LOCK.
json thumb_links(const json& thumbs);

// GET /thumb?k=<art key>: the stored thumbnail's picture, kept by the
// browser for a year (its URL changes when the picture does); 404 when the
// key has no picture.
Reply route_thumb(Handler&, const Request& r);

}  // namespace vyr
