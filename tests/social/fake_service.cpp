/*
 * Answers HTTP or HTTPS requests on a loopback port from background threads, so a test can look at
 * what a client sent and choose what it gets back. A request is recorded first, waiters are woken,
 * an optional stall follows, and then a canned or built-in answer is picked by method and path.
 * Test and server threads share this state under one mutex and one condition variable.
 * Construction returns once the server is running, and destruction raises the stop flag before
 * stopping it. A separate function writes the certificate and key that the HTTPS variant needs.
 */
#include "tests/social/fake_service.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "library/text.h"

namespace vyr::test {

namespace fs = std::filesystem;

json Seen::body_json() const { return parse_or_discard(body); }

// A missing header and an empty one both give an empty string. The lookup is exact, so
// "authorization" works and "Authorization" finds nothing.
std::string Seen::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? "" : it->second;
}

// The mutex m guards the fields declared after cv. Both m and cv are mutable so that const readers
// can lock and wait.
struct FakeService::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  mutable std::mutex m;
  mutable std::condition_variable cv;
  std::vector<Seen> seen;
  std::string token = "tok-1";
  std::map<std::string, Canned> canned;  // "METHOD path"
  // Used only where canned has no entry for the request, so one route can still differ from a
  // blanket answer.
  std::optional<Canned> all;
  double stall = 0;
  bool stopping = false;
  // Lives as long as the fake: a PATCH changes it for later GETs, and neither clear() nor
  // reset_answers() puts it back.
  json privacy = {{"share_online_status", true}, {"share_current_title", true}, {"titles", json::array()}};
};

FakeService::FakeService() : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_unique<httplib::Server>();
  setup();
}

FakeService::FakeService(const fs::path& cert, const fs::path& key) : impl_(std::make_unique<Impl>()), https_(true) {
  impl_->server = std::make_unique<httplib::SSLServer>(cert.string().c_str(), key.string().c_str());
  // Asked before setup(), so a pair that does not load fails here with no thread started.
  if (!impl_->server->is_valid()) throw std::runtime_error("the https fake did not take its certificate");
  setup();
}

