/*
 * Checks the trade of a game's folder for one zip-format .vyrzip file, and the way back. A test
 * builds a folder, gets a GameRecord from a scan or fills one in by hand, and passes it to
 * archive_game_folder, which leaves an "archived" record in the game's config entry;
 * restore_game_folder needs just the key, since that record names the archive and the library
 * root. Both sides are compared as snapshots of the tree, and the config both in memory and on
 * disk. Failed or refused runs must leave the game or its archive usable. The tests call external
 * zip tools through a shell.
 */
#include "jobs/archive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <random>

#include "library/analysis.h"
#include "library/fsutil.h"
#include "library/paths.h"
#include "library/text.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

// Text that compresses, but not to nothing: deflate has real work.
std::string wordy(size_t n, unsigned seed) {
  // The generator has a fixed seed and a sequence set by the C++ standard, so a given size and
  // seed yield the same text in every run.
  static const char* words[] = {"moon", "lit", "tales", "route", "ending", "Sakura", "chapter", "save", "load"};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) {
    s += words[rng() % 9];
    s += rng() % 7 ? ' ' : '\n';
  }
  // The loop overshoots by up to a word and its separator; cutting back gives exactly n bytes,
  // which the size sums in the tests rely on.
  s.resize(n);
  return s;
}

// Random bytes barely compress, so deflate output stays about as large as its input, the opposite
// case to wordy().
std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class Archive : public JobSandbox {
 protected:
  // A game with nested folders, a non-ASCII name, an empty file, a file
  // larger than one compression chunk, an executable script and an empty
  // folder; every file with its own modification time.
  fs::path make_fixture_game(const std::string& rel) {
    fs::path dir = make_game(rel, "Game.exe", 64);
    write(rel + "/readme.txt", wordy(5000, 1));
    write(rel +
              "/\xc3\x9cn\xc3\xaf"
              "c\xc3\xb8"
              "d\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt",
          "unicode");
    write(rel + "/zero.bin", "");
    // 2,500,000 bytes of text and 300,000 of noise make 2,800,000, the figure the cancel test
    // expects as progress after this file.
    write(rel + "/big.dat", wordy(2'500'000, 2) + noise(300'000, 3));
    write(rel + "/game/script.rpy", wordy(20000, 4));
    write(rel + "/game/Images/bg.png", noise(70000, 5));
    write(rel + "/game/audio.ogg", noise(9000, 6));
    write(rel + "/lib/run.sh", "#!/bin/sh\necho hi\n");
    fs::permissions(dir / "lib/run.sh", fs::perms::owner_exec, fs::perm_options::add);
    write(rel + "/a/b/c/deep.txt", "deep");
    fs::create_directories(dir / "empty");
    std::int64_t t = 1600000001;
    // Times are set after all the writing, because a write would renew them. Steps of 3 from
    // 1600000001 give 1600000004, 1600000007 and so on, even and odd in turn; the zip date field
    // counts in two-second steps, so odd times come back exact only if the archive keeps them
    // elsewhere too.
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) set_mtime(e.path(), t += 3);
    set_mtime(dir / "zero.bin", 100000000);  // before 1980, which the zip date fields cannot hold
    return dir;
  }
};

TEST_F(Archive, RoundTripBringsBackEveryFileAndRemovesTheArchive) {
  // The fixture holds ten files: Game.exe from make_game and nine written after it. A file added
  // there changes the call count and the name list below.
  fs::path dir = make_fixture_game("Moonlit_Tales-0.4");
  set_config({{"moonlit_tales-0.4", {{"name", "Moonlit"}, {"playtime", 5}}}});
  // Taken before archiving, since the folder is gone afterwards and this is what the restored tree
  // is held against.
  Tree before = snapshot(dir);
  auto g = scan_game("moonlit_tales-0.4");
  ASSERT_TRUE(g);

  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  std::string zip = archive_game_folder(*g, [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); });

  EXPECT_EQ(zip, (base / "Moonlit_Tales-0.4.vyrzip").string());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_FALSE(fs::exists(zip + ".part"));
  // Progress by whole files: (0, total) first, then once per file, ending at the total.
  std::int64_t total = 0;
  // Folder keys in a Tree end in a slash and carry no content to count, so the total is the sum of
  // the file sizes.
  for (const auto& [rel, s] : before)
    if (rel.back() != '/') total += static_cast<std::int64_t>(s.content.size());
  // One opening call plus one for each of the ten files.
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls.front(), std::make_pair(std::int64_t(0), total));
  EXPECT_EQ(calls.back(), std::make_pair(total, total));
  // Pairs compare by their first number, then the second. The total is constant, so this says the
  // done count does not fall; it may repeat, as zero.bin adds 0 bytes.
  EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));

  // The container: one deflated entry per file, top-down in name order, no
  // folders, UTF-8 flagged only where the name needs it.
  auto entries = central_entries(read(zip));
  std::vector<std::string> names;
  for (const auto& e : entries) {
    names.push_back(e.name);
    // Holds for zero.bin too: an empty file is still written as deflate (method 8), not as stored.
    EXPECT_EQ(e.method, 8u) << e.name;
    // Bit 11 (0x800) of a zip entry's flags declares its name to be UTF-8.
    EXPECT_EQ((e.flags & 0x800) != 0, !is_ascii(e.name)) << e.name;
  }
  // Order within a folder is files first, then subfolders, ignoring case: big.dat comes before
  // Game.exe, and game/script.rpy before game/Images/bg.png although "I" sorts before "s".
  EXPECT_EQ(names, (std::vector<std::string>{"big.dat", "Game.exe", "readme.txt", "zero.bin",
                                             "\xc3\x9cn\xc3\xaf"
                                             "c\xc3\xb8"
                                             "d\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.txt",
                                             "a/b/c/deep.txt", "game/audio.ogg", "game/script.rpy",
                                             "game/Images/bg.png", "lib/run.sh"}));
  // Independent readers accept it.
  Ran unzip = run("unzip -t " + q(zip));
  EXPECT_EQ(unzip.status, 0) << unzip.out;
  Ran sz = run("7z t " + q(zip));
  EXPECT_EQ(sz.status, 0) << sz.out;

  json rec = entry("moonlit_tales-0.4")["archived"];
  EXPECT_EQ(rec["zip"], zip);
  EXPECT_EQ(rec["root"], base.string());
  EXPECT_EQ(rec["folder_name"], "Moonlit_Tales-0.4");
  EXPECT_EQ(rec["exe"], "Game.exe");
  EXPECT_EQ(rec["size"], total);
  EXPECT_EQ(rec["name"], "Moonlit");
  EXPECT_EQ(rec["version"], "0.4");
  EXPECT_EQ(rec["hadart"], false);
  EXPECT_EQ(rec["art"], json::object());
  EXPECT_EQ(config_file()["moonlit_tales-0.4"]["archived"], rec);  // saved, not only in memory

  // The restore callback appends to the same vector, so the archive's calls must go before the
  // front and back are checked again.
  calls.clear();
  auto restored =
      restore_game_folder("moonlit_tales-0.4", [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); });
  ASSERT_TRUE(restored);
  EXPECT_EQ(*restored, dir.string());
  Tree after = snapshot(dir);
  Tree expected = before;
  expected.erase("empty/");  // folders without files are not kept
  EXPECT_EQ(after, expected);
  EXPECT_TRUE((fs::status(dir / "lib/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
  EXPECT_TRUE((fs::status(dir / "readme.txt").permissions() & fs::perms::owner_exec) == fs::perms::none);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), std::make_pair(std::int64_t(0), total));
  EXPECT_EQ(calls.back(), std::make_pair(total, total));

  EXPECT_FALSE(fs::exists(zip));
  // Just the "archived" part is taken out of the entry; what the user had there, name and
  // playtime, is as it was before archiving.
  EXPECT_EQ(entry("moonlit_tales-0.4"), json({{"name", "Moonlit"}, {"playtime", 5}}));
  EXPECT_EQ(config_file()["moonlit_tales-0.4"], entry("moonlit_tales-0.4"));
}

