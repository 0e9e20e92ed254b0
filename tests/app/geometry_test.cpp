#include <gtest/gtest.h>

#include <thread>

#include "app/geometry.h"
#include "app/lifecycle.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using namespace std::chrono_literals;

const platform::Rect kDesktop{0, 0, 1920, 1080};

TEST(WindowGeometry, OnScreenNeedsAnyOverlapWithTheDesktop) {
  struct Case {
    int x, y, w, h;
    bool on;
  } cases[] = {
      {100, 100, 1360, 900, true},
      {-1359, 0, 1360, 900, true},      // one pixel column inside
      {1919, 1079, 1360, 900, true},    // one pixel inside the far corner
      {-1360, 0, 1360, 900, false},     // touches the left edge only
      {1920, 0, 1360, 900, false},
      {0, -900, 1360, 900, false},
      {0, 1080, 1360, 900, false},
      {-25600, -25600, 1360, 900, false},  // saved while minimised
  };
  for (const auto& c : cases)
    EXPECT_EQ(on_screen(c.x, c.y, c.w, c.h, kDesktop), c.on) << c.x << "," << c.y;
  EXPECT_TRUE(on_screen(-25600, -25600, 10, 10, std::nullopt));  // desktop unknown
  // A second monitor to the left makes negative positions real places.
  EXPECT_TRUE(on_screen(-1500, 100, 1360, 900, platform::Rect{-1920, 0, 3840, 1080}));
}

TEST(WindowGeometry, OpensWithTheSavedSizeAndAnOnScreenPosition) {
  using G = WinGeom;
  struct Case {
    const char* saved;
    WinGeom want;
  } cases[] = {
      {"{}", G{1360, 900, {}, {}}},
      {"[1, 2]", G{1360, 900, {}, {}}},
      {R"({"w": 0, "h": 700})", G{1360, 700, {}, {}}},
      {R"({"w": "wide", "h": null})", G{1360, 900, {}, {}}},
      {R"({"w": 1200, "h": 760, "x": 40, "y": 30})", G{1200, 760, 40, 30}},
      {R"({"w": 1200, "h": 760, "x": -25600, "y": -25600})", G{1200, 760, {}, {}}},
      {R"({"w": 1200, "h": 760, "x": -1199, "y": 0})", G{1200, 760, -1199, 0}},
      {R"({"w": 1200, "h": 760, "x": 40})", G{1200, 760, {}, {}}},
      {R"({"w": 1200, "h": 760, "x": 40.5, "y": 30})", G{1200, 760, {}, {}}},
  };
  for (const auto& c : cases) {
    WinGeom g = initial_geometry(json::parse(c.saved), kDesktop);
    EXPECT_EQ(g, c.want) << c.saved;
  }
}

using GeometrySave = Sandbox;

json saved_window(const json& cfg) { return cfg.contains("_window") ? cfg["_window"] : json(); }

// A drag reports many moves; the config is written once, after the last.
TEST_F(GeometrySave, ADragWritesTheConfigOnceAfterTheLastMove) {
  GeometryTracker t;
  t.start({1360, 900, {}, {}});
  t.moved(300, 200);  // where the desktop first placed the window: not a move
  t.resized(1360, 900);
  std::this_thread::sleep_for(GEOMETRY_SAVE_DELAY + 600ms);
  EXPECT_FALSE(fs::exists(CONFIG_PATH));

  for (int i = 0; i < 8; ++i) {
    t.moved(100 + i, 80 + i);
    t.moved(-32000, -32000);  // minimised: never stored
    std::this_thread::sleep_for(150ms);
  }
  t.resized(1400, 950);
  // Still moving when the earlier events' delay has passed: nothing yet.
  EXPECT_FALSE(fs::exists(CONFIG_PATH));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!fs::exists(CONFIG_PATH) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  auto first = fs::last_write_time(CONFIG_PATH);
  EXPECT_EQ(saved_window(config_file()), json::parse(R"({"w": 1400, "h": 950, "x": 107, "y": 87})"));
  std::this_thread::sleep_for(GEOMETRY_SAVE_DELAY + 600ms);
  EXPECT_EQ(fs::last_write_time(CONFIG_PATH), first);  // one write only
}

TEST_F(GeometrySave, SizeOnlyWithoutAKnownPositionAndFlushOnClose) {
  GeometryTracker t;
  t.start({1200, 760, {}, {}});
  t.resized(1250, 780);
  t.flush();  // the window closes before the delay is over
  EXPECT_EQ(saved_window(config_file()), json::parse(R"({"w": 1250, "h": 780})"));
  // The other sections of the config are kept.
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["moonlit"] = {{"fav", true}};
    mark_config_changed();
  }
  t.start({1250, 780, 5, 6});
  t.moved(10, 20);
  t.flush();
  EXPECT_EQ(saved_window(config_file()), json::parse(R"({"w": 1250, "h": 780, "x": 10, "y": 20})"));
  EXPECT_EQ(config_file()["moonlit"]["fav"], true);
}

TEST(RendererWatch, ReloadsOnlyAfterTwoSilentChecksInARow) {
  struct Case {
    std::vector<double> silences;
    std::vector<bool> reloads;
  } cases[] = {
      {{10, 20, 30}, {false, false, false}},
      {{78, 2, 80}, {false, false, false}},      // pinging again between checks
      {{76, 82}, {false, true}},
      {{76, 82, 88, 94}, {false, true, false, true}},  // strikes start again after a reload
      {{75, 75, 75}, {false, false, false}},     // exactly the threshold is not silence
  };
  for (const auto& c : cases) {
    PingWatch w;
    for (size_t i = 0; i < c.silences.size(); ++i) EXPECT_EQ(w.check(c.silences[i]), c.reloads[i]) << i;
  }
}

}  // namespace
}  // namespace vyr::test
