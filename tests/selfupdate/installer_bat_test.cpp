// The Windows installer's batch file and clean-up script: their text for
// awkward folder names on every system, and on Windows the batch file run by
// cmd against a fake program folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/fsutil.h"
#include "library/paths.h"
#include "platform/process.h"
#include "platform/u8path.h"
#include "selfupdate/update.h"
#include "tests/support/fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyr::test {
namespace {

using InstallerBat = Sandbox;

InstallerArgs args_below(const fs::path& root) {
  InstallerArgs a;
  a.pid = 4242;
  a.app_dir = root / "app";
  a.base = root / "app";
  a.zip = root / "upd" / "update.zip";
  a.stage = root / "upd" / "stage";
  a.log = root / "app" / "_update_last.log";
  a.exe = "VYR Library.exe";
  return a;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// The index of the first line holding `part` at or after `from`; -1 if none.
int find_line(const std::vector<std::string>& lines, const std::string& part, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i)
    if (lines[i].find(part) != std::string::npos) return i;
  return -1;
}

// The path as the installer must hand it on: the system's spelling, UTF-8.
std::string spelt(const fs::path& p) {
  fs::path q = p;
  q.make_preferred();
  return platform::u8string(q);
}

std::string env_value(const BatchInstaller& b, const std::string& name) {
  for (const auto& [n, v] : b.env)
    if (n == name) return v;
  return "(missing " + name + ")";
}

// Folder names that cmd or PowerShell would read as something else if they
// stood in the batch file: they reach it in variables, byte for byte, and the
// file itself is the same plain ASCII text whatever the folders are called.
TEST_F(InstallerBat, PathsReachTheBatchFileExactly) {
  const char* names[] = {"Games",      "My Games", "Tom & Jerry", "100% done %PATH%", "(x86) ^caret^ !bang!",
                         "Zoë 恋 — ゲーム", "it's"};
  std::string first_text;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path root = BASE_DIR / fs::u8path(name);
    InstallerArgs a = args_below(root);
    fs::path dir = root / "upd";
    BatchInstaller b = write_updater_bat(dir, a);
    EXPECT_EQ(b.bat, dir / "apply_update.bat");
    EXPECT_EQ(env_value(b, "VYR_UPDATE_APP"), spelt(a.app_dir));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_BASE"), spelt(a.base));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_LOG"), spelt(a.log));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_ZIP"), spelt(a.zip));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_STAGE"), spelt(a.stage));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_SOURCE"), spelt(a.stage / "VYR Library"));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_EXE"), spelt(a.app_dir / "VYR Library.exe"));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_CLEANUP"), spelt(dir / "apply_cleanup.ps1"));
    EXPECT_EQ(env_value(b, "VYR_UPDATE_SELF"), spelt(b.bat));
    std::string text = *read_file(b.bat);
    if (first_text.empty()) first_text = text;
    EXPECT_EQ(text, first_text);
    for (unsigned char c : text) ASSERT_TRUE(c < 0x80) << text;
  }
}

// The batch file's steps, in order, each variable inside quotes.
TEST_F(InstallerBat, TheBatchFileRunsTheStepsInOrder) {
  std::string text = updater_bat_text(4242, true);
  // Windows line ends throughout, the last line ended too.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line end at " << i;
    }
  }
  auto lines = lines_of(text);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "@echo off");
  const std::string log = "\"%VYR_UPDATE_LOG%\"";
  int at = 0;
  for (std::string step : {
           ">" + log + " echo VYR Library updater  pid=4242",  // the log started anew
           std::string("tasklist.exe\" /FI \"PID eq 4242\" /NH"),
           std::string("timeout.exe\" /t 1"),
           std::string("goto wait"),
           ">>" + log + " echo [app exited]",
           "-ExecutionPolicy Bypass -File \"%VYR_UPDATE_CLEANUP%\" >>" + log + " 2>&1",
           ">>" + log + " echo [extracting]",
           std::string("if exist \"%VYR_UPDATE_STAGE%\" rmdir /s /q \"%VYR_UPDATE_STAGE%\""),
           "Expand-Archive -LiteralPath $env:VYR_UPDATE_ZIP -DestinationPath $env:VYR_UPDATE_STAGE -Force\" >>" + log,
           ">>" + log + " echo [copying files]",
           "robocopy.exe\" \"%VYR_UPDATE_SOURCE%\" \"%VYR_UPDATE_APP%\" /E /NFL /NDL /NJH /NJS /R:2 /W:2 >>" + log,
           std::string("attrib.exe\" +h \"%VYR_UPDATE_APP%\\VYR Library.ico\""),
           std::string("attrib.exe\" +h \"%VYR_UPDATE_APP%\\Play Games.bat\""),
           ">>" + log + " echo [relaunching]",
           std::string("start \"\" /D \"%VYR_UPDATE_APP%\" \"%VYR_UPDATE_EXE%\" --base \"%VYR_UPDATE_BASE%\""),
           std::string("rmdir /s /q \"%VYR_UPDATE_STAGE%\""),
           std::string("del /f /q \"%VYR_UPDATE_CLEANUP%\""),
           std::string("del /f /q \"%VYR_UPDATE_SELF%\" & exit")}) {
    at = find_line(lines, step, at);
    ASSERT_GE(at, 0) << step << "\n" << text;
  }
  EXPECT_EQ(at, static_cast<int>(lines.size()) - 1);
  // A variable outside quotes would let "&" or "^" in a folder name act.
  for (const auto& line : lines) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (line.compare(i, 12, "%VYR_UPDATE_") == 0) {
        EXPECT_TRUE(quoted) << line;
      }
    }
    EXPECT_FALSE(quoted) << line;
  }
}

