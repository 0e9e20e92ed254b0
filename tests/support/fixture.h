// A sandbox for tests: a fresh temporary base folder, with the program's
// process-wide state (config, cache, game list) reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "api/handler.h"
#include "library/json.h"
#include "library/record.h"

namespace vyr::test {

namespace fs = std::filesystem;

// Polls `what` until it holds or `seconds` have passed: work on other threads
// or in other processes takes however long a busy machine makes it.
inline bool eventually(const std::function<bool()>& what, double seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return what();
}

// A file below `folder` as the program spells the paths it finds: `rel` is
// written with "/", the answer uses the system's separator throughout.
inline std::string native_path(const fs::path& folder, const std::string& rel) {
  return (folder / fs::path(rel).make_preferred()).string();
}

class Sandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a file below the base folder (creating folders); returns its path.
  fs::path write(const std::string& rel, const std::string& content = "x");
  // A fake game folder with an executable of `exe_size` bytes.
  fs::path make_game(const std::string& rel, const std::string& exe = "Game.exe", size_t exe_size = 16);
  std::string read(const fs::path& p) const;
  // The config file as JSON (an empty object when missing).
  json config_file() const;
  // The config in memory: replaced, and read, under its lock.
  void set_config(const json& j);
  json config();

  // A request as the page would send it (Host header set).
  Request get(const std::string& path_and_query) const;
  Request post(const std::string& path_and_query, const std::string& body = "") const;
  Reply call(const Request& r);

  // Publishes records into the handler state.
  void publish(const std::vector<GameRecord>& records, bool ready = true);

  fs::path base;
};

}  // namespace vyr::test
