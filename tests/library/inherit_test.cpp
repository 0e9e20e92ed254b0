#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "library/discovery.h"
#include "library/inherit.h"
#include "library/paths.h"
#include "library/store.h"
#include "library/walkthroughs.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

class Inherit : public Sandbox {
 protected:
  // Writes the config file and loads it, as at start-up.
  void start_with(const json& j) {
    write(".vyrlibrary.json", j.dump(1));
    load_config();
  }
  GameList scan() { return discover_games().first; }
};

TEST_F(Inherit, NewVersionFolderTakesTheOldEntry) {
  fs::path g = make_game("Moonlit_Tales-0.5.0-pc", "MoonlitTales.exe");
  write("Moonlit_Tales-0.5.0-pc/Screenshot0003.png");
  fs::path old_pdf = write(".vyrlib_walkthroughs/moonlit_tales-0.4.1-pc.pdf", "PDF");
  json old = {{"fav", true},       {"playtime", 3600},     {"urm", true},
              {"unren", true},     {"exe", "Missing.exe"}, {"header", "screenshot0003.png"},
              {"name", "Moonlit"}, {"walkthrough", "guide.pdf"}, {"completed", true}};
  start_with({{"_prefs", {{"x", 1}}}, {"moonlit_tales-0.4.1-pc", old}});
  std::string original = read(CONFIG_PATH);
  auto original_time = fs::last_write_time(CONFIG_PATH);

  auto games = scan();
  ASSERT_EQ(games.size(), 1u);
  const GameRecord& r = *games[0];
  EXPECT_EQ(r.name, "Moonlit");
  EXPECT_TRUE(r.fav);
  EXPECT_EQ(r.playtime, 3600);
  EXPECT_TRUE(r.completed);
  EXPECT_TRUE(r.updated);
  EXPECT_EQ(r.exe, (g / "MoonlitTales.exe").string());  // the saved exe is not in the new folder
  EXPECT_EQ(r.header, (g / "Screenshot0003.png").string());

  json saved = config_file();
  EXPECT_FALSE(saved.contains("moonlit_tales-0.4.1-pc"));
  ASSERT_TRUE(saved.contains("moonlit_tales-0.5.0-pc"));
  const json& e = saved["moonlit_tales-0.5.0-pc"];
  EXPECT_EQ(e["seen_version"], "0.4.1");
  EXPECT_FALSE(e.contains("urm"));
  EXPECT_FALSE(e.contains("unren"));
  EXPECT_EQ(e["exe"], "Missing.exe");
  EXPECT_EQ(e["playtime"], 3600);
  EXPECT_EQ(saved["_prefs"]["x"], 1);

  // The backup holds the config as it was, with its time.
  EXPECT_EQ(read(PRE_UPDATE_PATH), original);
  EXPECT_EQ(fs::last_write_time(PRE_UPDATE_PATH), original_time);
  // The walkthrough moved with the entry.
  EXPECT_FALSE(fs::exists(old_pdf));
  EXPECT_EQ(read(walkthrough_dir() / walkthrough_file_name("moonlit_tales-0.5.0-pc")), "PDF");

  // A later move does not refresh the backup.
  fs::rename(g, base / "Moonlit_Tales-0.6.0-pc");
  scan();
  EXPECT_EQ(read(PRE_UPDATE_PATH), original);
  EXPECT_EQ(config_file()["moonlit_tales-0.6.0-pc"]["seen_version"], "0.4.1");  // still the one last launched
}

