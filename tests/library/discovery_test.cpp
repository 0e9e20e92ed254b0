#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "library/analysis.h"
#include "library/discovery.h"
#include "library/session_log.h"
#include "library/store.h"
#include "library/text.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

class Discovery : public Sandbox {
 protected:
  GameList scan() {
    auto [games, pool] = discover_games();
    last_pool = pool;
    return games;
  }
  static std::vector<std::string> keys(const GameList& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g->key);
    return out;
  }
  static const GameRecord* find(const GameList& games, const std::string& key) {
    for (const auto& g : games)
      if (g->key == key) return g.get();
    return nullptr;
  }
  ShotPool last_pool;
};

TEST_F(Discovery, WalksFourLevelsAndSkipsHiddenFolders) {
  make_game("Moonlit_Tales-0.4.1-pc", "MoonlitTales.exe");
  make_game("Finished/StarHaven-1.0", "StarHaven.exe");
  make_game("Finished/Series/Season1/Ep2", "Game.exe");            // fourth level: found
  make_game("Finished/Series/Season1/Ep3/Deeper", "Deep.exe");     // fifth level: not
  make_game("_Tools/Tool", "Tool.exe");                            // "_" at the top: ignored
  make_game(".git/hooks", "hook.exe");                             // "." anywhere: ignored
  make_game("Finished/_Extras/Bonus", "Bonus.exe");                // "_" below the top: walked
  make_game("Finished/.cache/Hidden", "Hidden.exe");
  make_game("Outer-1.0", "Outer.exe");
  make_game("Outer-1.0/Inner-2.0", "Inner.exe");                   // inside a game: never looked at
  write("readme.txt");

  auto games = scan();
  auto k = keys(games);
  std::sort(k.begin(), k.end());
  EXPECT_EQ(k, (std::vector<std::string>{"bonus", "ep2", "moonlit_tales-0.4.1-pc", "outer-1.0", "starhaven-1.0"}));
  EXPECT_TRUE(find(games, "starhaven-1.0")->completed);
  EXPECT_TRUE(find(games, "ep2")->completed);
  EXPECT_TRUE(find(games, "bonus")->completed);
  EXPECT_FALSE(find(games, "moonlit_tales-0.4.1-pc")->completed);

  // A saved "completed" overrides the finished folder.
  set_config({{"starhaven-1.0", {{"completed", false}}}, {"outer-1.0", {{"completed", true}}}});
  games = scan();
  EXPECT_FALSE(find(games, "starhaven-1.0")->completed);
  EXPECT_TRUE(find(games, "outer-1.0")->completed);
}

