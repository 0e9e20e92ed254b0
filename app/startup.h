// The program's entry: one copy per base folder, the API, the scan, the
// background loops and the window.
#pragma once

namespace vyr {
int run_app(int argc, char** argv);
}
