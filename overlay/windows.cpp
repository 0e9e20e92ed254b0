/*
 * Defines the shared overlay and guide window ids, zero until assigned.
 */
#include "overlay/windows.h"

namespace vyr {

std::atomic<platform::WindowId> OVERLAY_WIN{0};
std::atomic<platform::WindowId> GUIDE_WIN{0};

}  // namespace vyr
