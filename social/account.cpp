#include "social/account.h"

#include <atomic>
#include <mutex>

#include "library/paths.h"
#include "library/store.h"
#include "platform/platform.h"
#include "social/client.h"

namespace vyr {

namespace {

class SystemVault : public TokenVault {
 public:
  platform::SecretResult read(const std::string& account, std::string& out) override {
    return platform::secret_read(account, out);
  }
  platform::SecretResult write(const std::string& account, const std::string& label,
                               const std::string& token) override {
    return platform::secret_write(account, label, token);
  }
  platform::SecretResult erase(const std::string& account) override { return platform::secret_erase(account); }
};

std::mutex vault_lock;  // guards vault_ptr only
std::shared_ptr<TokenVault> vault_ptr;

std::shared_ptr<TokenVault> vault() {
  std::lock_guard lk(vault_lock);
  if (!vault_ptr) vault_ptr = std::make_shared<SystemVault>();
  return vault_ptr;
}

// The token in memory belongs with `_social` and is guarded by CONFIG_LOCK.
// Every change bumps the generation, which orders the writes to the vault and
// tells a rejection of an old token from the current sign-in.
std::string token_mem;
std::uint64_t token_gen = 0;
// The address whose server issued the token; the token goes nowhere else.
std::string token_base;

std::atomic<bool> loaded{false};
std::atomic<bool> vault_ok{true};
std::mutex load_lock;  // one first read of the vault at a time

// The vault is written outside CONFIG_LOCK (it may be a slow call to another
// process); this lock keeps the writes in the order of the changes.
std::mutex persist_lock;
std::uint64_t persisted_gen = 0;  // guarded by persist_lock

// One credential per program folder.
std::string vault_account() { return platform::path_identity(BASE_DIR); }
std::string vault_label() { return "VYR Library sign-in (" + BASE_DIR.string() + ")"; }

json conf_locked();

void ensure_loaded() {
  if (loaded) return;
  std::lock_guard ll(load_lock);
  if (loaded) return;
  std::string tok;
  platform::SecretResult r = vault()->read(vault_account(), tok);
  vault_ok = r != platform::SecretResult::unavailable;
  std::lock_guard lk(CONFIG_LOCK);
  if (r == platform::SecretResult::ok && !tok.empty()) {
    token_mem = tok;
    token_base = base_url_rule(str_or(conf_locked(), "url"));
    ++token_gen;
  }
  loaded = true;
}

void persist(std::uint64_t gen, const std::string& token) {
  std::lock_guard pl(persist_lock);
  if (gen <= persisted_gen) return;  // a newer change is already written
  persisted_gen = gen;
  auto v = vault();
  platform::SecretResult r = token.empty() ? v->erase(vault_account()) : v->write(vault_account(), vault_label(), token);
  vault_ok = r != platform::SecretResult::unavailable;
}

// The `_social` section, made an object when it is missing or not one.
// Caller holds CONFIG_LOCK.
json& section_locked() {
  json& s = CONFIG["_social"];
  if (!s.is_object()) s = json::object();
  return s;
}

// Older versions kept the token in the config file: it becomes the session
// token and leaves the file. True when the token changed (the caller then
// writes it to the vault). Caller holds CONFIG_LOCK.
bool adopt_file_token_locked() {
  auto s = CONFIG.find("_social");
  if (s == CONFIG.end() || !s->is_object()) return false;
  auto t = s->find("token");
  if (t == s->end()) return false;
  bool took = false;
  if (t->is_string() && !t->get_ref<const std::string&>().empty()) {
    token_mem = t->get<std::string>();
    token_base = base_url_rule(str_or(conf_locked(), "url"));
    ++token_gen;
    took = true;
  }
  s->erase("token");
  save_config();
  return took;
}

json conf_locked() {
  auto s = CONFIG.find("_social");
  json c = s != CONFIG.end() && s->is_object() ? *s : json::object();
  c.erase("token");
  if (str_or(c, "url").empty()) c["url"] = SOCIAL_DEFAULT_URL;
  return c;
}

}  // namespace

SocialAccount social_account() {
  ensure_loaded();
  SocialAccount a;
  bool changed;
  {
    std::lock_guard lk(CONFIG_LOCK);
    changed = adopt_file_token_locked();
    a.conf = conf_locked();
    a.base = base_url_rule(str_or(a.conf, "url"));
    // The address changed without a sign-out (an imported backup, an edited
    // file): the session stays with the server that issued it, so this copy
    // of the program is signed out.
    if (!token_mem.empty() && token_base != a.base) {
      json& s = section_locked();
      s.erase("userId");
      s.erase("displayName");
      a.conf.erase("userId");
      a.conf.erase("displayName");
      token_mem.clear();
      ++token_gen;
      save_config();
      changed = true;
    }
    a.token = token_mem;
    a.gen = token_gen;
  }
  if (changed) persist(a.gen, a.token);
  a.session_only = !vault_ok;
  return a;
}

json social_conf() { return social_account().conf; }

void social_save(const json& members) {
  std::lock_guard lk(CONFIG_LOCK);
  json& s = section_locked();
  for (const auto& [k, v] : members.items()) {
    if (v.is_null())
      s.erase(k);
    else
      s[k] = v;
  }
  save_config();
}

json status_record(const SocialAccount& a, const std::string& error) {
  return json{{"url", str_or(a.conf, "url")},
              {"signedIn", !a.token.empty()},
              {"username", str_or(a.conf, "username")},
              {"displayName", str_or(a.conf, "displayName")},
              {"userId", str_or(a.conf, "userId")},
              {"error", error},
              {"sessionOnly", a.session_only}};
}

bool store_session(const std::string& base, const std::string& token, const json& members) {
  ensure_loaded();
  std::uint64_t gen;
  {
    std::lock_guard lk(CONFIG_LOCK);
    adopt_file_token_locked();
    // The token belongs to the server that issued it and goes nowhere else.
    if (base_url_rule(str_or(conf_locked(), "url")) != base) return false;
    json& s = section_locked();
    for (const auto& [k, v] : members.items()) s[k] = v;
    token_mem = token;
    token_base = base;
    gen = ++token_gen;
    save_config();
  }
  persist(gen, token);
  return true;
}

void update_session(std::uint64_t gen, const json& members) {
  std::lock_guard lk(CONFIG_LOCK);
  if (gen != token_gen || token_mem.empty()) return;
  json& s = section_locked();
  for (const auto& [k, v] : members.items()) s[k] = v;
  save_config();
}

void drop_session() {
  ensure_loaded();
  std::uint64_t gen;
  {
    std::lock_guard lk(CONFIG_LOCK);
    adopt_file_token_locked();
    json& s = section_locked();
    s.erase("userId");
    s.erase("displayName");
    token_mem.clear();
    gen = ++token_gen;
    save_config();
  }
  persist(gen, "");
}

void forget_rejected_token(std::uint64_t gen) {
  std::uint64_t now;
  {
    std::lock_guard lk(CONFIG_LOCK);
    if (gen != token_gen || token_mem.empty()) return;
    section_locked().erase("userId");
    token_mem.clear();
    now = ++token_gen;
    save_config();
  }
  persist(now, "");
}

void set_token_vault(std::shared_ptr<TokenVault> v) {
  std::lock_guard lk(vault_lock);
  vault_ptr = std::move(v);
}

void reset_social_account() {
  std::lock_guard ll(load_lock);
  std::lock_guard lk(CONFIG_LOCK);
  token_mem.clear();
  ++token_gen;
  loaded = false;
  vault_ok = true;
}

}  // namespace vyr
