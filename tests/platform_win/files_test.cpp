// The file layer on Windows: atomic replace of hidden files, listings,
// identities, the hidden attribute and writes below a safe tree.
#include <windows.h>

#include <algorithm>

#include "platform/fileio.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/safe_tree.h"
#include "tests/platform_win/support.h"

namespace vyr::test::win {
namespace {

using FilesTest = TempFolder;

// Gives all bits set when the path cannot be read, so every flag would seem present; the tests
// below use it on files they have just written.
DWORD attributes(const fs::path& p) { return ::GetFileAttributesW(p.c_str()); }

// Saves the way the config is saved: a temporary file, flushed, then moved
// over the real one.
void save(const fs::path& target, const std::string& text) {
  // An ASSERT that fails here leaves only this helper, not the calling test, so callers check the
  // result themselves. The order matters: the text is flushed before the file is closed, and
  // closed before the move, so the real name is not handed to half-written content.
  std::error_code ec;
  // The temporary name sits beside the target, which keeps the move within one volume. For "config
  // é.json" it is "config é.json.tmp".
  std::string tmp = utf8(target) + ".tmp";
  auto f = platform::File::create(tmp, ec);
  ASSERT_TRUE(f.is_open()) << ec.message();
  ASSERT_TRUE(f.write_all(text.data(), text.size(), ec)) << ec.message();
  ASSERT_TRUE(f.sync(ec)) << ec.message();
  ASSERT_TRUE(f.close(ec)) << ec.message();
  ASSERT_TRUE(platform::replace_file(tmp, utf8(target), ec)) << ec.message();
}

// The hidden flag is checked only after a second hide_path, so this test does not settle whether
// the replacement alone would keep it.
TEST_F(FilesTest, HiddenFileIsReplacedAtomicallyAndHiddenAgain) {
  fs::path cfg = write(L"config \u00e9.json", "old");
  platform::hide_path(cfg);
  ASSERT_TRUE(attributes(cfg) & FILE_ATTRIBUTE_HIDDEN);
  // A leftover hidden temporary file from an interrupted save is no obstacle.
  fs::path leftover = write(L"config \u00e9.json.tmp", "half a save");
  // Hidden matters here: Windows refuses to overwrite an existing hidden file with access denied
  // when the plain create-always mode does not name that attribute.
  platform::hide_path(leftover);

  save(cfg, "new content");
  EXPECT_EQ(read(cfg), "new content");
  // The leftover has the very name that save uses for its temporary file, so its absence shows
  // that the file was moved and not copied.
  EXPECT_FALSE(fs::exists(leftover));
  platform::hide_path(cfg);
  EXPECT_TRUE(attributes(cfg) & FILE_ATTRIBUTE_HIDDEN);
  // Hiding must add its one flag only; a read-only file would turn away later writes.
  EXPECT_FALSE(attributes(cfg) & FILE_ATTRIBUTE_READONLY);

  // Hiding a path that does not exist creates nothing.
  platform::hide_path(dir / L"missing");
  EXPECT_FALSE(fs::exists(dir / L"missing"));
}

// Covers offsets and the end of the file first, then what stat_file reads from a name, then the
// error for a missing file.
TEST_F(FilesTest, ReadWriteSeekAndStat) {
  std::error_code ec;
  fs::path p = dir / L"data.bin";
  {
    auto f = platform::File::create(utf8(p), ec);
    ASSERT_TRUE(f.is_open()) << ec.message();
    // 3 << 20 is 3,145,728 bytes.
    std::string big(3 << 20, 'a');
    ASSERT_TRUE(f.write_all(big.data(), big.size(), ec));
    // Offsets count from the start: "XY" replaces bytes 1 and 2, so the file begins "aXYa" and its
    // size stays the same.
    ASSERT_TRUE(f.seek(1, ec));
    ASSERT_TRUE(f.write_all("XY", 2, ec));
  }
  // The writer went out of scope with the block above, so size and time are read from a finished
  // file.
  auto st = platform::stat_file(utf8(p), ec);
  ASSERT_TRUE(st) << ec.message();
  EXPECT_EQ(st->size, 3u << 20);
  EXPECT_FALSE(st->executable);
  EXPECT_NEAR(static_cast<double>(st->mtime), static_cast<double>(std::time(nullptr)), 120);

  auto f = platform::File::open_read(utf8(p), ec);
  ASSERT_TRUE(f.is_open());
  char buf[4];
  EXPECT_EQ(f.read(buf, 4, ec), 4u);
  EXPECT_EQ(std::string(buf, 4), "aXYa");
  // This is the offset of the last byte. A read of 4 there yields 1, the next yields 0, and the
  // error stays clear: reaching the end is not a failure.
  ASSERT_TRUE(f.seek((3 << 20) - 1, ec));
  EXPECT_EQ(f.read(buf, 4, ec), 1u);
  EXPECT_EQ(f.read(buf, 4, ec), 0u);
  EXPECT_FALSE(ec);

  // The extension counts in capitals too, while data.bin above is not executable.
  auto exe = platform::stat_file(utf8(write(L"Game.EXE")), ec);
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->executable);

