/*
 * Keeps a PIN hash and the boot it was last unlocked for in the "_prefs" section of CONFIG, and
 * saves page preferences around them. Each public change takes CONFIG_LOCK, reads through
 * stored_prefs_view(), and writes only once its checks pass, ending in save_config() with the lock
 * still held. PINs are hashed before the lock is taken, so other users of CONFIG don't wait for
 * that.
 */
#include "library/applock.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "library/prefs.h"
#include "library/store.h"
#include "library/text.h"

namespace vyr {

std::string _pin_hash(std::string_view pin) {
  std::string data(PIN_SALT);
  data.append(pin);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  // High four bits first: byte 0xAF becomes "af".
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// The stored "_prefs" section, made an object when it is missing or broken.
// The caller holds CONFIG_LOCK.
static json& stored_prefs() {
  json& p = CONFIG["_prefs"];
  if (!p.is_object()) p = json::object();
  return p;
}

// Read-only view of the stored section. The caller holds CONFIG_LOCK.
static const json& stored_prefs_view() {
  // Static, so the returned reference stays valid; unlike stored_prefs(), this view never adds a
  // section to CONFIG.
  static const json empty = json::object();
  auto it = CONFIG.find("_prefs");
  return it != CONFIG.end() && it->is_object() ? *it : empty;
}

void save_prefs(json prefs) {
  for (const char* k : {"hasPin", "pinHash", "unlockBoot"}) prefs.erase(k);
  std::lock_guard lk(CONFIG_LOCK);
  const json& old = stored_prefs_view();
  // Copied before the assignment below, which replaces the object `old` refers to.
  for (const char* k : {"pinHash", "unlockBoot"})
    if (auto it = old.find(k); it != old.end()) prefs[k] = *it;
  CONFIG["_prefs"] = std::move(prefs);
  save_config();
}

static bool same_hash(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ; it needs equal lengths, hence the
  // size test first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool unlock_with(std::string_view pin) {
  std::string hash = _pin_hash(trim(pin));
  std::lock_guard lk(CONFIG_LOCK);
  const json& p = stored_prefs_view();
  if (!has_pin(p) || !same_hash(p.at("pinHash").get<std::string>(), hash)) return false;
  stored_prefs()["unlockBoot"] = boot_id();
  save_config();
  return true;
}

static bool four_digits(const std::string& s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

PinChange set_pin(std::string_view body) {
  std::string pin = trim(body);
  if (!pin.empty() && !four_digits(pin)) {
    std::lock_guard lk(CONFIG_LOCK);
    // While locked, a malformed PIN is answered with `locked`, as a well-formed one would be.
    return prefs_locked(stored_prefs_view()) ? PinChange::locked : PinChange::bad_pin;
  }
  std::string hash = pin.empty() ? std::string() : _pin_hash(pin);
  std::lock_guard lk(CONFIG_LOCK);
  if (prefs_locked(stored_prefs_view())) return PinChange::locked;
  json& p = stored_prefs();
  if (pin.empty()) {
    p.erase("pinHash");
    p.erase("unlockBoot");
  } else {
    p["pinHash"] = hash;
    p["unlockBoot"] = boot_id();
  }
  save_config();
  return PinChange::ok;
}

bool lock_now() {
  std::lock_guard lk(CONFIG_LOCK);
  if (!has_pin(stored_prefs_view())) return false;
  // The hash stays, so the same PIN unlocks again.
  stored_prefs()["unlockBoot"] = 0;
  save_config();
  return true;
}

}  // namespace vyr
