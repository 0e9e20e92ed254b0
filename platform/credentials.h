// The user's credential store, for secrets that must not sit in a file (the
// social sign-in). One secret per account name and per user.
#pragma once

#include <string>

namespace platform {

enum class SecretResult {
  ok,           // done (or, for a read, found)
  missing,      // read or erase: nothing filed under that name
  unavailable,  // no credential store answered
};

// Reads the secret filed under `account` into `out`.
SecretResult secret_read(const std::string& account, std::string& out);
// Files `secret` under `account`, replacing an earlier one; `label` is what the
// user sees in their keyring manager.
SecretResult secret_write(const std::string& account, const std::string& label, const std::string& secret);
// Removes the secret filed under `account`.
SecretResult secret_erase(const std::string& account);

}  // namespace platform
