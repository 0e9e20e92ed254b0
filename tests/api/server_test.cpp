#include "api/gzip.h"
#include "api/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/social_routes.h"
#include "api/walkthrough_routes.h"
#include "app/instance.h"
#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

using Server = Sandbox;

// This machine's loopback address at `port`.
sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A server on a free loopback port for the length of a test.
class LiveServer : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    port = free_port();
    ASSERT_TRUE(server.bind(port));
    thread = std::thread([this] { server.serve(); });
  }
  void TearDown() override {
    server.stop();
    if (thread.joinable()) thread.join();
    Sandbox::TearDown();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30);
    return c;
  }
  // Sends `bytes` on a fresh connection, keeps it open for writing, and reads
  // the reply until the server closes.
  std::string exchange(const std::string& bytes) const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in addr = loopback(port);
    timeval tv{60, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
  }

  ApiServer server{HANDLER};
  int port = 0;
  std::thread thread;
};

// The page and a long list go out uncompressed whatever the browser
// offers: on loopback compression only adds seconds for large libraries.
TEST_F(LiveServer, RepliesAreSentWithoutCompression) {
  for (int i = 0; i < 40; i++) make_game("Game_Number_" + std::to_string(i) + "-1.0", "Game.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);

  httplib::Client c = client();
  c.set_decompress(false);
  for (const char* path : {"/", "/list"}) {
    for (const char* accept : {"gzip, deflate, br", "br", "gzip"}) {
      auto res = c.Get(path, {{"Accept-Encoding", accept}, {"Host", host()}});
      ASSERT_TRUE(res) << path;
      EXPECT_EQ(res->status, 200) << path;
      EXPECT_FALSE(res->has_header("Content-Encoding")) << path << " " << accept;
      if (std::string(path) == "/list") {
        json list = json::parse(res->body);
        EXPECT_EQ(list["games"].size(), 40u);
      } else {
        EXPECT_NE(res->body.find("<html"), std::string::npos);
      }
    }
  }
}

// The list script is the one reply kept compressed: a browser that accepts
// gzip gets those bytes as they are (not compressed twice by the HTTP
// library), any other client the plain script.
TEST_F(LiveServer, ListScriptGoesCompressedToClientsThatAcceptIt) {
  for (int i = 0; i < 40; i++) make_game("Game_Number_" + std::to_string(i) + "-1.0", "Game.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);

  httplib::Client c = client();
  c.set_decompress(false);
  auto plain = c.Get("/list.js", {{"Host", host()}});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->body.rfind("self.PAGE_GAMES = ", 0), 0u);
  auto gz = c.Get("/list.js", {{"Accept-Encoding", "gzip, deflate, br"}, {"Host", host()}});
  ASSERT_TRUE(gz);
  ASSERT_EQ(gz->status, 200);
  EXPECT_EQ(gz->get_header_value("Content-Encoding"), "gzip");
  EXPECT_EQ(gz->get_header_value("Cache-Control"), "no-store");
  EXPECT_LT(gz->body.size(), plain->body.size());
  // The same script (folder sizes measured in between may differ).
  auto text = gzip_decompress(gz->body);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("self.PAGE_GAMES = ", 0), 0u);
  for (int i = 0; i < 40; i++) EXPECT_NE(text->find("Game Number " + std::to_string(i) + "\""), std::string::npos);
}

