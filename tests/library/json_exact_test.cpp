/*
 * Checks parse_exact_or_discard against parse_or_discard, which serves as the reference. Valid
 * texts go through both, and the two trees must be equal and print alike; the exact tree is then
 * walked to confirm that no array or object holds unused capacity. Repeated keys and malformed
 * texts have their own tests, where both parsers must again agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/json.h"

namespace vyr::test {
namespace {

// Every list and object in the tree holds exactly its members.
void expect_no_spare_room(const json& j) {
  // Scalars match neither branch, which ends the recursion.
  if (j.is_array()) {
    const auto& items = j.get_ref<const json::array_t&>();
    EXPECT_EQ(items.capacity(), items.size()) << j.dump();
    for (const auto& v : items) expect_no_spare_room(v);
  } else if (j.is_object()) {
    const auto& members = j.get_ref<const json::object_t&>();
    EXPECT_EQ(members.capacity(), members.size()) << j.dump();
    for (const auto& [k, v] : members) expect_no_spare_room(v);
  }
}

TEST(JsonExact, SameTreeAsTheLibraryParserWithNoSpareRoom) {
  const std::vector<std::string> docs = {
      "{}",
      "[]",
      "null",
      "  true ",
      "-12",
      "18446744073709551615",
      "1.5e300",
      "\"caf\\u00e9 \\ud83c\\udfae \\\"q\\\"\"",
      // Member order is kept as written, not sorted.
      R"({"zeta": 1, "alpha": [1, 2, 3], "mid": {"b": null, "a": false}})",
      // The shape of a game's entry: sessions are small objects in a list.
      R"({"moonlit tales v1.2": {"notes": "route ending", "tags": ["wip", "renpy", "lake"], "playtime": 4210,
          "played": 1700123456, "sessions": [{"t": 1700000000, "d": 300}, {"t": 1700090000, "d": 3910}]},
          "_prefs": {"sort": "name"}, "_collections": [{"id": 1, "name": "Fav", "games": []}]})",
      R"([[[[[]]]], [{}], [{"a": [{"b": [1, {"c": []}]}]}], 0, -0.0, "x"])",
      // Many members: the top level of a big config.
      [] {
        std::string s = "{";
        // Yields {"game 0": [0],"game 1": [1], and so on, with the comma left out before the first
        // member only.
        for (int i = 0; i < 300; ++i) s += (i ? "," : "") + ("\"game " + std::to_string(i) + "\": [" + std::to_string(i) + "]");
        return s + "}";
      }(),
  };
  for (const auto& text : docs) {
    SCOPED_TRACE(text.substr(0, 120));
    json exact = parse_exact_or_discard(text);
    json usual = parse_or_discard(text);
    ASSERT_FALSE(exact.is_discarded());
    EXPECT_EQ(exact, usual);
    // Equality alone would let 0.0 pass for -0.0, or 1 for 1.0; the printed text tells them apart.
    EXPECT_EQ(dump_pretty(exact), dump_pretty(usual));
    expect_no_spare_room(exact);
  }
}

TEST(JsonExact, RepeatedKeysKeepTheirFirstPlaceAndTakeTheLastValue) {
  std::string many = "{";
  // Keys cycle through k0 to k14, so k0 is written at 0, 15 and 30 and must end as 30, while k10
  // ends as 25.
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i % 15) + "\": " + std::to_string(i) + ",";
  many += "\"end\": 1}";
  for (const std::string& text : {std::string(R"({"a": 1, "b": 2, "a": 3})"),
                                  std::string(R"({"x": {"a": 1, "a": {"deep": [1]}}, "y": [{"a": 1, "b": 2, "b": 5}]})"),
                                  many}) {
    SCOPED_TRACE(text);
    json exact = parse_exact_or_discard(text);
    EXPECT_EQ(dump_line(exact), dump_line(parse_or_discard(text)));
  }
  // A literal result, so the two parsers cannot pass by sharing a mistake.
  EXPECT_EQ(dump_line(parse_exact_or_discard(R"({"a": 1, "b": 2, "a": 3})")), R"({"a":3,"b":2})");
}

TEST(JsonExact, BrokenTextIsDiscarded) {
  // Here 1e999 is well-formed but overflows a double, and [01] has a forbidden leading zero.
  for (const char* text : {"", "   ", "{", "[1, 2", R"({"a": 1,})", R"({"a" 1})", "[1] [2]", "{} x", "nul",
                           "\"open", "[1, 2]]", R"({"a": [1, {"b": 2]})", "1e999", "[01]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_exact_or_discard(text).is_discarded());
    EXPECT_TRUE(parse_or_discard(text).is_discarded());
  }
}

}  // namespace
}  // namespace vyr::test
