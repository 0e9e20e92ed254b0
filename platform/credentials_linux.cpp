// The credential store on Linux: the desktop's Secret Service (GNOME Keyring,
// KWallet and others) through libsecret.
#include "platform/credentials.h"

#include <libsecret/secret.h>

namespace platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.vyrlibrary.Session",
                                 SECRET_SCHEMA_NONE,
                                 {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Any error from libsecret means no usable store answered: no session bus, no
// Secret Service on it, or a keyring that refused.
SecretResult finish(GError* error, SecretResult ok) {
  if (!error) return ok;
  g_error_free(error);
  return SecretResult::unavailable;
}

}  // namespace

SecretResult secret_read(const std::string& account, std::string& out) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return finish(error, SecretResult::ok);
  if (!value) return SecretResult::missing;
  out = value;
  secret_password_free(value);
  return SecretResult::ok;
}

SecretResult secret_write(const std::string& account, const std::string& label, const std::string& secret) {
  GError* error = nullptr;
  gboolean done = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                             nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return finish(error, SecretResult::ok);
  return done ? SecretResult::ok : SecretResult::unavailable;
}

SecretResult secret_erase(const std::string& account) {
  GError* error = nullptr;
  gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "account", account.c_str(), nullptr);
  if (error) return finish(error, SecretResult::ok);
  return removed ? SecretResult::ok : SecretResult::missing;
}

}  // namespace platform