// Each case names the picture expected for the header and logo roles. An absent header falls to
// the cover, then the first screenshot; an absent logo falls to the cover, then the icon. A path
// whose file is missing counts as absent, as "gone.png" shows.
TEST_F(Archive, ArtIsCopiedBesideTheArchivePerRole) {
  struct Case {
    const char* what;
    std::vector<std::string> pictures;  // files written into the game folder
    std::string header, cover, logo, icon;
    std::vector<std::string> shots;
    std::string header_from, logo_from;  // "" when that role gets no copy
  };
  const Case cases[] = {
      {"own pictures",
       {"h.png", "c.jpg", "l.webp", "i.ico"},
       "h.png",
       "c.jpg",
       "l.webp",
       "i.ico",
       {},
       "h.png",
       "l.webp"},
      {"the cover for both, no extension", {"cover"}, "", "cover", "", "", {}, "cover", "cover"},
      {"first screenshot and icon",
       {"s1.jpg", "s2.jpg", "i.ICO"},
       "",
       "",
       "",
       "i.ICO",
       {"s1.jpg", "s2.jpg"},
       "s1.jpg",
       "i.ICO"},
      {"a missing header falls through", {"c.jpg"}, "gone.png", "c.jpg", "", "", {}, "c.jpg", "c.jpg"},
      {"nothing at all", {}, "", "", "", "", {}, "", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder_name = "Art" + std::to_string(n++);
    fs::path dir = make_game(folder_name);
    // An empty name has to stay empty: joined to dir it would become the folder's own path and
    // look like a picture that was set.
    auto abs = [&](const std::string& f) { return f.empty() ? f : (dir / f).string(); };
    std::int64_t t = 1500000000;
    // Every picture gets its own text and time (1500000010, 1500000020, ...), so a copy shows
    // which file it came from.
    for (const auto& p : c.pictures) set_mtime(write(folder_name + "/" + p, "picture " + p), t += 10);
    GameRecord g;
    g.folder = dir.string();
    g.key = to_lower(folder_name);
    g.name = folder_name;
    g.header = abs(c.header);
    g.cover = abs(c.cover);
    g.logo = abs(c.logo);
    g.icon = abs(c.icon);
    for (const auto& s : c.shots) g.shots.push_back(abs(s));
    // archive_game_folder deletes the pictures with the folder, so their content and times are
    // kept here for the comparison.
    Tree pics = snapshot(dir);

    std::string zip = archive_game_folder(g);
    json rec = entry(g.key)["archived"];
    // The flag follows cover, logo and icon. Header and screenshots do not enter into it, so a
    // game can have a header copy with hadart false.
    EXPECT_EQ(rec["hadart"], !c.cover.empty() || !c.logo.empty() || !c.icon.empty());
    json expected_art = json::object();
    for (const auto& [role, from] : {std::pair{"header", c.header_from}, std::pair{"logo", c.logo_from}}) {
      if (from.empty()) continue;
      std::string ext = fs::path(from).extension().string();
      // The copy's name is the archive's name, the role and the source's extension in its own
      // case: "cover" gives Art1.vyrzip.header.img, and "i.ICO" gives Art2.vyrzip.logo.ICO.
      std::string copy = zip + "." + role + (ext.empty() ? ".img" : ext);
      expected_art[role] = copy;
      EXPECT_EQ(read(copy), pics[from].content) << role;
      std::error_code ec;
      auto st = platform::stat_file(copy, ec);
      ASSERT_TRUE(st) << role << ": " << ec.message();
      EXPECT_EQ(st->mtime, pics[from].mtime) << role;
    }
    // Comparing the whole object also rules out entries for roles that should have no copy.
    EXPECT_EQ(rec["art"], expected_art);

    ASSERT_TRUE(restore_game_folder(g.key));
    for (const auto& [role, path] : expected_art.items()) EXPECT_FALSE(fs::exists(path.get<std::string>())) << role;
  }
}

TEST_F(Archive, CancelOrAnUnreadableFileLeavesTheGameInstalled) {
  fs::path dir = make_fixture_game("Lakeside");
  // A file the program cannot read, even as root: reading this process's
  // memory from address 0 fails.
  fs::create_symlink("/proc/self/mem", dir / "game/zz_unreadable");
  set_config({{"lakeside", {{"fav", true}}}});
  // The raw text of the config file is kept, so that a failed run is shown to leave the file the
  // same byte for byte.
  std::string cfg = read(CONFIG_PATH);
  Tree before = snapshot(dir);
  auto g = scan_game("lakeside");
  ASSERT_TRUE(g);
  fs::path zip = base / "Lakeside.vyrzip";

  // Cancelled before the second file: the first is finished, nothing stays.
  int asked = 0;
  std::int64_t last_done = -1;
  EXPECT_THROW(archive_game_folder(
                   *g, [&](std::int64_t d, std::int64_t) { last_done = d; }, [&] { return ++asked == 2; }),
               ArchiveCancelled);
  // The question is put once before each file: the first answer lets big.dat through, the second
  // stops the run, and there is no third.
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(last_done, 2'800'000);  // big.dat, the first file, was added whole
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(zip.string() + ".part"));
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(entry("lakeside"), json({{"fav", true}}));
  EXPECT_EQ(read(CONFIG_PATH), cfg);

  // A plain EXPECT_THROW could not look at the message, which must name the file. Handlers are
  // tried in order, so the one for a cancel stands ahead of the general one. The unreadable file
  // sorts last in game/, so several entries are already in the .part file when the run fails.
  try {
    archive_game_folder(*g);
    ADD_FAILURE() << "archived a folder with an unreadable file";
  } catch (const ArchiveCancelled&) {
    ADD_FAILURE() << "not a cancel";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("game/zz_unreadable"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(zip.string() + ".part"));
  EXPECT_EQ(snapshot(dir), before);
  EXPECT_EQ(entry("lakeside"), json({{"fav", true}}));
  EXPECT_EQ(read(CONFIG_PATH), cfg);
}

TEST_F(Archive, NoArchiveIsEverReplaced) {
  // Two library folders both hold a "Lakeside"; archives go to one folder.
  fs::path lib2 = base / "_lib2", store = base / "_store";
  fs::create_directories(store);
  // The sizes 10 and 20 tell the two Lakesides apart at the end.
  fs::path first = make_game("Lakeside", "Lake.exe", 10);
  fs::path second = make_game("_lib2/Lakeside", "Lake.exe", 20);
  make_game("Other");
  write("_store/Other.vyrzip", "not ours: some other program's file");
  set_config({{"_prefs", {{"libraries", {lib2.string()}}, {"archiveDir", (base / "_gone").string()}}}});

  // A missing archive folder, or one inside the game (it would go with the
  // game's folder): the archive goes beside the game.
  auto other = scan_game("other");
  ASSERT_TRUE(other);
  EXPECT_EQ(archive_game_folder(*other), (base / "Other.vyrzip").string());
  ASSERT_TRUE(restore_game_folder("other"));
  fs::create_directories(base / "Other/archives");
  {
    // CONFIG is shared, so it is changed under its lock, and mark_config_changed is called before
    // the lock is released.
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"]["archiveDir"] = (base / "Other/archives").string();
    mark_config_changed();
  }
  EXPECT_EQ(archive_game_folder(*other), (base / "Other.vyrzip").string());
  EXPECT_TRUE(fs::exists(base / "Other.vyrzip"));

  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"]["archiveDir"] = store.string();
    mark_config_changed();
  }
  // The archive lies beside the game while archiveDir already points to the store: restoring goes
  // by the path in the record, not by the current setting.
  ASSERT_TRUE(restore_game_folder("other"));
  other = scan_game("other");
  // A file that exists already, even one no record names, is left alone.
  EXPECT_EQ(archive_game_folder(*other), (store / "Other (2).vyrzip").string());
  EXPECT_EQ(read(store / "Other.vyrzip"), "not ours: some other program's file");

  auto games = discover_games().first;
  std::vector<std::shared_ptr<GameRecord>> lakes;
  for (auto& g : games)
    if (g->key == "lakeside") lakes.push_back(g);
  ASSERT_EQ(lakes.size(), 2u);
  // Relies on discover_games listing the base library ahead of _lib2; the last checks expect the
  // base Lakeside to be the one archived.
  std::string zip = archive_game_folder(*lakes[0]);
  EXPECT_EQ(zip, (store / "Lakeside.vyrzip").string());
  std::string bytes = read(zip);
  // The other Lakeside shares the config entry: archiving it would take the
  // first one's record, so it is refused and both survive.
  EXPECT_THROW(archive_game_folder(*lakes[1]), std::runtime_error);
  EXPECT_TRUE(fs::exists(second / "Lake.exe"));
  EXPECT_EQ(read(zip), bytes);
  EXPECT_EQ(entry("lakeside")["archived"]["zip"], zip);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(fs::file_size(second / "Lake.exe"), 20u);
}

