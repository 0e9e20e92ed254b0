/*
 * Checks the routes that edit one game, addressed by its index in the published list. A large
 * table drives most of it: each row resets config and records, posts one edit, and compares the
 * reply, the config file, the config in memory and the served list. Further tests cover refused
 * input, reloading, rescanning, and two threads editing one game. The tests for opening links and
 * folders replace the global desktop openers with recorders and must put the old ones back.
 */
#include "api/edit_routes.h"

#include <gtest/gtest.h>

#include <thread>

#include "library/discovery.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// One edit: the game's config entry before (empty text: none), the request,
// then the reply, the entry afterwards (empty text: none) and one member of
// the game's list entry.
struct EditCase {
  // Only the first game's entry; the second always starts as a favourite and must stay one.
  std::string before;
  std::string route;
  std::string body;
  int status;
  std::string reply;
  std::string after;
  std::string member;  // list entry member to check; empty: none
  // Ignored when `member` is empty, which is why such rows give {} here.
  json value;
};

// Repeats whole strings, so a two-byte character gives n characters but 2n bytes. The rows on
// length limits use this to tell the two apart.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

// The separator goes before each item except the first: prefix "t", 3 and "," give "t0,t1,t2".
std::string numbered(const std::string& prefix, int n, const std::string& sep) {
  std::string out;
  for (int k = 0; k < n; ++k) out += (k ? sep : "") + prefix + std::to_string(k);
  return out;
}

// Yields the same names as `numbered`, but as a JSON array. Sending 25 tags and expecting
// numbered_list("t", 20) shows that the first 20 are kept.
json numbered_list(const std::string& prefix, int n) {
  json out = json::array();
  for (int k = 0; k < n; ++k) out.push_back(prefix + std::to_string(k));
  return out;
}

