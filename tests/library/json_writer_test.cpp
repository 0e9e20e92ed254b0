#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "library/json.h"

namespace vyr::test {
namespace {

// What the config file held before the program wrote it itself: the JSON
// library's own pretty form. Every saved file must stay byte for byte the same.
std::string library_form(const json& j) { return j.dump(1, ' ', true, json::error_handler_t::replace); }

TEST(JsonWriter, AwkwardTextsAsValuesAndKeys) {
  const std::vector<std::string> texts = {
      "",
      "plain words",
      "quote \" backslash \\ slash /",
      "\b\f\n\r\t",
      std::string("nul \0 inside", 12),
      "\x01\x1f\x7f",  // other controls and DEL
      "caf\xc3\xa9 \xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",  // two- and three-byte characters
      "\xf0\x9f\x8e\xae emoji",                          // four bytes: a surrogate pair
      "\xef\xbb\xbf bom and \xe2\x80\xa8 line separator",
      "bad \xff\xfe bytes",
      "cut short \xe3\x82",
      "\xc3",
      "overlong \xc0\xaf and surrogate \xed\xa0\x80",
      "\x80 lone continuation",
      "mixed \n \xc3\xa9 \x01 \xff \"",
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(json(t).dump(-1, ' ', true, json::error_handler_t::replace));
    json j = json::object();
    j[t] = t;
    j["list"] = json::array({t, json::object({{t, json::array({t})}})});
    EXPECT_EQ(dump_pretty(j), library_form(j));
    EXPECT_EQ(dump_pretty(json(t)), library_form(json(t)));
  }
}

TEST(JsonWriter, NumbersAndShapes) {
  const json values = json::array({
      0, -1, 1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(), 0.0, -0.0, 1.0, 0.1, 1.5e-7, 1e16, 1e21, 123456789.125,
      1700000000.5, 3.0e-310, std::numeric_limits<double>::max(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), true, false, nullptr,
      json::object(), json::array(), json::array({json::array(), json::object(), json::array({1, 2})}),
  });
  EXPECT_EQ(dump_pretty(values), library_form(values));
  for (const auto& v : values) EXPECT_EQ(dump_pretty(v), library_form(v)) << v.dump();
  // Member order is kept, not sorted.
  json ordered = json::object({{"z", 1}, {"a", json::object({{"y", 2}, {"b", 3}})}});
  EXPECT_EQ(dump_pretty(ordered), library_form(ordered));
  EXPECT_EQ(dump_pretty(ordered), "{\n \"z\": 1,\n \"a\": {\n  \"y\": 2,\n  \"b\": 3\n }\n}");
}

// A large config shaped like a real one (special sections, games with
// notes, tags, routes and sessions), with random bytes in some texts.
TEST(JsonWriter, LargeGeneratedConfig) {
  std::mt19937 rng(42);
  auto text = [&](size_t n, bool wild) {
    std::string s;
    for (size_t k = 0; k < n; ++k) {
      unsigned r = rng();
      s += wild ? static_cast<char>(r & 0xff) : static_cast<char>(0x20 + r % 95);
    }
    return s;
  };
  json cfg = json::object();
  cfg["_prefs"] = {{"sort", "name"}, {"zoom", 1.25}, {"hotkey", "Ctrl+Shift+O"}};
  cfg["_collections"] = json::array({{{"id", 1}, {"name", "Backlog \xe2\x98\x85"}}});
  for (int g = 0; g < 3000; ++g) {
    json e = json::object();
    e["notes"] = text(40 + rng() % 80, g % 50 == 0);
    e["tags"] = json::array({"wip", text(6, g % 70 == 0)});
    e["playtime"] = static_cast<double>(rng() % 100000) / (g % 3 ? 1 : 7);
    e["played"] = 1700000000 + static_cast<std::int64_t>(rng() % 10000000);
    json sessions = json::array();
    for (int s = 0; s < 10; ++s) sessions.push_back({{"t", 1700000000 + s * 5000}, {"d", rng() % 7200}});
    e["sessions"] = std::move(sessions);
    if (g % 9 == 0) e["routes"] = json::array({{{"name", text(12, g % 27 == 0)}, {"done", g % 2 == 0}}});
    if (g % 13 == 0) e["headerpos"] = json::array({12.5, -0.0001});
    cfg[text(10, g % 100 == 0) + std::to_string(g)] = std::move(e);
  }
  const std::string mine = dump_pretty(cfg), theirs = library_form(cfg);
  ASSERT_GT(theirs.size(), 1000000u);
  EXPECT_EQ(mine.size(), theirs.size());
  EXPECT_TRUE(mine == theirs) << "first difference at byte "
                              << std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end()).first - mine.begin();
  // And it reads back as the same config.
  EXPECT_EQ(json::parse(mine), json::parse(theirs));
}

}  // namespace
}  // namespace vyr::test
