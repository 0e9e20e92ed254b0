// Play statistics at a fixed "now" in fixed time zones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "library/store.h"
#include "play/stats.h"
#include "tests/play/play_fixture.h"

namespace vyr::test {
namespace {

// Central European time with its daylight-saving rules, written out so that
// the tests need no time-zone database.
constexpr const char* BERLIN = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test in the Berlin zone unless it picks another, because the dates and months expected
// here are local ones. TZ belongs to the whole process, so the value found at the start is put
// back afterwards; otherwise later tests in the same binary would inherit the zone.
class Stats : public PlaySandbox {
 protected:
  void SetUp() override {
    PlaySandbox::SetUp();
    // The text is copied because a later setenv may invalidate the pointer that getenv returned.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz, had_tz_ = true;
    zone(BERLIN);
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", saved_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    PlaySandbox::TearDown();
  }

  // The tzset call is what makes the change take hold: localtime_r, unlike localtime, is not
  // required to look at TZ again by itself.
  static void zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }

  // Epoch seconds of a local wall-clock time (which must exist).
  static double at(int y, int mo, int d, int h = 12, int mi = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    // With -1 mktime works out for itself whether summer time applies. In Berlin, noon on 15 June
    // becomes 10:00 UTC and noon on 10 January becomes 11:00 UTC.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
  }

  // The key is simply the name, so a test that lists two games under one name must give them
  // different keys itself.
  static StatsGame game(const std::string& name, const std::string& engine, double playtime,
                        std::vector<StatsSession> sessions = {}) {
    StatsGame g;
    g.key = name;
    g.name = name;
    g.engine = engine;
    g.playtime = playtime;
    g.sessions = std::move(sessions);
    return g;
  }

  // Builds the expected "months" list, oldest first. Labels beyond the end of `pts` get 0, so
  // leaving `pts` out describes a year without play.
  static json months(std::initializer_list<const char*> labels, std::vector<long long> pts = {}) {
    json out = json::array();
    size_t k = 0;
    for (const char* l : labels) {
      out.push_back({{"label", l}, {"pt", k < pts.size() ? pts[k] : 0}});
      ++k;
    }
    return out;
  }

