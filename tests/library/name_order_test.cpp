#include "library/name_order.h"

#include "library/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vyr::test {
namespace {

struct OrderCase {
  const char* first;
  const char* second;  // strictly after `first`
};

TEST(NameOrder, OrdersAsWindowsListsAFolder) {
  const OrderCase cases[] = {
      {"alpha", "Beta"},                        // case is ignored...
      {"Game.exe", "game.exe"},                 // ...until it is all that differs
      {"screenshot0009.png", "screenshot0010.png"},
      {"screenshot10.png", "screenshot2.png"},  // characters, not numbers
      {"abc", "abcd"},
      {"GameZ", "Game_"},                       // "_" comes after the upper-case letters
      {"f", "\xC3\xA9"},                          // "é" (upper "É" U+00C9) after every ASCII letter
      {"\xC3\xA9" "a", "\xC3\x89" "b"},            // "éa" before "Éb": case is ignored beyond ASCII too
      {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1"},      // U+1F600 before U+FF21: UTF-16 units, not code points
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(name_less(c.first, c.second)) << c.first << " < " << c.second;
    EXPECT_FALSE(name_less(c.second, c.first)) << c.second << " < " << c.first;
  }
  EXPECT_FALSE(name_less("same", "same"));

  std::vector<std::string> names = {"screenshot0010.png", "b.exe", "Screenshot0002.png", "_extra", "A.exe",
                                    "screenshot0001.png", "a.exe", "Game_Data", "GameData"};
  sort_by_name(names, [](const std::string& s) -> const std::string& { return s; });
  EXPECT_EQ(names, (std::vector<std::string>{"A.exe", "a.exe", "b.exe", "GameData", "Game_Data",
                                             "screenshot0001.png", "Screenshot0002.png", "screenshot0010.png",
                                             "_extra"}));
}

// The comparison as first written: both names decoded and upper-cased whole,
// then compared as UTF-16. The faster one must agree on every pair.
int reference_compare(std::string_view a, std::string_view b) {
  auto units = [](std::string_view s) {
    std::u16string out;
    for (char32_t c : utf8_decode(s)) {
      if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(upper_cp(c)));
      } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      }
    }
    return out;
  };
  int c = units(a).compare(units(b));
  if (c != 0) return c < 0 ? -1 : 1;
  return a == b ? 0 : a < b ? -1 : 1;
}

TEST(NameOrder, OddNamesOrderAsWhenDecodedWhole) {
  const std::vector<std::string> names = {
      "", "a", "A", "ab", "Caf\xC3\xA9", "CAF\xC3\x89", "caf\xC3\xA9s", "cafe",
      "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C", "\xD0\xBD\xD0\xBE\xD1\x87\xD1\x8C",  // "Ночь", "ночь"
      "\xE5\xA4\x8F\xE3\x81\xAE\xE6\x97\xA5",                                // "夏の日"
      "stra\xC3\x9F" "e", "STRASSE",                                      // "ß" has no one-character upper case
      "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80x", "\xEF\xBC\xA1", "\xEF\xBF\xBD",  // U+1F600, U+FF21, U+FFFD
      "\xFF", "x\xFF", "x\xC3", "x\xC3(", "x\xC3\xA9", "x\xE2\x82", "\xC0\xAF", "\xED\xA0\x80",  // bad bytes and sequences
      "\xF4\x90\x80\x80", "\xE1\xBA\x9E", "\xC7\x85", "\xC7\x86",                 // past U+10FFFF, "ẞ", "ǅ", "ǆ"
      "game_", "Game\xC3\xA9", "GAME",
      // Shared words beyond ASCII, then a difference in case or letter.
      "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C a", "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C B",
      "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C \xC3\xA9", "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C \xC3\x89x",
      "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C \xF0\x9F\x98\x80", "\xD0\x9D\xD0\xBE\xD1\x87\xD1\x8C",
  };
  for (const auto& a : names)
    for (const auto& b : names) {
      bool want = reference_compare(a, b) < 0;
      EXPECT_EQ(name_less(a, b), want) << testing::PrintToString(a) << " < " << testing::PrintToString(b);
    }
  // A few of the outcomes spelled out.
  EXPECT_TRUE(name_less("\xEF\xBF\xBD", "\xFF"));   // a bad byte reads as U+FFFD; then the bytes decide
  EXPECT_TRUE(name_less("x\xC3", "x\xC3("));          // a cut sequence is one U+FFFD, then "(" follows
  EXPECT_TRUE(name_less("x\xC3\xA9", "x\xC3"));       // "xé" before "x" + U+FFFD, though its bytes start alike
  EXPECT_TRUE(name_less("CAF\xC3\x89", "Caf\xC3\xA9"));  // equal ignoring case: bytes decide
  EXPECT_TRUE(name_less("\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80x"));
}

}  // namespace
}  // namespace vyr::test
