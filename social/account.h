// The saved social account: the `_social` section of the config (address,
// user name, display name, user id) and the session token, which lives in the
// user's credential store and never in a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "library/json.h"
#include "platform/credentials.h"

namespace vyr {

// A consistent copy of the account, taken under CONFIG_LOCK.
struct SocialAccount {
  json conf;             // the `_social` section, `url` filled in with the default
  std::string base;      // the base-URL rule applied to `url`
  std::string token;     // "" when signed out
  std::uint64_t gen = 0;  // which sign-in the token belongs to
  bool session_only = false;  // no credential store answered: the token lasts this run only
};
SocialAccount social_account();

// A copy of `_social` with the default address filled in when `url` is
// absent or empty. Never holds the token.
json social_conf();

// Merges `members` into `_social` (creating it when missing or not an
// object); a member given as null is deleted. Saves the config.
void social_save(const json& members);

// The status record the page sees: url, signedIn, username, displayName,
// userId, error, and sessionOnly (the sign-in cannot outlast this run
// because no credential store answered). Never the token.
json status_record(const SocialAccount& a, const std::string& error = "");

// Stores a new session token with the account members that come with it,
// unless the address changed meanwhile (false then, nothing stored).
bool store_session(const std::string& base, const std::string& token, const json& members);

// Saves account members learnt from the service, unless the sign-in they
// came with (`gen`) has ended meanwhile.
void update_session(std::uint64_t gen, const json& members);

// Removes the token, `userId` and `displayName`: the local half of a
// sign-out. Keeps `url` and `username`.
void drop_session();

// A token the service rejected: removes it and `userId`, unless the user has
// signed in again since the call that met the rejection (`gen`).
void forget_rejected_token(std::uint64_t gen);

// Where the token is kept. The system's credential store by default; tests
// put a fake in its place.
class TokenVault {
 public:
  virtual ~TokenVault() = default;
  virtual platform::SecretResult read(const std::string& account, std::string& out) = 0;
  virtual platform::SecretResult write(const std::string& account, const std::string& label,
                                       const std::string& token) = 0;
  virtual platform::SecretResult erase(const std::string& account) = 0;
};
void set_token_vault(std::shared_ptr<TokenVault> vault);  // null: the system's

// Forgets the token held in memory, so the next read asks the vault again
// (tests, and a fresh start).
void reset_social_account();

}  // namespace vyr
