#include <cstdio>
#include <cstdlib>

#include "app/startup.h"

int main(int argc, char** argv) {
  int rc = vyr::run_app(argc, argv);
  // Every change was saved when it was made; background threads simply end
  // with the process instead of racing static destructors.
  std::fflush(nullptr);
  std::_Exit(rc);
}
