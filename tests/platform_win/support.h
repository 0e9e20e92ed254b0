// Shared by the Windows tests of platform/: a temporary folder, and stand-in
// games made from this test program itself (see helpers.cpp).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vyr::test::win {

namespace fs = std::filesystem;

inline bool eventually(const std::function<bool()>& what, double seconds = 20) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return what();
}

// A fresh folder below the temporary folder, removed afterwards. Its name
// holds a blank and letters outside ASCII, as game folders do.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes a file (creating folders) and returns its path.
  fs::path write(const fs::path& rel, const std::string& content = "x");
  std::string read(const fs::path& p) const;

  fs::path dir;

 private:
  fs::path cwd_;
};

// What a stand-in game does, told by its file name's first word.
//  "cwd-…":      writes its working folder and its arguments, one per line,
//                to "out.txt" in its working folder, then exits.
//  "sleeper-…":  writes "pid.txt" in its working folder, then waits forever.
//  "parent-…":   starts itself again as a sleeper in the sub-folder "child"
//                (which must exist), then waits forever.
//  "launcher-…": the same, but exits as soon as the child runs.
// Made as a copy of this test program.
fs::path make_helper(const fs::path& folder, const std::string& file_name);

// The UTF-8 text of a path, as the program keeps paths, and back.
std::string utf8(const fs::path& p);
fs::path from_utf8(const std::string& s);

// Whether the process `pid` still runs (false when it cannot be opened).
bool pid_running(unsigned long pid);

}  // namespace vyr::test::win
