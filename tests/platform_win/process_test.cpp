// Starting stand-in games and ending them with everything they started.
#include <windows.h>

#include <fstream>
#include <sstream>

#include "platform/focus.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "tests/platform_win/support.h"

namespace vyr::test::win {
namespace {

using ProcessTest = TempFolder;

// Empty lines are kept, and a final line break adds none: "a\n\nb\n" gives "a", "", "b". The test
// with awkward arguments needs this for its empty one.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// 0 while the file is missing or cannot be read yet: under Wine on a busy
// machine a file just renamed into place can briefly fail to open.
unsigned long pid_in(const fs::path& file) {
  std::ifstream in(file);
  // A failed open and a file without a number both end as 0, so callers can poll for a value other
  // than 0.
  unsigned long pid = 0;
  in >> pid;
  return pid;
}

TEST_F(ProcessTest, GameStartsInItsOwnFolderWithNoArguments) {
  // The folder name has blanks and a letter outside ASCII, so the path must survive both on its
  // way to the new process.
  fs::path game = make_helper(dir / L"My Game \u00e9", "cwd-game.exe");
  // Started from elsewhere: the game's folder must come from its path.
  fs::current_path(fs::temp_directory_path());
  auto started = platform::start_game(game);
  ASSERT_TRUE(started.process) << started.error;
  ASSERT_TRUE(started.process->wait_exit(30));
  EXPECT_FALSE(started.process->running());
  fs::path out = game.parent_path() / L"out.txt";
  // The output is polled for even though the process has ended, as a fresh file may not be
  // readable at once.
  ASSERT_TRUE(eventually([&] { return !read(out).empty(); }));
  auto got = lines(read(out));
  // The helper's first line is its current folder and any arguments would follow, so a single line
  // means none were passed.
  ASSERT_EQ(got.size(), 1u) << "arguments were passed: " << read(out);
  // Identities are compared because the helper may spell the same folder differently.
  EXPECT_EQ(platform::path_identity(from_utf8(got[0])), platform::path_identity(game.parent_path()));
}

TEST_F(ProcessTest, StartFailuresAreSentences) {
  // make is a function so that a file a case needs is created only when its turn comes.
  struct Case {
    const char* what;
    std::function<fs::path()> make;
    std::string starts_with;
  } cases[] = {
      {"missing file", [&] { return dir / L"none.exe"; }, "Could not read the game's executable."},
      {"not a program", [&] { return write(L"fake.exe", "this is not a program"); }, "Could not start the game: "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto started = platform::start_game(c.make());
    EXPECT_FALSE(started.process);
    EXPECT_EQ(started.error.rfind(c.starts_with, 0), 0u) << started.error;
    // The system's text is placed inside a sentence, so there must be one full stop at the end and
    // not two.
    EXPECT_EQ(started.error.back(), '.');
    EXPECT_EQ(started.error.find(".."), std::string::npos) << started.error;
  }
}

// Needs a child that is known to run before the stop; otherwise its absence afterwards would prove
// nothing.
TEST_F(ProcessTest, TreeStopEndsTheGameAndWhatItStarted) {
  fs::create_directories(dir / L"game" / L"child");
  fs::path game = make_helper(dir / L"game", "parent-game.exe");
  auto started = platform::start_game(game);
  ASSERT_TRUE(started.process) << started.error;
  fs::path child_said = dir / L"game" / L"child" / L"pid.txt";
  // The child writes its own process number, and waiting for it shows that the child has really
  // started.
  ASSERT_TRUE(eventually([&] { return pid_in(child_said) != 0; }));
  unsigned long child = pid_in(child_said);
  ASSERT_TRUE(pid_running(child));
  EXPECT_TRUE(platform::game_alive(*started.process));
  // Descent has a direction: the child comes from the game, but the game does not come from the
  // child.
  EXPECT_TRUE(platform::process_descends_from(static_cast<int>(child), started.process->pid()));
  EXPECT_FALSE(platform::process_descends_from(started.process->pid(), static_cast<int>(child)));

  auto r = platform::end_process_tree(*started.process, 20);
  EXPECT_EQ(r.outcome, platform::KillOutcome::Ended) << r.message;
  EXPECT_FALSE(started.process->running());
  // Polled, since the child's number may take a moment to vanish after the call returns.
  EXPECT_TRUE(eventually([&] { return !pid_running(child); }));
  EXPECT_FALSE(platform::game_alive(*started.process));

  // Once everything is gone there is nothing left to end.
  auto again = platform::end_process_tree(*started.process, 5);
  // A second tree stop reports that it found nothing, while end_process treats a game that is
  // already gone as success.
  EXPECT_EQ(again.outcome, platform::KillOutcome::NotFound);
  std::string error;
  EXPECT_TRUE(platform::end_process(*started.process, error)) << error;
}

TEST_F(ProcessTest, LauncherThatExitsIsFollowedOnlyWhenAsked) {
  // Followed, the game lives while what the launcher started runs; plainly
  // started, it ends with the launcher. Either way a stop ends the leftovers.
  for (bool follow : {true, false}) {
    SCOPED_TRACE(follow ? "followed" : "plain");
    fs::path folder = dir / (follow ? L"followed" : L"plain");
    fs::create_directories(folder / L"child");
    auto started = platform::start_game(make_helper(folder, "launcher-game.exe"), follow);
    ASSERT_TRUE(started.process) << started.error;
    // The launcher has to be gone first, or the plain start would still count as alive through the
    // launcher itself.
    ASSERT_TRUE(started.process->wait_exit(30));
    ASSERT_TRUE(eventually([&] { return pid_in(folder / L"child" / L"pid.txt") != 0; }));
    unsigned long child = pid_in(folder / L"child" / L"pid.txt");
    ASSERT_TRUE(pid_running(child));
    // The child runs in both rounds, so the answer depends on the flag alone: true when followed,
    // false when plain.
    EXPECT_EQ(platform::game_alive(*started.process), follow);

    auto r = platform::end_process_tree(*started.process, 20);
    // Even in the plain round, where the game no longer counts as alive, the stop finds the child
    // and reports Ended rather than NotFound.
    EXPECT_EQ(r.outcome, platform::KillOutcome::Ended) << r.message;
    EXPECT_TRUE(eventually([&] { return !pid_running(child); }));
    EXPECT_FALSE(platform::game_alive(*started.process));
  }
}

TEST_F(ProcessTest, EndProcessEndsASleeper) {
  fs::path game = make_helper(dir / L"game", "sleeper-game.exe");
  auto started = platform::start_game(game);
  ASSERT_TRUE(started.process) << started.error;
  ASSERT_TRUE(eventually([&] { return pid_in(dir / L"game" / L"pid.txt") != 0; }));
  // The number the program sees for itself must equal the one the handle reports, so no process in
  // between was taken for the game.
  EXPECT_EQ(pid_in(dir / L"game" / L"pid.txt"), static_cast<unsigned long>(started.process->pid()));
  // Running out of time gives false and leaves the game running, which the next step relies on.
  EXPECT_FALSE(started.process->wait_exit(0.2));
  std::string error;
  EXPECT_TRUE(platform::end_process(*started.process, error)) << error;
  EXPECT_TRUE(started.process->wait_exit(20));
}

TEST_F(ProcessTest, DetachedHelperGetsAwkwardArgumentsUnchanged) {
  fs::path helper = make_helper(dir / L"tool dir", "cwd-tool.exe");
  fs::path work = dir / L"work \u00e9";
  fs::create_directories(work);
  // The helper's path comes first because the list is the whole command line. The rest mixes
  // blanks, an empty text, quotes, backslashes before a quote and at the end, and letters outside
  // ASCII.
  std::vector<std::string> args = {utf8(helper), "plain", "two words", "", "quote\"inside",
                                   "trailing slash\\", "back\\\\\"slashes", "--app=http://127.0.0.1:8737/?a=1&b=2",
                                   "\u00e9t\u00e9 \u65e5\u672c"};
  ASSERT_TRUE(platform::spawn_detached(args, utf8(work)));
  fs::path out = work / L"out.txt";
  ASSERT_TRUE(eventually([&] { return !read(out).empty(); }));
  auto got = lines(read(out));
  // The counts match because the working folder takes the place of the program's path: nine
  // arguments in, nine lines out. Hence the comparison starts at 1.
  ASSERT_EQ(got.size(), args.size());
  EXPECT_EQ(platform::path_identity(from_utf8(got[0])), platform::path_identity(work));
  for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(got[i], args[i]) << "argument " << i;

  std::string error;
  // Both ways of starting report a missing program, but only start_detached also gives a text for
  // it.
  EXPECT_FALSE(platform::start_detached({utf8(dir / L"missing.exe")}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(platform::spawn_detached({"no-such-program-anywhere"}));
}

TEST_F(ProcessTest, ProgramsAreLookedUpOnThePathOnly) {
  // A program in the current folder is not one the user installed.
  write(L"vyr-planted.exe", "MZ");
  // Windows' own search would look in the current folder too, so the planted file must be there
  // for the refusals to mean something.
  fs::current_path(dir);
  EXPECT_EQ(platform::find_program("vyr-planted"), "");
  // Giving the extension must not open a way around the rule.
  EXPECT_EQ(platform::find_program("vyr-planted.exe"), "");
  EXPECT_FALSE(platform::spawn_detached({"vyr-planted"}));

  // The name is given without an extension, yet the result must be the path of an existing file.
  std::string cmd = platform::find_program("cmd");
  ASSERT_FALSE(cmd.empty());
  EXPECT_TRUE(fs::exists(from_utf8(cmd)));
  EXPECT_EQ(platform::find_program("no-such-program-anywhere"), "");
  EXPECT_EQ(platform::find_program("C:\\Windows\\cmd"), "");  // names only, never paths
}

}  // namespace
}  // namespace vyr::test::win