// A folder name that cmd cannot carry even in quotes stops the install
// before anything is written.
TEST_F(InstallerBat, AnUnsafeFolderNameIsRefused) {
#ifndef _WIN32  // such names cannot exist on Windows
  for (const char* name : {"say \"hi\"", "two\nlines", "cr\rhere"}) {
    SCOPED_TRACE(name);
    const fs::path root = BASE_DIR / name;
    fs::path dir = BASE_DIR / "upd";
    EXPECT_THROW(write_updater_bat(dir, args_below(root)), std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "apply_update.bat"));
    EXPECT_FALSE(fs::exists(dir / "apply_cleanup.ps1"));
  }
#endif
}

// A drive's root as the program's folder: a backslash just before the
// closing quote would swallow the quote for robocopy and the program.
TEST_F(InstallerBat, AFolderEndingInASeparatorKeepsItsQuote) {
  InstallerArgs a = args_below(BASE_DIR);
  a.app_dir = a.base = BASE_DIR.root_path();
  auto env = updater_bat_env(a, BASE_DIR / "a.bat", BASE_DIR / "c.ps1");
  BatchInstaller b{BASE_DIR / "a.bat", env};
  EXPECT_EQ(env_value(b, "VYR_UPDATE_APP"), spelt(BASE_DIR.root_path()) + ".");
  EXPECT_EQ(env_value(b, "VYR_UPDATE_BASE"), spelt(BASE_DIR.root_path()) + ".");
}

// The clean-up script: a byte-order mark so PowerShell reads it as UTF-8,
// Windows line ends, our two markers, the log lines in order. Without it the
// batch file says so in a comment.
TEST_F(InstallerBat, CleanupScriptPicksOnlyOurProcesses) {
  fs::path dir = BASE_DIR / "upd";
  write_updater_bat(dir, args_below(BASE_DIR));
  std::string ps = *read_file(dir / "apply_cleanup.ps1");
  ASSERT_EQ(ps.substr(0, 3), "\xEF\xBB\xBF");
  for (size_t i = 0; i < ps.size(); ++i) {
    if (ps[i] == '\n') {
      ASSERT_EQ(ps[i - 1], '\r');
    }
  }
  auto lines = lines_of(ps.substr(3));
  int at = 0;
  for (const char* step : {"'--- cleanup.ps1 ---'", "'browser procs alive after app exit: '", "' pid='",
                           "'matched as OURS: '", "'  kill '", "Stop-Process", "Start-Sleep -Milliseconds 400",
                           "'OURS still alive after kill: '", "'--- cleanup.ps1 done ---'"}) {
    at = find_line(lines, step, at);
    EXPECT_GE(at, 0) << step;
    if (at < 0) break;
  }
  for (const std::string& text : {ps, WINDOW_KILL_PS}) {
    EXPECT_NE(text.find(WEBVIEW_MARKER), std::string::npos);
    EXPECT_NE(text.find(EDGE_PROFILE_MARKER), std::string::npos);
    EXPECT_NE(text.find("'msedgewebview2.exe'"), std::string::npos);
    EXPECT_NE(text.find("'msedge.exe'"), std::string::npos);
  }
  std::string without = updater_bat_text(1, false);
  EXPECT_EQ(without.find("powershell.exe\" -NoProfile -NonInteractive -ExecutionPolicy Bypass -File"),
            std::string::npos);
  EXPECT_NE(without.find("\r\nrem "), std::string::npos);
}

