// On Windows, narrow strings become paths as UTF-8 and come back unchanged.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

namespace fs = std::filesystem;

TEST(Utf8Paths, NarrowStringsAreReadAsUtf8) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {
      {"Game.exe", L"Game.exe"},
      {"\xC3\x88ve", L"\u00C8ve"},                                      // two bytes
      {"\xE2\x80\x94 \xE6\x81\x8B", L"\u2014 \u604B"},                  // three bytes
      {"a\xF0\x9F\x8E\xAE" "b", std::wstring(L"a") + L"\xD83C\xDFAE" + L"b"},  // four: a surrogate pair
  };
  for (const auto& c : cases) {
    fs::path p(c.utf8);
    EXPECT_EQ(p.wstring(), c.wide) << c.utf8;
    EXPECT_EQ(p.string(), c.utf8);
  }
}

TEST(Utf8Paths, MalformedUtf8IsRefused) {
  const std::string bad[] = {
      "\x80",              // a continuation byte alone
      "\xC3(",             // a lead byte without its continuation
      "\xE6\x81",          // cut short
      "\xC0\xAF",          // overlong "/"
      "\xED\xA0\x80",      // a surrogate written as UTF-8
      "\xF4\x90\x80\x80",  // past U+10FFFF
  };
  for (const auto& s : bad) EXPECT_THROW(fs::path{s}, fs::filesystem_error) << testing::PrintToString(s);
}

class Utf8Files : public Sandbox {};

TEST_F(Utf8Files, AFolderNamedOutsideAsciiIsMadeAndListedUnderItsName) {
  const std::string name = "\xC3\x88ve \xE2\x80\x94 \xE6\x81\x8B";  // "Ève — 恋"
  write(name + "/notes.txt", "hi");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(base)) names.push_back(e.path().filename().string());
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  // What Windows itself holds is the UTF-16 form of the name.
  EXPECT_TRUE(fs::exists(base / std::wstring(L"\u00C8ve \u2014 \u604B") / L"notes.txt"));
  EXPECT_EQ(read(base / name / "notes.txt"), "hi");
}

}  // namespace
}  // namespace vyr::test
#endif
