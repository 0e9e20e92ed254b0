// Reading the shortened play timing that tests hand to the real program.
#include <gtest/gtest.h>

#include "play/timing.h"

namespace vyr::test {
namespace {

TEST(PlayTimingText, AcceptedTextsSetTheirFieldsOnly) {
  PlayTiming t;
  ASSERT_TRUE(parse_play_timing("tick=0.1,flush=1,min=0,idle=86400", t));
  EXPECT_DOUBLE_EQ(t.tick, 0.1);
  EXPECT_DOUBLE_EQ(t.flush_every, 1);
  EXPECT_DOUBLE_EQ(t.min_session, 0);
  EXPECT_DOUBLE_EQ(t.idle_limit, 86400);

  PlayTiming only;
  ASSERT_TRUE(parse_play_timing("min=2", only));
  EXPECT_DOUBLE_EQ(only.min_session, 2);
  EXPECT_DOUBLE_EQ(only.tick, PlayTiming{}.tick);
  EXPECT_DOUBLE_EQ(only.idle_limit, PlayTiming{}.idle_limit);
}

// A text refused as a whole leaves every field as it was, even the ones
// written correctly before the fault.
TEST(PlayTimingText, RefusedTextsChangeNothing) {
  for (const char* text : {"tick=0.1,idle=100000000", "tick=0", "flush=0", "min=-1", "tick=0.1,speed=2",
                           "tick", "tick=", "tick=1s", "idle=nan", "idle=inf"}) {
    PlayTiming t;
    EXPECT_FALSE(parse_play_timing(text, t)) << text;
    EXPECT_DOUBLE_EQ(t.tick, PlayTiming{}.tick) << text;
    EXPECT_DOUBLE_EQ(t.idle_limit, PlayTiming{}.idle_limit) << text;
  }
}

}  // namespace
}  // namespace vyr::test
