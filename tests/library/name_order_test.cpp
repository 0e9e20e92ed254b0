#include "library/name_order.h"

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

}  // namespace
}  // namespace vyr::test
