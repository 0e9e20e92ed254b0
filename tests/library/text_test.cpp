#include <gtest/gtest.h>

#include <string>

#include "library/text.h"

namespace vyr::test {
namespace {

// Game keys are lower-cased folder names, so the lowering must give the same
// bytes for any name a folder can have, broken UTF-8 included.
TEST(ToLower, LowersEveryKindOfName) {
  struct Case {
    const char* what;
    std::string in;
    std::string want;
  };
  const std::string bad = "\xEF\xBF\xBD";  // what an undecodable byte becomes
  const Case cases[] = {
      {"plain ASCII", "Moonlit_Tales-0.4.1-PC", "moonlit_tales-0.4.1-pc"},
      {"ASCII around other scripts", "Café-НОЧЬ_1.0 Ω", "café-ночь_1.0 ω"},
      {"letters without case stay", "夏の日 Game", "夏の日 game"},
      {"four-byte characters stay", "A\xF0\x9F\x98\x80Z", "a\xF0\x9F\x98\x80z"},
      {"dotted capital I becomes two characters", "İstanbul", "i\xCC\x87stanbul"},
      {"a byte that starts nothing", "A\xFF" "B", "a" + bad + "b"},
      {"a sequence cut short", "A\xC3", "a" + bad},
      {"a sequence cut by ASCII", "\xE2\x82Z", bad + bad + "z"},
      {"an overlong form", "\xC0\xAF" "A", bad + bad + "a"},
      {"a surrogate", "\xED\xA0\x80", bad + bad + bad},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(to_lower(c.in), c.want);
  }
}

}  // namespace
}  // namespace vyr::test
