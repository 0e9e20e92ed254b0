#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/fileio.h"
#include "platform/u8path.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using SaveLater = Sandbox;

std::uint64_t note(const std::string& key, const json& value) {
  std::lock_guard lk(CONFIG_LOCK);
  CONFIG[key] = value;
  mark_config_changed();
  return save_config_later();
}

// Edits from many threads at once: every reply waits for its own change, and
// once every wait has returned the file holds all of them.
TEST_F(SaveLater, EveryWaitedChangeIsOnDisk) {
  constexpr int N = 16;
  std::vector<std::thread> threads;
  std::vector<int> results(N, -1);
  for (int k = 0; k < N; ++k)
    threads.emplace_back([k, &results] {
      std::uint64_t t = note("game" + std::to_string(k), {{"notes", "note " + std::to_string(k)}});
      bool ok = wait_config_saved(t);
      // What the reply promises: this change is in the file now.
      json file = json::parse(*read_file(CONFIG_PATH));
      results[k] = ok && file.value("game" + std::to_string(k), json::object()).value("notes", "") ==
                               "note " + std::to_string(k);
    });
  for (auto& t : threads) t.join();
  for (int k = 0; k < N; ++k) EXPECT_EQ(results[k], 1) << k;
  json file = config_file();
  for (int k = 0; k < N; ++k) EXPECT_EQ(file["game" + std::to_string(k)]["notes"], "note " + std::to_string(k));
}

// Changes noted before a write starts are in that write: waiting for the
// last one covers the earlier ones, which then need no write of their own.
TEST_F(SaveLater, OneWriteCoversEveryEarlierChange) {
  std::uint64_t a = note("a", {{"fav", true}});
  std::uint64_t b = note("b", {{"fav", true}});
  ASSERT_LT(a, b);
  EXPECT_TRUE(wait_config_saved(b));
  // Replace the file behind the program's back: a second write for `a`
  // would bring its members back.
  ASSERT_TRUE(atomic_write(CONFIG_PATH, "{\"marker\": 1}"));
  EXPECT_TRUE(wait_config_saved(a));
  EXPECT_EQ(config_file(), json::parse("{\"marker\": 1}"));
}

// A plain save holds every change noted before it.
TEST_F(SaveLater, APlainSaveAnswersEarlierWaits) {
  std::uint64_t t = note("c", {{"notes", "x"}});
  {
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(save_config());
  }
  ASSERT_TRUE(atomic_write(CONFIG_PATH, "{}"));
  EXPECT_TRUE(wait_config_saved(t));
  EXPECT_EQ(config_file(), json::object());
}

// A write that fails answers false, keeps the change in memory, and the next
// save that works stores it.
TEST_F(SaveLater, AFailedWriteIsReportedAndTheChangeKept) {
  fs::create_directories(CONFIG_PATH / "in the way");
  std::uint64_t t = note("d", {{"notes", "kept"}});
  EXPECT_FALSE(wait_config_saved(t));
  {
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_EQ(CONFIG["d"]["notes"], "kept");
  }
  fs::remove_all(CONFIG_PATH);
  std::uint64_t u = note("e", {{"fav", true}});
  EXPECT_TRUE(wait_config_saved(u));
  json file = config_file();
  EXPECT_EQ(file["d"]["notes"], "kept");
  EXPECT_EQ(file["e"]["fav"], true);
}

// A reader holding the config file open for a moment never makes a save
// fail: on Windows a file that anyone has open cannot be replaced, so the
// save waits for it to let go. Both the program's own reader and a plain one
// (the C library's, as other programs open it).
TEST_F(SaveLater, AReaderHoldingTheFileBrieflyDoesNotMakeASaveFail) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(save_config());
  }
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> open;
  };
  const Case cases[] = {
      {"own", [] {
         std::error_code ec;
         auto f = std::make_shared<platform::File>(platform::File::open_read(platform::u8string(CONFIG_PATH), ec));
         return f->is_open() ? std::shared_ptr<void>(f) : nullptr;
       }},
      {"plain", [] {
         auto f = std::make_shared<std::ifstream>(CONFIG_PATH, std::ios::binary);
         return f->is_open() ? std::shared_ptr<void>(f) : nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<void> reader = c.open();
    ASSERT_TRUE(reader);
    std::thread release([&reader] {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      reader.reset();
    });
    bool ok = wait_config_saved(note(c.name, {{"notes", "saved"}}));
    release.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(config_file()[c.name]["notes"], "saved");
  }
}

}  // namespace
}  // namespace vyr::test
