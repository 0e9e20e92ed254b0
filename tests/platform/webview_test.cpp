// The web view windows in this process, on a private display: which pages get
// the host bridge, what the file choosers answer, and where navigation may go.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "api/server.h"
#include "app/instance.h"
#include "platform/ui.h"
#include "tests/support/desktop.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// Turns the window loop until `pred` holds or the time is up.
template <class F>
bool pump_until(F pred, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The JSON value of `js` in the window's page.
std::optional<std::string> eval(platform::WindowId w, const std::string& js) {
  std::optional<std::string> out;
  bool done = false;
  platform::window_run_script(w, js, [&](std::optional<std::string> r) {
    out = r;
    done = true;
  });
  pump_until([&] { return done; }, 30);
  return out;
}

// Waits for a promise the page stored under window.__result.
std::optional<std::string> await_result(platform::WindowId w, const std::string& promise) {
  eval(w, "window.__result = undefined; (" + promise + ").then(v => { window.__result = v; }); 0");
  std::optional<std::string> r;
  pump_until(
      [&] {
        r = eval(w, "window.__result");
        return r && *r != "null";
      },
      20);
  return r;
}

struct SetEnv {
  std::string name;
  std::optional<std::string> old;
  SetEnv(std::string n, const std::string& v) : name(std::move(n)) {
    if (const char* o = std::getenv(name.c_str())) old = o;
    setenv(name.c_str(), v.c_str(), 1);
  }
  ~SetEnv() {
    if (old)
      setenv(name.c_str(), old->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
};

using WebView = Sandbox;

TEST_F(WebView, BridgeOnlyForTheMainPageAndNavigationStaysHome) {
  Desktop d;
  if (std::string why = d.start(); !why.empty()) GTEST_SKIP() << why;
  fs::path aux = base.string() + "-aux";
  fake_openers(aux / "bin", aux / "opened.log");
  SetEnv display("DISPLAY", d.display), bus("DBUS_SESSION_BUS_ADDRESS", d.bus), comp("WEBKIT_DISABLE_COMPOSITING_MODE", "1"),
      path("PATH", (aux / "bin").string() + ":" + std::getenv("PATH"));

  ApiServer server(HANDLER);
  int port = free_port();
  ASSERT_TRUE(server.bind(port));
  std::thread serving([&] { server.serve(); });
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);

  ASSERT_TRUE(platform::ui_start({"VYR Library", "", aux / "webview"}));
  platform::WindowSpec main;
  main.title = "VYR Library";
  main.url = origin + "/";
  main.origin = origin;
  main.width = 800;
  main.height = 600;
  main.bridge = true;
  platform::WindowSpec side = main;
  side.title = "VYR Guide";
  side.url = origin + "/guidewin";
  side.bridge = false;
  side.frameless = true;
  auto m = platform::window_create(main);
  auto g = platform::window_create(side);
  ASSERT_NE(m, 0);
  ASSERT_NE(g, 0);
  // Until the first load commits, the view shows an empty page that is
  // already "complete"; wait for our own page to be loaded.
  const std::string loaded = "location.origin + ' ' + document.readyState";
  const std::string want = "\"" + origin + " complete\"";
  for (auto w : {m, g})
    ASSERT_TRUE(pump_until([&] { return eval(w, loaded) == want; }, 60));

  EXPECT_EQ(eval(m, "typeof hostApi"), "\"object\"");
  EXPECT_EQ(eval(m, "typeof hostApi.pick_folder + ' ' + typeof hostApi.pick_zip"), "\"function function\"");
  EXPECT_EQ(eval(g, "typeof hostApi"), "\"undefined\"");

  {
    SetEnv answer("VYR_PICK_ANSWER", "/games/Moonlit Tales 1.2.zip");
    EXPECT_EQ(await_result(m, "hostApi.pick_zip()"), "\"/games/Moonlit Tales 1.2.zip\"");
  }
  {
    SetEnv cancel("VYR_PICK_ANSWER", "");
    EXPECT_EQ(await_result(m, "hostApi.pick_folder()"), "\"\"");
  }

  // Another origin (even the same server under another name) opens in the
  // browser; the window stays on its page, bridge and all.
  const std::string elsewhere = "http://localhost:" + std::to_string(port) + "/";
  eval(m, "location.href = '" + elsewhere + "'; 0");
  EXPECT_TRUE(pump_until([&] { return read(aux / "opened.log").find("xdg-open " + elsewhere) != std::string::npos; },
                         20));
  pump_until([] { return false; }, 1);
  EXPECT_EQ(eval(m, "location.origin"), "\"" + origin + "\"");
  EXPECT_EQ(eval(m, "typeof hostApi"), "\"object\"");
  // Only web addresses leave the program: a file address goes nowhere.
  eval(m, "location.href = 'file:///etc/passwd'; 0");
  pump_until([] { return false; }, 1);
  EXPECT_EQ(read(aux / "opened.log").find("file:"), std::string::npos);
  EXPECT_EQ(eval(m, "location.origin"), "\"" + origin + "\"");

  platform::window_destroy(m);
  platform::window_destroy(g);
  pump_until([] { return false; }, 0.5);
  server.stop();
  serving.join();
  std::error_code ec;
  fs::remove_all(aux, ec);
}

}  // namespace
}  // namespace vyr::test