// Rows that need working out: a crop zoom of 1.01 or less is not stored and an old one is removed,
// 1.236 is stored as 1.24, and 9 becomes 3. One unreadable coordinate resets both, so x=abc with
// y=10 gives 50 and 35. An "artv" that is not a number counts as 0, so the next value is 1. With
// two screenshots, n=2 is out of range and clears the choice.
std::vector<EditCase> edit_cases() {
  // 150 routes, the even ones done, to go past the limit of 100.
  const std::string many_routes = [] {
    json routes = json::array();
    for (int k = 0; k < 150; ++k) routes.push_back({{"n", "r" + std::to_string(k)}, {"d", k % 2 == 0}});
    return json({{"tracker", true}, {"routes", routes}}).dump();
  }();
  // The expected rest: the first 100 in their old order with their marks, so the surplus is cut
  // from the end.
  json kept_routes = json::array();
  for (int k = 0; k < 100; ++k) kept_routes.push_back({{"n", "r" + std::to_string(k)}, {"d", k % 2 == 0}});

  // The order of steps shows in the limits. A link is cut to 500 characters before the scheme is
  // added, so 600 letters are stored as 508 characters. Tags are cut before they are compared: 30
  // letters k, and 24 letters k followed by x, both become the same 24 letters and leave one tag.
  // Comparing without case also covers accented letters, so the second spelling of "Élan" is
  // dropped.
  return {
      // Rename: trimmed; the automatic name or blank text removes the stored name.
      {"", "/rename?i=0", "  Moon Saga  ", 200, "Moon Saga", R"({"name":"Moon Saga"})", "name", "Moon Saga"},
      {R"({"name":"Old","fav":true})", "/rename?i=0", "Alpha", 200, "Alpha", R"({"fav":true})", "name", "Alpha"},
      {R"({"name":"Old"})", "/rename?i=0", "   ", 200, "Alpha", "", "name", "Alpha"},
      {R"({"name":"Old"})", "/rename?i=0", "\xff\xfe", 200, "Alpha", "", "name", "Alpha"},
      {"", "/rename?i=0", repeat("n", 300), 200, repeat("n", 300), json({{"name", repeat("n", 300)}}).dump(), "", {}},

      // Art: the chosen screenshot's file name; out of range clears; artv always grows.
      {"", "/setart?i=0&n=1&role=header", "", 200, R"({"artv":1})", R"({"header":"B.png","artv":1})", "artv", 1},
      {R"({"artv":4,"logo":"a.png"})", "/setart?i=0&n=-1", "", 200, R"({"artv":5})", R"({"artv":5})", "art", false},
      {R"({"artv":""})", "/setart?i=0&n=0", "", 200, R"({"artv":1})", R"({"artv":1,"logo":"a.png"})", "art", true},
      {R"({"artv":2})", "/setart?i=0&n=2&role=header", "", 200, R"({"artv":3})", R"({"artv":3})", "artv", 3},
      {"", "/setart?i=0&role=cover", "", 400, "bad request", "", "artv", 0},
      {"", "/setart?i=9&role=logo", "", 400, "bad request", "", "", {}},

      // Header crop: clamped, rounded; unreadable numbers take the defaults.
      {"", "/setheaderpos?i=0&x=150&y=-3&z=1.005", "", 200, "ok", R"({"headerpos":[100.0,0.0]})", "headerzoom", 1},
      {R"({"headerzoom":2})", "/setheaderpos?i=0&x=abc&y=10&z=2.5", "", 200, "ok",
       R"({"headerzoom":2.5,"headerpos":[50.0,35.0]})", "headerpos", {50, 35}},
      {R"({"headerzoom":2})", "/setheaderpos?i=0&x=12.34&y=56.78&z=1.01", "", 200, "ok",
       R"({"headerpos":[12.3,56.8]})", "headerzoom", 1},
      {"", "/setheaderpos?i=0&x=nan&y=5&z=inf", "", 200, "ok", R"({"headerpos":[50.0,35.0]})", "headerzoom", 1},
      {"", "/setheaderpos?i=0&y=-0&z=9", "", 200, "ok", R"({"headerpos":[50.0,0.0],"headerzoom":3.0})",
       "headerzoom", 3},
      {"", "/setheaderpos?i=0&z=1.236", "", 200, "ok", R"({"headerpos":[50.0,35.0],"headerzoom":1.24})",
       "headerpos", {50, 35}},

      // Favourite: stored only as true.
      {"", "/setfav?i=0&v=1", "", 200, "ok", R"({"fav":true})", "fav", true},
      {"", "/setfav?i=0", "", 200, "ok", R"({"fav":true})", "fav", true},
      {R"({"fav":true})", "/setfav?i=0&v=0", "", 200, "ok", "", "fav", false},
      {R"({"fav":true,"notes":"n"})", "/setfav?i=0&v=false", "", 200, "ok", R"({"notes":"n"})", "fav", false},
      {R"("not an object")", "/setfav?i=0&v=yes", "", 200, "ok", R"({"fav":true})", "fav", true},

      // Playtime: negative becomes 0; anything not a finite number is refused.
      {"", "/setplaytime?i=0&v=3600.5", "", 200, "ok", R"({"playtime":3600.5})", "playtime", 3600.5},
      {R"({"playtime":99})", "/setplaytime?i=0&v=-5", "", 200, "ok", R"({"playtime":0.0})", "playtime", 0},
      {R"({"playtime":99})", "/setplaytime?i=0", "", 200, "ok", R"({"playtime":0.0})", "playtime", 0},
      {R"({"playtime":99})", "/setplaytime?i=0&v=abc", "", 400, "bad value", R"({"playtime":99})", "", {}},
      {R"({"playtime":99})", "/setplaytime?i=0&v=inf", "", 400, "bad value", R"({"playtime":99})", "", {}},
      {R"({"playtime":99})", "/setplaytime?i=0&v=nan", "", 400, "bad value", R"({"playtime":99})", "", {}},
      {R"({"playtime":99})", "/setplaytime?i=0&v=1e999", "", 400, "bad value", R"({"playtime":99})", "", {}},

      // Notes: trimmed, 4000 characters (not bytes), empty removes.
      {"", "/setnotes?i=0", "  good ending: Alice  \n", 200, "ok", R"({"notes":"good ending: Alice"})", "notes",
       "good ending: Alice"},
      {"", "/setnotes?i=0", repeat("x", 5000), 200, "ok", json({{"notes", repeat("x", 4000)}}).dump(), "", {}},
      {"", "/setnotes?i=0", repeat("\xc3\xa9", 4001), 200, "ok", json({{"notes", repeat("\xc3\xa9", 4000)}}).dump(),
       "", {}},
      {R"({"notes":"old","fav":true})", "/setnotes?i=0", " ", 200, "ok", R"({"fav":true})", "notes", ""},
      {R"({"notes":"old"})", "/setnotes?i=0", "", 200, "ok", "", "notes", ""},

      // Tags: trimmed, 24 characters, unique ignoring case (first form wins), 20 at most.
      {"", "/settags?i=0", "a, A, b,,  c ", 200, "ok", R"({"tags":["a","b","c"]})", "tags", {"a", "b", "c"}},
      {"", "/settags?i=0", numbered("t", 25, ","), 200, "ok", json({{"tags", numbered_list("t", 20)}}).dump(), "", {}},
      {"", "/settags?i=0", "Romance,ROMANCE,\xc3\x89lan,\xc3\xa9lan", 200, "ok", R"({"tags":["Romance","Élan"]})",
       "", {}},
      {"", "/settags?i=0", repeat("k", 30) + "," + repeat("k", 24) + "x", 200, "ok",
       json({{"tags", json::array({repeat("k", 24)})}}).dump(), "", {}},
      {R"({"tags":["x"]})", "/settags?i=0", " , ,", 200, "ok", "", "tags", json::array()},

      // Status: the four values or nothing.
      {"", "/setstatus?i=0&v=ongoing", "", 200, "ok", R"({"status":"ongoing"})", "status", "ongoing"},
      {R"({"status":"onhold"})", "/setstatus?i=0", "", 200, "ok", "", "status", ""},
      {R"({"status":"onhold"})", "/setstatus?i=0&v=Ongoing", "", 400, "bad status", R"({"status":"onhold"})", "", {}},
      {"", "/setstatus?i=0&v=paused", "", 400, "bad status", "", "status", ""},

      // Launch options: like tags with 32 characters and 12 codes; the reply is what was kept.
      {"", "/setlaunchopts?i=0", "private, PRIVATE, nointro", 200, "private, nointro",
       R"({"launchopts":"private, nointro"})", "launchopts", "private, nointro"},
      {"", "/setlaunchopts?i=0", numbered("o", 14, ","), 200, numbered("o", 12, ", "),
       json({{"launchopts", numbered("o", 12, ", ")}}).dump(), "", {}},
      {"", "/setlaunchopts?i=0", repeat("p", 40), 200, repeat("p", 32), json({{"launchopts", repeat("p", 32)}}).dump(),
       "", {}},
      {R"({"launchopts":"private"})", "/setlaunchopts?i=0", ",,", 200, "", "", "launchopts", ""},

      // Routes: tracker on keeps up to 100 named routes; off removes both.
      {"", "/setroutes?i=0", R"({"tracker":1,"routes":[{"n":"  Alice ","d":1},{"n":""},5,{"n":"Bob"},{"n":42,"d":""}]})",
       200, "ok", R"({"tracker":true,"routes":[{"n":"Alice","d":true},{"n":"Bob","d":false},{"n":"42","d":false}]})",
       "routes", json::parse(R"([{"n":"Alice","d":true},{"n":"Bob","d":false},{"n":"42","d":false}])")},
      {R"({"routes":[{"n":"x","d":false}]})", "/setroutes?i=0", R"({"tracker":true,"routes":[]})", 200, "ok",
       R"({"tracker":true})", "tracker", true},
      {R"({"tracker":true,"routes":[{"n":"x","d":false}]})", "/setroutes?i=0",
       R"({"tracker":false,"routes":[{"n":"y","d":true}]})", 200, "ok", "", "routes", json::array()},
      {R"({"tracker":true})", "/setroutes?i=0", "", 200, "ok", "", "tracker", false},
      {"", "/setroutes?i=0", many_routes, 200, "ok", json({{"tracker", true}, {"routes", kept_routes}}).dump(), "", {}},
      {"", "/setroutes?i=0", R"({"tracker":true,"routes":[{"n":")" + repeat("r", 70) + R"("}]})", 200, "ok",
       R"({"tracker":true,"routes":[{"n":")" + repeat("r", 60) + R"(","d":false}]})", "", {}},
      {R"({"tracker":true})", "/setroutes?i=0", "{not json", 400, "bad json", R"({"tracker":true})", "", {}},
      {R"({"tracker":true})", "/setroutes?i=0", "[1,2]", 400, "bad json", R"({"tracker":true})", "", {}},

      // Completed: false is stored, never removed.
      {"", "/setcompleted?i=0&v=0", "", 200, "ok", R"({"completed":false})", "completed", false},
      {R"({"completed":false})", "/setcompleted?i=0", "", 200, "ok", R"({"completed":true})", "completed", true},

      // Executable: a plain name of a file in the game folder.
      {"", "/setexe?i=0&name=Other.exe", "", 200, "ok", R"({"exe":"Other.exe"})", "", {}},

      // Link: 500 characters, "https://" added unless a web scheme is there; the reply is what was stored.
      {"", "/setlink?i=0", "  f95zone.to/threads/1  ", 200, "https://f95zone.to/threads/1",
       R"({"link":"https://f95zone.to/threads/1"})", "link", "https://f95zone.to/threads/1"},
      {"", "/setlink?i=0", "HTTP://Example.org", 200, "HTTP://Example.org", R"({"link":"HTTP://Example.org"})", "", {}},
      {"", "/setlink?i=0", "javascript:alert(1)", 200, "https://javascript:alert(1)",
       R"j({"link":"https://javascript:alert(1)"})j", "", {}},
      {"", "/setlink?i=0", repeat("w", 600), 200, "https://" + repeat("w", 500),
       json({{"link", "https://" + repeat("w", 500)}}).dump(), "", {}},
      {"", "/setlink?i=0", repeat("\xc3\xa9", 501), 200, "https://" + repeat("\xc3\xa9", 500),
       json({{"link", "https://" + repeat("\xc3\xa9", 500)}}).dump(), "", {}},
      {R"({"link":"https://x.org"})", "/setlink?i=0", "  ", 200, "", "", "link", ""},
  };
}

class EditRoutes : public Sandbox {
 protected:
  // The base fixture goes first, since the files below are written into its sandbox.
  void SetUp() override {
    Sandbox::SetUp();
    folder = make_game("Alpha");
    // The one other file that may be chosen as the executable.
    write("Alpha/Other.exe");
    write("Alpha/sub/x.exe");
    // Lies beside the game folder, so "../x.exe" names a file that exists and has to be refused
    // for its path.
    write("x.exe");
    write("Alpha/shots/a.png");
    write("Alpha/shots/B.png");
  }

  // Builds a new record on each call. Screenshot 0 is a.png and 1 is B.png, which is what the
  // numbers in the art rows refer to.
  GameRecord alpha() const {
    GameRecord g;
    g.name = g.autoname = "Alpha";
    g.key = "alpha";
    g.folder = folder.string();
    g.exe = (folder / "Game.exe").string();
    g.shots = {(folder / "shots/a.png").string(), (folder / "shots/B.png").string()};
    return g;
  }

  // Its folder is only named, never created; the edits of this game's neighbour do not need it.
  GameRecord beta() const {
    GameRecord g;
    g.name = g.autoname = "Beta";
    g.key = "beta";
    g.folder = (base / "Beta").string();
    return g;
  }

  // A fresh library of two games whose config (memory and file) is `entry`
  // for the first game and a favourite mark for the second.
  void reset_to(const std::string& entry) {
    {
      std::lock_guard lk(CONFIG_LOCK);
      CONFIG = json::object();
      mark_config_changed();
      // Empty text leaves the game without an entry, which is not the same as an entry of {}.
      if (!entry.empty()) CONFIG["alpha"] = json::parse(entry);
      mark_config_changed();
      CONFIG["beta"] = {{"fav", true}};
      mark_config_changed();
      save_config();
    }
    GameRecord a = alpha();
    const json& c = json::parse(entry.empty() ? "{}" : entry);
    // The art counter is the only value carried over from the entry, and only if it is a number.
    // Other fields keep what alpha() gives, so the record is named "Alpha" even where the entry
    // says "Old".
    if (c.is_object() && c.contains("artv") && c["artv"].is_number()) a.artv = c["artv"];
    GameRecord b = beta();
    b.fav = true;
    // The first game gets index 0 and the second index 1, so 2 is the first index out of range.
    publish({a, b});
  }

  // Asks the route anew on each call, so it shows the state after the latest edit.
  json list_entry(int i) { return json::parse(call(get("/list")).body)["games"][i]; }

  fs::path folder;
};

TEST_F(EditRoutes, EachEditStoresRemovesAndReplies) {
  for (const EditCase& c : edit_cases()) {
    // Some bodies run to thousands of characters, so the trace shows only the first 80.
    SCOPED_TRACE(c.route + " body " + c.body.substr(0, 80) + " before " + c.before);
    reset_to(c.before);
    Reply r = call(post(c.route, c.body));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
    // The type follows from the expected reply: one that starts with a brace is JSON, and every
    // other reply is plain text, errors included.
    EXPECT_EQ(r.content_type, c.reply.rfind("{", 0) == 0 ? "application/json" : "text/plain; charset=utf-8");

    // The file on disk holds exactly the expected entry, and the other game's is untouched.
    json want = json::object();
    if (!c.after.empty()) want["alpha"] = json::parse(c.after);
    want["beta"] = {{"fav", true}};
    json disk = config_file();
    // A missing entry is compared as null on both sides, so an entry left behind as {} fails where
    // none is expected.
    EXPECT_EQ(disk.contains("alpha") ? disk["alpha"] : json(), want.contains("alpha") ? want["alpha"] : json());
    EXPECT_EQ(disk["beta"], want["beta"]);
    {
      std::lock_guard lk(CONFIG_LOCK);
      // The config in memory must equal the file, so an edit that was made but not saved, or saved
      // differently, shows up here.
      EXPECT_EQ(CONFIG, disk);
    }
    if (!c.member.empty()) {
      json e = list_entry(0);
      EXPECT_EQ(e[c.member], c.value) << c.member;
      EXPECT_EQ(list_entry(1)["fav"], true);
    }
  }
}

TEST_F(EditRoutes, RecordFollowsTheEdit) {
  reset_to("");
  // The pointer is fetched once and kept. The checks below see each edit through it, so the routes
  // must change the published record in place.
  auto g = HANDLER.game_at(0);
  ASSERT_EQ(call(post("/setart?i=0&n=1&role=header")).status, 200);
  ASSERT_EQ(call(post("/setart?i=0&n=0&role=logo")).body, R"({"artv":2})");
  EXPECT_EQ(g->header, (folder / "shots/B.png").string());
  EXPECT_EQ(g->logo, (folder / "shots/a.png").string());
  EXPECT_EQ(g->artv, 2);
  // Out of range clears the header only; the logo stays. The counter still goes up, which makes it
  // 3 in the list entry below.
  ASSERT_EQ(call(post("/setart?i=0&n=5&role=header")).status, 200);
  EXPECT_EQ(g->header, "");
  EXPECT_EQ(g->logo, (folder / "shots/a.png").string());

  ASSERT_EQ(call(post("/setexe?i=0&name=Other.exe")).status, 200);
  // The request carries a bare file name, while the record holds the full path.
  EXPECT_EQ(g->exe, (folder / "Other.exe").string());

  ASSERT_EQ(call(post("/rename?i=0", "Moon")).body, "Moon");
  EXPECT_EQ(g->name, "Moon");
  // The automatic name must survive a rename, because a later blank name falls back to it.
  EXPECT_EQ(g->autoname, "Alpha");

  json e = list_entry(0);
  EXPECT_EQ(e["artv"], 3);
  EXPECT_EQ(e["name"], "Moon");
  EXPECT_EQ(e["header"], true);  // screenshots still give a header
}

TEST_F(EditRoutes, ExeOutsideTheGameFolderIsRefused) {
  // These are the folder itself and its parent, paths with either kind of slash, an absolute path,
  // an existing subfolder, a file that is not there, no name, and a valid name with a slash after
  // it.
  for (const std::string name :
       {"..", ".", "../x.exe", "/bin/sh", "sub", "sub/x.exe", "sub\\x.exe", "missing.exe", "", "Game.exe/"}) {
    SCOPED_TRACE(name);
    // Starting from a stored choice shows that a refusal leaves the old one in both the file and
    // the record.
    reset_to(R"({"exe":"Game.exe"})");
    Reply r = call(post("/setexe?i=0&name=" + name));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, "bad exe");
    EXPECT_EQ(config_file()["alpha"], json::parse(R"({"exe":"Game.exe"})"));
    EXPECT_EQ(HANDLER.game_at(0)->exe, (folder / "Game.exe").string());
  }
  // A name with a NUL inside could pass a file check on its first part.
  reset_to("");
  Request r = post("/setexe?i=0");
  // The length has to be given, since building from the literal alone would stop at the NUL: 9
  // characters, the NUL and 7 more make 17.
  r.query.emplace_back("name", std::string("Other.exe\0../../x", 17));
  EXPECT_EQ(call(r).body, "bad exe");
  // An archived game has no game folder to choose from.
  GameRecord a = alpha();
  // The folder and the file are still there, so the mark alone has to cause the refusal.
  a.archived = true;
  publish({a});
  EXPECT_EQ(call(post("/setexe?i=0&name=Other.exe")).body, "bad exe");
}

TEST_F(EditRoutes, BadIndexChangesNothing) {
  // The reply expected from each route. "/openfolder" is the exception, as it answers "ok" with
  // status 200 even for a bad index.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"/rename", "bad index"},       {"/setart", "bad request"},      {"/setheaderpos", "bad index"},
      {"/setfav", "bad index"},       {"/setplaytime", "bad index"},   {"/setnotes", "bad index"},
      {"/settags", "bad index"},      {"/setstatus", "bad index"},     {"/setlaunchopts", "bad index"},
      {"/setroutes", "bad index"},    {"/setcompleted", "bad index"},  {"/setexe", "bad index"},
      {"/setlink", "bad index"},      {"/extopen", "bad index"},       {"/openfolder", "ok"}};
  std::vector<std::string> opened;
  static std::vector<std::string>* sink;
  // The recorders below capture nothing, so they reach the local list through this static pointer.
  sink = &opened;
  DesktopOpeners saved = DESKTOP_OPEN;
  DESKTOP_OPEN = {[](const std::string& t) { return sink->push_back(t), true; },
                  [](const std::string& t) { return sink->push_back(t), true; }};
  for (const auto& [path, reply] : routes) {
    // Past the end, negative, not a number, missing, and present but empty.
    for (const std::string q : {"?i=2&", "?i=-1&", "?i=x&", "?", "?i=&"}) {
      SCOPED_TRACE(path + q);
      reset_to("");
      // With the file gone, any save, even of unchanged content, would show as a new file.
      fs::remove(CONFIG_PATH);
      // The index has to be judged first: "v=1" is no valid status and "text" is no JSON, yet both
      // routes must answer "bad index".
      Reply r = call(post(path + q + "v=1&name=Other.exe&n=0&role=logo", "text"));
      EXPECT_EQ(r.status, reply == "ok" ? 200 : 400);
      EXPECT_EQ(r.body, reply);
      EXPECT_FALSE(fs::exists(CONFIG_PATH));
      std::lock_guard lk(CONFIG_LOCK);
      EXPECT_FALSE(CONFIG.contains("alpha"));
    }
  }
  EXPECT_TRUE(opened.empty());
  // Restored because the openers are global and `opened` ends with this test.
  DESKTOP_OPEN = saved;
}

TEST_F(EditRoutes, EditsSurviveAReload) {
  reset_to("");
  call(post("/rename?i=0", "Moon"));
  call(post("/settags?i=0", "vn, drama"));
  call(post("/setplaytime?i=0&v=120"));
  call(post("/setcompleted?i=0&v=false"));
  call(post("/setheaderpos?i=0&x=10&y=20&z=2"));
  // Reads the config back from the file, so the comparison covers only what the edits really
  // saved.
  load_config();
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(CONFIG["alpha"], json::parse(R"({"name":"Moon","tags":["vn","drama"],"playtime":120.0,
      "completed":false,"headerpos":[10.0,20.0],"headerzoom":2.0})"));
}

TEST_F(EditRoutes, SpecialSectionNamesAreNeverWritten) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = json::object();
    mark_config_changed();
    CONFIG["_collections"] = json::array({{{"id", 1}, {"name", "Best"}}});
    mark_config_changed();
    CONFIG["_prefs"] = {{"grid", "list"}};
    mark_config_changed();
  }
  GameRecord g = alpha();
  // These keys are the names of config sections, so a normal edit would write into, or remove,
  // data that belongs to no game.
  g.key = "_collections";
  GameRecord p = alpha();
  p.key = "_prefs";
  publish({g, p});
  EXPECT_EQ(call(post("/setnotes?i=0", "hello")).status, 200);
  // Clearing edits matter here as well, because on a normal game they can remove the whole entry.
  EXPECT_EQ(call(post("/setfav?i=1&v=0")).status, 200);
  EXPECT_EQ(call(post("/rename?i=1", "")).status, 200);
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(CONFIG["_collections"], json::parse(R"([{"id":1,"name":"Best"}])"));
  EXPECT_EQ(CONFIG["_prefs"], json::parse(R"({"grid":"list"})"));
  // The edit is accepted and kept in the record, although nothing of it goes into the config.
  EXPECT_EQ(HANDLER.game_at(0)->notes, "hello");
}

