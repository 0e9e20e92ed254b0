// The program's icon, drawn in code: a light-blue crescent moon with a soft
// glow on a dark rounded square.
#pragma once

#include <optional>
#include <string>

namespace vyr {

// S x S RGBA pixels (straight alpha), rows top to bottom.
std::string _render_icon(int size);
// A PNG of an S x S RGBA picture.
std::string _png_bytes(int size, const std::string& rgba);
// A single-image ICO holding `png`.
std::string _ico_bytes(const std::string& png, int size);
double _clamp(double v, double lo = 0, double hi = 1);

// The PNG inside a single-image ICO of the layout _ico_bytes writes: a PNG
// signature at byte 22 and a directory entry whose length covers the rest of
// the file. nullopt for anything else (a truncated or foreign file).
std::optional<std::string> png_in_ico(const std::string& ico);

// The icon PNG. Reads "VYR Library.ico" in the base folder, and draws and
// writes it again when it is missing or damaged.
std::string ensure_icon();

// "--write-icon FILE": writes the icon file that the program draws into its
// folder (for release packages); the exit status says whether it worked.
// Returns -1 when the arguments ask for something else.
int write_icon_main(int argc, char** argv);

}  // namespace vyr
