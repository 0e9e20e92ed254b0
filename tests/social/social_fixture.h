// Shared set-up of the social tests: a fake service on a loopback port, a
// fake keyring, and the saved address pointing at the fake.
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "library/paths.h"
#include "social/account.h"
#include "social/client.h"
#include "tests/play/play_fixture.h"
#include "tests/social/fake_service.h"

namespace vyr::test {

class FakeVault : public TokenVault {
 public:
  platform::SecretResult read(const std::string& account, std::string& out) override {
    std::lock_guard lk(m);
    if (unavailable) return platform::SecretResult::unavailable;
    auto it = secrets.find(account);
    if (it == secrets.end()) return platform::SecretResult::missing;
    out = it->second;
    return platform::SecretResult::ok;
  }
  platform::SecretResult write(const std::string& account, const std::string&, const std::string& token) override {
    std::lock_guard lk(m);
    if (unavailable) return platform::SecretResult::unavailable;
    secrets[account] = token;
    return platform::SecretResult::ok;
  }
  platform::SecretResult erase(const std::string& account) override {
    std::lock_guard lk(m);
    if (unavailable) return platform::SecretResult::unavailable;
    return secrets.erase(account) ? platform::SecretResult::ok : platform::SecretResult::missing;
  }
  // The one secret filed, or "" when none.
  std::string only() {
    std::lock_guard lk(m);
    return secrets.size() == 1 ? secrets.begin()->second : "";
  }
  std::mutex m;
  std::map<std::string, std::string> secrets;
  bool unavailable = false;
};

class SocialSandbox : public PlaySandbox {
 protected:
  void SetUp() override {
    PlaySandbox::SetUp();
    vault = std::make_shared<FakeVault>();
    set_token_vault(vault);
    reset_social_account();
    set_social_timeouts({});
    fake = std::make_unique<FakeService>();
    save_url(fake->url());
  }
  void TearDown() override {
    fake.reset();
    set_social_timeouts({});
    set_token_vault(std::make_shared<FakeVault>());
    reset_social_account();
    PlaySandbox::TearDown();
  }

  static void save_url(const std::string& url) {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_social"]["url"] = url;
    mark_config_changed();
  }

  json reply_json(const Reply& r) const { return parse_or_discard(r.body); }
  json call_json(const Request& r) {
    Reply rep = call(r);
    EXPECT_EQ(rep.status, 200) << r.path;
    return reply_json(rep);
  }

  // Signs in through the local API as the page does.
  void sign_in(const std::string& username = "ann") {
    json r = call_json(post("/social_login", json{{"username", username}, {"password", "pw"}}.dump()));
    ASSERT_EQ(r.value("ok", false), true) << r.dump();
  }
  json status() { return call_json(get("/social")); }

  // With no keyring answering, a sign-in works for this run, says so, is
  // written nowhere, and is gone at the next start.
  void expect_sign_in_for_this_run_only() {
    sign_in();
    json s = status();
    EXPECT_EQ(s["signedIn"], true);
    EXPECT_EQ(s["sessionOnly"], true);
    EXPECT_EQ(read(CONFIG_PATH).find("tok-1"), std::string::npos);
    EXPECT_EQ(call_json(get("/social_code"))["ok"], true);
    EXPECT_EQ(fake->requests_to("GET", "/api/v1/friends/code").at(0).header("authorization"), "Bearer tok-1");
    reset_social_account();
    EXPECT_EQ(status()["signedIn"], false);
  }

  std::shared_ptr<FakeVault> vault;
  std::unique_ptr<FakeService> fake;
};

}  // namespace vyr::test