// Each thread sets a different member of the same entry. If a route wrote back an entry it had
// read before the other's change, one of the two would be lost.
TEST_F(EditRoutes, ConcurrentEditsOfOneGameKeepEachOther) {
  reset_to("");
  std::thread a([&] {
    for (int k = 0; k < 50; ++k) call(post("/setnotes?i=0", "note " + std::to_string(k)));
  });
  std::thread b([&] {
    for (int k = 0; k < 50; ++k) call(post("/settags?i=0", "tag" + std::to_string(k)));
  });
  a.join();
  b.join();
  // Each thread sends its requests one after another, so after both have joined, its last value
  // must be the stored one.
  EXPECT_EQ(config_file()["alpha"]["notes"], "note 49");
  EXPECT_EQ(config_file()["alpha"]["tags"], json::array({"tag49"}));
}

// A stored false beats the finished folder, and a chosen executable holds,
// across a rescan of the real folders.
using EditRescan = Sandbox;

TEST_F(EditRescan, EditsHoldAcrossARescan) {
  make_game("Finished/StarHaven-1.0", "StarHaven.exe");
  write("Finished/StarHaven-1.0/Launcher.exe", std::string(16, 'x'));
  // Scans and publishes as two steps, then returns the first record. Each scan gives new records,
  // so `g` has to be fetched again afterwards.
  auto scan = [] {
    auto [games, shots] = discover_games();
    HANDLER.publish(std::move(games), std::move(shots));
    return HANDLER.game_at(0);
  };
  auto g = scan();
  ASSERT_TRUE(g);
  // The key is the folder's name in lower case, version included, without the "Finished" part of
  // the path.
  ASSERT_EQ(g->key, "starhaven-1.0");
  // True before any edit: it comes from the "Finished" folder, and the stored false has to beat
  // it.
  EXPECT_TRUE(g->completed);

  EXPECT_EQ(call(post("/setcompleted?i=0&v=0")).body, "ok");
  EXPECT_EQ(call(post("/setexe?i=0&name=Launcher.exe")).body, "ok");
  // The record changes at once; the check after the next scan shows that the stored value does the
  // same.
  EXPECT_FALSE(g->completed);

  g = scan();
  EXPECT_FALSE(g->completed);
  EXPECT_EQ(g->exe, native_path(base, "Finished/StarHaven-1.0/Launcher.exe"));
  // The config keeps only the file name, and the scan joins it to the game folder again to form
  // the full path above.
  EXPECT_EQ(config_file()["starhaven-1.0"], json::parse(R"({"completed":false,"exe":"Launcher.exe"})"));
}

