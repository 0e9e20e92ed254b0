// The update check, the verified download and the install routes, against a
// stand-in update server on a loopback port.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <set>

#include "jobs/job.h"
#include "library/paths.h"
#include "library/store.h"
#include "selfupdate/update.h"
#include "tests/selfupdate/update_fixture.h"

namespace vyr::test {
namespace {

// Fixture for the tests below that need the server. The staging folder, time limits, exit hook,
// install target and job record are shared by the whole process, so SetUp and TearDown both put
// them back. The server is a member: it is up before SetUp asks for its address and goes away only
// after TearDown has returned.
class UpdateTest : public JobSandbox {
 protected:
  void SetUp() override {
    JobSandbox::SetUp();
    UPDATE_DIR = base / "staging";  // never the shared temp folder
    reset_job();
    reset_update();
    set_update_timeouts({});
    use_manifest(server.manifest_url());
  }
  void TearDown() override {
    // Waited for first, because a download still running may be talking to the server and writing
    // the job record that the next lines reset.
    wait_job_threads(30);
    set_update_exit(nullptr);
    set_install_target(std::nullopt);
    reset_job();
    reset_update();
    JobSandbox::TearDown();
  }
  // Without a key the preference is left out altogether, and a download then passes without a
  // signature. With a key set, a missing or wrong signature is an error.
  void use_manifest(const std::string& url, const std::string& key = "") {
    json prefs = {{"updateUrl", url}};
    if (!key.empty()) prefs["updateKey"] = key;
    set_config({{"_prefs", prefs}});
  }
  json body(const Reply& r) { return json::parse(r.body); }
  // Starts the download and waits for the job to end; the final job record.
  json download() {
    // The checks in here are EXPECT and not ASSERT because gtest's fatal checks need a function
    // that returns void.
    Reply r = call(post("/update_download"));
    EXPECT_EQ(body(r)["state"], "started") << r.body;
    // A job that failed also ends as "done", so callers must look at "error" to tell the two
    // apart.
    EXPECT_TRUE(eventually([] { return get_job()["state"] == "done"; }, 30));
    wait_job_threads(30);
    return get_job();
  }
  fs::path zip() const { return UPDATE_DIR / "update.zip"; }