// Which old entry a new folder takes is decided by the folder's title: its
// readable name compacted to letters and digits, or the whole lower-cased
// folder name when that leaves nothing.
TEST_F(Inherit, TheTitleOfTheFolderNameDecidesWhatMoves) {
  struct Case {
    const char* folder;
    const char* exe;
    const char* old_key;
    bool moves;
  } cases[] = {
      {"Caf\xC3\xA9_Nights-2.0", "Nights.exe", "caf\xC3\xA9 nights 1.0", true},  // "é" drops out of both titles
      {"Star Haven Ep2 v0.3b", "StarHaven.exe", "star_haven_ep2-v0.2", true},
      // Nothing but a version: the title is the folder name, never the
      // executable's name, so "game-0.1" (title "game") stays.
      {"1.0-pc", "Game.exe", "game-0.1", false},
      // A name without a letter or digit a-z/0-9 is its own title.
      {"\xE5\xA4\x8F\xE3\x81\xAE\xE6\x97\xA5-0.2", "Summer.exe", "\xE5\xA4\x8F\xE3\x81\xAE\xE6\x97\xA5-0.1", false},
  };
  for (const auto& c : cases) {
    fs::path g = make_game(c.folder, c.exe);
    start_with({{c.old_key, {{"notes", "kept"}}}});
    auto games = scan();
    ASSERT_EQ(games.size(), 1u) << c.folder;
    EXPECT_EQ(games[0]->notes, c.moves ? "kept" : "") << c.folder;
    EXPECT_EQ(config_file().contains(c.old_key), !c.moves) << c.folder;
    fs::remove_all(g);
  }
}

TEST_F(Inherit, BothVersionsPresentMoveNothing) {
  make_game("Moonlit_Tales-0.4.1-pc", "MoonlitTales.exe");
  make_game("Moonlit_Tales-0.5.0-pc", "MoonlitTales.exe");
  start_with({{"moonlit_tales-0.4.1-pc", {{"fav", true}}}});
  auto games = scan();
  EXPECT_EQ(config(), json({{"moonlit_tales-0.4.1-pc", {{"fav", true}}}}));
  EXPECT_FALSE(fs::exists(PRE_UPDATE_PATH));
  for (const auto& g : games) EXPECT_EQ(g->fav, g->key == "moonlit_tales-0.4.1-pc");
}

TEST_F(Inherit, OfTwoOrphansTheOneWithMorePlaytimeMoves) {
  make_game("Moonlit_Tales-0.5.0-pc", "MoonlitTales.exe");
  start_with({{"moonlit tales 0.3", {{"playtime", 50}, {"notes", "small"}}},
              {"moonlit_tales-0.4.1-pc", {{"playtime", 200}, {"notes", "big"}, {"seen_version", "0.4.0"}}},
              {"other", {{"playtime", 999}}}});
  auto games = scan();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]->notes, "big");
  json saved = config_file();
  EXPECT_EQ(saved["moonlit_tales-0.5.0-pc"]["seen_version"], "0.4.0");  // the version last launched wins
  EXPECT_TRUE(saved.contains("moonlit tales 0.3"));
  EXPECT_TRUE(saved.contains("other"));
  EXPECT_FALSE(saved.contains("moonlit_tales-0.4.1-pc"));
}

TEST_F(Inherit, NoVersionsMeansNoUpdatedMark) {
  make_game("Moonlit Tales", "MoonlitTales.exe");
  start_with({{"moonlit_tales", {{"fav", true}}}});
  auto games = scan();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_TRUE(games[0]->fav);
  EXPECT_FALSE(games[0]->updated);
  EXPECT_FALSE(config_file()["moonlit tales"].contains("seen_version"));
}

TEST_F(Inherit, AFolderNamedLikeASpecialSectionInheritsNothing) {
  make_game("Finished/_prefs", "Game.exe");
  start_with({{"_prefs", {{"theme", "dark"}}}, {"prefs", {{"playtime", 10}}}});
  auto games = scan();
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]->playtime, 0);
  EXPECT_EQ(config()["_prefs"], json({{"theme", "dark"}}));
  EXPECT_EQ(config()["prefs"]["playtime"], 10);
}

TEST_F(Inherit, ExistingWalkthroughOfTheNewKeyIsKept) {
  make_game("Tale-2.0", "Tale.exe");
  fs::path old_pdf = write(".vyrlib_walkthroughs/tale-1.0.pdf", "OLD");
  fs::path new_pdf = write(".vyrlib_walkthroughs/tale-2.0.pdf", "NEW");
  start_with({{"tale-1.0", {{"walkthrough", "w.pdf"}}}});
  scan();
  EXPECT_EQ(read(new_pdf), "NEW");
  EXPECT_EQ(read(old_pdf), "OLD");
  EXPECT_EQ(config_file()["tale-2.0"]["walkthrough"], "w.pdf");
}

}  // namespace
}  // namespace vyr::test
