#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string_view>

#include "library/json.h"
#include "library/json_pieces.h"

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
json generated_config(int games) {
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
  for (int g = 0; g < games; ++g) {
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
  return cfg;
}

TEST(JsonWriter, LargeGeneratedConfig) {
  const json cfg = generated_config(3000);
  const std::string mine = dump_pretty(cfg), theirs = library_form(cfg);
  ASSERT_GT(theirs.size(), 1000000u);
  EXPECT_EQ(mine.size(), theirs.size());
  EXPECT_TRUE(mine == theirs) << "first difference at byte "
                              << std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end()).first - mine.begin();
  // And it reads back as the same config.
  EXPECT_EQ(json::parse(mine), json::parse(theirs));
}

// Written in pieces, the text is the same, whatever the piece size: the
// pieces joined equal the whole text, and each piece stays near the size
// asked for unless one member alone is longer.
TEST(JsonWriter, PiecesJoinToTheWholeText) {
  const json big = generated_config(400);
  json awkward = json::object();
  awkward["caf\xc3\xa9"] = json::array({"bad \xff bytes", std::string(5000, 'x'), json::object(), json::array()});
  awkward["nested"] = {{"a", {{"b", json::array({1, 2.5, nullptr, true})}}}};
  const json docs[] = {big, awkward, json::object(), json::array(), json("plain text"), json(42)};
  for (size_t chunk : {size_t{1}, size_t{100}, size_t{64 * 1024}, size_t{1} << 30}) {
    for (const json& doc : docs) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", " + dump_line(doc).substr(0, 40));
      std::string joined;
      size_t pieces = 0, longest = 0;
      auto sink = [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        joined += piece;
        ++pieces;
        longest = std::max(longest, piece.size());
        return true;
      };
      ASSERT_EQ(dump_pretty_to(doc, sink, chunk), PrettyStream::done);
      EXPECT_TRUE(joined == dump_pretty(doc));
      if (&doc == &big && chunk == 64 * 1024) {
        EXPECT_GT(pieces, 1u);
        // A game's entry is well under a kilobyte.
        EXPECT_LT(longest, chunk + 4096);
      }
    }
  }
}

// A sink that refuses a piece stops the writing: nothing more is offered.
// A value only the library can write is reported before anything is lost.
TEST(JsonWriter, PiecesStopWhenRefusedOrUnusual) {
  const json big = generated_config(200);
  int offered = 0;
  auto refuse_second = [&](std::string_view) { return ++offered < 2; };
  EXPECT_EQ(dump_pretty_to(big, refuse_second, 1000), PrettyStream::refused);
  EXPECT_EQ(offered, 2);

  int small_offered = 0;
  auto refuse_all = [&](std::string_view) { return ++small_offered, false; };
  EXPECT_EQ(dump_pretty_to(json::object({{"a", 1}}), refuse_all, 1 << 20), PrettyStream::refused);
  EXPECT_EQ(small_offered, 1);

  json odd = json::object({{"a", 1}, {"blob", json::binary({1, 2, 3})}});
  auto take = [](std::string_view) { return true; };
  EXPECT_EQ(dump_pretty_to(odd, take, 1), PrettyStream::unusual);
  EXPECT_EQ(dump_pretty(odd), library_form(odd));
}

}  // namespace
}  // namespace vyr::test
