// A stand-in update server on a loopback port (manifest and package, with
// switches for a wrong digest, a stall and a bad signature), an Ed25519 key
// pair to sign with, and stub builds whose executable leaves a marker.
#pragma once

#include <httplib.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "library/base64.h"
#include "library/json.h"
#include "tests/jobs/jobs_fixture.h"

namespace vyr::test {

inline std::string sha256_hex(const std::string& data) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    s += hex[d[i] >> 4];
    s += hex[d[i] & 15];
  }
  return s;
}

// An Ed25519 key pair: the public key as the preference holds it (base64 of
// its 32 bytes) and signatures of a digest's hexadecimal text.
struct SigningKey {
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~SigningKey() { EVP_PKEY_free(key); }
  std::string public_b64() const {
    unsigned char raw[32];
    size_t n = sizeof raw;
    EVP_PKEY_get_raw_public_key(key, raw, &n);
    return base64_encode(std::string(reinterpret_cast<char*>(raw), n));
  }
  std::string sign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    unsigned char sig[64];
    size_t n = sizeof sig;
    EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return base64_encode(std::string(reinterpret_cast<char*>(sig), n));
  }
  EVP_PKEY* key = nullptr;
};

// A build in the update zip's layout: the folder "VYR Library" with an
// executable that writes its arguments and its tag to "marker" beside it,
// and a support folder.
inline std::string stub_build_zip(const std::string& exe, const std::string& tag) {
  std::string script = "#!/bin/sh\nprintf '%s\\n' '" + tag + "' \"$@\" > \"$(dirname \"$0\")/marker\"\n";
  return raw_zip({{"VYR Library/" + exe, script, 0100755},
                  {"VYR Library/support/", "", 040755},
                  {"VYR Library/support/data.txt", "new data " + tag},
                  {"VYR Library/VYR Library.png", "icon " + tag}});
}

class FakeUpdateServer {
 public:
  FakeUpdateServer() {
    server_.Get("/dl/version.json", [this](const httplib::Request&, httplib::Response& res) {
      wait_stall(stall_manifest_);
      std::lock_guard lk(lock_);
      res.status = manifest_status_;
      res.set_content(manifest_body_, "application/json");
    });
    server_.Get("/pkg/update.zip", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lk(lock_);
        user_agent_ = req.get_header_value("User-Agent");
      }
      wait_stall(stall_package_);
      std::lock_guard lk(lock_);
      res.set_content(package_, "application/zip");
    });
    server_.Get("/moved.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(url() + "/pkg/update.zip");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeUpdateServer() {
    stopping_ = true;
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string manifest_url() const { return url() + "/dl/version.json"; }

  // Publishes `package` as `version`; the switches spoil what the manifest
  // says about it.
  struct Switches {
    bool wrong_hash = false;
    bool bad_signature = false;
    const SigningKey* signer = nullptr;  // signs the digest when set
    std::string path = "/pkg/update.zip";
    bool bom = false;
    json extra = json::object();
  };
  void publish(const std::string& version, const std::string& package, const Switches& sw) {
    std::string digest = sha256_hex(sw.wrong_hash ? package + "x" : package);
    json m = {{"version", version}, {"url", url() + sw.path}, {"notes", "Fixes"}, {"size", package.size()},
              {"sha256", digest}};
    if (sw.signer) m["signature"] = sw.signer->sign(sw.bad_signature ? sha256_hex("other") : digest);
    for (auto& [k, v] : sw.extra.items()) m[k] = v;
    std::lock_guard lk(lock_);
    package_ = package;
    manifest_body_ = (sw.bom ? "\xEF\xBB\xBF" : "") + m.dump();
  }
  void publish(const std::string& version, const std::string& package) { publish(version, package, Switches{}); }
  void set_manifest(const std::string& body, int status = 200) {
    std::lock_guard lk(lock_);
    manifest_body_ = body;
    manifest_status_ = status;
  }
  void stall_manifest(double s) { stall_manifest_ = s; }
  void stall_package(double s) { stall_package_ = s; }
  std::string user_agent() {
    std::lock_guard lk(lock_);
    return user_agent_;
  }

 private:
  void wait_stall(const std::atomic<double>& s) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s.load());
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<double> stall_manifest_{0}, stall_package_{0};
  std::mutex lock_;
  std::string manifest_body_ = "{}";
  int manifest_status_ = 200;
  std::string package_;
  std::string user_agent_;
};

}  // namespace vyr::test
