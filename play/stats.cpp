#include "play/stats.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "library/session_log.h"
#include "library/store.h"

namespace vyr {

namespace {

constexpr std::array<const char*, 13> MONTH_ABBR = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The activity map looks back 371 days, a little more than the page draws.
constexpr double ACTIVITY_WINDOW = 32'054'400;
constexpr std::int64_t DAY = 86'400;
// Starts from year 10000 on cannot be written as a four-digit date.
constexpr double LATEST_START = 253'402'300'800.0;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Whole seconds of a sum, cut towards zero; out-of-range values saturate.
std::int64_t whole(double v) {
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

struct Civil {
  std::int64_t y;
  unsigned m;  // 1-12
  unsigned d;  // 1-31
};

// Calendar date of a day count since 1970-01-01 (proleptic Gregorian).
Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

// Local dates of many instants. Asking the C library for every session of a
// large library costs more than all the sums together, so the offset from
// UTC is asked once per UTC day and reused for every instant of that day.
// A day on which the offset changes (a daylight-saving change) is asked
// instant by instant, so a change never moves a session to another day.
class LocalDays {
 public:
  // Days since 1970-01-01 of the local date of `t`.
  std::int64_t day(double t) {
    const auto s = static_cast<std::int64_t>(std::floor(t));
    const std::int64_t utc_day = floor_div(s, DAY);
    Slot& slot = slots_[static_cast<size_t>(utc_day) & (SLOTS - 1)];
    if (!slot.set || slot.day != utc_day) {
      const long a = offset_at(utc_day * DAY);
      const long b = offset_at(utc_day * DAY + DAY - 1);
      slot = {utc_day, a == b ? a : VARIES, true};
    }
    const long off = slot.offset == VARIES ? offset_at(s) : slot.offset;
    return floor_div(s + off, DAY);
  }

  static long offset_at(std::int64_t s) {
    std::time_t tt = static_cast<std::time_t>(s);
    std::tm tm{};
#ifdef _WIN32
    // Windows' C library has localtime_s and no tm_gmtoff: the offset is the
    // local wall time read as if it were UTC, less the instant itself.
    if (localtime_s(&tm, &tt) != 0) return 0;
    using namespace std::chrono;
    const auto day = sys_days{year{tm.tm_year + 1900} / (tm.tm_mon + 1) / tm.tm_mday};
    return static_cast<long>(day.time_since_epoch().count() * DAY + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - s);
#else
    if (!localtime_r(&tt, &tm)) return 0;
    return tm.tm_gmtoff;
#endif
  }

 private:
  static constexpr long VARIES = std::numeric_limits<long>::min();
  // Sessions of many years map to distinct slots; a rare clash only costs
  // two more look-ups.
  static constexpr size_t SLOTS = 8192;
  struct Slot {
    std::int64_t day = 0;
    long offset = 0;
    bool set = false;
  };
  std::vector<Slot> slots_ = std::vector<Slot>(SLOTS);
};

std::string date_key(const Civil& c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(c.y), c.m, c.d);
  return buf;
}

bool plain_number(const json& v) { return v.is_number() && !v.is_boolean(); }

// Appends the well-formed records of one session log.
void copy_sessions(const json& log, std::vector<StatsSession>& out) {
  if (is_packed_sessions(log)) {
    // The same checks as below: a packed record holds whole numbers only.
    const size_t n = packed_count(log);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const PackedSession s = packed_at(log, i);
      const auto start = static_cast<double>(s.t), len = static_cast<double>(s.d);
      if (!(start > 0) || !(start < LATEST_START) || !(len >= 0)) continue;
      out.push_back({start, len});
    }
    return;
  }
  if (!log.is_array()) return;
  out.reserve(log.size());
  for (const json& e : log) {
    if (!e.is_object()) continue;
    auto t = e.find("t");
    if (t == e.end() || !plain_number(*t)) continue;
    const double start = t->get<double>();
    if (!(start > 0) || !(start < LATEST_START)) continue;
    double len = 0;
    if (auto d = e.find("d"); d != e.end()) {
      if (!plain_number(*d)) continue;
      len = d->get<double>();
      if (!(len >= 0) || !std::isfinite(len)) continue;
    }
    out.push_back({start, len});
  }
}

// Totals of names or engines in the order of their first appearance.
class OrderedTotals {
 public:
  void add(const std::string& name, double v) {
    auto it = index_.find(name);
    if (it == index_.end()) {
      it = index_.emplace(name, totals_.size()).first;
      totals_.emplace_back(name, 0.0);
    }
    totals_[it->second].second += v;
  }
  std::vector<std::pair<std::string, double>>& items() { return totals_; }

 private:
  std::unordered_map<std::string, size_t> index_;
  std::vector<std::pair<std::string, double>> totals_;
};

}  // namespace

