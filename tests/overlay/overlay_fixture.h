// A sandbox in which the overlay sees the handler's games, with the overlay's
// state and the running registry reset around each test.
#pragma once

#include "overlay/overlay.h"
#include "overlay/windows.h"
#include "play/running.h"
#include "tests/support/fixture.h"

namespace vyr::test {

class OverlaySandbox : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    reset_running();
    OVERLAY.reset();
    GUIDE.reset();
    overlay_use_games([] { return HANDLER.games(); });
  }
  void TearDown() override {
    OVERLAY_WIN = 0;
    GUIDE_WIN = 0;
    OVERLAY.reset();
    GUIDE.reset();
    overlay_use_games({});
    reset_running();
    Sandbox::TearDown();
  }
};

}  // namespace vyr::test