void FakeService::setup() {
  auto& s = *impl_->server;
  // The server would take a multipart body apart before any handler sees it;
  // the fake records uploads byte for byte, so it hides the type until then.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    // The hook gets the request as const, but the server goes on to read the body through this
    // same object, so the change takes effect.
    auto& headers = const_cast<httplib::Request&>(req).headers;
    auto it = headers.find("Content-Type");
    if (it != headers.end()) {
      // Copied before the erase, which destroys the string that the iterator points to.
      std::string type = it->second;
      headers.erase(it);
      headers.emplace("X-Fake-Content-Type", type);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // handle() takes untyped pointers, which keeps httplib out of the header; it must cast them back
  // to exactly these types.
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
  s.Get(".*", h);
  s.Post(".*", h);
  s.Put(".*", h);
  s.Patch(".*", h);
  s.Delete(".*", h);
  // The system picks the port, so several fakes can run side by side. Binding before the thread
  // starts means url() is right once the constructor returns.
  port_ = s.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake service could not bind");
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // stop() only ends a server that is already listening.
  while (!impl_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeService::~FakeService() {
  {
    // Set under the mutex so that a handler cannot test the flag, miss the change and then go to
    // sleep.
    std::lock_guard lk(impl_->m);
    impl_->stopping = true;
  }
  // Without this, joining the thread would last until the stalled handlers had waited out their
  // time.
  impl_->cv.notify_all();
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeService::url() const {
  return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<Seen> FakeService::requests() const {
  std::lock_guard lk(impl_->m);
  return impl_->seen;
}

// Filters a copy from requests(), so the lock is not held while comparing. The path is the decoded
// one, without a query.
std::vector<Seen> FakeService::requests_to(const std::string& method, const std::string& path) const {
  std::vector<Seen> out;
  for (auto& s : requests())
    if (s.method == method && s.path == path) out.push_back(s);
  return out;
}

size_t FakeService::count(const std::string& method, const std::string& path) const {
  return requests_to(method, path).size();
}

// pred is tested at once and again after each notification, and its last result is returned on
// timeout. It runs with the mutex held, so it must use the vector it is given; calling requests()
// or count() from it would deadlock.
bool FakeService::wait_until(const std::function<bool(const std::vector<Seen>&)>& pred, double seconds) const {
  std::unique_lock lk(impl_->m);
  return impl_->cv.wait_for(lk, std::chrono::duration<double>(seconds), [&] { return pred(impl_->seen); });
}

void FakeService::clear() {
  std::lock_guard lk(impl_->m);
  impl_->seen.clear();
}

void FakeService::set_token(const std::string& t) {
  std::lock_guard lk(impl_->m);
  impl_->token = t;
}

void FakeService::answer(const std::string& method, const std::string& path, Canned c) {
  std::lock_guard lk(impl_->m);
  impl_->canned[method + " " + path] = std::move(c);
}

void FakeService::answer_all(Canned c) {
  std::lock_guard lk(impl_->m);
  impl_->all = std::move(c);
}

void FakeService::reset_answers() {
  std::lock_guard lk(impl_->m);
  impl_->canned.clear();
  impl_->all.reset();
}

// Zero turns stalling off. A request that is already waiting keeps the time it started with.
void FakeService::stall(double seconds) {
  std::lock_guard lk(impl_->m);
  impl_->stall = seconds;
}

namespace {

json user(const std::string& id, const std::string& name) {
  return {{"id", id}, {"display_name", name}, {"has_avatar", false}, {"avatar_updated_at", ""}};
}

json profile(const std::string& name) {
  return {{"display_name", name},         {"has_avatar", true},  {"avatar_updated_at", "2024-01-01T00:00:00Z"},
          {"has_header", false},          {"header_updated_at", ""}};
}

bool starts(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

}  // namespace

// Runs on a server thread and holds the lock until it returns, except while stalling, so answers
// are built one at a time.
void FakeService::handle(const void* in, void* out) {
  const auto& req = *static_cast<const httplib::Request*>(in);
  auto& res = *static_cast<httplib::Response*>(out);
  Seen s;
  s.method = req.method;
  s.target = req.target;
  s.path = req.path;
  s.body = req.body;
  for (const auto& [k, v] : req.headers) s.headers[ascii_lower(k)] = v;
  // Undoes the renaming from the pre-routing hook, so tests see the content type under its real
  // name.
  if (s.headers.count("x-fake-content-type")) {
    s.headers["content-type"] = s.headers["x-fake-content-type"];
    s.headers.erase("x-fake-content-type");
  }

  std::unique_lock lk(impl_->m);
  // Recorded before the stall, so wait_until() can see a request whose answer is still held back.
  impl_->seen.push_back(s);
  impl_->cv.notify_all();
  // The wait lets go of the mutex, so other requests and setting changes get through, and the
  // answer follows the settings in force afterwards. New requests also notify cv, but only the
  // stop flag ends the wait early.
  if (impl_->stall > 0)
    impl_->cv.wait_for(lk, std::chrono::duration<double>(impl_->stall), [this] { return impl_->stopping; });

  auto reply = [&](int status, const json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  };
  // Comes before the token check, so a canned answer also reaches callers with a wrong token and
  // replaces even the login.
  auto it = impl_->canned.find(s.method + " " + s.path);
  if (it != impl_->canned.end() || impl_->all) {
    const Canned& c = it != impl_->canned.end() ? it->second : *impl_->all;
    res.status = c.status;
    res.set_content(c.body, c.content_type.c_str());
    return;
  }

  const std::string& p = s.path;
  const json body = s.body_json();
  if (s.method == "POST" && (p == "/api/v1/auth/login" || p == "/api/v1/auth/register")) {
    std::string name = body.is_object() ? str_or(body, "username") : "";
    json u = user("u1", body.is_object() ? str_or(body, "display_name", "Ann") : "Ann");
    u["username"] = name;
    return reply(200, {{"token", impl_->token}, {"user", u}});
  }
  // Login is handled above because its caller has no token yet. After set_token("other"), a client
  // still sending "Bearer tok-1" stops here, even on an unknown path.
  if (s.header("authorization") != "Bearer " + impl_->token) return reply(401, {{"detail", "Invalid token"}});

  if (p == "/api/v1/auth/me") return reply(200, {{"id", "u1"}, {"username", "ann"}, {"display_name", "Ann Again"}});
  if (p == "/api/v1/auth/logout" || starts(p, "/api/v1/presence/heartbeat") || p == "/api/v1/presence/offline")
    return reply(200, json::object());
  // A PATCH echoes the name it was sent without storing it, so the next GET says "Ann" again.
  if (p == "/api/v1/profile/me") {
    std::string name = s.method == "PATCH" && body.is_object() ? str_or(body, "display_name") : "Ann";
    return reply(200, profile(name));
  }
  // Must precede the wider profile prefix below, which would answer an upload with picture bytes.
  if (starts(p, "/api/v1/profile/me/")) return reply(200, profile("Ann"));
  if (starts(p, "/api/v1/profile/")) {
    res.status = 200;
    res.set_content(std::string("\x89PNG\r\n\x1a\nfake", 12), "image/png");
    return;
  }
  if (p == "/api/v1/friends/code") return reply(200, {{"code", "ABCD1234"}, {"formatted", "ABCD-1234"}});
  if (p == "/api/v1/friends/requests" && s.method == "GET")
    return reply(200, {{"incoming", json::array({{{"id", "r1"}, {"user", user("u2", "Bea")}}})},
                       {"outgoing", json::array()}});
  if (p == "/api/v1/friends/requests" && s.method == "POST")
    return reply(200, {{"result", "already_requested"}, {"user", user("u3", "Cy")}});
  // Must follow the exact friends paths above, since the prefix matches them too.
  if (starts(p, "/api/v1/friends/")) return reply(200, json::object());
  if (p == "/api/v1/presence/friends")
    return reply(200, json::array({{{"user", user("u2", "Bea")},
                                    {"online", true},
                                    {"title_key", "moonlittales"},
                                    {"title_name", "Moonlit Tales"},
                                    {"title_since", "2024-05-01T10:00:00Z"}}}));
  if (p == "/api/v1/privacy" && s.method == "GET") return reply(200, impl_->privacy);
  if (p == "/api/v1/privacy" && s.method == "PATCH") {
    // Merges key by key, so settings left out keep their values; a body that is not an object
    // changes nothing.
    if (body.is_object())
      for (const auto& [k, v] : body.items()) impl_->privacy[k] = v;
    return reply(200, impl_->privacy);
  }
  if (starts(p, "/api/v1/privacy/titles/")) {
    if (s.method == "DELETE") {
      res.status = 204;
      return;
    }
    return reply(200, {{"share", body.is_object() ? body.value("share", true) : true}});
  }
  reply(404, {{"detail", "Not Found"}});
}

// names must not be empty: the first becomes the common name, and all of them go into the
// alternative names.
void write_self_signed(const fs::path& cert, const fs::path& key, const std::vector<std::string>& names) {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, pkey);
  // Points into the certificate, so it is not freed separately.
  X509_NAME* subject = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(names.front().c_str()),
                             -1, -1, 0);
  X509_set_issuer_name(x, subject);
  std::string san;
  for (const auto& n : names) {
    bool ip = n.find_first_not_of("0123456789.") == std::string::npos;
    san += (san.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
  }
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
  // The certificate takes its own copy, so the extension is freed here.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
  // The signature covers the fields and the extension, so it has to come after them.
  X509_sign(x, pkey, EVP_sha256());
  FILE* f = std::fopen(cert.string().c_str(), "wb");
  PEM_write_X509(f, x);
  std::fclose(f);
  f = std::fopen(key.string().c_str(), "wb");
  PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(pkey);
}

}  // namespace vyr::test
