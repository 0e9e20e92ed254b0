#include "social/presence.h"

#include "library/names.h"
#include "library/store.h"
#include "play/running.h"
#include "social/social.h"

namespace vyr {

json presence_title() {
  std::set<std::string> keys = running_keys();
  if (keys.empty()) return json{{"title_key", nullptr}, {"title_name", nullptr}};
  std::string chosen, name;
  {
    std::lock_guard lk(CONFIG_LOCK);
    double latest = -1;
    for (const std::string& k : keys) {
      double played = num_or(game_config(k), "played", 0);
      if (played > latest) {
        latest = played;
        chosen = k;
      }
    }
    name = str_or(game_config(chosen), "name");
  }
  // Game keys are lower-cased folder names; the name cleaner makes the best
  // of them when the user gave the game no name of their own.
  if (name.empty()) name = pretty_name(chosen, chosen);
  return json{{"title_key", stable_key(chosen)}, {"title_name", name}};
}

bool presence_pass() {
  try {
    SocialAccount a = social_account();
    if (a.token.empty() || a.base.empty()) return false;
    json t = presence_title();
    social_heartbeat(t["title_key"], t["title_name"]);
    return true;
  } catch (...) {
    // The service may be away for a while; the next pass tries again.
    return false;
  }
}

void presence_loop_until(const std::atomic<bool>& stop, double period_seconds) {
  while (!stop) {
    presence_pass();
    PRESENCE_WAKE.wait(period_seconds);
    PRESENCE_WAKE.clear();
  }
}

void presence_heartbeat_loop() {
  static const std::atomic<bool> never{false};
  for (;;) presence_loop_until(never, PRESENCE_PERIOD);
}

void presence_go_offline() {
  try {
    SocialAccount a = social_account();
    if (a.token.empty() || a.base.empty()) return;
    social_offline();
  } catch (...) {
  }
}

}  // namespace vyr
