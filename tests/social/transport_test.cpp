// HTTPS with the system's certificate checks, and the keyring of the desktop
// when none answers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/credentials.h"
#include "social/social.h"
#include "tests/social/social_fixture.h"
#include "tests/support/env.h"

namespace vyr::test {
namespace {

class Https : public SocialSandbox {
 protected:
  json login_at(const std::string& url) {
    return call_json(post("/social_login", json{{"username", "ann"}, {"password", "pw"}, {"url", url}}.dump()));
  }
};

TEST_F(Https, ASelfSignedServiceIsRefused) {
  write_self_signed(base / "cert.pem", base / "key.pem", {"127.0.0.1", "localhost"});
  FakeService tls(base / "cert.pem", base / "key.pem");
  EXPECT_EQ(login_at(tls.url()), (json{{"ok", false}, {"error", "Cannot reach " + tls.url()}}));
  EXPECT_TRUE(tls.requests().empty());  // the password never left
  EXPECT_TRUE(vault->secrets.empty());
}

// With the certificate trusted through the system store's own override, the
// same service is accepted, and one whose certificate names another host is not.
TEST_F(Https, TheSystemStoreDecidesAndTheHostNameMustMatch) {
  write_self_signed(base / "good.pem", base / "good.key", {"127.0.0.1"});
  write_self_signed(base / "other.pem", base / "other.key", {"example.invalid"});
  std::string bundle = read(base / "good.pem") + read(base / "other.pem");
  write("trusted.pem", bundle);
  EnvVar trust("SSL_CERT_FILE", (base / "trusted.pem").string());

  FakeService good(base / "good.pem", base / "good.key");
  json r = login_at(good.url());
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(good.count("POST", "/api/v1/auth/login"), 1u);

  FakeService other(base / "other.pem", base / "other.key");
  EXPECT_EQ(login_at(other.url()), (json{{"ok", false}, {"error", "Cannot reach " + other.url()}}));
  EXPECT_TRUE(other.requests().empty());
}

using Keyring = SocialSandbox;

// No session bus at all: the store says so at once, and a sign-in still works
// for this run, kept in memory only.
TEST_F(Keyring, NoSecretServiceMeansMemoryOnly) {
  EnvVar bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (base / "no-bus").string());
  std::string out;
  EXPECT_EQ(platform::secret_read("vyr-test", out), platform::SecretResult::unavailable);
  EXPECT_EQ(platform::secret_write("vyr-test", "label", "x"), platform::SecretResult::unavailable);

  set_token_vault(nullptr);  // the desktop's own
  reset_social_account();
  expect_sign_in_for_this_run_only();
}

}  // namespace
}  // namespace vyr::test