TEST(ParseDecimal, AcceptsOnlyFiniteWrittenOutNumbers) {
  EXPECT_EQ(parse_decimal("12"), 12);
  EXPECT_EQ(parse_decimal(" -3.5 "), -3.5);
  EXPECT_EQ(parse_decimal("+1e3"), 1000);
  EXPECT_EQ(parse_decimal(".5"), 0.5);
  // Several of these are accepted by the C library's own number parsing, such as "inf", "nan" and
  // hexadecimal. "1e999" is well formed but too large for a double.
  for (const char* bad : {"", "abc", "1e", "inf", "-inf", "nan", "0x10", "1,5", "--1", "1e999", "+-1", "."})
    EXPECT_FALSE(parse_decimal(bad)) << bad;
}

// What /extopen and /openfolder hand to the desktop, recorded instead of opened.
class DesktopOpen : public EditRoutes {
 protected:
  void SetUp() override {
    EditRoutes::SetUp();
    saved = DESKTOP_OPEN;
    // The list and the two switches are static and outlive a single test, so each test has to
    // start them afresh.
    opened.clear();
    opener_works = browser_works = true;
    // The call is recorded before the answer is given, so an attempt that fails is in the list
    // too.
    DESKTOP_OPEN = {[](const std::string& t) { return opened.push_back("open " + t), opener_works; },
                    [](const std::string& t) { return opened.push_back("browser " + t), browser_works; }};
  }
  void TearDown() override {
    // The openers are global, so they must be put back for the tests that follow.
    DESKTOP_OPEN = saved;
    EditRoutes::TearDown();
  }
  DesktopOpeners saved{};
  // Static because the recorders capture nothing and cannot reach a member of the fixture object.
  static inline std::vector<std::string> opened;
  static inline bool opener_works = true, browser_works = true;
};

