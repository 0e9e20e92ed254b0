/*
 * Posts to the /unren and /urm routes over three published games and checks the replies, the
 * copied files and the flags kept for each game. SetUp publishes a game with a "game" folder, one
 * without and an archived one, and the tests address them by that order as i=0, 1 and 2. Starting
 * a script is observed through PATH: the UnRen test hides Wine with no_wine, then puts in
 * fake_wine, which records its call in a file under bin. TearDown restores PATH because the whole
 * process shares it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "jobs/job.h"
#include "library/store.h"
#include "tests/jobs/jobs_fixture.h"
#include "tools/installers.h"

namespace vyr::test {
namespace {

// A stand-in for Wine on PATH that notes how it was called and where.
class ToolRoutes : public JobSandbox {
 protected:
  void SetUp() override {
    JobSandbox::SetUp();
    reset_job();
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    bin = base.parent_path() / (base.filename().string() + "-bin");
    fs::create_directories(bin);
    make_game("RenGame");
    // Writing this script also creates RenGame's "game" folder, which urm_target_dir looks for;
    // Plain gets none.
    write("RenGame/game/script.rpy");
    make_game("Plain");
    GameRecord ren, plain, stored;
    ren.key = "rengame", ren.folder = (base / "RenGame").string();
    plain.key = "plain", plain.folder = (base / "Plain").string();
    stored.key = "stored", stored.folder = base.string(), stored.archived = true;
    publish({ren, plain, stored});
  }
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(bin);
    reset_job();
    JobSandbox::TearDown();
  }
  // The script writes the working directory and then one argument per line to a temporary name,
  // and renames it at the end, so a test that sees "called" can read it whole.
  void fake_wine() {
    fs::path w = bin / "wine";
    std::ofstream(w) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"$a\"; done; } > \"" << (bin / "called").string()
                     << ".tmp\"\nmv \"" << (bin / "called").string() << ".tmp\" \"" << (bin / "called").string()
                     << "\"\n";
    fs::permissions(w, fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  // PATH becomes bin alone, so a Wine installed on the machine cannot be found; this holds only
  // until fake_wine has put its script there.
  void no_wine() { setenv("PATH", bin.string().c_str(), 1); }
  json flags(const std::string& key) {
    // A game without a config entry yields null here, which reads as both flags false.
    json e = entry(key);
    return {{"unren", e.is_object() && e.value("unren", false)}, {"urm", e.is_object() && e.value("urm", false)}};
  }
  std::string old_path;
  fs::path bin;
};

TEST_F(ToolRoutes, UnrenPicksItsScriptCopiesAndStartsIt) {
  no_wine();
  EXPECT_EQ(call(post("/unren?i=0")).body, UNREN_MISSING);  // no UnRen folder at all
  write("UnRen/UnRen-1.1.bat", "old");
  // Lower-case letters sort after upper-case ones, so this name beats "UnRen-1.1.bat" at its first
  // character, whatever the version. The folder "unren-9.bat" would sort higher still, and loses
  // only because it is no regular file.
  write("UnRen/unren-2.0.bat", "newest by name");
  write("UnRen/readme.txt");
  fs::create_directories(base / "UnRen/unren-9.bat");  // a folder, not a script
  set_mtime(base / "UnRen/unren-2.0.bat", 1500000000);  // copies keep their times

  // Without Wine the copy stays, the reply says what is missing, no flag.
  Reply r = call(post("/unren?i=0"));
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("\"wine\""), std::string::npos) << r.body;
  EXPECT_EQ(read(base / "RenGame/unren-2.0.bat"), "newest by name");
  EXPECT_EQ(flags("rengame")["unren"], false);

  fake_wine();
  r = call(post("/unren?i=0"));
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, "ok");
  ASSERT_TRUE(eventually([&] { return fs::exists(bin / "called"); }));
  EXPECT_EQ(read(bin / "called"), (base / "RenGame").string() + "\nstart\n/unix\n" +
                                      (base / "RenGame/unren-2.0.bat").string() + "\n");
  EXPECT_EQ(fs::last_write_time(base / "RenGame/unren-2.0.bat"), fs::last_write_time(base / "UnRen/unren-2.0.bat"));
  EXPECT_EQ(flags("rengame")["unren"], true);
  EXPECT_EQ(config_file()["rengame"]["unren"], true);

  // The preferred release wins over any name order.
  write("UnRen/UnRen-1.0.11d.bat", "preferred");
  EXPECT_EQ(find_unren_bat(base).filename(), "UnRen-1.0.11d.bat");
}

TEST_F(ToolRoutes, UrmGoesIntoTheGameFolderOfRenpyGames) {
  EXPECT_EQ(call(post("/urm?i=0")).body, URM_MISSING);
  write("Universal Renpy Mod/Xemb_URM.rpa", "mod v1");
  EXPECT_EQ(call(post("/urm?i=0")).body, "ok");
  EXPECT_EQ(call(post("/urm?i=1")).body, "ok");
  EXPECT_EQ(read(base / "RenGame/game/Xemb_URM.rpa"), "mod v1");
  EXPECT_FALSE(fs::exists(base / "RenGame/Xemb_URM.rpa"));
  EXPECT_EQ(read(base / "Plain/Xemb_URM.rpa"), "mod v1");

  // Again: the copy is replaced (never written through a link) and the flag stays.
  write("outside.rpa", "not to be touched");
  fs::remove(base / "Plain/Xemb_URM.rpa");
  // The link takes the place of the first copy; writing through it would change outside.rpa, which
  // is checked below.
  fs::create_symlink(base / "outside.rpa", base / "Plain/Xemb_URM.rpa");
  write("Universal Renpy Mod/Xemb_URM.rpa", "mod v2");
  EXPECT_EQ(call(post("/urm?i=1")).body, "ok");
  EXPECT_EQ(read(base / "Plain/Xemb_URM.rpa"), "mod v2");
  EXPECT_FALSE(fs::is_symlink(base / "Plain/Xemb_URM.rpa"));
  EXPECT_EQ(read(base / "outside.rpa"), "not to be touched");
  EXPECT_EQ(flags("plain"), (json{{"unren", false}, {"urm", true}}));
  EXPECT_EQ(flags("rengame"), (json{{"unren", false}, {"urm", true}}));
}

TEST_F(ToolRoutes, RefusesBadIndicesArchivedGamesAndBusyTimes) {
  // Both tools are in place, so no refusal below can come from a missing tool file.
  write("Universal Renpy Mod/Xemb_URM.rpa", "mod");
  write("UnRen/UnRen-1.0.11d.bat", "bat");
  for (const char* route : {"/unren", "/urm"}) {
    Reply bad = call(post(std::string(route) + "?i=5"));
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(bad.body, "bad index");
    Reply archived = call(post(std::string(route) + "?i=2"));
    EXPECT_EQ(archived.status, 409);
    EXPECT_EQ(archived.body, "archived");
    set_job({{"state", "unzipping"}});
    // Index 1 is valid and not archived, which leaves the running job as the reason; archived and
    // busy share status 409, so the body tells them apart.
    Reply busy = call(post(std::string(route) + "?i=1"));
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body, "busy");
    reset_job();
  }
  EXPECT_FALSE(fs::exists(base / "Plain/Xemb_URM.rpa"));
  EXPECT_FALSE(fs::exists(base / "Plain/UnRen-1.0.11d.bat"));
  EXPECT_TRUE(entry("plain").is_null());
}

}  // namespace
}  // namespace vyr::test