TEST_F(Archive, EmptyGameFolderArchivesAndRestoresToNothing) {
  fs::create_directories(base / "Hollow/empty");
  GameRecord g;
  g.folder = (base / "Hollow").string();
  g.key = "hollow";
  g.name = "Hollow";
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  std::string zip = archive_game_folder(g, [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); });
  // With no files there is just the opening call, and its total is 0.
  EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
  EXPECT_TRUE(central_entries(read(zip)).empty());
  Ran sz = run("7z t " + q(zip));
  EXPECT_EQ(sz.status, 0) << sz.out;
  EXPECT_EQ(entry("hollow")["archived"]["size"], 0);
  EXPECT_EQ(entry("hollow")["archived"]["exe"], "");
  EXPECT_FALSE(fs::exists(base / "Hollow"));

  // The restore succeeds without creating the folder, as folders come back only through the files
  // in them.
  ASSERT_TRUE(restore_game_folder("hollow"));
  EXPECT_FALSE(fs::exists(base / "Hollow"));
  EXPECT_FALSE(fs::exists(zip));
  // The entry held nothing besides the record, so it goes entirely instead of staying behind
  // empty.
  EXPECT_FALSE(config().contains("hollow"));
}

TEST_F(Archive, RestoreMergesIntoAnExistingFolder) {
  fs::path dir = make_game("Merge", "Game.exe", 30);
  write("Merge/save/slot1.sav", "archived save");
  auto g = scan_game("merge");
  archive_game_folder(*g);
  // Written after archiving, so these two files recreate the Merge folder. On restore the archived
  // file wins where names collide, and files the archive does not know stay.
  write("Merge/save/slot1.sav", "newer save");
  write("Merge/save/slot2.sav", "only here");
  ASSERT_TRUE(restore_game_folder("merge"));
  EXPECT_EQ(read(dir / "save/slot1.sav"), "archived save");
  EXPECT_EQ(read(dir / "save/slot2.sav"), "only here");
  EXPECT_EQ(fs::file_size(dir / "Game.exe"), 30u);
}