TEST_F(DesktopOpen, ExtopenOpensTheLinkOrASearch) {
  GameRecord g = alpha();
  g.name = "Moon & Tales: Ep/2";
  g.link = "https://f95zone.to/threads/1";
  GameRecord other = alpha();
  // A link without a web scheme must not be passed on. The route searches for the game's name
  // instead, as the second expected entry shows.
  other.link = "file:///etc/passwd";
  publish({g, other});
  EXPECT_EQ(call(post("/extopen?i=0")).body, "ok");
  EXPECT_EQ(call(post("/extopen?i=1")).body, "ok");
  EXPECT_EQ(opened, (std::vector<std::string>{"open https://f95zone.to/threads/1",
                                              "open https://www.google.com/search?q=Alpha+f95zone"}));

  // Without a link, the search carries the encoded name.
  opened.clear();
  // Clearing the link through its route also changes the published record, so the next request
  // finds none.
  ASSERT_EQ(call(post("/setlink?i=0", "")).status, 200);
  EXPECT_EQ(call(post("/extopen?i=0")).status, 200);
  EXPECT_EQ(opened, std::vector<std::string>{"open https://www.google.com/search?q=Moon+%26+Tales%3A+Ep%2F2+f95zone"});
}

TEST_F(DesktopOpen, ExtopenFallsBackToTheBrowserThenFails) {
  GameRecord g = alpha();
  g.link = "http://example.org";
  publish({g});
  opener_works = false;
  EXPECT_EQ(call(post("/extopen?i=0")).body, "ok");
  // The browser is tried only after the normal opener has failed, and with the same address.
  EXPECT_EQ(opened, (std::vector<std::string>{"open http://example.org", "browser http://example.org"}));
  // With both failing, the error is reported, unlike on "/openfolder".
  browser_works = false;
  Reply r = call(post("/extopen?i=0"));
  EXPECT_EQ(r.status, 500);
  EXPECT_FALSE(r.body.empty());
}

TEST_F(DesktopOpen, OpenfolderOpensOnlyAnExistingFolder) {
  GameRecord archived = beta();
  archived.folder = "";
  archived.archived = true;
  GameRecord gone = beta();
  gone.folder = (base / "Gone").string();
  // Index 0 has a real folder, 1 is archived with no folder, 2 names a folder that does not exist,
  // and 3 is past the end.
  publish({alpha(), archived, gone});
  opener_works = false;  // a failure is not reported
  for (const char* q : {"?i=0", "?i=1", "?i=2", "?i=3"}) {
    Reply r = call(post(std::string("/openfolder") + q));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "ok");
  }
  // One entry for four requests: only the existing folder was handed to the desktop.
  EXPECT_EQ(opened, std::vector<std::string>{"open " + folder.string()});
}

}  // namespace
}  // namespace vyr::test
