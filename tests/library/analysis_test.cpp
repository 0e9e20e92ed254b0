#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/analysis.h"
#include "library/text.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Analysis = Sandbox;

// A file of the given size without writing its bytes (sparse).
void sized_file(const fs::path& p, std::uintmax_t size) {
  fs::create_directories(p.parent_path());
  // resize_file needs an existing file, and the temporary stream has closed it by the end of this
  // statement.
  std::ofstream(p, std::ios::binary).put('x');
  fs::resize_file(p, size);
}

struct ExeCase {
  const char* folder;
  std::vector<std::pair<const char*, std::uintmax_t>> files;
  const char* want;  // "" for none
};

// A name that matches the folder outranks size: in StarHaven-1.0 the 1 MB StarHaven.exe beats the
// 40 MB Big.exe. Where no name matches, as in Zed, 20 MB beats 10 MB. Uninstallers and crash
// handlers are not picked even when nothing else is there, and a 40 MB python.exe loses to a
// one-byte Whatever.exe.
TEST_F(Analysis, PickExe) {
  const std::uintmax_t MB = 1'000'000;
  const ExeCase cases[] = {
      {"Moonlit_Tales-0.4.1-pc",
       {{"MoonlitTales.exe", 80 * MB}, {"MoonlitTales-32.exe", 80 * MB}, {"Launcher.exe", 2 * MB}},
       "MoonlitTales.exe"},
      {"Helpers", {{"unins000.exe", 10}, {"UnityCrashHandler64.exe", 10}}, ""},
      {"Equal", {{"Game-32.exe", 100}, {"Game.exe", 100}}, "Game.exe"},
      {"Bits", {{"Game32.exe", 100}, {"Game64.exe", 100}}, "Game64.exe"},
      {"Only", {{"Whatever.exe", 1}, {"python.exe", 40 * MB}}, "Whatever.exe"},
      {"StarHaven-1.0", {{"Big.exe", 40 * MB}, {"StarHaven.exe", MB}}, "StarHaven.exe"},  // prefix beats size
      {"The_StarHaven_1.0", {{"Other.exe", 60 * MB}, {"StarHaven.exe", MB}}, "StarHaven.exe"},  // inside: +2
      {"Zed", {{"A.exe", 10 * MB}, {"B.exe", 20 * MB}}, "B.exe"},  // otherwise the bigger file
      {"Upper", {{"GAME.EXE", 5}}, "GAME.EXE"},
      {"NoExe", {{"readme.txt", 5}, {"game.sh", 5}}, ""},
  };
  for (const auto& c : cases) {
    fs::path dir = base / c.folder;
    for (const auto& [name, size] : c.files) sized_file(dir / name, size);
    auto got = pick_exe(dir.string(), c.folder);
    // No choice is read as "", the way the table writes it.
    EXPECT_EQ(got.value_or(""), c.want) << c.folder;
    // The same answer from a listing read once.
    EXPECT_EQ(pick_exe(read_listing(dir.string()), c.folder).value_or(""), c.want) << c.folder;
  }
}

TEST_F(Analysis, PickExeIgnoresFoldersAndListsOnlyExes) {
  // A folder whose name ends in .exe must not pass for a program.
  fs::create_directories(base / "G" / "Folder.exe");
  write("G/Play.exe");
  write("G/notes.txt");
  EXPECT_EQ(list_exes((base / "G").string()), std::vector<std::string>{"Play.exe"});
  EXPECT_EQ(pick_exe((base / "G").string(), "G").value_or(""), "Play.exe");
  // A missing folder gives an empty list, not an exception.
  EXPECT_TRUE(list_exes((base / "missing").string()).empty());
}

// In the table a trailing slash makes a folder and anything else a file. That is the whole
// difference between the two Game_Data cases, of which only the folder means Unity.
TEST_F(Analysis, DetectEngine) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"renpy/", "Game.exe"}, "Ren'Py"},
      {{"RENPY/"}, "Ren'Py"},
      {{"archive.rpa"}, "Ren'Py"},
      {{"game/script.rpyc"}, "Ren'Py"},  // archives only in "game"
      {{"game/images.RPA"}, "Ren'Py"},
      {{"game/cover.png"}, ""},
      {{"www/", "UnityPlayer.dll"}, "RPG Maker"},  // the earlier rule wins
      {{"Game.rgss3a"}, "RPG Maker"},
      {{"UnityPlayer.dll"}, "Unity"},
      {{"Game_Data/"}, "Unity"},
      {{"Game_Data"}, ""},  // a file, not a folder
      {{"game.pck"}, "Godot"},
      {{"nw.exe"}, "HTML"},
      {{"package.json"}, "HTML"},
      {{"index.html"}, "HTML"},
      {{"movie.swf"}, "Flash"},
      {{"Game.exe", "readme.txt"}, ""},
  };
  int n = 0;
  for (const auto& [files, want] : cases) {
    // Neutral names e0, e1 and so on keep the cases apart and give no hint of the engine.
    fs::path dir = base / ("e" + std::to_string(n++));
    fs::create_directories(dir);
    for (std::string f : files) {
      // The slash is cut off before the folder is made, so "renpy/" becomes "renpy".
      if (f.back() == '/') fs::create_directories(dir / f.substr(0, f.size() - 1));
      else write((dir / f).lexically_relative(base).string());
    }
    EXPECT_EQ(detect_engine(dir.string()), want) << files[0];
  }
  EXPECT_EQ(detect_engine((base / "missing").string()), "");
}