TEST_F(Archive, RestoreWithoutAUsableRecordDoesNothing) {
  write("Gone.vyrzip.header.png", "art");
  // Three ways to have nothing to restore: an entry without a record, a record whose archive file
  // is missing, and a key with no entry. Each returns an empty result and leaves the config alone,
  // so the record of the missing archive is kept.
  set_config({{"nozip", {{"name", "x"}}},
              {"gone", {{"archived", {{"zip", (base / "Gone.vyrzip").string()}, {"root", base.string()}}}}}});
  json before = config();
  EXPECT_FALSE(restore_game_folder("nozip"));
  EXPECT_FALSE(restore_game_folder("gone"));
  EXPECT_FALSE(restore_game_folder("unknown"));
  EXPECT_EQ(config(), before);
  EXPECT_FALSE(fs::exists(base / "Gone"));
}

TEST_F(Archive, FailedRestoreKeepsTheArchiveAndNamesTheFile) {
  // The second entry's data does not match its CRC.
  std::string z = raw_zip({{"Game.exe", "MZ"}, {"data/broken.bin", "good data"}, {"after.txt", "x"}});
  // Both texts are 9 bytes, so all sizes and offsets stay valid and the checksum alone is wrong.
  // The search works because raw_zip puts the data in uncompressed.
  z.replace(z.find("good data"), 9, "evil data");
  write("Broken.vyrzip", z);
  write("Broken.vyrzip.logo.png", "art");
  json rec = {{"zip", (base / "Broken.vyrzip").string()},
              {"root", base.string()},
              {"folder_name", "Broken"},
              {"art", {{"logo", (base / "Broken.vyrzip.logo.png").string()}}}};
  set_config({{"broken", {{"archived", rec}}}});
  try {
    restore_game_folder("broken");
    ADD_FAILURE() << "restored a broken archive";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("data/broken.bin"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(fs::exists(base / "Broken.vyrzip"));
  EXPECT_TRUE(fs::exists(base / "Broken.vyrzip.logo.png"));
  EXPECT_EQ(entry("broken")["archived"], rec);
  // Entries are unpacked in archive order: Game.exe is finished, broken.bin fails and is removed,
  // and after.txt is not reached.
  EXPECT_EQ(read(base / "Broken/Game.exe"), "MZ");  // what came before stays
  EXPECT_FALSE(fs::exists(base / "Broken/data/broken.bin"));
  EXPECT_FALSE(fs::exists(base / "Broken/after.txt"));
}

TEST_F(Archive, ArchivesMadeByOtherToolsRestore) {
  // A source tree, packed by Info-ZIP and by 7-Zip, dropped into the library
  // as archives without a record.
  fs::path src = base / ".src";
  fs::create_directories(src / "game/sub");
  // Each stream is a temporary that closes at the end of its statement, so the content is on disk
  // before times are set and the snapshot is taken.
  std::ofstream(src / "Tool.exe") << "MZ tool";
  std::ofstream(src / "game/script.rpy") << wordy(30000, 9);
  std::ofstream(src / "game/sub/\xc3\xa9t\xc3\xa9.txt") << "summer";
  std::ofstream(src / "run.sh") << "#!/bin/sh\n";
  fs::permissions(src / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  std::int64_t t = 1650000000;
  for (auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file()) set_mtime(e.path(), t += 7);
  Tree expected = snapshot(src);

  struct Case {
    const char* tool;
    std::string cmd;  // run inside the source folder, writing the archive path
    int mtime_slack;  // 7-Zip may keep only the two-second zip date
  };
  const Case cases[] = {
      {"zip", "zip -q -r -6 ", 0},
      {"7z", "7z a -tzip -bd -bso0 ", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    std::string folder = std::string("Made_by_") + c.tool;
    fs::path zip = base / (folder + ".vyrzip");
    // Packing "." from inside the source folder keeps entry names relative to it. The && chain
    // gives the file its .vyrzip name only once the tool has succeeded.
    Ran made = run("cd " + q(src) + " && " + c.cmd + q(zip.string() + ".zip") + " . && mv " + q(zip.string() + ".zip") +
                   " " + q(zip));
    ASSERT_EQ(made.status, 0) << made.out;
    discover_games();  // adopts the archive
    std::string key = to_lower(folder);
    ASSERT_EQ(entry(key)["archived"]["zip"], zip.string());
    auto restored = restore_game_folder(key);
    ASSERT_TRUE(restored);
    Tree got = snapshot(*restored);
    // Equal counts, together with every expected name being found below, mean the two trees hold
    // the same names with nothing extra.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [rel, s] : expected) {
      ASSERT_TRUE(got.count(rel)) << rel;
      EXPECT_EQ(got[rel].content, s.content) << rel;
      EXPECT_NEAR(got[rel].mtime, s.mtime, c.mtime_slack) << rel;
    }
    EXPECT_TRUE((fs::status(*restored + "/run.sh").permissions() & fs::perms::owner_exec) != fs::perms::none);
    EXPECT_FALSE(fs::exists(zip));
  }
}

}  // namespace
}  // namespace vyr::test