#ifdef _WIN32
// The id of a process that has ended.
long ended_pid() {
  wchar_t line[] = L"cmd.exe /d /c exit";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return 0;
  ::WaitForSingleObject(pi.hProcess, 10000);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<long>(pi.dwProcessId);
}

void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The batch file run by cmd over a fake program folder whose path has
// blanks, "&", parentheses, "^" and letters beyond ASCII. (Not "%": Wine's
// cmd, unlike Windows', reads a variable's value again for "%"; the value
// itself is checked above.) PowerShell
// and robocopy are not here under Wine: the clean-up, the unpacking and the
// copy are stand-ins (an echo and two xcopy runs); every other line runs as
// written.
TEST_F(InstallerBat, TheBatchFileInstallsOverTheProgramFolder) {
  const fs::path root = BASE_DIR / fs::u8path("Zoë & (x) ^ 恋");
  InstallerArgs a = args_below(root);
  a.exe = "relaunch.cmd";
  a.pid = ended_pid();
  ASSERT_NE(a.pid, 0);
  put(a.app_dir / "relaunch.cmd", "@echo off\r\n>\"%~dp0relaunched.txt\" echo old\r\n");
  put(a.app_dir / "VYR Library.ico", "old icon");
  put(a.app_dir / "keep.txt", "the user's file");
  // What the download holds once unpacked.
  const fs::path unpacked = root / "unpacked";
  put(unpacked / "VYR Library" / "relaunch.cmd", "@echo off\r\n>\"%~dp0relaunched.txt\" echo new %*\r\n");
  put(unpacked / "VYR Library" / "VYR Library.ico", "new icon");
  put(unpacked / "VYR Library" / "sub" / "new.txt", "new file");

  BatchSteps steps;
  steps.cleanup = "echo cleanup stand-in";
  // Run in the program's folder; the batch file holds no path beyond ASCII.
  steps.unpack = "xcopy \"..\\unpacked\" \"%VYR_UPDATE_STAGE%\" /E /I /Y /Q";
  steps.copy = "xcopy \"%VYR_UPDATE_SOURCE%\" \"%VYR_UPDATE_APP%\" /E /I /Y /Q";
  BatchInstaller b = write_updater_bat(root / "upd", a, steps);
  const fs::path bat = b.bat;
  std::string error;
  ASSERT_TRUE(platform::start_batch_hidden(platform::u8string(bat), b.env, error)) << error;

  const fs::path marker = a.app_dir / "relaunched.txt";
  ASSERT_TRUE(eventually([&] { return fs::exists(marker) && !read(marker).empty() && !fs::exists(bat); }, 60))
      << (fs::exists(a.log) ? read(a.log) : "no log") << "\n"
      << *read_file(bat);
  EXPECT_EQ(read(marker).substr(0, 8), "new --ba");
  EXPECT_NE(read(marker).find("& (x) ^"), std::string::npos) << read(marker);
  EXPECT_EQ(read(a.app_dir / "VYR Library.ico"), "new icon");
  EXPECT_EQ(read(a.app_dir / "sub" / "new.txt"), "new file");
  EXPECT_EQ(read(a.app_dir / "keep.txt"), "the user's file");
  DWORD attrs = ::GetFileAttributesW((a.app_dir / "VYR Library.ico").wstring().c_str());
  EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_HIDDEN));
  EXPECT_FALSE(fs::exists(a.stage));
  EXPECT_FALSE(fs::exists(root / "upd" / "apply_cleanup.ps1"));

  auto log = lines_of(read(a.log));
  int at = 0;
  for (std::string step : {"VYR Library updater  pid=" + std::to_string(a.pid), std::string("[app exited]"),
                           std::string("cleanup stand-in"), std::string("[extracting]"),
                           std::string("[copying files]"), std::string("[relaunching]")}) {
    at = find_line(log, step, at);
    EXPECT_GE(at, 0) << step << "\n" << read(a.log);
    if (at < 0) break;
  }
}
#endif

}  // namespace
}  // namespace vyr::test
