#include <gtest/gtest.h>

#include <string>

#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Refresh = Sandbox;

TEST_F(Refresh, ReturnsTheNewListAndPublishesIt) {
  make_game("Zeta-1.0", "Zeta.exe");
  Reply first = call(post("/refresh"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "application/json");
  json list = json::parse(first.body);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Zeta");

  // A folder added on disk and a config edited by hand are both picked up;
  // positions follow the new name order.
  make_game("Alpha_Story-0.2", "Alpha.exe");
  write(".vyrlibrary.json", R"({"zeta-1.0": {"name": "Omega", "fav": true}})");
  json after = json::parse(call(post("/refresh")).body);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["i"], 0);
  EXPECT_EQ(after[0]["name"], "Alpha Story");
  EXPECT_EQ(after[0]["version"], "0.2");
  EXPECT_EQ(after[1]["i"], 1);
  EXPECT_EQ(after[1]["name"], "Omega");
  EXPECT_EQ(after[1]["fav"], true);

  json listed = json::parse(call(get("/list")).body);
  EXPECT_EQ(listed["ready"], true);
  // Sizes arrive from a background thread meanwhile.
  for (json* l : {&listed["games"], &after})
    for (auto& e : *l) e.erase("size");
  EXPECT_EQ(listed["games"], after);
  EXPECT_EQ(call(get("/folderpath?i=1")).body, (base / "Zeta-1.0").string());
}

}  // namespace
}  // namespace vyr::test