TEST_F(Discovery, RecordTakesAnalysisAndConfig) {
  fs::path g = make_game("Moonlit_Tales-0.5.0-pc", "MoonlitTales.exe");
  write("Moonlit_Tales-0.5.0-pc/renpy/common.rpy");
  write("Moonlit_Tales-0.5.0-pc/bin/Real.exe");
  write("Moonlit_Tales-0.5.0-pc/screenshot0001.png");
  write("Moonlit_Tales-0.5.0-pc/screenshot0002.png");
  write("Moonlit_Tales-0.5.0-pc/icon.png");
  write("Moonlit_Tales-0.5.0-pc/game/gui/main_menu.jpg");
  {
    std::lock_guard lk(SIZES_LOCK);
    SIZES["moonlit_tales-0.5.0-pc"] = 4242;
  }
  set_config({{"moonlit_tales-0.5.0-pc",
               {{"fav", true},
                {"notes", "n"},
                {"tags", {"a", 3, "b"}},
                {"status", "ongoing"},
                {"collections", {1, "x", 2.5, 3}},
                {"artv", 4},
                {"link", "https://example.org"},
                {"played", 1700000000},
                {"playtime", 12.5},
                {"launchopts", "private"},
                {"tracker", true},
                {"routes", {{{"n", "A"}, {"d", true}}, "junk"}},
                {"headerpos", {10.5, 20}},
                {"headerzoom", 0},
                {"header", "SCREENSHOT0002.png"},
                {"logo", "gone.png"},
                {"exe", "bin/Real.exe"},
                {"sessions", {{{"t", 1700000000}, {"d", 60}}}},
                {"seen_version", "0.4.1"}}}});
  auto games = scan();
  // The scan reads its own copies of the entries: the config keeps every member.
  EXPECT_EQ(sessions_plain(game_config("moonlit_tales-0.5.0-pc")["sessions"]), json::parse(R"([{"t":1700000000,"d":60}])"));
  EXPECT_EQ(game_config("moonlit_tales-0.5.0-pc")["seen_version"], "0.4.1");
  ASSERT_EQ(games.size(), 1u);
  const GameRecord& r = *games[0];
  EXPECT_EQ(r.name, "Moonlit Tales");
  EXPECT_EQ(r.autoname, "Moonlit Tales");
  EXPECT_EQ(r.folder, g.string());
  EXPECT_EQ(r.exe, native_path(g, "bin/Real.exe"));
  EXPECT_EQ(r.engine, "Ren'Py");
  EXPECT_EQ(r.version, "0.5.0");
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.icon, (g / "icon.png").string());
  EXPECT_EQ(r.cover, native_path(g, "game/gui/main_menu.jpg"));
  EXPECT_EQ(r.shots.size(), 2u);
  EXPECT_EQ(r.header, (g / "screenshot0002.png").string());
  EXPECT_EQ(r.logo, "");
  ASSERT_TRUE(r.headerpos);
  EXPECT_EQ(*r.headerpos, std::make_pair(10.5, 20.0));
  EXPECT_EQ(r.headerzoom, 1);
  EXPECT_TRUE(r.fav);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(r.collections, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(r.artv, 4);
  EXPECT_EQ(r.playtime, 12.5);
  EXPECT_EQ(r.played, 1700000000);
  EXPECT_TRUE(r.tracker);
  EXPECT_EQ(r.routes.size(), 1u);
  EXPECT_EQ(r.size, 4242);
  EXPECT_GT(r.added, 0);
  EXPECT_FALSE(r.archived);
  EXPECT_EQ(last_pool.size(), 2u);
}

TEST_F(Discovery, ExeOverrideMustNameAFileInsideTheFolder) {
  fs::path g = make_game("G", "Game.exe");
  write("Other/Evil.exe");
  const std::pair<const char*, std::string> cases[] = {
      {"Missing.exe", (g / "Game.exe").string()},
      {"../Other/Evil.exe", (g / "Game.exe").string()},
      {"/bin/sh", (g / "Game.exe").string()},
      {"", (g / "Game.exe").string()},
  };
  for (const auto& [exe, want] : cases) {
    set_config({{"g", {{"exe", exe}, {"name", "Chosen"}}}});
    auto games = scan();
    const GameRecord* r = find(games, "g");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exe, want) << exe;
    EXPECT_EQ(r->name, "Chosen");
  }
  // The override never makes a folder a game on its own.
  write("NoExe/tool.bin");
  set_config({{"noexe", {{"exe", "tool.bin"}}}});
  EXPECT_FALSE(find(scan(), "noexe"));
}

TEST_F(Discovery, ScreenshotPoolLeavesOutNoscreenshotGames) {
  make_game("A", "A.exe");
  write("A/screenshot1.png");
  make_game("B", "B.exe");
  write("B/screenshot1.png");
  set_config({{"b", {{"launchopts", "private,  NoScreenshot "}}}});
  scan();
  EXPECT_EQ(last_pool, (ShotPool{(base / "A" / "screenshot1.png").string()}));
}

TEST_F(Discovery, SortsByNameIgnoringCaseAndKeepsEqualNamesInFoundOrder) {
  make_game("alpha", "A.exe");
  make_game("Zeta", "Z.exe");
  make_game("mid", "M.exe");
  set_config({{"zeta", {{"name", "same"}}}, {"alpha", {{"name", "Same"}}}, {"mid", {{"name", "beta"}}}});
  EXPECT_EQ(keys(scan()), (std::vector<std::string>{"mid", "alpha", "zeta"}));
}

TEST_F(Discovery, RootInsideTheBaseFolderGivesNoDuplicates) {
  make_game("Sub/Game1", "Game1.exe");
  set_config({{"_prefs", {{"libraries", {(base / "Sub").string(), (base / "Sub/").string(), "/no/such/folder", 5}}}}});
  EXPECT_EQ(library_roots().size(), 2u);
  EXPECT_EQ(keys(scan()), (std::vector<std::string>{"game1"}));
}

