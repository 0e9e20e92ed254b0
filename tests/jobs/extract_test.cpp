/*
 * Checks how names stored in an archive become paths, and what extraction leaves on disk. The
 * first test passes names straight to safe_entry_path; the others write small archives into the
 * sandbox, run extract_zip on them and look at the folders or the error that results. In the
 * hostile case the order matters: links are planted first, snapshots taken next and the archive
 * extracted last, so any later difference comes from extraction.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "jobs/entry_path.h"
#include "jobs/zip_read.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {
namespace {

using Parts = std::vector<std::string>;

TEST(EntryPath, CleansEveryNameIntoTheTarget) {
  struct Case {
    std::string name;
    // The parts expected under each naming rule; nullopt means the name gives no usable path at
    // all. "C:" ends there because nothing is left once the drive is dropped, while a NUL byte
    // rejects the whole name.
    std::optional<Parts> unix_like, windows;
  };
  const Case cases[] = {
      {"game/script.rpy", Parts{"game", "script.rpy"}, Parts{"game", "script.rpy"}},
      {"../../etc/passwd", Parts{"etc", "passwd"}, Parts{"etc", "passwd"}},
      {"/abs/file", Parts{"abs", "file"}, Parts{"abs", "file"}},
      {"C:\\Windows\\evil.dll", Parts{"Windows", "evil.dll"}, Parts{"Windows", "evil.dll"}},
      {"c:relative.txt", Parts{"relative.txt"}, Parts{"relative.txt"}},
      {"a\\..\\..\\b.txt", Parts{"a", "b.txt"}, Parts{"a", "b.txt"}},
      {"./x//y/./z", Parts{"x", "y", "z"}, Parts{"x", "y", "z"}},
      {"dir/", Parts{"dir"}, Parts{"dir"}},
      {"sub/C:/x", Parts{"sub", "C:", "x"}, Parts{"sub", "C_", "x"}},  // a drive only at the start
      {"what?<*>|\".txt", Parts{"what?<*>|\".txt"}, Parts{"what______.txt"}},
      {"trailing. . /name. ", Parts{"trailing. . ", "name. "}, Parts{"trailing", "name"}},
      {"...", Parts{"..."}, std::nullopt},
      {"../..", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"C:", std::nullopt, std::nullopt},
      {std::string("nul\0name", 8), std::nullopt, std::nullopt},
      {"\xc3\xa9t\xc3\xa9/\xe6\x97\xa5.txt", Parts{"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5.txt"},
       Parts{"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5.txt"}},
  };
  // The flag selects the Windows rules. "..." shows the difference: it is an ordinary name with
  // false, but loses its trailing dots with true, leaving nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_entry_path(c.name, false), c.unix_like) << c.name;
    EXPECT_EQ(safe_entry_path(c.name, true), c.windows) << c.name;
  }
}

class Extract : public JobSandbox {};

TEST_F(Extract, HostileArchiveWritesNothingOutsideTheTarget) {
  // The target already exists and holds links planted to lead out of it.
  fs::path jail = base / "jail", target = jail / "Game", outside = base / "outside";
  fs::create_directories(target);
  fs::create_directories(outside / "dir");
  write("outside/victim.txt", "keep me");
  write("outside/victim2.txt", "keep me too");
  fs::create_directory_symlink(outside / "dir", target / "sub");
  fs::create_symlink(outside / "victim.txt", target / "file.txt");
  // A hard link shares its data with the outside file and cannot be told from a normal file by its
  // type, so writing into it in place would change victim2.txt.
  fs::create_hard_link(outside / "victim2.txt", target / "hard.txt");
  fs::create_directory_symlink(outside, target / "deep");
  // The process id keeps test runs going on at the same time from sharing this path.
  std::string abs_name = "/tmp/vyr-escape-" + std::to_string(getpid()) + ".txt";

  std::vector<RawEntry> entries = {
      {"../escape1.txt", "1"},
      {"../../escape2.txt", "2"},
      {abs_name, "3"},
      {"C:\\Windows\\evil.txt", "4"},
      {"a\\..\\..\\b.txt", "5"},
      {"sub/evil.txt", "6"},                       // through the planted folder link
      {"file.txt", "7"},                           // over the planted file link
      {"hard.txt", "8"},                           // over the planted hard link
      {"deep/dir/x.txt", "9"},                     // a link on the way, not at the end
      {"link", "../outside/victim.txt", 0120777},  // an entry stored as a link
      {"dev", "", 0020644},                        // a device
      {std::string("nul\0.txt", 8), "10"},
      {"./", ""},
      {"made/", "", 040755},
  };
  // The archive goes into the base folder, outside both trees captured next, so it does not show
  // up in either snapshot.
  write("evil.zip", raw_zip(entries));
  Tree outside_before = snapshot(outside);
  Tree jail_files_before = snapshot(jail);

  ExtractResult r = extract_zip((base / "evil.zip").string(), jail.string(), "Game");
  EXPECT_EQ(r.skipped, 4u);  // the link, the device, the NUL name, the empty name
  EXPECT_EQ(snapshot(outside), outside_before);
  EXPECT_FALSE(fs::exists(abs_name));
  EXPECT_FALSE(fs::exists(base / "escape1.txt"));
  EXPECT_FALSE(fs::exists(base / "escape2.txt"));
  EXPECT_FALSE(fs::exists(jail / "escape1.txt"));

  Tree got = snapshot(target);
  // The keys also prove that planted links were replaced: a folder appears as "sub/", whereas a
  // surviving link would be "sub" with its link flag set. The same flag, false by default here,
  // shows that file.txt is now a real file.
  Tree expected = {
      {"escape1.txt", {"1"}},
      {"escape2.txt", {"2"}},
      {"tmp/", {}},
      {abs_name.substr(1), {"3"}},
      {"Windows/", {}},
      {"Windows/evil.txt", {"4"}},
      {"a/", {}},
      {"a/b.txt", {"5"}},
      {"sub/", {}},
      {"sub/evil.txt", {"6"}},
      {"file.txt", {"7"}},
      {"hard.txt", {"8"}},
      {"deep/", {}},
      {"deep/dir/", {}},
      {"deep/dir/x.txt", {"9"}},
      {"made/", {}},
  };
  // The expected entries leave mtime at 0, so the real times must be cleared before the trees can
  // compare equal.
  for (auto& [rel, s] : got) s.mtime = 0;  // compared elsewhere
  EXPECT_EQ(got, expected);
  // Only what the target holds changed below the jail.
  for (const auto& [rel, s] : snapshot(jail))
    if (rel.rfind("Game/", 0) != 0) {
      // For a path that did not exist before, operator[] supplies an empty Snap, so a new file
      // with content fails here.
      EXPECT_EQ(jail_files_before[rel], s) << rel;
    }
}

TEST_F(Extract, EmptyArchiveCreatesNoFolder) {
  // With no entries, raw_zip yields just the 22-byte end record, which is still a valid archive.
  write("empty.zip", raw_zip({}));
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  auto r = extract_zip((base / "empty.zip").string(), base.string(), "Nothing",
                       [&](std::int64_t d, std::int64_t t) { calls.emplace_back(d, t); });
  EXPECT_EQ(r.files, 0u);
  EXPECT_FALSE(fs::exists(base / "Nothing"));
  // Progress is reported exactly once, and with a total of 1 rather than 0.
  EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}}));
}

TEST_F(Extract, NotAnArchiveIsAnError) {
  // Starts with a local header signature but has no end record, so a check of the first bytes
  // alone would accept it.
  write("junk.zip", "PK\x03\x04 this is not really a zip");
  EXPECT_THROW(extract_zip((base / "junk.zip").string(), base.string(), "X"), std::runtime_error);
  EXPECT_THROW(extract_zip((base / "missing.zip").string(), base.string(), "X"), std::runtime_error);
  EXPECT_FALSE(fs::exists(base / "X"));
}

TEST_F(Extract, AFileInTheWayOfAFolderFailsNamingTheEntry) {
  write("Game/data", "a file, where the archive wants a folder");
  write("clash.zip", raw_zip({{"data/inner.txt", "x"}}));
  // Caught by hand instead of with EXPECT_THROW because the message has to be examined: it must
  // name the entry that failed.
  try {
    extract_zip((base / "clash.zip").string(), base.string(), "Game");
    ADD_FAILURE() << "wrote through a file";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("data/inner.txt"), std::string::npos) << e.what();
  }
  // The file in the way must survive with its content unchanged.
  EXPECT_EQ(read(base / "Game/data"), "a file, where the archive wants a folder");
}

}  // namespace
}  // namespace vyr::test