// A body is the bytes the client sent, whatever type it declares: no form
// parsing, no size rule of the form parser, and query parameters only from
// the URL. curl sends form-urlencoded unless told otherwise.
TEST_F(LiveServer, BodiesAreRawBytesWhateverTheirType) {
  make_game("Alpha-1.0", "Alpha.exe");
  make_game("Beta-1.0", "Beta.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);

  json backup = json::object();
  for (int k = 0; k < 300; ++k) backup["old game " + std::to_string(k)] = {{"notes", "a=b&c=d " + std::to_string(k)}};
  const std::string big = backup.dump();
  ASSERT_GT(big.size(), 8192u);

  httplib::Client c = client();
  const httplib::Headers headers = {{"Host", host()}};
  for (const char* type : {"application/x-www-form-urlencoded", "multipart/form-data; boundary=xyz", "text/plain",
                           "application/json", "application/octet-stream"}) {
    SCOPED_TRACE(type);
    const std::string notes = std::string("i=1&x=") + type;
    auto res = c.Post("/setnotes?i=0", headers, notes, type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    {
      std::lock_guard lk(CONFIG_LOCK);
      EXPECT_EQ(game_config("alpha-1.0").value("notes", ""), notes);
      EXPECT_FALSE(game_config("beta-1.0").contains("notes"));
    }
    auto imported = c.Post("/import", headers, big, type);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->status, 200);
    std::lock_guard lk(CONFIG_LOCK);
    EXPECT_EQ(game_config("old game 299").value("notes", ""), "a=b&c=d 299");
  }
}

// Edits of many games at once carry their keys: a whole large library's
// keys go through, on the wire as the page sends them.
TEST_F(LiveServer, EditsOfAWholeLibraryFitTheirLimit) {
  make_game("Alpha-1.0", "Alpha.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);
  json keys = json::array({"alpha-1.0"});
  for (int k = 0; k < 20000; ++k) keys.push_back("some long game folder name-" + std::to_string(k) + "-v1.0.2");
  const std::string body = keys.dump();
  ASSERT_GT(body.size(), BODY_LIMIT * 8);

  httplib::Client c = client();
  auto res = c.Post("/bulk_fav?v=1", {{"Host", host()}}, body, "application/json");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body.substr(0, 200);
  json reply = json::parse(res->body);
  EXPECT_EQ(reply["changed"], 1);
  EXPECT_EQ(reply["missing"].size(), 20000u);
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(game_config("alpha-1.0").value("fav", false), true);
}

// What a refused request declares it would send is never read: the reply
// comes at once, from the request line and headers alone.
TEST_F(LiveServer, RefusalsComeBeforeTheBody) {
  const std::string head_tail = "Content-Length: 300000000\r\nContent-Type: text/plain\r\n\r\n";
  struct Case {
    std::string head;
    std::string status;
  } cases[] = {
      {"POST /setnotes?i=0 HTTP/1.1\r\nHost: " + host() + "\r\n", "413"},
      {"POST /ping HTTP/1.1\r\nHost: " + host() + "\r\nSec-Fetch-Site: cross-site\r\n", "403"},
      {"POST /ping HTTP/1.1\r\nHost: evil.example:" + std::to_string(port) + "\r\n", "403"},
      {"POST /no-such-route HTTP/1.1\r\nHost: " + host() + "\r\n", "404"},
      {"PUT /setnotes?i=0 HTTP/1.1\r\nHost: " + host() + "\r\n", "405"},
      // A client that waits for leave to send gets the refusal instead.
      {"POST /setnotes?i=0 HTTP/1.1\r\nHost: " + host() + "\r\nExpect: 100-continue\r\n", "413"},
  };
  for (const auto& c : cases) {
    std::string reply = exchange(c.head + head_tail + std::string(64 * 1024, 'x'));
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.head << reply;
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << c.head;
  }
  // A client that sends its oversized body anyway still hears why.
  auto res = client().Post("/setnotes?i=0", {{"Host", host()}}, std::string(1 << 20, 'n'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, "too large");
}

// A POST that declares no length and no chunks has an empty body, instead of
// one that lasts until the client hangs up.
TEST_F(LiveServer, PostWithoutLengthHasAnEmptyBody) {
  std::string reply = exchange("POST /ping HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
  EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 200") << reply;
  EXPECT_NE(reply.find("\r\n\r\nok"), std::string::npos) << reply;
}

std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string chunked(const std::string& data, size_t chunk) {
  std::string out;
  char size[32];
  for (size_t at = 0; at < data.size(); at += chunk) {
    std::string part = data.substr(at, chunk);
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// However a request is framed, the server takes in no more than its route's
// limit plus some framing: no Content-Length to check (chunks), a small body
// that inflates, or headers without end.
TEST_F(Server, RequestsAreReadNoFurtherThanTheirLimits) {
  make_game("Alpha-1.0", "Alpha.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);
  ApiServer server(HANDLER);
  const std::string host = "Host: 127.0.0.1:8737\r\n";
  const std::string notes = std::string(3000, 'n');
  const std::string megabyte(1 << 20, 'x');
  std::string endless_headers = "GET /list HTTP/1.1\r\n" + host;
  while (endless_headers.size() < (4u << 20)) endless_headers += "X-Pad: " + std::string(200, 'p') + "\r\n";

  struct Case {
    const char* what;
    std::string request;
    std::string status;
    size_t most_read;
  } cases[] = {
      {"small chunked body", "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunked(notes, 1000),
       "200", 1 << 20},
      {"oversized chunked body", "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunked(megabyte + megabyte, 4096),
       "413", 256 * 1024},
      {"oversized chunked body in tiny chunks", "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n" + chunked(megabyte, 1),
       "413", 256 * 1024},
      {"body that inflates past the limit",
       "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Content-Encoding: gzip\r\nContent-Length: " +
           std::to_string(gzip(megabyte).size()) + "\r\n\r\n" + gzip(megabyte),
       "413", 64 * 1024},
      {"declared length over the limit", "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Content-Length: 2000000\r\n\r\n" + megabyte + megabyte,
       "413", 16 * 1024},
      {"length that is not a number", "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Content-Length: -1\r\n\r\n" + megabyte,
       "400", 16 * 1024},
      {"headers without end", endless_headers, "400", 300 * 1024},
  };
  for (const auto& c : cases) {
    size_t read = 0;
    std::string reply = server.serve_bytes(c.request, 8737, &read);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.what << "\n" << reply.substr(0, 200);
    EXPECT_LE(read, c.most_read) << c.what;
  }
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_EQ(game_config("alpha-1.0").value("notes", ""), notes);  // only the small body got through
}

// Uploads past their route's size are refused in the words the page shows
// for that upload, from the head alone: the declared body is never read.
TEST_F(Server, OversizedUploadsAreRefusedInTheirOwnWordsUnread) {
  make_game("Alpha-1.0", "Alpha.exe");
  ASSERT_EQ(call(post("/refresh")).status, 200);
  ApiServer server(HANDLER);
  const std::string host = "Host: 127.0.0.1:8737\r\n";
  const std::string sent(1 << 20, 'x');  // the start of what the head declares
  struct Case {
    const char* what;
    std::string head;
    std::string status;
    std::string says;
  } cases[] = {
      {"walkthrough past its limit",
       "POST /setwalkthrough?i=0&name=guide.pdf HTTP/1.1\r\n" + host + "Content-Type: application/pdf\r\nContent-Length: " +
           std::to_string(WALKTHROUGH_MAX + 1) + "\r\n\r\n",
       "400", "bad size"},
      {"walkthrough of an absurd length",
       "POST /setwalkthrough?i=0 HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n", "400",
       "bad size"},
      {"social picture past its limit",
       "POST /social_upload?kind=avatar HTTP/1.1\r\n" + host + "Content-Type: image/png\r\nContent-Length: " +
           std::to_string(SOCIAL_UPLOAD_MAX + 1) + "\r\n\r\n",
       "200", "Image must be smaller than"},
      // Other routes keep the plain refusal.
      {"notes past their limit",
       "POST /setnotes?i=0 HTTP/1.1\r\n" + host + "Content-Length: " + std::to_string(WALKTHROUGH_MAX + 1) + "\r\n\r\n",
       "413", "too large"},
  };
  for (const auto& c : cases) {
    size_t read = 0;
    std::string reply = server.serve_bytes(c.head + sent, 8737, &read);
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 " + c.status) << c.what << "\n" << reply.substr(0, 300);
    EXPECT_NE(reply.find("\r\n\r\n"), std::string::npos) << c.what;
    EXPECT_NE(reply.substr(reply.find("\r\n\r\n")).find(c.says), std::string::npos) << c.what << "\n" << reply;
    EXPECT_LE(read, 16u * 1024) << c.what;  // the head and nothing more
  }
  std::lock_guard lk(CONFIG_LOCK);
  EXPECT_FALSE(game_config("alpha-1.0").contains("walkthrough"));
  EXPECT_FALSE(game_config("alpha-1.0").contains("notes"));
}

// The owner of a server may stop it and go away while a connection thread
// is still answering (a second start's /show while the window closes): the
// answer still goes out whole. The signals are relaxed on purpose: they must
// not order the connection's use of the server before the owner's clean-up,
// so that ThreadSanitizer sees any server memory freed under a connection.
std::atomic<bool> entered{false}, release{false};
Reply slow_route(Handler&, const Request&) {
  entered.store(true, std::memory_order_relaxed);
  while (!release.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return text(200, "still here");
}

// Many clients connecting at the same moment are all let in: none has its
// handshake dropped (and, having sent its request, its connection reset)
// because more arrived than the accepting thread had yet taken.
TEST_F(Server, ConnectionsArrivingTogetherAreAllQueued) {
  const int port = free_port();
  ApiServer server(HANDLER);
  ASSERT_TRUE(server.bind(port));
  // Nothing accepts yet, so every connection waits in the listening queue.
  const sockaddr_in addr = loopback(port);
  std::vector<pollfd> socks;
  for (int k = 0; k < 64; ++k) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    socks.push_back({fd, POLLOUT, 0});
  }
  // A dropped handshake is tried again only after a second; on loopback a
  // queued one completes at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::poll(socks.data(), socks.size(), 0);
  int connected = 0;
  for (auto& p : socks) {
    int err = -1;
    socklen_t len = sizeof err;
    if ((p.revents & POLLOUT) && getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) ++connected;
    ::close(p.fd);
  }
  EXPECT_EQ(connected, 64);
  std::thread serving([&] { server.serve(); });
  while (!server.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  server.stop();
  serving.join();
}

TEST_F(Server, RequestsInFlightOutliveTheServersOwner) {
  const int port = free_port();
  auto server = std::make_unique<ApiServer>(HANDLER, slow_route);
  ASSERT_TRUE(server->bind(port));
  std::thread serving([&] { server->serve(); });
  std::string reply;
  std::thread client([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60);
    auto res = c.Get("/libver", {{"Host", "127.0.0.1:" + std::to_string(port)}});
    if (res) reply = res->body;
  });
  for (int k = 0; k < 6000 && !entered.load(std::memory_order_relaxed); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(entered.load(std::memory_order_relaxed));
  server->stop();
  serving.join();
  server.reset();
  release.store(true, std::memory_order_relaxed);
  client.join();
  EXPECT_EQ(reply, "still here");
}

struct AdmitCase {
  const char* method;
  const char* path;
  const char* length;  // nullptr: no Content-Length
  int status;          // 0: admitted
};

TEST(RequestAdmission, RefusesFromTheHeadAlone) {
  const std::string limit = std::to_string(BODY_LIMIT), over = std::to_string(BODY_LIMIT + 1);
  const AdmitCase cases[] = {
      {"GET", "/list", nullptr, 0},
      {"HEAD", "/list", nullptr, 0},
      {"GET", "/list", "999999999999", 0},  // a GET body is never read
      {"POST", "/setnotes", limit.c_str(), 0},
      {"POST", "/setnotes", over.c_str(), 413},
      {"POST", "/setnotes", "99999999999999999999999", 413},
      {"POST", "/setnotes", " 12 ", 0},
      {"POST", "/setnotes", "12abc", 400},
      {"POST", "/setnotes", "-5", 400},
      {"POST", "/setnotes", "", 400},
      {"POST", "/import", "2000000", 0},  // routes that take more say so
      {"POST", "/import", "900000000", 413},
      {"POST", "/setcache", "3000000", 0},
      {"POST", "/social_upload", "5000000", 0},
      {"POST", "/social_upload", "9000000", 200},  // the route's own refusal, see below
      {"POST", "/setwalkthrough", "50000000", 0},
      {"POST", "/bulk_tag", "3000000", 0},
      {"POST", "/bulk_tag", "90000000", 413},
      {"POST", "/setwalkthrough", "90000000", 400},  // its own refusal
      {"POST", "/nothing", "10", 404},
      {"GET", "/setnotes", nullptr, 404},
      {"PUT", "/setnotes", "10", 405},
      {"DELETE", "/list", nullptr, 405},
      {"OPTIONS", "/list", nullptr, 405},
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.path = c.path;
    r.headers["Host"] = "127.0.0.1:8737";
    if (c.length) r.headers["Content-Length"] = c.length;
    auto refused = admit_request(HANDLER, r, 8737);
    EXPECT_EQ(refused ? refused->status : 0, c.status) << c.method << " " << c.path << " " << (c.length ? c.length : "-");
  }
  // A route that judges an oversized upload itself answers in its own words,
  // still before the body is read.
  Request upload;
  upload.method = "POST";
  upload.path = "/social_upload";
  upload.headers["Host"] = "127.0.0.1:8737";
  upload.headers["Content-Length"] = "9000000";
  auto own = admit_request(HANDLER, upload, 8737);
  ASSERT_TRUE(own);
  EXPECT_NE(own->body.find("Image must be smaller"), std::string::npos) << own->body;

  // The guard comes first: a foreign page hears 403 whatever it sends.
  Request r;
  r.method = "POST";
  r.path = "/nothing";
  r.headers["Host"] = "127.0.0.1:8737";
  r.headers["Origin"] = "http://evil.example";
  r.headers["Content-Length"] = "900000000";
  auto refused = admit_request(HANDLER, r, 8737);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
}

}  // namespace
}  // namespace vyr::test