// A screenshot is a regular file whose name begins with "screenshot" in either case and ends in a
// picture type such as png or jpeg. The gif, my_screenshot.png and the folder screenshot9.png each
// break one of these rules.
TEST_F(Analysis, ScreenshotsAndChosenPictures) {
  write("G/Screenshot0001.PNG");
  write("G/screenshot0003.png");
  write("G/screenshot_b.jpeg");
  write("G/my_screenshot.png");
  write("G/screenshot.gif");
  fs::create_directories(base / "G" / "screenshots");
  fs::create_directories(base / "G" / "screenshot9.png");  // a folder
  auto shots = find_screenshots((base / "G").string());
  std::vector<std::string> names;
  for (const auto& s : shots) names.push_back(fs::path(s).filename().string());
  // Sorted here because this test is about which files are found; their order has its own test
  // below.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Screenshot0001.PNG", "screenshot0003.png", "screenshot_b.jpeg"}));
  for (const auto& s : shots) EXPECT_TRUE(fs::path(s).is_absolute());

  // The chosen name is matched without regard to case, and the path comes back in the spelling
  // found on disk.
  EXPECT_EQ(_resolve_override(shots, "SCREENSHOT0003.png"), (base / "G" / "screenshot0003.png").string());
  EXPECT_EQ(_resolve_override(shots, ""), "");
  fs::remove(base / "G" / "screenshot0003.png");
  // A choice whose file has been deleted is no longer in the listing and resolves to "", as if
  // none had been made.
  EXPECT_EQ(_resolve_override(find_screenshots((base / "G").string()), "screenshot0003.png"), "");
}

TEST_F(Analysis, FirstExistingTakesTheFirstRegularFile) {
  fs::path g = base / "G";
  // Found files come back in the system's own spelling, one separator
  // throughout, whichever of the two lookups found them.
  fs::create_directories(g / "icon.png");  // a folder does not count
  EXPECT_FALSE(first_existing(g.string(), ICON_CANDIDATES));
  write("G/game/gui/icon.png");
  EXPECT_EQ(first_existing(g.string(), ICON_CANDIDATES).value_or(""), native_path(g, "game/gui/icon.png"));
  // Added after icon.png yet it takes over, so the order of the candidates decides and not the age
  // of the files.
  write("G/game/gui/window_icon.png");
  EXPECT_EQ(first_existing(g.string(), ICON_CANDIDATES).value_or(""), native_path(g, "game/gui/window_icon.png"));
  EXPECT_EQ(first_existing(read_listing(g.string()), ICON_CANDIDATES).value_or(""), native_path(g, "game/gui/window_icon.png"));
  write("G/game/gui/main menu.png");
  write("G/game/presplash_background.png");
  // Both pictures just written exist, and the presplash wins over the main menu.
  EXPECT_EQ(first_existing(read_listing(g.string()), COVER_CANDIDATES).value_or(""),
            native_path(g, "game/presplash_background.png"));
  EXPECT_EQ(first_existing(read_listing((base / "none").string()), COVER_CANDIDATES), std::nullopt);
}

TEST_F(Analysis, FolderSizeCountsFilesOnceAndFollowsNoFolderLinks) {
  fs::path g = base / "G";
  write("G/a.bin", std::string(1000, 'a'));
  write("G/sub/b.bin", std::string(250, 'b'));
  write("G/sub/deeper/c.bin", std::string(5, 'c'));
  write("Outside/big.bin", std::string(100000, 'z'));
  fs::create_directory_symlink(base / "Outside", g / "linked");  // not followed
  fs::create_directory_symlink(g, g / "sub" / "loop");           // a loop
  fs::create_symlink(g / "missing.bin", g / "broken");           // adds nothing
  fs::create_symlink(g / "a.bin", g / "alias.bin");               // a link to a file counts as the file
  // The second 1000 is alias.bin, counted at the size of a.bin. Following "linked" would add
  // 100000, and following "loop" might never end.
  EXPECT_EQ(folder_size(g.string()), 1000 + 250 + 5 + 1000);
  EXPECT_EQ(folder_size((base / "none").string()), 0);
}

