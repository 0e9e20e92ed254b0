// A sandbox for tests: a fresh temporary base folder, with the program's
// process-wide state (config, cache, game list) reset around each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/handler.h"
#include "library/json.h"
#include "library/record.h"

namespace vyr::test {

namespace fs = std::filesystem;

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

  // A request as the page would send it (Host header set).
  Request get(const std::string& path_and_query) const;
  Request post(const std::string& path_and_query, const std::string& body = "") const;
  Reply call(const Request& r);

  // Publishes records into the handler state.
  void publish(const std::vector<GameRecord>& records, bool ready = true);

  fs::path base;
};

}  // namespace vyr::test
