#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "api/gzip.h"
#include "api/page.h"
#include "library/store.h"
#include "tests/support/fixture.h"
#include "tests/support/page_list.h"

namespace vyr::test {
namespace {

using ListScript = Sandbox;

// The games the list script hands the page.
json carried(const Reply& r) { return page_list_games(r.body); }

std::vector<GameRecord> two_games() {
  GameRecord a, b;
  a.name = "Alpha";
  a.key = "alpha";
  b.name = "Beta";
  b.key = "beta";
  return {a, b};
}

// The list is kept between page loads, so every way a game's entry or the
// list itself changes must reach the next load.
TEST_F(ListScript, EveryChangeReachesTheNextLoad) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(const json&)> seen;
  };
  const std::vector<Case> cases = {
      {"notes edit", [this] { EXPECT_EQ(call(post("/setnotes?i=1", "fresh note")).status, 200); },
       [](const json& l) { return l[1]["notes"] == "fresh note"; }},
      {"favourite", [this] { EXPECT_EQ(call(post("/setfav?i=0&v=1")).status, 200); },
       [](const json& l) { return l[0]["fav"] == true; }},
      {"bulk edit", [this] { EXPECT_EQ(call(post("/bulk_tag?v=odd", R"(["beta"])")).status, 200); },
       [](const json& l) { return l[1]["tags"] == json::array({"odd"}); }},
      {"collection",
       [this] {
         EXPECT_EQ(call(post("/coll_create", "Backlog")).status, 200);
         EXPECT_EQ(call(post("/coll_toggle?i=0&id=1")).status, 200);
       },
       [](const json& l) { return l[0]["collections"] == json::array({1}); }},
      {"record changed in place (playtime, folder size)",
       [this] {
         auto g = HANDLER.game_at(1);
         std::unique_lock lk(RECORDS_LOCK);
         g->size = 123456;
       },
       [](const json& l) { return l[1]["size"] == 123456; }},
      {"config flag of an installed mod",
       [] {
         std::lock_guard lk(CONFIG_LOCK);
         CONFIG["alpha"]["urm"] = true;
         mark_config_changed();
         save_config();
       },
       [](const json& l) { return l[0]["urm"] == true; }},
      {"new scan of the library",
       [this] {
         auto games = two_games();
         games[1].name = "Beta Renamed";
         publish(games);
       },
       [](const json& l) { return l[1]["name"] == "Beta Renamed"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    publish(two_games());
    set_config(json::object());
    const json before = carried(call(get("/list.js")));
    ASSERT_EQ(before.size(), 2u);
    ASSERT_FALSE(c.seen(before));
    // A second load without a change is served as kept.
    EXPECT_EQ(carried(call(get("/list.js"))), before);
    c.change();
    EXPECT_TRUE(c.seen(carried(call(get("/list.js")))));
  }
}

// What the list does not show leaves the kept text alone: the page saves its
// preferences on every start, and a library of thousands of games must not
// have its list made again for that.
TEST_F(ListScript, ChangesOutsideTheListKeepTheText) {
  publish(two_games());
  auto kept = render_page_list(HANDLER);
  EXPECT_EQ(call(post("/setprefs", R"({"sort":"played"})")).status, 200);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["beta"]["seen_version"] = "1.0";
    mark_config_changed();
    save_config();
  }
  EXPECT_EQ(render_page_list(HANDLER), kept);
  EXPECT_EQ(call(post("/setnotes?i=0", "now it changes")).status, 200);
  EXPECT_NE(render_page_list(HANDLER), kept);
}

// The kept text is the one a fresh make would give, after a change as well.
TEST_F(ListScript, KeptTextMatchesTheList) {
  publish(two_games());
  call(get("/list.js"));
  EXPECT_EQ(call(post("/setnotes?i=0", "it's </script>")).status, 200);
  Reply r = call(get("/list.js"));
  EXPECT_EQ(r.body.find("</"), std::string::npos);
  EXPECT_EQ(carried(r), json::parse(call(get("/list")).body)["games"]);
}

Request accepting(Request r, const std::string& encodings) {
  r.headers["Accept-Encoding"] = encodings;
  return r;
}

// A browser that accepts gzip gets the kept text as it is; any other client
// gets the same script uncompressed.
TEST_F(ListScript, CompressedForClientsThatAcceptGzip) {
  publish(two_games());
  EXPECT_EQ(call(post("/setnotes?i=1", "caf\xc3\xa9 <b>")).status, 200);
  const Reply plain = call(get("/list.js"));
  ASSERT_EQ(plain.status, 200);
  const struct {
    const char* accept;
    bool gzip;
  } cases[] = {
      {"gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, GZIP;q=0.5", true},
      {"*", true},
      {"x-gzip", true},
      {"gzip;q=0", false},
      {"*, gzip;q=0", false},
      {"br, deflate", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    Reply r = call(accepting(get("/list.js"), c.accept));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, plain.content_type);
    std::string encoding, vary, cache;
    for (const auto& [k, v] : r.headers) {
      if (k == "Content-Encoding") encoding = v;
      if (k == "Vary") vary = v;
      if (k == "Cache-Control") cache = v;
    }
    EXPECT_EQ(vary, "Accept-Encoding");
    EXPECT_EQ(cache, "no-store");
    if (c.gzip) {
      EXPECT_EQ(encoding, "gzip");
      EXPECT_EQ(gzip_decompress(r.body), plain.body);
    } else {
      EXPECT_EQ(encoding, "");
      EXPECT_EQ(r.body, plain.body);
    }
  }
}

// A change after the compressed text was served reaches the next load in
// both forms.
TEST_F(ListScript, ChangeAfterCompressedLoadReachesTheNextOne) {
  publish(two_games());
  Reply first = call(accepting(get("/list.js"), "gzip"));
  ASSERT_TRUE(gzip_decompress(first.body));
  EXPECT_EQ(call(post("/setfav?i=1&v=1")).status, 200);
  Reply gz = call(accepting(get("/list.js"), "gzip"));
  auto text = gzip_decompress(gz.body);
  ASSERT_TRUE(text);
  Reply again;
  again.body = *text;
  EXPECT_EQ(carried(again)[1]["fav"], true);
  EXPECT_EQ(carried(call(get("/list.js")))[1]["fav"], true);
}

TEST(Gzip, RoundTripsAndRefusesBrokenStreams) {
  std::string text;
  for (int i = 0; i < 50000; i++) text += "entry " + std::to_string(i * 7919 % 1000) + (i % 3 ? "\n" : "\x01\xff");
  for (const std::string& t : {std::string(), std::string("x"), text}) {
    std::string gz = gzip_compress(t);
    ASSERT_FALSE(gz.empty());
    EXPECT_EQ(gzip_decompress(gz), t);
  }
  const std::string gz = gzip_compress(text);
  EXPECT_LT(gz.size(), text.size() / 4);
  EXPECT_EQ(gzip_decompress(gz.substr(0, gz.size() / 2)), std::nullopt);   // cut short
  EXPECT_EQ(gzip_decompress(gz.substr(0, gz.size() - 1)), std::nullopt);   // trailer cut
  EXPECT_EQ(gzip_decompress(gz + "junk"), std::nullopt);                   // bytes after the end
  EXPECT_EQ(gzip_decompress(text.substr(0, 100)), std::nullopt);           // not gzip at all
  std::string flipped = gz;
  flipped[flipped.size() / 2] ^= 0x55;
  EXPECT_EQ(gzip_decompress(flipped), std::nullopt);                       // damaged (checksum)
}

}  // namespace
}  // namespace vyr::test