std::vector<StatsGame> stats_snapshot(const GameList& list) {
  std::vector<StatsGame> out(list.size());
  {
    std::shared_lock rl(RECORDS_LOCK);
    for (size_t i = 0; i < list.size(); ++i) {
      const GameRecord& g = *list[i];
      StatsGame& s = out[i];
      s.key = g.key;
      s.name = g.name;
      s.engine = g.engine;
      s.playtime = g.playtime;
      s.completed = g.completed;
      s.fav = g.fav;
      s.size = g.size;
    }
  }
  std::lock_guard lk(CONFIG_LOCK);
  if (!CONFIG.is_object()) return out;
  // The config's own lookup walks its members one by one; one pass builds
  // an index instead.
  std::unordered_map<std::string_view, const json*> logs;
  logs.reserve(CONFIG.size());
  for (const auto& [k, v] : CONFIG.items()) {
    if (!v.is_object()) continue;
    auto it = v.find("sessions");
    if (it != v.end()) logs.emplace(k, &*it);
  }
  for (StatsGame& s : out) {
    auto it = logs.find(s.key);
    if (it != logs.end()) copy_sessions(*it->second, s.sessions);
  }
  return out;
}

json compute_stats(const std::vector<StatsGame>& games, double now) {
  LocalDays days;
  const std::int64_t today = days.day(now);
  const Civil cur = civil_from_days(today);
  const std::int64_t cur_month = cur.y * 12 + (cur.m - 1);
  const std::int64_t first_month = cur_month - 11;
  const double window_start = now - ACTIVITY_WINDOW;

  // One slot per local day of the activity window.
  const std::int64_t first_day = days.day(window_start);
  std::vector<double> daily(static_cast<size_t>(today - first_day + 1), 0.0);
  std::vector<bool> active(daily.size(), false);

  double playtime = 0;
  std::int64_t finished = 0, favorites = 0, disk = 0, sessions = 0;
  OrderedTotals engines;
  std::array<double, 12> months{};
  std::array<double, 12> year_months{};
  double year_seconds = 0, longest = 0;
  std::unordered_set<std::string_view> year_games;
  year_games.reserve(games.size());
  OrderedTotals year_names;

  for (const StatsGame& g : games) {
    playtime += g.playtime;
    finished += g.completed;
    favorites += g.fav;
    disk += g.size;
    if (g.playtime > 0) engines.add(g.engine.empty() ? "Other" : g.engine, g.playtime);

    double game_year = 0;
    bool played_this_year = false;
    for (const StatsSession& s : g.sessions) {
      ++sessions;
      const std::int64_t day = days.day(s.t);
      if (s.t >= window_start && s.t <= now && day >= first_day) {
        const auto k = static_cast<size_t>(day - first_day);
        if (k < daily.size()) {
          daily[k] += s.d;
          active[k] = true;
        }
      }
      const Civil c = civil_from_days(day);
      const std::int64_t month = c.y * 12 + (c.m - 1);
      if (month >= first_month && month <= cur_month) months[month - first_month] += s.d;
      if (c.y != cur.y) continue;
      year_months[c.m - 1] += s.d;
      game_year += s.d;
      played_this_year = true;
      longest = std::max(longest, s.d);
    }
    if (played_this_year) {
      year_seconds += game_year;
      year_games.insert(g.key);
      year_names.add(g.name, game_year);
    }
  }

  json doc = json::object();
  doc["totals"] = {{"games", games.size()},         {"finished", finished}, {"favorites", favorites},
                   {"playtime", whole(playtime)}, {"disk", disk},         {"sessions", sessions}};

  auto& engine_totals = engines.items();
  std::stable_sort(engine_totals.begin(), engine_totals.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  json by_engine = json::array();
  for (const auto& [engine, pt] : engine_totals) by_engine.push_back({{"engine", engine}, {"pt", whole(pt)}});
  doc["byEngine"] = std::move(by_engine);

  json daily_doc = json::object();
  for (size_t k = 0; k < daily.size(); ++k)
    if (active[k]) daily_doc[date_key(civil_from_days(first_day + static_cast<std::int64_t>(k)))] = whole(daily[k]);
  doc["daily"] = std::move(daily_doc);

  json month_doc = json::array();
  for (std::int64_t k = 0; k < 12; ++k) {
    const auto m = static_cast<size_t>(first_month + k - floor_div(first_month + k, 12) * 12);
    month_doc.push_back({{"label", MONTH_ABBR[m + 1]}, {"pt", whole(months[static_cast<size_t>(k)])}});
  }
  doc["months"] = std::move(month_doc);

  std::vector<std::pair<std::int64_t, size_t>> played;
  for (size_t i = 0; i < games.size(); ++i)
    if (games[i].playtime > 0) played.emplace_back(whole(games[i].playtime), i);
  std::stable_sort(played.begin(), played.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  json top = json::array();
  for (size_t k = 0; k < played.size() && k < 8; ++k) {
    const StatsGame& g = games[played[k].second];
    top.push_back({{"name", g.name}, {"pt", played[k].first}, {"engine", g.engine}, {"i", played[k].second}});
  }
  doc["top"] = std::move(top);

  // Equal totals: the name that came first in the list.
  const std::pair<std::string, double>* top_name = nullptr;
  for (const auto& item : year_names.items())
    if (!top_name || item.second > top_name->second) top_name = &item;
  std::string busiest;
  if (whole(year_seconds) > 0) {
    size_t best = 0;
    for (size_t m = 1; m < 12; ++m)
      if (year_months[m] > year_months[best]) best = m;  // equal totals: the earlier month
    busiest = MONTH_ABBR[best + 1];
  }
  doc["year"] = {{"year", cur.y},
                 {"seconds", whole(year_seconds)},
                 {"games", year_games.size()},
                 {"topGame", top_name ? top_name->first : ""},
                 {"longest", whole(longest)},
                 {"busiest", busiest}};
  return doc;
}

}  // namespace vyr
