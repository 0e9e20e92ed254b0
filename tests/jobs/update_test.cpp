/*
 * Checks how perform_update replaces an installed game with a new version from a zip or a folder,
 * and what remains when it fails. The fixture lays out an old version with saves, a screenshot and
 * a config entry. Each test on it then builds a source, calls perform_update with a freshly
 * scanned record, and reads the disk and the config back. Failure cases compare the old folder
 * with a snapshot taken beforehand. The merging of config entries and the test for what counts as
 * a game are also checked on their own.
 */
#include <fstream>

#include "jobs/update.h"
#include "library/game_config.h"
#include "library/walkthroughs.h"
#include "organise/groups.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

class Update : public JobSandbox {
 protected:
  // The old version keeps saves in three layouts, game/saves, www/save and Save, so that carrying
  // over just one of them would be noticed.
  void SetUp() override {
    JobSandbox::SetUp();
    old_dir = make_game("Lakeside-0.4", "Lakeside.exe");
    write("Lakeside-0.4/screenshot0001.png", "shot");
    write("Lakeside-0.4/game/saves/1-1-LT1.save", "old save");
    write("Lakeside-0.4/game/saves/persistent", "old persistent");
    write("Lakeside-0.4/www/save/file1.rpgsave", "rpg save");
    write("Lakeside-0.4/Save/top.sav", "top save");
    write("Lakeside-0.4/game/script.rpy", "old script");
    // Playtime and notes belong to the player and must follow the game, while exe and urm describe
    // the old version's files and must not.
    set_config({{"lakeside-0.4", {{"playtime", 3600}, {"notes", "route A"}, {"exe", "Lakeside.exe"}, {"urm", true}}}});
  }
  // Scans again on each call, so the record reflects the disk and config at that moment. A failed
  // scan is reported and gives an empty record instead of dereferencing nothing.
  GameRecord old_game() {
    auto g = scan_game("lakeside-0.4");
    EXPECT_TRUE(g);
    return g ? *g : GameRecord{};
  }
  fs::path zip_file(const std::string& name, const std::vector<RawEntry>& entries) {
    fs::path p = base / "downloads" / name;
    fs::create_directories(p.parent_path());
    // The temporary stream is closed at the end of this statement, so the zip is complete on disk
    // before its path is returned.
    std::ofstream(p, std::ios::binary) << raw_zip(entries);
    return p;
  }
  // Every failure leaves the old game and its data as they were, and no
  // staging folder behind.
  void expect_untouched(const Tree& before) {
    EXPECT_EQ(snapshot(old_dir), before);
    EXPECT_EQ(entry("lakeside-0.4")["notes"], "route A");
    EXPECT_FALSE(fs::exists(base / UPDATE_STAGING));
  }
  // Gives the message of the exception, or "" when the update went through, so an unexpected
  // success shows up as a mismatch with the expected text.
  std::string failure(const std::string& source, bool zip) {
    try {
      perform_update(old_game(), source, zip);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  fs::path old_dir;
};

// The folder inside the zip decides the name, not the zip itself: Lakeside-0.5-pc.zip installs as
// Lakeside-0.5. The persistent file is in both versions on purpose, to show which one wins.
TEST_F(Update, ZipWithOneFolderInstallsUnderThatFolderAndCarriesEverythingOver) {
  fs::path zip = zip_file("Lakeside-0.5-pc.zip", {{"Lakeside-0.5/Lakeside.exe", "new exe"},
                                                 {"Lakeside-0.5/game/script.rpy", "new script"},
                                                 {"Lakeside-0.5/game/saves/persistent", "new persistent"}});
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  std::string got = perform_update(old_game(), zip.string(), true,
                                   [&](std::int64_t d, std::int64_t t) { steps.emplace_back(d, t); });

  const fs::path now = base / "Lakeside-0.5";
  EXPECT_EQ(got, now.string());
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_FALSE(fs::exists(base / UPDATE_STAGING));
  EXPECT_TRUE(fs::exists(zip));  // the download is the user's
  EXPECT_EQ(read(now / "game/script.rpy"), "new script");
  EXPECT_EQ(read(now / "screenshot0001.png"), "shot");
  // Saves kept inside the game reach the new version; its own files win.
  EXPECT_EQ(read(now / "game/saves/1-1-LT1.save"), "old save");
  EXPECT_EQ(read(now / "game/saves/persistent"), "new persistent");
  EXPECT_EQ(read(now / "www/save/file1.rpgsave"), "rpg save");
  EXPECT_EQ(read(now / "Save/top.sav"), "top save");

  json e = entry("lakeside-0.5");
  EXPECT_EQ(e["playtime"], 3600);
  EXPECT_EQ(e["notes"], "route A");
  // The old entry had no seen_version, so the 0.4 comes from the old folder's name. Set against
  // the new 0.5, it is what lets the rescan below report the game as updated.
  EXPECT_EQ(e["seen_version"], "0.4");
  EXPECT_FALSE(e.contains("exe"));
  EXPECT_FALSE(e.contains("urm"));
  // The entry moves to the new key; a copy left under the old one would describe a folder that is
  // gone.
  EXPECT_TRUE(entry("lakeside-0.4").is_null());
  EXPECT_EQ(config_file()["lakeside-0.5"]["notes"], "route A");

  ASSERT_FALSE(steps.empty());
  // The total depends on the zip, so just the ends are fixed: progress starts at 0 and finishes
  // with done equal to total.
  EXPECT_EQ(steps.front().first, 0);
  EXPECT_EQ(steps.back().first, steps.back().second);

  // The rescan shows the new version as updated since last played.
  auto g = scan_game("lakeside-0.5");
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->updated);
}

// With files at the top level there is no single folder to take a name from, so the zip's name
// without its extension is used.
TEST_F(Update, FlatZipInstallsUnderTheZipsName) {
  fs::path zip = zip_file("Lakeside-0.6.zip", {{"Lakeside.exe", "x"}, {"game/script.rpy", "y"}});
  EXPECT_EQ(perform_update(old_game(), zip.string(), true), (base / "Lakeside-0.6").string());
  EXPECT_TRUE(fs::exists(base / "Lakeside-0.6/game/script.rpy"));
  EXPECT_FALSE(fs::exists(old_dir));
}

// All sources are laid out before the first attempt, and the cases run one after another on the
// same old game. A case that changed anything would therefore also upset those after it.
TEST_F(Update, FailuresChangeNothing) {
  Tree before = snapshot(old_dir);
  make_game("Lakeside-0.7");
  fs::path same = zip_file("Lakeside-0.4.zip", {{"Lakeside-0.4/Lakeside.exe", "x"}});
  // Folder names are compared without regard to case, so LAKESIDE-0.4 counts as the old folder's
  // own name.
  fs::path same_other_case = zip_file("other.zip", {{"LAKESIDE-0.4/Lakeside.exe", "x"}});
  fs::path taken = zip_file("Lakeside-0.7.zip", {{"Lakeside.exe", "x"}});
  fs::path bad_crc = zip_file("broken.zip", {{"Lakeside-0.8/Lakeside.exe", "exe bytes"}});
  {
    std::string bytes = read(bad_crc);
    // Changes one byte of the member's data, "exe bytes" to "Exe bytes", so it no longer matches
    // the recorded CRC. This works because the data can be found as plain text in the zip.
    bytes[bytes.find("exe bytes")] = 'E';
    std::ofstream(bad_crc, std::ios::binary) << bytes;
  }
  fs::path not_zip = base / "downloads/fake.zip";
  std::ofstream(not_zip) << "not a zip";
  // _prefs is the name of a section in the config, so a game filed under it would collide with the
  // settings.
  fs::path reserved = zip_file("prefs.zip", {{"_prefs/Game.exe", "x"}});
  fs::path text_file = base / "downloads/notes.txt";
  std::ofstream(text_file) << "x";
  fs::create_directories(base / "elsewhere/Lakeside-0.7");
  std::ofstream(base / "elsewhere/Lakeside-0.7/Lakeside.exe") << "x";

  const struct {
    fs::path source;
    bool zip;
    std::string message;
  } cases[] = {
      {same, true, "The new version has the same folder name as the old one"},
      {same_other_case, true, "The new version has the same folder name as the old one"},
      {taken, true, "A folder named 'Lakeside-0.7' already exists here"},
      {bad_crc, true, "The .zip is corrupt"},
      {text_file, true, "That is not a .zip file"},
      {base / "downloads/missing.zip", true, "That is not a .zip file"},
      {base / "nowhere", false, "That folder could not be found"},
      {old_dir, false, "That is the game's current folder"},
      {base / "Lakeside-0.4/", false, "That is the game's current folder"},
      {base / "elsewhere/Lakeside-0.7", false, "A folder named 'Lakeside-0.7' already exists here"},
      {base, false, "That folder holds the game's library folder"},
      {reserved, true, "A game folder cannot be named '_prefs'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.source.string(), c.zip), c.message) << c.source;
    expect_untouched(before);
  }
  // A refused source folder stays where the user had it.
  EXPECT_TRUE(fs::exists(base / "elsewhere/Lakeside-0.7/Lakeside.exe"));
  EXPECT_FALSE(fs::exists(base / "Lakeside-0.8"));
  EXPECT_FALSE(fs::exists(base / "_prefs"));
  // Not a zip at all: the zip reader's own words.
  EXPECT_NE(failure(not_zip.string(), true).find("Not a zip archive"), std::string::npos);
  expect_untouched(before);

  GameRecord gone = old_game();
  // The library folder is the parent of the game's folder, here "vanished", which does not exist.
  gone.folder = (base / "vanished/Lakeside-0.4").string();
  // The inner catch checks the wording, then rethrows so that EXPECT_THROW can check the type.
  EXPECT_THROW(
      {
        try {
          perform_update(gone, taken.string(), true);
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "Could not find the game's library folder");
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(Update, AVersionUnpackedBesideTheOldOneIsTakenWhereItIs) {
  make_game("Lakeside-0.5", "Lakeside.exe");
  Tree beside = snapshot(base / "Lakeside-0.5");
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  EXPECT_EQ(perform_update(old_game(), (base / "Lakeside-0.5").string(), false,
                           [&](std::int64_t d, std::int64_t t) { steps.emplace_back(d, t); }),
            (base / "Lakeside-0.5").string());
  // Nothing is unpacked or moved here, so no progress is reported.
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(fs::exists(old_dir));
  EXPECT_EQ(entry("lakeside-0.5")["notes"], "route A");
  // Only what the old version brought along was added.
  Tree now = snapshot(base / "Lakeside-0.5");
  // Goes through the earlier files alone, since the saves and screenshot carried over are expected
  // extras.
  for (const auto& [rel, snap] : beside) EXPECT_EQ(now[rel], snap) << rel;
  EXPECT_TRUE(now.count("game/saves/1-1-LT1.save"));
}

TEST_F(Update, AFolderFromElsewhereIsMovedIntoTheLibraryFolder) {
  fs::create_directories(base / "downloads/Lakeside-0.5");
  std::ofstream(base / "downloads/Lakeside-0.5/Lakeside.exe") << "x";
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  perform_update(old_game(), (base / "downloads/Lakeside-0.5").string(), false,
                 [&](std::int64_t d, std::int64_t t) { steps.emplace_back(d, t); });
  EXPECT_TRUE(fs::exists(base / "Lakeside-0.5/Lakeside.exe"));
  EXPECT_FALSE(fs::exists(base / "downloads/Lakeside-0.5"));
  EXPECT_FALSE(fs::exists(old_dir));
  // The whole move counts as one step, reported as 0 of 1 before it and 1 of 1 after it.
  EXPECT_EQ(steps, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {1, 1}}));
}

// The check comes after the move, so the refused folder is found in the library folder rather than
// in downloads, while the old game stays in place.
TEST_F(Update, AFolderThatIsNoGameFailsTheCheckAndStays) {
  Tree before = snapshot(old_dir);
  write("downloads/Lakeside-0.5/readme.txt", "docs");
  write("downloads/Lakeside-0.5/art/cover.png", "png");
  EXPECT_EQ(failure((base / "downloads/Lakeside-0.5").string(), false), "The new version does not look like a game");
  EXPECT_TRUE(fs::exists(base / "Lakeside-0.5/readme.txt"));
  expect_untouched(before);
}

// Extensions match in either case, and a file one folder down still counts, as in b/sub. In d the
// exe lies two folders down and is not found. A missing folder gives false rather than an
// exception.
TEST_F(Update, GameCheck) {
  write("a/readme.txt");
  write("b/sub/index.HTML");
  write("c/Game.EXE");
  write("d/x/y/deep.exe");
  write("e/game/script.rpy");
  write("e/renpy/x.py");
  EXPECT_FALSE(_looks_like_game((base / "a").string()));
  EXPECT_TRUE(_looks_like_game((base / "b").string()));
  EXPECT_TRUE(_looks_like_game((base / "c").string()));
  EXPECT_FALSE(_looks_like_game((base / "d").string()));
  EXPECT_TRUE(_looks_like_game((base / "e").string()));
  EXPECT_FALSE(_looks_like_game((base / "missing").string()));
}

TEST(UpdateEntry, OldValuesWinAndTheNewKeysOwnMembersStay) {
  json old_entry = {{"notes", "old"}, {"playtime", 50}, {"archived", {{"zip", "x"}}}, {"unren", true}};
  json new_entry = {{"notes", "new"}, {"fav", true}, {"seen_version", "0.9"}, {"exe", "New.exe"}};
  // The last argument is the old key. Its version, 1.2, replaces the new entry's 0.9, while
  // archived and unren are dropped and exe stays that of the new version.
  json m = merged_update_entry(old_entry, new_entry, "game-1.2");
  EXPECT_EQ(m, (json{{"notes", "old"}, {"fav", true}, {"seen_version", "1.2"}, {"playtime", 50}, {"exe", "New.exe"}}));
  // A seen_version already in the old entry beats the one in the key: 1.0 stays although the key
  // says 1.2. A null new entry is accepted.
  EXPECT_EQ(merged_update_entry({{"seen_version", "1.0"}}, json(), "game-1.2")["seen_version"], "1.0");
  // No version anywhere: the new key's own record of it stays.
  EXPECT_EQ(merged_update_entry(json::object(), new_entry, "game")["seen_version"], "0.9");
}

TEST_F(Update, TheSeasonAndTheWalkthroughFollowTheNewKey) {
  make_game("Lakeside-0.5", "Lakeside.exe");
  {
    // Held for the direct edits of the shared config and released before perform_update runs.
    std::lock_guard lk(CONFIG_LOCK);
    create_series({"Lakeside", {"prequel", "lakeside-0.4"}});
    game_section("lakeside-0.4")["walkthrough"] = true;
  }
  fs::create_directories(walkthrough_dir());
  // The file is named after the game's key, so a change of key must rename it along with moving
  // the flag.
  std::ofstream(walkthrough_dir() / walkthrough_file_name("lakeside-0.4")) << "%PDF";
  perform_update(old_game(), (base / "Lakeside-0.5").string(), false);
  json series = config()["_series"];
  ASSERT_EQ(series.size(), 1u);
  // The new key takes the old one's place in the list, so the order of the series is kept.
  EXPECT_EQ(series[0]["keys"], (json{"prequel", "lakeside-0.5"}));
  EXPECT_EQ(read(walkthrough_dir() / walkthrough_file_name("lakeside-0.5")), "%PDF");
  EXPECT_FALSE(fs::exists(walkthrough_dir() / walkthrough_file_name("lakeside-0.4")));
  EXPECT_EQ(entry("lakeside-0.5")["walkthrough"], true);
}

TEST_F(Update, AHostileZipWritesNothingOutsideStaging) {
  // The entries try a parent path, an absolute path, and a link to a system folder followed by a
  // file written through that link.
  fs::path zip = zip_file("Lakeside-0.5.zip", {{"Lakeside.exe", "x"},
                                               {"../escaped.txt", "evil"},
                                               {"/tmp/vyr-absolute-probe.txt", "evil"},
                                               {"game/link", "/etc", 0120777},
                                               {"game/link/written.txt", "evil"}});
  // Removes what an earlier run may have left, so that the check below speaks for this run alone.
  fs::remove(base.parent_path() / "escaped.txt");
  perform_update(old_game(), zip.string(), true);
  EXPECT_FALSE(fs::exists(base.parent_path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists(base / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/tmp/vyr-absolute-probe.txt"));
  EXPECT_FALSE(fs::exists("/etc/written.txt"));
  // The name exists as a plain folder instead, which is why written.txt ends up beneath it.
  EXPECT_FALSE(fs::is_symlink(base / "Lakeside-0.5/game/link"));
  // What the names clean up to stays inside the new folder.
  EXPECT_TRUE(fs::exists(base / "Lakeside-0.5/escaped.txt"));
  EXPECT_TRUE(fs::exists(base / "Lakeside-0.5/game/link/written.txt"));
}

}  // namespace
}  // namespace vyr::test