TEST_F(Discovery, TwoRootsWithTheSameFolderNameShareOneEntry) {
  fs::path a = make_game("Same", "Same.exe");
  fs::path b = make_game("_Lib2/Same", "Same.exe");  // "_" keeps it out of the base folder's walk
  set_config({{"_prefs", {{"libraries", {(base / "_Lib2").string()}}}}, {"same", {{"fav", true}}}});
  auto games = scan();
  ASSERT_EQ(games.size(), 2u);
  EXPECT_EQ(games[0]->key, "same");
  EXPECT_EQ(games[1]->key, "same");
  EXPECT_NE(games[0]->folder, games[1]->folder);
  EXPECT_TRUE(games[0]->fav && games[1]->fav);
}

TEST_F(Discovery, LinksAndLoopsAreSafe) {
  make_game("_Real/LinkedGame", "Linked.exe");
  fs::create_directory_symlink(base / "_Real" / "LinkedGame", base / "Linked");  // a linked game counts
  make_game("Plain", "Plain.exe");
  fs::create_directory_symlink(base / "Plain", base / "Alias");                  // the same folder again
  fs::create_directories(base / "Box");
  fs::create_directory_symlink(base / "Box", base / "Box" / "again");            // a loop
  fs::create_directory_symlink(base, base / "Box" / "up");
  auto games = scan();
  auto k = keys(games);
  std::sort(k.begin(), k.end());
  EXPECT_TRUE(k == (std::vector<std::string>{"alias", "linked"}) || k == (std::vector<std::string>{"linked", "plain"}))
      << testing::PrintToString(k);
}

// A folder reached twice (through a link, or through a root inside another
// root) gives one record, the one found first, and its screenshots once,
// while the games found between keep theirs in order.
TEST_F(Discovery, FolderReachedTwiceKeepsItsFirstRecordAndScreenshotsOnce) {
  struct Case {
    const char* what;
    // Paths below the case's root.
    std::vector<std::string> games;
    std::vector<std::pair<std::string, std::string>> links;  // link -> target
    std::vector<std::string> libraries;                      // further roots
    std::vector<std::string> keys;                           // sorted
    std::vector<std::string> pool;                           // in walk order
  };
  const std::vector<Case> cases = {
      {"link found before its target", {"Plain", "Middle"}, {{"Alias", "Plain"}}, {},
       {"alias", "middle"}, {"Alias/screenshot1.png", "Middle/screenshot1.png"}},
      {"link found after its target", {"Plain", "Middle"}, {{"Zlink", "Plain"}}, {},
       {"middle", "plain"}, {"Middle/screenshot1.png", "Plain/screenshot1.png"}},
      {"root inside the base folder", {"Lib/Deep/Game", "Lib/Other", "Zed"}, {}, {"Lib"},
       {"game", "other", "zed"}, {"Lib/Deep/Game/screenshot1.png", "Lib/Other/screenshot1.png", "Zed/screenshot1.png"}},
      {"link in a second root to a game of the first", {"Plain", "_Two/Own"}, {{"_Two/Alias", "Plain"}}, {"_Two"},
       {"own", "plain"}, {"Plain/screenshot1.png", "_Two/Own/screenshot1.png"}},
  };
  // Each case in a root of its own; "_" keeps them out of the base folder's walk.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = "_case" + std::to_string(n++);
    for (const auto& g : c.games) {
      make_game(dir + "/" + g, "Game.exe");
      write(dir + "/" + g + "/screenshot1.png");
    }
    for (const auto& [link, target] : c.links) fs::create_directory_symlink(base / dir / target, base / dir / link);
    json libs = json::array({(base / dir).string()});
    for (const auto& l : c.libraries) libs.push_back((base / dir / l).string());
    set_config({{"_prefs", {{"libraries", libs}}}});
    auto k = keys(scan());
    std::sort(k.begin(), k.end());
    EXPECT_EQ(k, c.keys);
    ShotPool want;
    for (const auto& p : c.pool) want.push_back((base / dir / p).string());
    EXPECT_EQ(last_pool, want);
  }
}

