// The overlay data both overlay pages poll, walkthrough PDFs, and the two
// pages themselves with the PDF renderer the guide page uses.
#pragma once

#include <cstddef>

#include "api/handler.h"

namespace vyr {

// The largest walkthrough accepted (80 MiB).
inline constexpr std::size_t WALKTHROUGH_MAX = 83886080;

Reply route_overlaydata(Handler&, const Request&);
Reply route_walkthrough(Handler&, const Request&);
Reply route_setwalkthrough(Handler&, const Request&);
Reply route_walkthrough_clear(Handler&, const Request&);

Reply route_overlay_page(Handler&, const Request&);
Reply route_guide_page(Handler&, const Request&);
Reply route_pdfjs(Handler&, const Request&);

}  // namespace vyr
