#pragma once

#include <string>

#include "api/http.h"

namespace vyr {
// Sends a picture file with an entity tag; 304 when the browser's copy is current.
Reply serve_file(const std::string& path, const Request& r);
std::string picture_mime(const std::string& path);
}  // namespace vyr
