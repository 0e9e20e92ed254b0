#include "library/session_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "api/handler.h"
#include "library/backup.h"
#include "library/atomic_writer.h"
#include "library/fsutil.h"
#include "library/game_config.h"
#include "library/json_pieces.h"
#include "library/paths.h"
#include "library/store.h"
#include "play/sessions.h"
#include "play/stats.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using SessionLogs = Sandbox;

struct Case {
  const char* what;
  const char* sessions;  // JSON text of the "sessions" member
  bool packed;           // held packed in memory once loaded
};

// Lists a user's file may hold: only the exact records pack; everything else
// must survive as it was written.
const std::vector<Case> CASES = {
    {"records", R"([{"t": 1700000000, "d": 60}, {"t": 1700000500, "d": 0}, {"t": 1700009000, "d": 7200}])", true},
    {"one record", R"([{"t": 1700000000, "d": 60}])", true},
    {"empty list", "[]", false},
    {"fractional length", R"([{"t": 1700000000, "d": 60.5}])", false},
    {"whole-valued float", R"([{"t": 1700000000, "d": 60.0}])", false},
    {"extra member", R"([{"t": 1700000000, "d": 60, "c": 59}])", false},
    {"members swapped", R"([{"d": 60, "t": 1700000000}])", false},
    {"length missing", R"([{"t": 1700000000}])", false},
    {"negative numbers", R"([{"t": -5, "d": -1}, {"t": 1700000000, "d": 3}])", true},
    {"largest signed", R"([{"t": 9223372036854775807, "d": -9223372036854775808}])", true},
    {"beyond signed", R"([{"t": 9223372036854775808, "d": 1}])", false},
    {"text values", R"([{"t": "1700000000", "d": "60"}])", false},
    {"boolean value", R"([{"t": 1700000000, "d": true}])", false},
    {"one odd item among records", R"([{"t": 1700000000, "d": 60}, 5])", false},
    {"nested list", R"([[1700000000, 60]])", false},
    {"not a list", R"({"t": 1700000000, "d": 60})", false},
    {"a number", "42", false},
};

// A file with the case's list in a game entry, another game, and a special
// section with a member of the same name that is not a game's.
std::string config_text(const Case& c) {
  return std::string(R"({"_prefs": {"sessions": [{"t": 1, "d": 2}]},)") + R"("g": {"playtime": 90, "sessions": )" +
         c.sessions + R"(, "notes": "after"}, "other": {"sessions": [{"t": 1700000100, "d": 5}]}})";
}

// The list as the log shows it: newest first.
json newest_first(json list) {
  if (!list.is_array()) return json::array();
  std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
    auto start = [](const json& e) { return e.is_object() ? num_or(e, "t", 0) : 0.0; };
    return start(a) > start(b);
  });
  return list;
}

TEST_F(SessionLogs, ListsLoadSaveAndEditAsTheirPlainForm) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.what);
    const json plain = json::parse(config_text(c));
    const std::string original = dump_pretty(plain);
    atomic_write(CONFIG_PATH, original);
    load_config();
    {
      std::lock_guard lk(CONFIG_LOCK);
      EXPECT_EQ(is_packed_sessions(CONFIG["g"]["sessions"]), c.packed);
      EXPECT_FALSE(is_packed_sessions(CONFIG["_prefs"]["sessions"]));
      EXPECT_EQ(plain_copy(CONFIG), plain);
      // Untouched, a save writes the file's own bytes, whole or piece by piece.
      EXPECT_EQ(dump_pretty(CONFIG), original);
      std::string pieces;
      EXPECT_EQ(dump_pretty_to(CONFIG, [&](std::string_view p) { return pieces += p, true; }, 16),
                PrettyStream::done);
      EXPECT_EQ(pieces, original);
      ASSERT_TRUE(save_config());
    }
    EXPECT_EQ(read(CONFIG_PATH), original);

    // The log route and the stats read the same records as from the plain
    // list (set as it is, without packing).
    GameRecord rec;
    rec.key = "g";
    rec.name = "G";
    const GameList games{std::make_shared<GameRecord>(rec)};
    auto answers = [&] {
      json out = {{"log", game_sessions("g")}, {"stats", json::array()}};
      for (const StatsGame& s : stats_snapshot(games))
        for (const StatsSession& e : s.sessions) out["stats"].push_back({e.t, e.d});
      return out;
    };
    const json from_packed = answers();
    set_config(plain);
    EXPECT_EQ(from_packed, answers());
    EXPECT_EQ(from_packed["log"], newest_first(plain["g"]["sessions"]));
    load_config();

    // A new session goes in start order (after every record that started no
    // later) into a list, and replaces anything else.
    json expected = plain;
    json& log = expected["g"]["sessions"];
    if (!log.is_array()) log = json::array();
    auto at = log.end();
    while (at != log.begin() && std::prev(at)->is_object() && num_or(*std::prev(at), "t", 0) > 1800000000) --at;
    log.insert(at, json{{"t", 1800000000}, {"d", 30}});
    {
      std::lock_guard lk(CONFIG_LOCK);
      add_session_record(game_section("g"), 1800000000.75, 30.9);
      mark_config_changed("g");
      ASSERT_TRUE(save_config());
    }
    EXPECT_EQ(read(CONFIG_PATH), dump_pretty(expected));
    EXPECT_EQ(config(), expected);
    EXPECT_EQ(game_sessions("g"), newest_first(log));
  }
}

// Everything that writes the config, or a part of it, in the library's own
// one-line form or as a backup shows the plain lists, never their bytes.
TEST_F(SessionLogs, CopiesAndRepliesShowThePlainLists) {
  const json plain = json::parse(config_text(CASES[0]));
  atomic_write(CONFIG_PATH, dump_pretty(plain));
  load_config();
  json section;
  {
    std::lock_guard lk(CONFIG_LOCK);
    ASSERT_TRUE(is_packed_sessions(CONFIG["g"]["sessions"]));
    section = CONFIG["g"];
    EXPECT_TRUE(holds_packed(section));
    EXPECT_EQ(dump_line(CONFIG), dump_line(plain));
    EXPECT_EQ(json_text(section), json_text(plain["g"]));
    EXPECT_EQ(dump_pretty(backup_content(CONFIG)), dump_pretty(plain));
  }
  EXPECT_TRUE(json_truthy(section["sessions"]));
  EXPECT_EQ(json_reply(section).body, plain["g"].dump());
  EXPECT_EQ(json_reply(json::array({section})).body, json::array({plain["g"]}).dump());

  fs::path exported;
  std::string error;
  ASSERT_TRUE(export_backup(exported, error)) << error;
  EXPECT_EQ(read(exported), dump_pretty(plain));

  // An imported backup is held packed too, and saves as it came.
  json backup = plain;
  backup["h"] = {{"sessions", json::array({{{"t", 1700000200}, {"d", 9}}})}};
  ASSERT_EQ(import_backup(backup), ImportResult::ok);
  {
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_TRUE(is_packed_sessions(CONFIG["h"]["sessions"]));
  }
  EXPECT_EQ(read(CONFIG_PATH), dump_pretty(backup));
}

}  // namespace
}  // namespace vyr::test