 private:
  std::string saved_tz_;
  // Tells a TZ that was unset from one that was set but empty; the two must be restored
  // differently.
  bool had_tz_ = false;
};

TEST_F(Stats, NeverPlayedLibraryGivesTheZeroDocument) {
  StatsGame a = game("Moonlit Tales", "Ren'Py", 0);
  a.completed = true;
  a.size = 1000;
  StatsGame b = game("Star Haven", "Unity", 0);
  b.fav = true;
  b.size = 2000;
  // Sizes and flags count even for games that were never played: disk is 1000 + 2000, with one
  // finished and one favorite. Lists stay empty instead of holding rows of zeros, while the twelve
  // months are always listed.
  json doc = compute_stats({a, b}, at(2024, 6, 15));
  json expected = {
      {"totals", {{"games", 2}, {"finished", 1}, {"favorites", 1}, {"playtime", 0}, {"disk", 3000}, {"sessions", 0}}},
      {"byEngine", json::array()},
      {"daily", json::object()},
      {"months", months({"Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun"})},
      {"top", json::array()},
      {"year", {{"year", 2024}, {"seconds", 0}, {"games", 0}, {"topGame", ""}, {"longest", 0}, {"busiest", ""}}}};
  EXPECT_EQ(doc, expected);
  EXPECT_EQ(compute_stats({}, at(2024, 6, 15))["totals"],
            json({{"games", 0}, {"finished", 0}, {"favorites", 0}, {"playtime", 0}, {"disk", 0}, {"sessions", 0}}));
}

TEST_F(Stats, ActivityMapCoversTheLast371Days) {
  const double now = at(2024, 6, 15, 12, 0);
  // Today is the first of the 371 days, so 370 days back is the oldest one shown: 15 June 2024
  // less 370 days is 11 June 2023, with a leap day in between. The session 372 days back is off
  // the map but still part of the session total.
  json doc = compute_stats({game("G", "Ren'Py", 900, {{now - 370 * 86400.0, 300}, {now - 372 * 86400.0, 600}})}, now);
  EXPECT_EQ(doc["daily"], json({{"2023-06-11", 300}}));
  EXPECT_EQ(doc["totals"]["sessions"], 2);
}

TEST_F(Stats, ASessionCountsWhollyOnItsStartDayAndMonth) {
  const double now = at(2024, 6, 15);
  // The session starts at 23:30 on 31 May and lasts two hours, so an hour and a half of it lies in
  // June. Nothing is split: May gets all 7200 seconds and June gets 0.
  json doc = compute_stats({game("Late", "Ren'Py", 7200, {{at(2024, 5, 31, 23, 30), 7200}})}, now);
  EXPECT_EQ(doc["daily"], json({{"2024-05-31", 7200}}));
  EXPECT_EQ(doc["months"][10], json({{"label", "May"}, {"pt", 7200}}));
  EXPECT_EQ(doc["months"][11], json({{"label", "Jun"}, {"pt", 0}}));
  EXPECT_EQ(doc["year"], json({{"year", 2024},
                               {"seconds", 7200},
                               {"games", 1},
                               {"topGame", "Late"},
                               {"longest", 7200},
                               {"busiest", "May"}}));
}

TEST_F(Stats, InJanuaryTheMonthsRunFromFebruaryOfThePreviousYear) {
  // The 999 seconds of January 2024 lie one month before the window. They must not be added to its
  // last slot, which is also labelled "Jan": that slot shows 300, not 1299, so months have to be
  // matched by year as well. All four sessions still count in the totals.
  json doc = compute_stats({game("G", "Unity", 3099,
                                 {{at(2024, 1, 20), 999},
                                  {at(2024, 2, 5), 600},
                                  {at(2024, 12, 20), 1200},
                                  {at(2025, 1, 2), 300}})},
                           at(2025, 1, 10));
  EXPECT_EQ(doc["months"], months({"Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Jan"},
                                  {600, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1200, 300}));
  EXPECT_EQ(doc["year"]["year"], 2025);
  EXPECT_EQ(doc["year"]["seconds"], 300);
  EXPECT_EQ(doc["year"]["busiest"], "Jan");
  EXPECT_EQ(doc["totals"]["sessions"], 4);
}

TEST_F(Stats, DaylightSavingChangesNeverMoveOrDropADay) {
  // A session every 20 minutes of a whole year, each with its own length:
  // every instant must land on the local date the C library gives it, also
  // around every change of the zone's offset.
  struct Zone {
    const char* name;
    const char* tz;
  };
  // In these strings the sign is reversed: "-5:30" means five and a half hours ahead of UTC. The
  // midnight zone is the hardest case: its November change skips from 00:00 to 01:00, so that day
  // has no midnight, and its February change repeats the last hour of the day before.
  const Zone zones[] = {
      {"Berlin", BERLIN},
      {"New York", "EST5EDT,M3.2.0,M11.1.0"},
      {"Lord Howe, half-hour change", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
      {"change at midnight", "<-03>3<-02>,M11.1.0/0,M2.3.0/0"},
      {"no daylight saving", "<+0530>-5:30"},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    zone(z.tz);
    const double first = at(2024, 1, 1, 0, 0), last = at(2024, 12, 31, 23, 59);
    std::vector<StatsSession> sessions;
    std::map<std::string, long long> daily;
    std::vector<long long> month_totals(12, 0);
    for (double t = first; t <= last; t += 1200) {
      // Lengths run from 1 to 7 and start over. An ordinary day holds 72 sessions, which is no
      // multiple of 7, so neighbouring ordinary days get different sums and a shifted day shows
      // up.
      const long long len = static_cast<long long>(sessions.size() % 7) + 1;
      sessions.push_back({t, static_cast<double>(len)});
      std::time_t tt = static_cast<std::time_t>(t);
      std::tm tm{};
      localtime_r(&tt, &tm);
      char key[16];
      std::strftime(key, sizeof key, "%Y-%m-%d", &tm);
      daily[key] += len;
      month_totals[static_cast<size_t>(tm.tm_mon)] += len;
    }
    // Checks the expected data itself: 2024 is a leap year, and no date may be lost in any zone.
    ASSERT_EQ(daily.size(), 366u);
    // One second after 23:59 is still 31 December, so the twelve months run from January to
    // December and index m is the same month as tm_mon.
    json doc = compute_stats({game("G", "Ren'Py", 1, sessions)}, last + 1);
    json expected = json::object();
    for (const auto& [day, v] : daily) expected[day] = v;
    // The window reaches back 371 days, so every day of the year is there.
    EXPECT_EQ(doc["daily"], expected);
    for (size_t m = 0; m < 12; ++m) EXPECT_EQ(doc["months"][m]["pt"], month_totals[m]) << m;
  }
}

TEST_F(Stats, HandEnteredPlaytimeShowsOnlyInTopAndEngines) {
  // Without sessions there is no date to place the time on, so daily, months and year stay empty.
  // The fraction is cut, not rounded: 5400.7 gives 5400.
  json doc = compute_stats({game("Typed In", "RPG Maker", 5400.7)}, at(2024, 6, 15));
  EXPECT_EQ(doc["top"], json::parse(R"([{"name":"Typed In","pt":5400,"engine":"RPG Maker","i":0}])"));
  EXPECT_EQ(doc["byEngine"], json::parse(R"([{"engine":"RPG Maker","pt":5400}])"));
  EXPECT_EQ(doc["totals"]["playtime"], 5400);
  EXPECT_EQ(doc["daily"], json::object());
  for (const auto& m : doc["months"]) EXPECT_EQ(m["pt"], 0);
  EXPECT_EQ(doc["year"]["seconds"], 0);
  EXPECT_EQ(doc["year"]["topGame"], "");
  EXPECT_EQ(doc["year"]["busiest"], "");
}

TEST_F(Stats, TotalsAndEnginesSumWholeValuesOnceAtTheEnd) {
  // Both engines end at 100.5 seconds, shown as 100, and Unity comes first because game A precedes
  // game C. An empty engine is reported as "Other". The total is 100.5 + 300 + 60.25 + 40.25 =
  // 501.
  json doc = compute_stats({game("A", "Unity", 100.5), game("B", "", 300), game("C", "Ren'Py", 60.25),
                            game("D", "Unity", 0), game("E", "Ren'Py", 40.25)},
                           at(2024, 6, 15));
  EXPECT_EQ(doc["totals"]["playtime"], 501);  // not 100 + 300 + 60 + 40
  // Equal totals keep the order in which their engines first occur.
  EXPECT_EQ(doc["byEngine"], json::parse(R"([{"engine":"Other","pt":300},{"engine":"Unity","pt":100},
                                             {"engine":"Ren'Py","pt":100}])"));
}

TEST_F(Stats, TiesKeepListOrder) {
  const double now = at(2024, 6, 15);
  // Most played: equal whole seconds keep the list order; eight at most.
  std::vector<StatsGame> many;
  // 70.9, 70.1 and 70 are all 70 once cut, so G1, G2 and G5 keep their order although their exact
  // values differ. G6 has no playtime, and G8 with 20 and G3 with 10 fall behind the eighth place.
  const double pts[] = {50, 70.9, 70.1, 10, 90, 70, 0, 30, 20, 60, 40};
  for (size_t k = 0; k < std::size(pts); ++k) many.push_back(game("G" + std::to_string(k), "Unity", pts[k]));
  json names = json::array();
  const json top = compute_stats(many, now)["top"];
  for (const auto& t : top) names.push_back(t["name"]);
  EXPECT_EQ(names, json({"G4", "G1", "G2", "G5", "G9", "G0", "G10", "G7"}));

  // The year's most played name: games sharing a display name share one
  // total; equal totals go to the name that comes first in the list.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, double>> games;  // display name, seconds this year
    const char* top;
  };
  const Case cases[] = {
      {"shared name", {{"Solo", 150}, {"Twin", 100}, {"Twin", 100}}, "Twin"},
      {"equal totals", {{"Beta", 200}, {"Alpha", 200}}, "Beta"},
      {"larger later", {{"Beta", 200}, {"Alpha", 201}}, "Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<StatsGame> list;
    for (const auto& [name, secs] : c.games) {
      StatsGame g = game(name, "", secs, {{at(2024, 3, 1), secs}});
      // The position makes the keys unique (Twin1, Twin2) while the display names stay equal. The
      // year's "games" figure counts both, so it is 3 here, not 2.
      g.key = name + std::to_string(list.size());
      list.push_back(g);
    }
    json year = compute_stats(list, now)["year"];
    EXPECT_EQ(year["topGame"], c.top);
    EXPECT_EQ(year["games"], c.games.size());
  }

  // Busiest month: equal totals give the earlier month.
  json year = compute_stats({game("G", "", 1, {{at(2024, 4, 2), 500}, {at(2024, 2, 9), 300}, {at(2024, 2, 10), 200},
                                                {at(2023, 12, 1), 9000}})},
                            now)["year"];
  EXPECT_EQ(year["busiest"], "Feb");
  EXPECT_EQ(year["longest"], 500);
  EXPECT_EQ(year["seconds"], 1000);
}

TEST_F(Stats, RouteSkipsLogEntriesTheProgramNeverWritesAndCountsTheRest) {
  // The route is given no time to work with, so the log is placed relative to the real clock. One
  // day back is well inside the activity map.
  const double now = now_seconds();
  const auto day_ago = static_cast<long long>(now) - 86400;
  {
    std::lock_guard lk(CONFIG_LOCK);
    mark_config_changed();
    // Three entries count: the first, the one without a length, and the last, whose half second
    // cannot carry it past midnight. The others have a time or length of the wrong type, a
    // negative length, a zero, missing or huge time, or are not objects at all.
    CONFIG["good"] = {{"sessions", json::array({{{"t", day_ago}, {"d", 100}},
                                                {{"t", day_ago}},  // no length: counts as 0
                                                {{"t", "1700000000"}, {"d", 5}},
                                                {{"t", day_ago}, {"d", "5"}},
                                                {{"t", day_ago}, {"d", -5}},
                                                {{"t", true}, {"d", 5}},
                                                {{"t", 0}, {"d", 5}},
                                                {{"d", 5}},
                                                {{"t", 1e300}, {"d", 5}},
                                                json::array({day_ago, 5}),
                                                "text",
                                                {{"t", day_ago + 0.5}, {"d", 20.5}}})}};
    CONFIG["notalist"] = {{"sessions", {{"t", day_ago}, {"d", 40}}}};
    mark_config_changed();
    CONFIG["gone"] = {{"sessions", json::array({{{"t", day_ago}, {"d", 1000}}})}};  // not in the list
    mark_config_changed();
    // A damaged entry must not spoil the whole reply: its game is still counted among the three.
    CONFIG["broken"] = "not an object";
    mark_config_changed();
  }
  GameRecord good, odd, broken;
  good.key = "good", good.name = "Good", good.playtime = 120;
  odd.key = "notalist", odd.name = "Odd";
  broken.key = "broken", broken.name = "Broken";
  publish({good, odd, broken});

  Reply r = call(get("/stats"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "application/json");
  json doc = json::parse(r.body);
  EXPECT_EQ(doc["totals"]["sessions"], 3);
  EXPECT_EQ(doc["totals"]["games"], 3);
  ASSERT_EQ(doc["daily"].size(), 1u);
  EXPECT_EQ(doc["daily"].begin().value(), 120);  // 100 + 0 + 20.5, cut once
  // "Odd" and "Broken" have no playtime in their records, so neither appears here.
  EXPECT_EQ(doc["top"], json::parse(R"([{"name":"Good","pt":120,"engine":"","i":0}])"));
}

TEST_F(Stats, ALaunchedGameShowsUpOnceItsSessionEnds) {
  quick_timing(1);
  // The game sleeps 1.5 seconds, above the minimum of one second just set, so its session is long
  // enough to be logged.
  fs::path exe = script("Moonlit/Game.exe", "sleep 1.5");
  GameRecord g = record("Moonlit Tales", exe);
  g.engine = "Ren'Py";
  publish({g});
  ASSERT_EQ(call(post("/launch?i=0")).status, 200);
  // The session is written when the monitor ends, so the statistics may be asked for only after
  // this wait.
  ASSERT_TRUE(wait_monitors_done(20));

  json doc = json::parse(call(get("/stats")).body);
  EXPECT_EQ(doc["totals"]["sessions"], 1);
  ASSERT_EQ(doc["daily"].size(), 1u);
  // Real time is measured here, so only a lower bound can be checked.
  EXPECT_GE(doc["daily"].begin().value().get<long long>(), 1);
  EXPECT_EQ(doc["year"]["games"], 1);
  EXPECT_EQ(doc["year"]["topGame"], "Moonlit Tales");
  ASSERT_EQ(doc["top"].size(), 1u);
  EXPECT_EQ(doc["top"][0]["name"], "Moonlit Tales");
  EXPECT_EQ(doc["top"][0]["i"], 0);
  EXPECT_EQ(doc["byEngine"][0]["engine"], "Ren'Py");
}

}  // namespace
}  // namespace vyr::test
