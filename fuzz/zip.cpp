// Any bytes as an archive file found in a library folder: reading its file
// list must never crash, and gives an executable and engine of known forms.
#include <fstream>

#include "fuzz/fuzz_support.h"
#include "library/discovery.h"
#include "library/text.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = (fuzz::scratch_base() / "Game.vyrzip").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  auto [exe, engine] = _peek_archive(path);
  fuzz::require(exe.empty() || (exe.size() >= 4 && ascii_lower(exe.substr(exe.size() - 4)) == ".exe"),
                "the executable is an .exe");
  fuzz::require(engine.empty() || engine == "Ren'Py" || engine == "Unity" || engine == "RPG Maker" || engine == "Godot",
                "the engine is one of the known names");
  return 0;
}
