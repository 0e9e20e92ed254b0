#include <cstdio>
#include <cstdlib>

#include "app/startup.h"
#include "icon/icon.h"
#include "platform/platform.h"
#include "selfupdate/update.h"

int main(int argc, char** argv) {
  // The installer unpacks the update with the program it replaces.
  if (int rc = vyr::unpack_update_main(argc, argv); rc >= 0) return rc;
  // Release packages carry the icon the program would draw at its start.
  if (int rc = vyr::write_icon_main(argc, argv); rc >= 0) return rc;
  platform::tune_allocator();
  int rc = vyr::run_app(argc, argv);
  // Every change was saved when it was made; background threads simply end
  // with the process instead of racing static destructors.
  std::fflush(nullptr);
  std::_Exit(rc);
}