  FakeUpdateServer server;
  // The executable's name has to match the file name in the InstallTarget, or /update_apply
  // refuses the build.
  const std::string package = stub_build_zip("vyr-stub", "new");
};

TEST(SemverTest, ReadsVersionsAndComparesWithThisBuild) {
  struct Case {
    const char* text;
    std::array<long long, 3> triple;
    // Written out by hand, so the column must be gone over when the build's version moves: at
    // 1.5.12 the first row would become false.
    bool newer;  // than this build, 1.5.11
  } cases[] = {
      {"1.5.12", {1, 5, 12}, true},   {"1.6", {1, 6, 0}, true},          {"1.5.11", {1, 5, 11}, false},
      {"1.5.10", {1, 5, 10}, false},  {"rel1.6", {1, 6, 0}, true},       {"1.5.11-beta2", {1, 5, 11}, false},
      {"", {0, 0, 0}, false},         {"v2", {2, 0, 0}, true},           {"banana", {0, 0, 0}, false},
      {"1.10.0", {1, 10, 0}, true},   {"01.05.011", {1, 5, 11}, false},  {"1.5.11.9", {1, 5, 11}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_semver(c.text), c.triple) << c.text;
    EXPECT_EQ(is_newer_version(c.text), c.newer) << c.text;
  }
}

TEST_F(UpdateTest, CheckReportsANewerBuildFromTheManifest) {
  FakeUpdateServer::Switches sw;
  sw.bom = true;  // a byte-order mark before the JSON is read past
  // publish() copies these fields in last, so they replace the true digest and the notes. The
  // check passes the digest on in lower case without comparing it to anything, and the markup in
  // the notes comes through unchanged.
  sw.extra = {{"sha256", "ABCDEF"}, {"notes", "Line one\n<b>two</b>"}};
  server.publish("1.6.0", package, sw);
  json r = body(call(get("/update_check")));
  EXPECT_EQ(r["current"], APP_VERSION);
  EXPECT_EQ(r["latest"], "1.6.0");
  EXPECT_EQ(r["newer"], true);
  EXPECT_EQ(r["url"], server.url() + "/pkg/update.zip");
  EXPECT_EQ(r["notes"], "Line one\n<b>two</b>");
  EXPECT_EQ(r["size"], package.size());
  EXPECT_EQ(r["sha256"], "abcdef");
  EXPECT_EQ(r["error"], "");
  // No signer was set, so the manifest has no signature, and the reply must not make up an empty
  // one.
  EXPECT_FALSE(r.contains("signature"));

  server.publish(APP_VERSION, package);
  r = body(call(get("/update_check")));
  EXPECT_EQ(r["newer"], false);
  EXPECT_EQ(r["error"], "");
}

TEST_F(UpdateTest, CheckFailuresComeBackAsTheirMessages) {
  // Short limits, so that the five-second stall below outlasts them without holding up the test
  // for long.
  set_update_timeouts({1.0, 1.0});
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string error;
  } cases[] = {
      {"list", [&] { server.set_manifest("[1,2]"); }, "The update information looks malformed"},
      {"no url", [&] { server.set_manifest(R"({"version":"2.0"})"); }, "The update information looks malformed"},
      {"empty version", [&] { server.set_manifest(R"({"version":"","url":"x"})"); },
       "The update information looks malformed"},
      {"not json", [&] { server.set_manifest("<html>"); }, "The update information looks malformed"},
      {"http error", [&] { server.set_manifest("{}", 500); }, "Could not reach the update server"},
      {"stall", [&] {
         // This manifest is well formed and names a newer version, so only the delay can be the
         // reason for the error.
         server.set_manifest(R"({"version":"2.0","url":"x"})");
         server.stall_manifest(5);
       }, "The update server took too long to answer"},
      {"nobody there", [&] { use_manifest("http://127.0.0.1:1/dl/version.json"); },
       "Could not reach the update server"},
      {"plain http elsewhere", [&] { use_manifest("http://updates.example.invalid/dl/version.json"); },
       "The update server must use an https:// address"},
  };
  for (auto& c : cases) {
    use_manifest(server.manifest_url());
    // Affects later requests only: a handler already stalling worked out its end time when it
    // began. It sleeps without holding the server's lock, so the next case is not held up by it.
    server.stall_manifest(0);
    // The default status of 200 matters here as much as the body, since it clears the 500 left by
    // the "http error" case.
    server.set_manifest("{}");
    c.setup();
    json r = body(call(get("/update_check")));
    EXPECT_EQ(r["error"], c.error) << c.what;
    EXPECT_EQ(r["newer"], false) << c.what;
    EXPECT_EQ(r["latest"], "") << c.what;
  }
}

TEST_F(UpdateTest, MatchingDownloadIsKeptAsUpdateZip) {
  FakeUpdateServer::Switches sw;
  sw.path = "/moved.zip";  // a redirect on the way
  sw.extra = {{"size", 7}};  // a wrong size in the manifest does not matter
  server.publish("1.6.0", package, sw);
  json job = download();
  EXPECT_EQ(job["error"], "");
  EXPECT_EQ(job["mode"], "update");
  EXPECT_EQ(job["name"], "VYR Library 1.6.0");
  EXPECT_EQ(job["total"], package.size());  // the Content-Length wins
  EXPECT_EQ(job["done"], package.size());
  EXPECT_EQ(read(zip()), package);
  EXPECT_FALSE(fs::exists(UPDATE_DIR / "update.zip.part"));
  DownloadedUpdate u = downloaded_update();
  EXPECT_EQ(u.path, zip().string());
  EXPECT_EQ(u.version, "1.6.0");
  EXPECT_EQ(u.size, static_cast<std::int64_t>(package.size()));
  // The server notes this header only when the package is asked for, so it also shows that the
  // request arriving by way of the redirect carried it.
  EXPECT_EQ(server.user_agent(), std::string("VYR Library ") + APP_VERSION);
}

TEST_F(UpdateTest, UnverifiedDownloadsAreNeverKept) {
  SigningKey key, other;
  // Each row spoils one thing and leaves the rest right. The 5000 letters, for example, are
  // published with their true digest, so they pass the integrity check and fail only as a zip.
  // Once a key is configured, a missing signature or a key that cannot be read refuses the
  // download instead of skipping the check.
  struct Case {
    const char* what;
    std::string package;
    FakeUpdateServer::Switches sw;
    std::string key;  // the configured public key
    std::string error;
  } cases[] = {
      {"wrong digest", package, {.wrong_hash = true}, "", "The download failed its integrity check"},
      {"no digest", package, {.extra = {{"sha256", ""}}}, "", "The download failed its integrity check"},
      {"not a zip", std::string(5000, 'z'), {}, "", "The downloaded file is not a valid zip"},
      {"bad signature", package, {.bad_signature = true, .signer = &key}, key.public_b64(),
       "The download failed its signature check"},
      {"missing signature", package, {}, key.public_b64(), "The download failed its signature check"},
      {"signed by another key", package, {.signer = &other}, key.public_b64(),
       "The download failed its signature check"},
      {"unreadable key", package, {.signer = &key}, "not a key", "The download failed its signature check"},
  };
  for (auto& c : cases) {
    // An older verified download is not left to be taken for this one.
    fs::create_directories(UPDATE_DIR);
    // write() takes a path relative to the sandbox, hence the conversion.
    write((UPDATE_DIR / "update.zip").lexically_relative(base).string(), "old");
    use_manifest(server.manifest_url(), c.key);
    server.publish("1.6.0", c.package, c.sw);
    json job = download();
    EXPECT_EQ(job["state"], "done") << c.what;
    EXPECT_EQ(job["error"], c.error) << c.what;
    EXPECT_FALSE(fs::exists(zip())) << c.what;
    // The record is checked as well as the file, since a path left in it would point to a package
    // that is no longer there.
    EXPECT_EQ(downloaded_update().path, "") << c.what;
  }
}

TEST_F(UpdateTest, SignedDownloadPassesWithTheConfiguredKey) {
  SigningKey key;
  use_manifest(server.manifest_url(), key.public_b64());
  server.publish("1.6.0", package, {.signer = &key});
  json job = download();
  EXPECT_EQ(job["error"], "");
  EXPECT_EQ(read(zip()), package);
  // The signature covers the digest's hexadecimal text, not the package's bytes. The next line
  // keeps the same signature but takes the digest of a package one byte longer, which must fail.
  EXPECT_TRUE(signature_valid(key.public_b64(), sha256_hex(package), key.sign(sha256_hex(package))));
  EXPECT_FALSE(signature_valid(key.public_b64(), sha256_hex(package + "1"), key.sign(sha256_hex(package))));
}

TEST_F(UpdateTest, StalledDownloadEndsWithAnError) {
  set_update_timeouts({5, 1});
  server.publish("1.6.0", package);
  // Longer than either limit set above. The manifest is not stalled, so the job does start and the
  // time runs out while it waits for the package.
  server.stall_package(6);
  json job = download();
  EXPECT_EQ(job["error"], "The update server took too long to answer");
  EXPECT_FALSE(fs::exists(zip()));
}

TEST_F(UpdateTest, DownloadAnswersFromTheCheckAndTheBusyRule) {
  server.publish(APP_VERSION, package);
  // The whole reply is compared, so an extra field would fail the test too.
  EXPECT_EQ(body(call(post("/update_download"))), json({{"state", "uptodate"}}));

  server.set_manifest("[]");
  json r = body(call(post("/update_download")));
  EXPECT_EQ(r["state"], "error");
  EXPECT_EQ(r["error"], "The update information looks malformed");

  // A restore holds the job record: nothing starts, nothing is fetched.
  server.publish("1.6.0", package);
  ASSERT_TRUE(begin_job({{"state", "preparing"}, {"mode", "restore"}, {"name", "Some Game"}}));
  set_job({{"state", "unzipping"}});
  EXPECT_EQ(body(call(post("/update_download"))), json({{"state", "busy"}}));
  EXPECT_EQ(get_job()["mode"], "restore");
  // Only the package's handler records a user agent, so an empty one means that the package was
  // never asked for. It says nothing about the manifest.
  EXPECT_EQ(server.user_agent(), "");
}

// The winner's download is still stalled when the test body ends; TearDown waits for it before the
// server goes.
TEST_F(UpdateTest, TwoDownloadRequestsTogetherStartOneJob) {
  server.publish("1.6.0", package);
  server.stall_manifest(0.5);  // both wait on the network before deciding
  server.stall_package(2);     // and the first download is still under way
  std::atomic<int> started{0}, busy{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 2; ++i)
    ts.emplace_back([&] {
      json r = json::parse(call(post("/update_download")).body);
      if (r["state"] == "started") ++started;
      if (r["state"] == "busy") ++busy;
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(started, 1);
  EXPECT_EQ(busy, 1);
}

TEST_F(UpdateTest, ApplyIsRefusedWithoutADownloadOrWhileAJobRuns) {
  Reply r = call(post("/update_apply"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(body(r)["ok"], false);
  EXPECT_EQ(body(r)["error"], "No update has been downloaded");

  server.publish("1.6.0", package);
  EXPECT_EQ(download()["error"], "");
  std::atomic<int> exits{0};
  // Takes the place of the real exit, which would end the test program. The count covers all the
  // refusals that follow.
  set_update_exit([&] { ++exits; });
  set_install_target(InstallTarget{base / "app" / "vyr-stub", base / "none", 1});
  ASSERT_TRUE(begin_job({{"state", "preparing"}, {"mode", "archive"}}));
  r = call(post("/update_apply"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(body(r)["error"], "Please wait for the current task to finish");
  // A refusal must not leave the update marked as being applied.
  EXPECT_FALSE(downloaded_update().applying);

  // A build without the program in it is not installed.
  reset_job();
  // The package holds "vyr-stub" only, so this name is not found in it. The job record is free
  // again, so the busy rule no longer answers.
  set_install_target(InstallTarget{base / "app" / "other-name", base / "none", 1});
  r = call(post("/update_apply"));
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(body(r)["error"], "The update does not hold the program");
  // Leaves time for an exit that comes some while after the reply, which an immediate look at the
  // count would miss.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(exits, 0);
}

// A process standing in for the running program: the installer waits for
// its end. Reaped here, so that its id is free once it has gone.
struct StandIn {
  StandIn() {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ);
    // The thread gets its own copy of the id and so never reads the member that end() sets to 0.
    reaper = std::thread([p = pid] {
      int st;
      waitpid(p, &st, 0);
    });
  }
  // Runs twice when a test calls it before the destructor does; the second call finds nothing to
  // do. The test for a positive id matters, because kill() with 0 would signal the whole process
  // group, this test included. The join returns only after the process has been reaped, so the id
  // is gone by the time end() returns.
  void end() {
    if (pid > 0) ::kill(pid, SIGTERM);
    if (reaper.joinable()) reaper.join();
    pid = 0;
  }
  ~StandIn() { end(); }
  pid_t pid = 0;
  std::thread reaper;
};

TEST_F(UpdateTest, ApplyReplacesTheBuildAndStartsIt) {
  // The program's folder has an awkward name: spaces, non-ASCII letters and
  // shell syntax that must stay a name.
  const fs::path app = base / "Spiele $(touch pwned) ü";
  write((app / "vyr-stub").lexically_relative(base).string(), "#!/bin/sh\necho old > \"$(dirname \"$0\")/marker\"\n");
  write((app / "support/old.txt").lexically_relative(base).string(), "old");
  write((app / "my notes.txt").lexically_relative(base).string(), "keep me");
  server.publish("1.6.0", package);
  ASSERT_EQ(download()["error"], "");

  StandIn program;
  // Kept apart because end() sets program.pid to 0 and the log is checked against the id
  // afterwards.
  const pid_t program_pid = program.pid;
  std::atomic<int> exits{0};
  set_update_exit([&] { ++exits; });
  set_install_target(InstallTarget{app / "vyr-stub", VYR_BINARY, program.pid});
  Reply r = call(post("/update_apply"));
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(body(r), json({{"ok", true}}));
  EXPECT_TRUE(eventually([&] { return exits == 1; }));
  // A second request while it is under way starts nothing new.
  EXPECT_EQ(call(post("/update_apply")).status, 200);
  EXPECT_TRUE(downloaded_update().applying);
  // Nothing is touched while the program still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(app / "marker"));
  EXPECT_EQ(read(app / "support/old.txt"), "old");

  program.end();
  // The shell creates the marker before printf fills it, so existing is not enough.
  ASSERT_TRUE(eventually([&] { return fs::exists(app / "marker") && !read(app / "marker").empty(); }, 30));
  // The stub prints its tag and then each argument on a line of its own. The tag tells which build
  // ran, and the folder arriving as one line shows that it was passed as a single argument.
  EXPECT_EQ(read(app / "marker"), "new\n--base\n" + base.string() + "\n");
  EXPECT_EQ(read(app / "support/data.txt"), "new data new");
  EXPECT_FALSE(fs::exists(app / "support/old.txt"));  // the support folder is the new one, whole
  EXPECT_EQ(read(app / "my notes.txt"), "keep me");
  // Had a shell expanded the folder's name, touch would have left this file in its working folder;
  // the two likely ones are looked at.
  EXPECT_FALSE(fs::exists(base / "pwned"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  // The script may still be finishing when the marker appears, so its removal is waited for.
  EXPECT_TRUE(eventually([&] { return !fs::exists(UPDATE_DIR / "apply_update.sh"); }));
  EXPECT_FALSE(fs::exists(UPDATE_DIR / "stage"));
  // rfind from position 0 can match only at the very start, so npos means that the name does not
  // begin with ".vyr".
  for (auto& e : fs::directory_iterator(app)) EXPECT_EQ(e.path().filename().string().rfind(".vyr", 0), std::string::npos);

  std::string log = read(base / "_update_last.log");
  std::vector<std::string> order = {"VYR Library updater  pid=" + std::to_string(program_pid), "[app exited]",
                                    "[extracting]", "[copying files]", "[relaunching]"};
  size_t at = 0;
  for (const auto& line : order) {
    // Each search starts where the last match ended, which checks the order too. The line end
    // keeps "pid=42" from matching "pid=421".
    size_t p = log.find(line + "\n", at);
    ASSERT_NE(p, std::string::npos) << line << " in\n" << log;
    at = p + line.size();
  }
  EXPECT_EQ(log.find("[failed]"), std::string::npos) << log;
}

// The zips are put in place and the installer started directly, since the download and
// /update_apply would turn such packages away. Half a zip has lost the directory at its end and
// cannot be unpacked; the other unpacks well but lacks "vyr-stub".
TEST_F(UpdateTest, FailedInstallKeepsTheOldBuildWholeAndStartsIt) {
  struct Case {
    const char* what;
    std::string zip;
  } cases[] = {
      {"unpacking fails", package.substr(0, package.size() / 2) + std::string(200, '\0')},
      {"no program inside", stub_build_zip("other-name", "new")},
  };
  for (auto& c : cases) {
    const fs::path app = base / "app";
    // A marker left by the previous case would satisfy the wait below at once.
    fs::remove_all(app);
    write("app/vyr-stub", "#!/bin/sh\necho old > \"$(dirname \"$0\")/marker\"\n");
    fs::permissions(app / "vyr-stub", fs::perms::owner_all);
    write("app/support/data.txt", "old data");
    fs::create_directories(UPDATE_DIR);
    write((UPDATE_DIR / "update.zip").lexically_relative(base).string(), c.zip);

    StandIn program;
    // Must come before program.end(), which sets the id to 0. The installer is thus given the id
    // of a process that has already gone.
    InstallerArgs a{program.pid, app, base, UPDATE_DIR / "update.zip", UPDATE_DIR / "stage",
                    base / "_update_last.log", "vyr-stub", VYR_BINARY};
    program.end();
    std::string error;
    ASSERT_TRUE(start_installer(write_updater_script(UPDATE_DIR), a, error)) << error;
    ASSERT_TRUE(eventually([&] { return read(app / "marker") == "old\n"; }, 30)) << c.what;
    EXPECT_TRUE(eventually([&] { return !fs::exists(UPDATE_DIR / "apply_update.sh"); })) << c.what;
    EXPECT_EQ(read(app / "support/data.txt"), "old data") << c.what;
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(app)) names.insert(e.path().filename().string());
    // Comparing the full set catches leftovers of the attempt as well as lost files. The marker
    // comes from the old build's own run.
    EXPECT_EQ(names, (std::set<std::string>{"marker", "support", "vyr-stub"})) << c.what;
    std::string log = read(base / "_update_last.log");
    EXPECT_NE(log.find("[extracting]"), std::string::npos) << log;
    EXPECT_NE(log.find("[failed]"), std::string::npos) << log;
    // The install has to stop before the copying step, which is what leaves the old files whole.
    EXPECT_EQ(log.find("[copying files]"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace vyr::test
