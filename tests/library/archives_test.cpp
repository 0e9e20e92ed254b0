/*
 * Checks how archives lying in the library are found and filed without being unpacked.
 * _peek_archive guesses the executable and engine from the member names, and discover_games uses
 * such archives to add games that have no folder and to record them in the config. The tests set
 * CONFIG under its lock, run a discovery, then compare the returned games with the stored entries.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/discovery.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// A small zip holding empty members of the given names.
void make_zip(const fs::path& p, const std::vector<std::string>& names) {
  fs::create_directories(p.parent_path());
  int err = 0;
  zip_t* z = zip_open(p.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  // A fatal assertion returns from this helper alone, which is why it must return void; the
  // calling test goes on.
  ASSERT_TRUE(z) << err;
  for (const auto& n : names) {
    // libzip reads the buffer only at zip_close, so it must live until then. A string literal
    // does, and the final 0 tells libzip not to free it.
    zip_source_t* src = zip_source_buffer(z, "data", 4, 0);
    ASSERT_GE(zip_file_add(z, n.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

using Archives = Sandbox;

TEST_F(Archives, PeekReadsEngineAndExecutableFromTheFileList) {
  struct Case {
    std::vector<std::string> names;
    std::string exe, engine;
  };
  const Case cases[] = {
      {{"sub/Other.exe", "MoonlitTales.exe", "renpy/common/00start.rpy", "lib/py3/python.exe", "unins000.exe"},
       "MoonlitTales.exe", "Ren'Py"},
      {{"Game_Data/level0", "bin/LongerName.exe", "bin/Game.exe", "UnityCrashReporter.exe"}, "bin/Game.exe", "Unity"},
      {{"www/js/rpg_core.js", "Game-32.exe", "Game.exe"}, "Game.exe", "RPG Maker"},
      {{"data.pck", "b.exe", "a.exe"}, "b.exe", "Godot"},  // equal: the first in the archive
      {{"bin\\win\\Play.EXE", "readme.txt"}, "bin/win/Play.EXE", ""},
      {{"notes.txt"}, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path z = base / ("a" + std::to_string(n++) + ".zip");
    make_zip(z, c.names);
    auto [exe, engine] = _peek_archive(z.string());
    // The table is written with forward slashes and converted to the platform's separator for the
    // comparison.
    EXPECT_EQ(exe, fs::path(c.exe).make_preferred().string()) << c.names[0];
    EXPECT_EQ(engine, c.engine) << c.names[0];
  }
  write("broken.zip", "PK\x03\x04 not a zip at all");
  // An unreadable or missing archive gives two empty strings instead of an exception.
  EXPECT_EQ(_peek_archive((base / "broken.zip").string()), std::make_pair(std::string(), std::string()));
  EXPECT_EQ(_peek_archive((base / "none.zip").string()), std::make_pair(std::string(), std::string()));
}

TEST_F(Archives, OrphanArchiveIsAdoptedAndStaysAfterRefresh) {
  fs::path zip = base / "Moonlit_Tales.vyrzip";
  make_zip(zip, {"MoonlitTales.exe", "renpy/common/00start.rpy"});
  write("Broken_Game-1.2.VYRZIP", "garbage");
  write("_prefs.vyrzip", "garbage");          // never filed under a special section
  make_game("Present", "Present.exe");
  write("Present.vyrzip", "garbage");          // a folder game of that name exists
  {
    std::lock_guard lk(CONFIG_LOCK);
    // The game already has an entry without an archive record; adoption must add to it and keep
    // the playtime.
    CONFIG = {{"moonlit_tales", {{"playtime", 30}}}};
    mark_config_changed();
  }

  auto games = discover_games().first;
  // Broken Game, Moonlit Tales and Present, in name order. The _prefs archive is left out, and
  // Present.vyrzip adds no second Present.
  ASSERT_EQ(games.size(), 3u);
  const GameRecord& broken = *games[0];
  const GameRecord& moon = *games[1];
  EXPECT_EQ(moon.name, "Moonlit Tales");
  EXPECT_TRUE(moon.archived);
  EXPECT_EQ(moon.engine, "Ren'Py");
  EXPECT_EQ(moon.playtime, 30);
  EXPECT_EQ(broken.name, "Broken Game");
  EXPECT_EQ(broken.engine, "");
  EXPECT_EQ(broken.version, "1.2");
  EXPECT_EQ(games[2]->key, "present");

  json saved = config_file();
  const json& a = saved["moonlit_tales"]["archived"];
  EXPECT_EQ(a["zip"], zip.string());
  EXPECT_EQ(a["root"], base.string());
  EXPECT_EQ(a["folder_name"], "Moonlit_Tales");
  EXPECT_EQ(a["exe"], "MoonlitTales.exe");
  EXPECT_EQ(a["size"], fs::file_size(zip));
  EXPECT_EQ(a["hadart"], false);
  EXPECT_FALSE(a.contains("art"));
  EXPECT_EQ(saved["moonlit_tales"]["playtime"], 30);
  // An archive that cannot be read is still adopted, with its executable left empty.
  EXPECT_EQ(saved["broken_game-1.2"]["archived"]["exe"], "");
  EXPECT_FALSE(saved.contains("_prefs"));
  EXPECT_FALSE(saved.contains("present"));

  // A refresh reloads the file and finds the same, adopting nothing twice.
  load_config();
  std::string before = read(CONFIG_PATH);
  auto again = discover_games().first;
  ASSERT_EQ(again.size(), 3u);
  EXPECT_TRUE(again[1]->archived);
  // Compares the whole text, so even a rewrite with different contents elsewhere in the file would
  // show.
  EXPECT_EQ(read(CONFIG_PATH), before);
}

// The archive lies in the _store folder set by archiveDir, but its recorded root is the base
// folder. The name set in the entry wins over the one derived from the file.
TEST_F(Archives, ArchiveFolderRestoresIntoTheBaseFolder) {
  fs::path store = base / "_store";
  make_zip(store / "StarHaven-1.0.vyrzip", {"StarHaven.exe", "StarHaven_Data/x"});
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = {{"starhaven-1.0", {{"name", "My StarHaven"}}}, {"_prefs", {{"archiveDir", store.string()}}}};
    mark_config_changed();
  }
  auto games = discover_games().first;
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0]->name, "My StarHaven");
  json a = config()["starhaven-1.0"]["archived"];
  EXPECT_EQ(a["root"], base.string());
  EXPECT_EQ(a["name"], "My StarHaven");
  EXPECT_EQ(a["engine"], "Unity");
}

TEST_F(Archives, KnownArchiveWhoseEntryLostItsFileIsNotAdoptedAgain) {
  // The entry still names an archive (now gone): a new file of that name is
  // left alone rather than overwriting the record.
  write("Tale.vyrzip", "garbage");
  json entry = {{"archived", {{"zip", (base / "elsewhere" / "Tale.vyrzip").string()}, {"name", "Tale"}}}};
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = {{"tale", entry}};
    mark_config_changed();
  }
  // The game is not listed either: its recorded zip is gone, and the file of the same name in base
  // does not stand in for it.
  EXPECT_TRUE(discover_games().first.empty());
  EXPECT_EQ(config()["tale"], entry);
}

}  // namespace
}  // namespace vyr::test