// Walking a root's folders on several threads finds what one thread finds:
// the same records with the same fields, in the same order (equal names keep
// the order they were found in), and the same screenshot pool, also where a
// folder reached twice is dropped from a part walked on another thread.
TEST_F(Discovery, ThreadedWalkGivesWhatTheSerialWalkGives) {
  // Many top-level folders, so the walk is shared out in many runs.
  for (int i = 0; i < 120; ++i) {
    std::string n = "G" + std::to_string(1000 + i) + (i % 3 ? "-1." + std::to_string(i % 7) : "");
    make_game(n, i % 4 ? "Game.exe" : "Game32.exe");
    for (int s = 0; s < i % 3; ++s) write(n + "/screenshot" + std::to_string(s) + ".png");
    if (i % 5 == 0) write(n + "/icon.png");
    if (i % 6 == 0) {
      write(n + "/renpy/common.rpy");
      write(n + "/game/gui/window_icon.png");
      write(n + "/game/gui/main_menu.png");
    }
    if (i % 9 == 0) make_game("Box" + std::to_string(i) + "/Deep/Inner" + std::to_string(i), "Inner.exe");
  }
  make_game("Finished/Done-1.0", "Done.exe");
  write("Finished/Done-1.0/screenshot1.png");
  make_game("Finished/Series/Season1/Ep2", "Ep.exe");
  make_game("Finished/Series/Season1/Ep3/Deeper", "Deep.exe");  // too deep
  // Folder links, where the system lets the test make them.
  bool links = true;
  auto link = [&](const std::string& target, const std::string& at) {
    std::error_code ec;
    fs::create_directory_symlink(base / target, base / at, ec);
    links = links && !ec;
  };
  make_game("_Real/Linked", "Linked.exe");
  write("_Real/Linked/screenshot1.png");
  link("_Real/Linked", "A_Link");  // a game only through a link
  // Links found after the folder they lead to: the later records go, with
  // their screenshots, wherever the parts were cut.
  link("G1001-1.1", "Z_Alias1");
  link("G1110-1.5", "Z_Alias2");
  // A second root, and a root inside the base folder, whose games are found twice.
  make_game("_Lib2/Other-2.0", "Other.exe");
  write("_Lib2/Other-2.0/screenshot1.png");
  make_game("_Lib2/G1005-1.5", "Game.exe");  // the same name as a folder of the base root
  json cfg = {{"_prefs", {{"libraries", {(base / "_Lib2").string(), (base / "Box9").string()}}}},
              {"g1002-1.2", {{"name", "Same"}, {"launchopts", "noscreenshot"}}},
              {"g1050-1.1", {{"name", "same"}, {"completed", true}}},
              {"g1098-1.0", {{"name", "Same"}, {"fav", true}, {"header", "screenshot1.png"}}},
              {"other-2.0", {{"name", "SAME"}, {"tags", {"t"}}}},
              {"done-1.0", {{"completed", false}}}};
  set_config(cfg);

  auto dump = [](const std::pair<GameList, ShotPool>& found) {
    json out = json::array();
    for (const auto& g : found.first)
      out.push_back({g->name, g->autoname, g->key, g->folder, g->exe, g->engine, g->version, g->updated, g->icon,
                     g->cover, g->shots, g->header, g->logo, g->headerzoom, g->completed, g->added, g->size, g->fav,
                     g->notes, g->tags, g->status, g->collections, g->artv, g->launchopts, g->routes, g->archived});
    return json{{"games", out}, {"pool", found.second}};
  };
  const json serial = dump(discover_games(1));
  // What the fixture is meant to show is there: the link's own game, games
  // found twice kept once, equal names in found order.
  std::vector<std::string> same;
  for (const auto& g : serial["games"])
    if (to_lower(g[0].get<std::string>()) == "same") same.push_back(g[2]);
  EXPECT_EQ(same, (std::vector<std::string>{"g1002-1.2", "g1050-1.1", "g1098-1.0", "other-2.0"}));
  std::vector<std::string> k;
  for (const auto& g : serial["games"]) k.push_back(g[2]);
  for (const char* key : {"g1001-1.1", "g1110-1.5", "inner9", "done-1.0", "ep2"})
    EXPECT_EQ(std::count(k.begin(), k.end(), key), 1) << key;
  for (const char* key : {"z_alias1", "z_alias2", "deeper"}) EXPECT_EQ(std::count(k.begin(), k.end(), key), 0) << key;
  if (links) {
    EXPECT_EQ(std::count(k.begin(), k.end(), "a_link"), 1);
  }
  EXPECT_EQ(std::count(k.begin(), k.end(), "g1005-1.5"), 2);  // one per root
  EXPECT_EQ(config_file(), json::object());  // nothing was saved: every pass starts from the same config

  for (unsigned threads : {2u, 3u, 4u, 7u, 500u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(dump(discover_games(threads)), serial);
  }
}

// A root big enough for the walk to share itself out among threads on its
// own, walked again and again: every pass starts threads that analyse folders
// and end together, and each finds what one thread finds.
TEST_F(Discovery, RepeatedThreadedWalksOfABigRootAgree) {
  for (int i = 0; i < 300; ++i) {
    std::string n = "Title_" + std::to_string(i) + "-Part-" + std::to_string(i % 5) + "." + std::to_string(i % 3);
    make_game(n, i % 2 ? "Game.exe" : "Title.exe");
    if (i % 4 == 0) make_game(n + "/Extra", "Other32.exe");  // never reached: the folder above is a game
    if (i % 7 == 0) write(n + "/screenshot1.png");
    if (i % 10 == 0) {
      write(n + "/Title64.exe");
      write(n + "/UnityPlayer.dll");
    }
  }
  auto dump = [](const std::pair<GameList, ShotPool>& found) {
    json out = json::array();
    for (const auto& g : found.first) out.push_back({g->key, g->folder, g->exe, g->autoname, g->version, g->engine, g->shots});
    return json{{"games", out}, {"pool", found.second}};
  };
  const json serial = dump(discover_games(1));
  ASSERT_EQ(serial["games"].size(), 300u);
  EXPECT_EQ(serial["pool"].size(), 43u);
  for (int pass = 0; pass < 40; ++pass) {
    const unsigned threads = std::vector<unsigned>{0, 2, 4, 8}[pass % 4];
    SCOPED_TRACE(testing::Message() << "pass " << pass << ", " << threads << " threads");
    ASSERT_EQ(dump(discover_games(threads)), serial);
  }
}

TEST_F(Discovery, AnyNameIsAccepted) {
  make_game("Café-Ночь_1.0", "Игра.exe");
  make_game(std::string("Bad\xff\xfeName"), "Game.exe");  // not UTF-8
  make_game("-pc-", "Launcher.exe");
  auto games = scan();
  ASSERT_EQ(games.size(), 3u);
  const GameRecord* cafe = find(games, "café-ночь_1.0");
  ASSERT_TRUE(cafe);
  EXPECT_EQ(cafe->name, "Café Ночь");
  EXPECT_EQ(cafe->version, "1.0");
  EXPECT_EQ(find(games, "-pc-")->name, "Launcher");
}

TEST_F(Discovery, ArchivedGamesComeFromConfigWhileTheirFileExists) {
  fs::path zip = write("Old.vyrzip", "not really a zip");
  fs::path header = write("Old.header.png");
  json archived = {{"zip", zip.string()},     {"root", base.string()}, {"folder_name", "Old_Game-2.0"},
                   {"exe", "Old.exe"},        {"size", 999},           {"name", "Old Game"},
                   {"engine", "Unity"},       {"version", "2.0"},      {"hadart", true},
                   {"art", {{"header", header.string()}, {"logo", (base / "nologo.png").string()}}}};
  set_config({{"old_game-2.0", {{"archived", archived}, {"fav", true}, {"playtime", 60}}},
              {"gone", {{"archived", {{"zip", (base / "gone.vyrzip").string()}, {"name", "Gone"}}}, {"notes", "keep"}}}});
  auto games = scan();
  ASSERT_EQ(games.size(), 1u);
  const GameRecord& r = *games[0];
  EXPECT_TRUE(r.archived);
  EXPECT_EQ(r.key, "old_game-2.0");
  EXPECT_EQ(r.name, "Old Game");
  EXPECT_EQ(r.folder, base.string());
  EXPECT_EQ(r.exe, "");
  EXPECT_EQ(r.engine, "Unity");
  EXPECT_EQ(r.version, "2.0");
  EXPECT_EQ(r.header, header.string());
  EXPECT_EQ(r.logo, "");
  EXPECT_EQ(r.size, 16);  // the file's size, not the recorded one
  EXPECT_TRUE(r.fav);
  EXPECT_EQ(r.playtime, 60);
  EXPECT_GT(r.added, 0);
  // The game whose archive is gone drops out, but its data stays.
  EXPECT_EQ(config()["gone"]["notes"], "keep");
  EXPECT_EQ(config_file(), json::object());  // nothing needed saving
}

}  // namespace
}  // namespace vyr::test