  EXPECT_FALSE(platform::stat_file(utf8(dir / L"none"), ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(platform::File::open_read(utf8(dir / L"none"), ec).is_open());
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(FilesTest, RenameNeverReplaces) {
  std::error_code ec;
  fs::path a = write(L"a.txt", "a"), b = write(L"b.txt", "b");
  // A taken target name is an error and the file there keeps its text; callers can rely on this
  // instead of checking for the name first.
  EXPECT_FALSE(platform::rename_no_replace(utf8(a), utf8(b), ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(read(b), "b");
  fs::path folder = dir / L"folder \u00e9";
  fs::create_directories(folder / L"inner");
  // A folder moves with its contents, and the old name is gone afterwards.
  EXPECT_TRUE(platform::rename_no_replace(utf8(folder), utf8(dir / L"moved"), ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(dir / L"moved" / L"inner"));
  EXPECT_TRUE(platform::entry_exists(utf8(dir / L"moved")));
  EXPECT_FALSE(platform::entry_exists(utf8(folder)));
}

TEST_F(FilesTest, ListingsSizesAndIdentities) {
  write(L"Game \u00e9/game.exe", std::string(100, 'x'));
  write(L"Game \u00e9/data/a.bin", std::string(1000, 'x'));
  write(L"Game \u00e9/data/deep/b.bin", std::string(24, 'x'));
  std::string game = utf8(dir / L"Game \u00e9");

  platform::DirInfo info;
  auto items = platform::list_dir(game, &info);
  ASSERT_TRUE(items);
  // The order of a listing is not relied on; sorting puts "data" before "game.exe" for the indexed
  // checks below.
  std::sort(items->begin(), items->end(), [](auto& x, auto& y) { return x.name < y.name; });
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].name, "data");
  EXPECT_TRUE((*items)[0].dir);
  EXPECT_FALSE((*items)[0].file);
  EXPECT_EQ((*items)[1].name, "game.exe");
  EXPECT_TRUE((*items)[1].file);
  EXPECT_NEAR(info.created, static_cast<double>(std::time(nullptr)), 120);
  // Both a missing folder and a path that names a file give an empty result, not an empty list.
  EXPECT_FALSE(platform::list_dir(utf8(dir / L"missing")));
  EXPECT_FALSE(platform::list_dir(game + "\\game.exe"));

  // The sum goes through all levels: 100 + 1000 + 24 = 1124. A missing folder counts as 0, whereas
  // regular_file_size gives no value at all for something that is not a file.
  EXPECT_EQ(platform::tree_size(dir / L"Game \u00e9"), 1124);
  EXPECT_EQ(platform::tree_size(dir / L"missing"), 0);
  EXPECT_EQ(platform::regular_file_size(game + "\\game.exe"), 100u);
  EXPECT_FALSE(platform::regular_file_size(game + "\\data"));

  platform::OpenDir open(game);
  ASSERT_TRUE(open.ok());
  // Paths below the open folder are relative and may use forward slashes.
  EXPECT_EQ(open.file_size_at("data/deep/b.bin"), 24u);
  EXPECT_EQ(open.list()->size(), 2u);
  EXPECT_FALSE(platform::OpenDir(utf8(dir / L"missing")).ok());

  // Two spellings of one folder are one identity, and a child's identity is
  // the one its full path gets.
  std::string id = platform::path_identity(dir / L"Game \u00e9");
  // Other case, a step down and up again, and a trailing backslash must all fall away.
  EXPECT_EQ(platform::path_identity(from_utf8(game + "\\DATA\\..\\")), id);
  // É against é shows that case is ignored beyond ASCII as well; the next line swaps the
  // separators on top of that.
  std::string upper = utf8(dir / L"GAME \u00c9");
  std::replace(upper.begin(), upper.end(), '\\', '/');
  EXPECT_EQ(platform::path_identity(from_utf8(upper)), id);
  // Built from the parent's identity and a name alone, with the name's case ignored: "Data" equals
  // "data".
  EXPECT_EQ(platform::child_identity(id, "Data"), platform::path_identity(dir / L"Game \u00e9" / L"data"));
  // A name that is merely the beginning of another one stays distinct.
  EXPECT_NE(platform::path_identity(dir / L"Game"), id);
}

TEST_F(FilesTest, PathInfoGivesTypeSizeAndCreationTime) {
  fs::path file = write(L"Moonlit \u00e9.vyrzip", "12345");
  fs::create_directories(dir / L"Moonlit");
  struct Case {
    const char* what;
    fs::path path;
    bool exists, is_dir, is_file;
    std::uintmax_t size;
  } cases[] = {
      {"regular file", file, true, false, true, 5},
      {"folder", dir / L"Moonlit", true, true, false, 0},
      {"missing path", dir / L"missing.vyrzip", false, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::PathInfo info = platform::path_info(utf8(c.path));
    EXPECT_EQ(info.exists, c.exists);
    EXPECT_EQ(info.dir, c.is_dir);
    EXPECT_EQ(info.file, c.is_file);
    EXPECT_EQ(info.size, c.size);
    // Holds for the missing path too, where both sides must agree although there is nothing to
    // ask.
    EXPECT_EQ(info.created, platform::creation_time(c.path));
  }
}

TEST_F(FilesTest, CopiedTimesAndCreationTime) {
  fs::path from = write(L"from.txt"), to = write(L"to.txt");
  EXPECT_NEAR(platform::creation_time(from), static_cast<double>(std::time(nullptr)), 120);
  EXPECT_EQ(platform::creation_time(dir / L"missing"), 0);
  // Share mode 0 shuts out other opens for reading or writing, so the handle has to be closed
  // before the times are copied.
  HANDLE h = ::CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME old{};
  ULARGE_INTEGER v;
  // A FILETIME counts steps of 100 ns since 1601, so this is 13,000,000,000 seconds, about 412
  // years. The union splits it into the two 32-bit halves that the structure needs.
  v.QuadPart = 130000000000000000ULL;  // 2012
  old.dwLowDateTime = v.LowPart;
  old.dwHighDateTime = v.HighPart;
  // The null leaves the creation time alone; access and write time are set. As the other file was
  // written just now, equal write times below can only come from the copy.
  ASSERT_TRUE(::SetFileTime(h, nullptr, &old, &old));
  ::CloseHandle(h);
  EXPECT_TRUE(platform::copy_file_times(from, to));
  EXPECT_EQ(fs::last_write_time(to), fs::last_write_time(from));
  EXPECT_FALSE(platform::copy_file_times(dir / L"missing", to));
}

TEST_F(FilesTest, SafeTreeWritesFilesBelowItsFolderOnly) {
  std::error_code ec;
  write(L"out/Game/readonly.txt", "old");
  ::SetFileAttributesW((dir / L"out/Game/readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  write(L"out/Game/blocker", "a file where a folder belongs");

  platform::SafeTree tree(utf8(dir / L"out"), "Game");
  // True only when creating, writing and committing all succeed; otherwise ec holds the reason.
  // The commit comes last and also sets the file's time, which is read back below.
  auto put = [&](std::vector<std::string> path, const std::string& text) {
    auto f = tree.create(path, false, ec);
    if (!f) return false;
    return f->write_all(text.data(), text.size(), ec) && f->commit(1600000000, ec);
  };
  // Neither "data" nor "déep" exists yet, so the folders on the way are made as needed.
  ASSERT_TRUE(put({"data", "d\u00e9ep", "a.txt"}, "A")) << ec.message();
  EXPECT_EQ(read(dir / L"out/Game/data/d\u00e9ep/a.txt"), "A");
  auto st = platform::stat_file(utf8(dir / L"out/Game/data/d\u00e9ep/a.txt"), ec);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->mtime, 1600000000);
  // The existing file carries the read-only attribute, which must not stop its replacement.
  ASSERT_TRUE(put({"readonly.txt"}, "new")) << ec.message();
  EXPECT_EQ(read(dir / L"out/Game/readonly.txt"), "new");
  EXPECT_TRUE(tree.opened());
  EXPECT_TRUE(tree.sync(ec));

  // Each element has to be one plain name. Going up, a colon (which names a stream on NTFS) and a
  // backslash inside an element are invalid arguments; "blocker" is a valid name but a file, hence
  // the different error.
  struct Bad {
    std::vector<std::string> path;
    std::errc error;
  } bad[] = {
      {{"..", "escape.txt"}, std::errc::invalid_argument},
      {{"a:stream"}, std::errc::invalid_argument},
      {{"sub\\..\\..\\x.txt"}, std::errc::invalid_argument},
      {{"blocker", "x.txt"}, std::errc::not_a_directory},
  };
  for (auto& b : bad) {
    SCOPED_TRACE(b.path[0]);
    EXPECT_FALSE(tree.create(b.path, false, ec));
    EXPECT_EQ(ec, b.error);
  }
  EXPECT_FALSE(fs::exists(dir / L"escape.txt"));
  // The refused write must not have swapped the file for a folder.
  EXPECT_EQ(read(dir / L"out/Game/blocker"), "a file where a folder belongs");

  // A file dropped before its commit leaves nothing behind.
  {
    // The inner block matters: leaving it destroys f without a commit.
    auto f = tree.create({"dropped.txt"}, false, ec);
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->write_all("x", 1, ec));
  }
  EXPECT_FALSE(fs::exists(dir / L"out/Game/dropped.txt"));
  // Looks for leftover temporary names directly in the folder; rfind from position 0 matches only
  // at the start of a name.
  for (auto& e : fs::directory_iterator(dir / L"out/Game"))
    EXPECT_NE(e.path().filename().wstring().rfind(L".vyr-", 0), 0u) << utf8(e.path());
}

}  // namespace
}  // namespace vyr::test::win
