// Case mapping of single code points through the system's tables.
#include "platform/casemap.h"
#include "tests/platform_win/support.h"

namespace vyr::test::win {
namespace {

TEST(CaseMap, OneCodePointEachWay) {
  struct Case {
    char32_t upper, lower;
  } cases[] = {
      {U'A', U'a'},
      {U'\u00C9', U'\u00E9'},  // É é
      {U'\u03A3', U'\u03C3'},  // Σ σ
      {U'\u042F', U'\u044F'},  // Я я
      {U'\u0178', U'\u00FF'},  // Ÿ ÿ, outside Latin-1 one way
      {U'\U00010400', U'\U00010428'},  // Deseret, beyond 16 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.upper));
    EXPECT_EQ(platform::lower_case(c.upper), c.lower);
    EXPECT_EQ(platform::upper_case(c.lower), c.upper);
    EXPECT_EQ(platform::lower_case(c.lower), c.lower);
  }
  // Code points without a case, and ones that are not characters, stay.
  for (char32_t c : {U'1', U'\u65E5', U'\u00DF', static_cast<char32_t>(0xD800), static_cast<char32_t>(0x110000)}) {
    EXPECT_EQ(platform::lower_case(c), c);
    EXPECT_EQ(platform::upper_case(c), c) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace vyr::test::win
