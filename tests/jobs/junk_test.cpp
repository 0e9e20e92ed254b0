/*
 * Checks which names count as junk, what a scan of a game folder reports and what cleaning really
 * removes. Tests on disk build a folder, mostly scan it with folder_junk, then call clean_junk and
 * look at what is left, comparing byte counts on the way. Save folders, links and files that
 * cannot be deleted each get a test of their own.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "jobs/junk.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

// Case is ignored, but the whole name has to match: "log.txt.bak" and "my_vc_redist.exe" are not
// junk. "cache" is false here because this is the test for files; as a folder it does count, as
// the scans below show.
TEST(JunkNames, FixedListsAndInstallerPattern) {
  const std::pair<const char*, bool> cases[] = {
      {"Log.TXT", true},          {"CrashDump.DMP", true},  {"Setup.MSI", true},
      {"vc_redist.x64.exe", true}, {"UE4PrereqSetup_x64.exe", true}, {"DXSETUP.exe", true},
      {"oalinst.exe", true},      {"dotnetfx35.exe", true}, {"thumbs.db", true},
      {"python.stackdump", true}, {"session.tmp", true},    {"traceback.txt", true},
      {"readme.txt", false},      {"dxsetup2.exe", false},  {"ue44prereqsetup.exe", false},
      {"Game.exe", false},        {"log.txt.bak", false},   {"my_vc_redist.exe", false},
      {"installer.msi.txt", false}, {"cache", false},
  };
  for (const auto& [name, junk] : cases) EXPECT_EQ(is_junk_file(name), junk) << name;
}

class Junk : public JobSandbox {
 protected:
  // Turns the items into paths relative to the sandbox. The lexical form works on the text alone,
  // so an item that is a link keeps its own name instead of resolving to its target.
  std::set<std::string> paths(const JunkScan& s) {
    std::set<std::string> out;
    for (const auto& i : s.items) out.insert(fs::path(i.path).lexically_relative(base).generic_string());
    return out;
  }
};

TEST_F(Junk, FindsListedNamesAndNeverEntersSaveFolders) {
  make_game("G");
  write("G/log.txt", std::string(10, 'a'));
  write("G/www/Crash.dmp", std::string(7, 'a'));
  write("G/cache/a.bin", std::string(100, 'a'));
  write("G/cache/deep/b.bin", std::string(50, 'a'));
  write("G/lib/__pycache__/m.pyc", std::string(5, 'a'));
  write("G/game/saves/cache/x.bin", std::string(1000, 'a'));  // inside saves: never looked at
  write("G/game/saves/errors.txt", "kept");
  // The name is on the junk list, yet the file must stay because its parent is a save folder too.
  write("G/Save/log.txt", "kept");
  write("G/readme.txt", "kept");

  JunkScan s = folder_junk((base / "G").string());
  // A junk folder is a single item; the files inside it, such as cache/deep/b.bin, are not listed
  // separately.
  EXPECT_EQ(paths(s), (std::set<std::string>{"G/log.txt", "G/www/Crash.dmp", "G/cache", "G/lib/__pycache__"}));
  // The 150 is the whole cache folder, 100 + 50 including its subfolder, which makes 172 in total.
  // The 1000 bytes under saves are left out.
  EXPECT_EQ(s.total, 10 + 7 + 150 + 5);
  for (const auto& i : s.items) EXPECT_EQ(i.dir, i.path.find("cache") != std::string::npos) << i.path;

  EXPECT_EQ(clean_junk((base / "G").string()), 172);
  EXPECT_FALSE(fs::exists(base / "G/cache"));
  EXPECT_FALSE(fs::exists(base / "G/log.txt"));
  EXPECT_TRUE(fs::exists(base / "G/game/saves/cache/x.bin"));
  EXPECT_TRUE(fs::exists(base / "G/game/saves/errors.txt"));
  EXPECT_TRUE(fs::exists(base / "G/Save/log.txt"));
  EXPECT_TRUE(fs::exists(base / "G/readme.txt"));
  EXPECT_EQ(folder_junk((base / "G").string()).items.size(), 0u);
}

// The rule for save folders also applies to the folder being scanned itself, so nothing in it is
// listed or removed.
TEST_F(Junk, AGameFolderNamedSavesHasNone) {
  write("Saves/log.txt", "x");
  write("Saves/cache/a", "x");
  EXPECT_EQ(folder_junk((base / "Saves").string()).items.size(), 0u);
  EXPECT_EQ(clean_junk((base / "Saves").string()), 0);
  EXPECT_TRUE(fs::exists(base / "Saves/log.txt"));
}

TEST_F(Junk, LinksAreRemovedAsLinksAndNeverFollowed) {
  make_game("G");
  write("outside/cache/keep.bin", std::string(300, 'k'));
  write("outside/log.txt", "keep");
  fs::create_directory_symlink(base / "outside", base / "G/cache");     // a junk name
  fs::create_directory_symlink(base / "outside", base / "G/shared");    // not junk, not entered
  fs::create_symlink(base / "outside/log.txt", base / "G/errors.txt");  // a junk file name
  Tree outside = snapshot(base / "outside");

  JunkScan s = folder_junk((base / "G").string());
  EXPECT_EQ(paths(s), (std::set<std::string>{"G/cache", "G/errors.txt"}));
  // Links add nothing to the total, although the cache link leads to a folder holding a 300-byte
  // file.
  EXPECT_EQ(s.total, 0);

  clean_junk((base / "G").string());
  // symlink_status looks at the link itself; a plain exists would follow it and report on the
  // target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base / "G/cache")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(base / "G/errors.txt")));
  EXPECT_TRUE(fs::is_symlink(base / "G/shared"));
  EXPECT_EQ(snapshot(base / "outside"), outside);
}

// Makes a file that not even the superuser can delete; undone by the guard.
struct Undeletable {
  fs::path path;
  // True only if the flag was really set, which takes both sufficient privileges and support from
  // the file system.
  bool ok = false;
  explicit Undeletable(const fs::path& p) : path(p) { ok = set(true); }
  // Clears the flag even when the test skips or fails early, so that the file can be deleted
  // afterwards.
  ~Undeletable() { set(false); }
  bool set(bool on) {
    // Read access is enough for these ioctls and still works once the file is immutable, when
    // opening it for writing would fail.
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Starts from the flags just read, so the file's other attributes are preserved. If reading
    // them failed, the next step writes nothing.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
};

TEST_F(Junk, UndeletableFilesInAFolderCountInFullButLoneFilesDoNot) {
  make_game("G");
  write("G/crashes/a.dmp", std::string(40, 'a'));
  write("G/crashes/b.dmp", std::string(60, 'a'));
  write("G/stuck.log", std::string(9, 'a'));
  write("G/gone.log", std::string(5, 'a'));
  Undeletable in_folder(base / "G/crashes/a.dmp"), alone(base / "G/stuck.log");
  if (!in_folder.ok || !alone.ok) GTEST_SKIP() << "this file system cannot make a file undeletable";

  // The crashes folder counts as 40 + 60 even though a.dmp stays behind. Of the lone files,
  // gone.log adds its 5 bytes, while stuck.log, which could not be removed, does not add its 9.
  EXPECT_EQ(clean_junk((base / "G").string()), 100 + 5);
  EXPECT_TRUE(fs::exists(base / "G/crashes/a.dmp"));
  EXPECT_FALSE(fs::exists(base / "G/crashes/b.dmp"));
  EXPECT_TRUE(fs::exists(base / "G/stuck.log"));
  EXPECT_FALSE(fs::exists(base / "G/gone.log"));
}

}  // namespace
}  // namespace vyr::test
