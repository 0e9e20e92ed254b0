/*
 * Rebuilds one JSON object per game from the script that carries the game list as columns,
 * checking the format with test expectations on the way. The script's wrapper is stripped, the
 * quoted JavaScript string is decoded to JSON text, and the parsed columns are turned into rows
 * with defaults filled in for absent fields.
 */
#include "tests/support/page_list.h"

#include <gtest/gtest.h>

#include "api/page.h"

namespace vyr::test {

std::string decode_js_single_quoted(const std::string& call) {
  const std::string head = "JSON.parse('", tail = "')";
  EXPECT_EQ(call.rfind(head, 0), 0u);
  EXPECT_EQ(call.substr(call.size() - tail.size()), tail);
  std::string in = call.substr(head.size(), call.size() - head.size() - tail.size()), out;
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_NE(in[i], '\'') << "an unescaped quote ends the string early at " << i;
    if (in[i] != '\\') {
      out += in[i];
      continue;
    }
    char e = in[++i];
    if (e == 'u') {
      unsigned cp = std::stoul(in.substr(i + 1, 4), nullptr, 16);
      i += 4;
      if (cp < 0x80) out += char(cp);
      else if (cp < 0x800) out += {char(0xC0 | cp >> 6), char(0x80 | (cp & 0x3F))};
      else out += {char(0xE0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3F)), char(0x80 | (cp & 0x3F))};
    } else {
      out += e;  // \\ and \'
    }
  }
  return out;
}

json page_list_games(const std::string& script) {
  const std::string head = "self.PAGE_GAMES = " + std::string(page_list_unpack_js()) + "(", tail = ");\n";
  EXPECT_EQ(script.rfind(head, 0), 0u);
  EXPECT_GE(script.size(), head.size() + tail.size());
  // EXPECT records a failure but carries on, so the conditions are tested again here; otherwise
  // the length computed for substr could wrap below zero.
  if (script.rfind(head, 0) != 0 || script.size() < head.size() + tail.size()) return json();
  EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
  json cols = json::parse(decode_js_single_quoted(script.substr(head.size(), script.size() - head.size() - tail.size())));
  // The empty value of every field, in the order of /list's entries.
  static const json defaults = json::parse(R"({"name":"","key":"","art":false,"header":false,"headerpos":null,
    "headerzoom":1.0,"shots":0,"completed":false,"fav":false,"notes":"","tags":[],"engine":"","version":"",
    "status":"","collections":[],"artv":0,"link":"","updated":false,"archived":false,"added":0,"size":0,
    "played":0,"playtime":0,"launchopts":"","titlekey":"","urm":false,"unren":false,"tracker":false,"routes":[]})");
  EXPECT_TRUE(cols.is_object() && cols.contains("n") && cols["n"].is_number_unsigned());
  if (!cols.is_object() || !cols.contains("n")) return json();
  const size_t n = cols["n"].get<size_t>();
  for (const auto& [k, v] : cols.items()) {
    if (k == "n") continue;
    EXPECT_TRUE(defaults.contains(k)) << "unknown field " << k;
    EXPECT_TRUE(v.is_array() && v.size() == n) << k << " has a value for every game";
    bool any = false;
    // A column must earn its place: [false,true,false] for fav is fine, but [false,false,false]
    // fails since leaving it out means the same. Numbers compare by value, so a headerzoom of 1
    // equals the default 1.0.
    for (const json& x : v) any = any || x != defaults.value(k, json());
    EXPECT_TRUE(any) << k << " holds only empty values and need not be sent";
  }
  json out = json::array();
  for (size_t i = 0; i < n; ++i) {
    json g = {{"i", i}};
    for (const auto& [k, v] : defaults.items()) {
      // The size check keeps index i in range. With n = 2 and only fav [false,true] sent, game 1
      // gets fav true and an empty name.
      const json* col = cols.contains(k) && cols[k].is_array() && cols[k].size() == n ? &cols[k] : nullptr;
      g[k] = col ? (*col)[i] : v;
    }
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace vyr::test
