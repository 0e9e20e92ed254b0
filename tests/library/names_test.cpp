#include <gtest/gtest.h>

#include <string>

#include "library/names.h"

namespace vyr::test {
namespace {

struct NameCase {
  const char* folder;
  const char* fallback;
  const char* want;
};

TEST(Names, PrettyName) {
  const NameCase cases[] = {
      {"Moonlit_Tales-0.4.1-pc", "", "Moonlit Tales"},
      {"StarHaven-Ep3-v2.1b-win", "", "StarHaven Ep3"},
      {"Night Shift 2 11", "", "Night Shift"},
      {"LoveTrap-LoveTrap-1.0", "", "LoveTrap"},
      {"v1.2", "Game", "Game"},
      {"-pc-", "Launcher", "Launcher"},
      {"Tale-of-Two-Two-1.0", "", "Tale of Two"},
      {"Brother-Other-1.0", "", "Brother"},
      {"Tale-of-A-A", "", "Tale of A A"},
      {"Game-x64-linux", "", "Game"},
      {"Summer__Days   3-32", "", "Summer Days"},
      // Digits, word characters and separators of every script.
      {"Café_Nocturne-v٣", "", "Café Nocturne"},
      {"Ночной_Город-١.٢", "", "Ночной Город"},
      {"Night Shift ٢", "", "Night Shift"},
      {"Game\u3000Title 1.0", "", "Game Title"},
      {"Night\u202FShift-1.0", "", "Night Shift"},
      {"Hero-v2\u00B2", "", "Hero"},          // "²" is a number, so a word character
      {"Hero-v2\u0301", "", "Hero v2\u0301"},  // a combining mark is not
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_name(c.folder, c.fallback), c.want) << c.folder;
}

TEST(Names, ParseVersion) {
  const std::pair<const char*, const char*> cases[] = {
      {"Moonlit_Tales-0.4.1-pc", "0.4.1"},
      {"Harbor-Lights-0-9-2-pc", "0.9.2"},
      {"Night Shift 2", ""},
      {"StarHaven-V0.5", "V0.5"},
      {"Game-v12", "V12"},
      {"Game-v3-1.0", "V3"},        // the earlier token wins, whatever its kind
      {"Game-ep1.5b", "ep1.5b"},    // letter case kept
      {"Game-.1.2.", "1.2"},
      {"Game-64-1-2", "1.2"},        // a build token before the run is skipped
      {"Game-1-2-64-3", "1.2"},      // and ends a run
      {"Game-2-x-3-4", ""},          // only the first run counts
      {"Game", ""},
      {"Ночь-٠-٩", "٠.٩"},
      {"Hero-v2\u00B2", "V2\u00B2"},
      {"Straße-v2ß", "V2SS"},  // full upper case, as for any text
  };
  for (const auto& [folder, want] : cases) EXPECT_EQ(parse_version(folder), want) << folder;
}

// Names of more tokens than the splitting holds without an allocation, in
// both of its forms (plain ASCII, and decoded code points).
TEST(Names, LongNamesKeepEveryToken) {
  for (const std::string first : {"Va", "Vé"}) {
    SCOPED_TRACE(first);
    std::string folder = first, want = first;
    for (char c = 'b'; c <= 'z'; ++c) {
      folder += std::string("_W") + c;
      want += std::string(" W") + c;
    }
    for (char c = 'a'; c <= 'p'; ++c) {
      folder += std::string("-X") + c;
      want += std::string(" X") + c;
    }
    // 42 name tokens, then a version and build tokens to drop.
    EXPECT_EQ(pretty_name(folder + "-1.2.3-pc-x64", ""), want);
    EXPECT_EQ(parse_version(folder + "-1.2.3-pc-x64"), "1.2.3");
    EXPECT_EQ(parse_version(folder + "-4-5-6"), "4.5.6");
    EXPECT_EQ(name_tokens(folder + "-1.2.3").size(), 43u);
  }
}

}  // namespace
}  // namespace vyr::test