TEST_F(Analysis, ComputeSizesMeasuresOnceAndSkipsArchivedGames) {
  write("G/a.bin", std::string(300, 'a'));
  auto game = std::make_shared<GameRecord>();
  game->key = "g-size-test";
  game->folder = (base / "G").string();
  auto archived = std::make_shared<GameRecord>();
  archived->key = "a-size-test";
  archived->archived = true;
  archived->size = 77;
  {
    std::lock_guard lk(SIZES_LOCK);
    // The table outlives a single test, so leftovers under these keys would hide whether anything
    // was measured.
    SIZES.erase(game->key);
    SIZES.erase(archived->key);
  }
  compute_sizes({game, archived});
  EXPECT_EQ(game->size, 300);
  EXPECT_EQ(archived->size, 77);
  {
    std::lock_guard lk(SIZES_LOCK);
    EXPECT_EQ(SIZES.at(game->key), 300);
    // An archived game keeps the size it came with and gets no entry in the table.
    EXPECT_EQ(SIZES.count(archived->key), 0u);
  }
  // The table is a cache: a second pass does not measure again.
  write("G/b.bin", std::string(50, 'b'));
  auto again = std::make_shared<GameRecord>(*game);
  // With the size cleared, the 300 below can only come from the table, as the folder now holds 350
  // bytes.
  again->size = 0;
  compute_sizes({again});
  EXPECT_EQ(again->size, 300);
  // Until someone drops the entry because the folder changed.
  {
    std::lock_guard lk(SIZES_LOCK);
    SIZES.erase(game->key);
  }
  compute_sizes({again});
  // Measured afresh: 300 bytes of a.bin and 50 of b.bin.
  EXPECT_EQ(again->size, 350);
}

std::string shot_name(int k) {
  char buf[32];
  // Padding to four digits makes name order equal number order: screenshot0002.png sorts before
  // screenshot0011.png, which plain 2 and 11 would not.
  std::snprintf(buf, sizeof buf, "screenshot%04d.png", k);
  return buf;
}

// Files are made in a shuffled order, so neither the file system's own
// listing order nor the order of creation can pass for name order.
TEST_F(Analysis, ListingsComeInNameOrder) {
  // Adding 1 turns 0 to 11 into 1 to 12, the range of the expected list below.
  for (int k : {7, 2, 11, 0, 9, 4, 1, 10, 5, 8, 3, 6}) write("G/" + shot_name(k + 1), "shot");
  for (const char* exe : {"d.exe", "f.exe", "b.exe", "e.exe", "a.exe", "c.exe"}) sized_file(base / "G" / exe, 100);
  const std::string dir = (base / "G").string();

  std::vector<std::string> shots;
  for (int k = 1; k <= 12; ++k) shots.push_back((base / "G" / shot_name(k)).string());
  EXPECT_EQ(find_screenshots(dir), shots);
  EXPECT_EQ(list_exes(dir), (std::vector<std::string>{"a.exe", "b.exe", "c.exe", "d.exe", "e.exe", "f.exe"}));
  // Equal names and sizes: the first by name wins, on every file system.
  EXPECT_EQ(pick_exe(dir, "G").value_or(""), "a.exe");
}

// Folders with more names, and more executables, than the analysis sorts and
// weighs without an allocation: nothing is lost or reordered past that room.
TEST_F(Analysis, BigFoldersKeepEveryNameInOrder) {
  auto numbered = [](const char* prefix, int k, const char* ext) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%03d%s", prefix, k, ext);
    return std::string(buf);
  };
  // 150 screenshots, 130 notes with upper-case names, 20 executables, made
  // in a shuffled order; the one executable named after the folder sorts last.
  for (int i = 0; i < 150; ++i) write("Zeta/" + shot_name((i * 7) % 150 + 1), "shot");
  for (int i = 0; i < 130; ++i) write("Zeta/" + numbered("NOTE", (i * 11) % 130, ".TXT"));
  for (int i = 0; i < 19; ++i) sized_file(base / "Zeta" / numbered("a", (i * 5) % 19, ".exe"), 1000);
  sized_file(base / "Zeta" / "Zeta.exe", 10);
  const std::string dir = (base / "Zeta").string();

  Listing l = read_listing(dir);
  ASSERT_EQ(l.entries.size(), 300u);
  std::vector<std::string> names, want;
  for (const auto& e : l.entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.lower(), to_lower(e.name)) << e.name;
  }
  for (int k = 0; k < 19; ++k) want.push_back(numbered("a", k, ".exe"));
  for (int k = 0; k < 130; ++k) want.push_back(numbered("NOTE", k, ".TXT"));
  for (int k = 1; k <= 150; ++k) want.push_back(shot_name(k));
  want.push_back("Zeta.exe");
  EXPECT_EQ(names, want);
  EXPECT_EQ(find_screenshots(l).size(), 150u);
  EXPECT_EQ(list_exes(l).size(), 20u);
  EXPECT_EQ(pick_exe(l, "Zeta").value_or(""), "Zeta.exe");  // its name beats the bigger files

  // Twenty executables alike but for their size: the biggest, late in name order, wins.
  for (int i = 0; i < 20; ++i) sized_file(base / "Many" / numbered("p", i, ".exe"), i == 17 ? 5000 : 100 + i);
  EXPECT_EQ(pick_exe((base / "Many").string(), "Many").value_or(""), "p017.exe");
}

}  // namespace
}  // namespace vyr::test
