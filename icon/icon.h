// The program's icon, drawn in code: a light-blue crescent moon with a soft
// glow on a dark rounded square.
#pragma once

#include <string>

namespace vyr {

// S x S RGBA pixels (straight alpha), rows top to bottom.
std::string _render_icon(int size);
// A PNG of an S x S RGBA picture.
std::string _png_bytes(int size, const std::string& rgba);
// A single-image ICO holding `png`.
std::string _ico_bytes(const std::string& png, int size);
double _clamp(double v, double lo = 0, double hi = 1);

// The icon PNG; writes "VYR Library.ico" in the base folder when it is missing.
std::string ensure_icon();

}  // namespace vyr
