#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "api/server.h"
#include "app/instance.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Server = Sandbox;

// The page and a long list go out uncompressed whatever the browser
// offers: on loopback compression only adds seconds for large libraries.
TEST_F(Server, RepliesAreSentWithoutCompression) {
  for (int i = 0; i < 40; i++) make_game("Game_Number_" + std::to_string(i) + "-1.0", "Game.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);

  ApiServer server(HANDLER);
  int port = free_port();
  ASSERT_TRUE(server.bind(port));
  std::thread t([&] { server.serve(); });
  struct Stop {
    ApiServer& s;
    std::thread& t;
    ~Stop() {
      s.stop();
      t.join();
    }
  } stop{server, t};

  httplib::Client c("127.0.0.1", port);
  c.set_decompress(false);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  for (const char* path : {"/", "/list"}) {
    for (const char* accept : {"gzip, deflate, br", "br", "gzip"}) {
      auto res = c.Get(path, {{"Accept-Encoding", accept}, {"Host", host}});
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200) << path;
      EXPECT_FALSE(res->has_header("Content-Encoding")) << path << " " << accept;
      if (std::string(path) == "/list") {
        json list = json::parse(res->body);
        EXPECT_EQ(list["games"].size(), 40u);
      } else {
        EXPECT_NE(res->body.find("<html"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace vyr::test
