#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "api/page.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using ListScript = Sandbox;

// The games the list script hands the page (undoing its JSON.parse('…')).
json carried(const Reply& r) {
  const std::string head = "self.PAGE_GAMES = JSON.parse('", tail = "');\n";
  EXPECT_EQ(r.body.rfind(head, 0), 0u);
  std::string inner = r.body.substr(head.size(), r.body.size() - head.size() - tail.size());
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      out += inner[i];
      continue;
    }
    char c = inner[++i];
    if (c == 'u') {
      std::string hex = inner.substr(i + 1, 4);
      i += 4;
      if (hex == "003c") out += '<';
      else out += hex == "2028" ? "\xe2\x80\xa8" : "\xe2\x80\xa9";
    } else {
      out += c;  // \\ and \'
    }
  }
  return json::parse(out);
}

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

}  // namespace
}  // namespace vyr::test
