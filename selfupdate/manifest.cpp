// The update check: the manifest, the version comparison, the check result.
#include <mutex>

#include "library/paths.h"
#include "library/store.h"
#include "library/text.h"
#include "selfupdate/fetch.h"
#include "selfupdate/update.h"
#include "social/social.h"

namespace vyr {

namespace {

// Guards `timeouts`. Both accessors copy the whole struct under it, so a reader never gets one old
// and one new value.
std::mutex timeouts_lock;
UpdateTimeouts timeouts;

// A member of "_prefs" as text; "" when missing or not text.
std::string pref_text(const char* key) {
  // Held until the text has been copied out, so the caller can use the result after the lock is
  // gone.
  std::lock_guard lk(CONFIG_LOCK);
  auto p = CONFIG.find("_prefs");
  if (p == CONFIG.end() || !p->is_object()) return "";
  auto v = p->find(key);
  return v != p->end() && v->is_string() ? v->get<std::string>() : "";
}

// Null when the member is missing or not text. Otherwise the pointer refers into `j`, so it is
// good only while `j` lives unchanged.
const std::string* text_member(const json& j, const char* key) {
  auto v = j.find(key);
  return v != j.end() && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

}  // namespace

UpdateTimeouts update_timeouts() {
  std::lock_guard lk(timeouts_lock);
  return timeouts;
}

void set_update_timeouts(UpdateTimeouts t) {
  std::lock_guard lk(timeouts_lock);
  timeouts = t;
}

// "v1.10.2-beta3" gives {1, 10, 2}: other characters only separate the runs, and reading stops
// after the third. "2.1" gives {2, 1, 0}.
std::array<long long, 3> _semver(std::string_view s) {
  std::array<long long, 3> v{0, 0, 0};
  size_t n = 0;
  for (size_t i = 0; i < s.size() && n < 3;) {
    if (s[i] < '0' || s[i] > '9') {
      ++i;
      continue;
    }
    long long x = 0;
    // Past the limit the digits are still consumed, otherwise the rest of a long run would count
    // as the next number.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
      if (x < 1'000'000'000'000LL) x = x * 10 + (s[i] - '0');  // absurd runs saturate instead of overflowing
    v[n++] = x;
  }
  return v;
}

// Arrays compare element by element as numbers, so 1.10.0 is above 1.9.9. Equal triples are not
// newer, whatever suffix follows them.
bool is_newer_version(std::string_view version) { return _semver(version) > _semver(APP_VERSION); }

std::string manifest_url() {
  std::string own = trim(pref_text("updateUrl"));
  if (!own.empty()) return own;
  // The manifest is published on the social service's host. There is no
  // built-in address: the one the user signs in with serves.
  std::string base = social_url("");
  // An empty base stays empty instead of becoming a bare path, which lets fetch_manifest report
  // that no server is set.
  return base.empty() ? "" : base + UPDATE_MANIFEST_PATH;
}

json fetch_manifest(double timeout) {
  std::string url = manifest_url();
  if (url.empty()) throw std::runtime_error("No update server is set");
  FetchOptions opt;
  // Zero or a negative value, such as the default -1, selects the stored setting.
  opt.timeout = timeout > 0 ? timeout : update_timeouts().manifest;
  opt.total_timeout = opt.timeout;
  opt.max_body = 1u << 20;
  std::string body = fetch_text(url, opt);
  std::string_view text = body;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  json m = parse_or_discard(text);
  // A body that is not a JSON object leaves both pointers null and ends in the same error as a
  // missing member.
  const std::string* version = m.is_object() ? text_member(m, "version") : nullptr;
  const std::string* link = m.is_object() ? text_member(m, "url") : nullptr;
  if (!version || version->empty() || !link || link->empty())
    throw std::runtime_error("The update information looks malformed");
  return m;
}

json check_update() {
  json r = json::object();
  // Filled in before the fetch, so a failed check returns these same keys. Only "signature" is
  // left out unless the manifest has it.
  r["current"] = APP_VERSION;
  r["latest"] = "";
  r["url"] = "";
  r["notes"] = "";
  r["newer"] = false;
  r["size"] = 0;
  r["sha256"] = "";
  r["error"] = "";
  json m;
  try {
    m = fetch_manifest();
  } catch (const std::exception& e) {
    std::string what = e.what();
    r["error"] = what.empty() ? "Could not check for updates" : what;
    return r;
  } catch (...) {
    r["error"] = "Could not check for updates";
    return r;
  }
  // fetch_manifest has already ensured that both are non-empty text.
  r["latest"] = m["version"];
  r["url"] = m["url"];
  if (const std::string* notes = text_member(m, "notes")) r["notes"] = *notes;
  // A missing, fractional, textual or negative size leaves the 0 set above.
  auto size = m.find("size");
  if (size != m.end() && (size->is_number_integer() || size->is_number_unsigned()) && size->get<long long>() > 0)
    r["size"] = size->get<long long>();
  if (const std::string* sha = text_member(m, "sha256")) r["sha256"] = ascii_lower(*sha);
  if (const std::string* sig = text_member(m, "signature")) r["signature"] = *sig;
  r["newer"] = is_newer_version(r["latest"].get<std::string>());
  return r;
}

}  // namespace vyr
