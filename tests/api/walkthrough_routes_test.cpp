// Walkthrough PDFs through the API, and the overlay data the pages poll.
#include <gtest/gtest.h>

#include "library/paths.h"
#include "library/store.h"
#include "library/walkthroughs.h"
#include "overlay/overlay.h"
#include "play/running.h"
#include "tests/overlay/overlay_fixture.h"

namespace vyr::test {
namespace {

// The tests append to this text to get bodies that differ but still start like a PDF.
const std::string PDF = "%PDF-1.4\n% a walkthrough\n1 0 obj << >> endobj\n%%EOF\n";

// Games are published as a list, and a request names one by its position i in that list, with the
// key k as an optional second hint. The helpers build the records, send uploads and read back what
// reached the disk.
struct Walkthroughs : OverlaySandbox {
  static GameRecord game(const std::string& key, const std::string& name = "") {
    GameRecord g;
    g.key = key;
    g.name = name.empty() ? key : name;
    return g;
  }

  // An upload as the page sends it: the body with its declared length.
  Reply upload(const std::string& query, const std::string& body) {
    Request r = post("/setwalkthrough?" + query, body);
    r.headers["Content-Length"] = std::to_string(body.size());
    return call(r);
  }

  // Every file in the walkthrough folder, by name.
  std::map<std::string, std::string> files() {
    std::map<std::string, std::string> out;
    // With the error code, a folder that does not exist yet gives an empty map instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(walkthrough_dir(), ec))
      out[e.path().filename().string()] = read(e.path());
    return out;
  }
};

TEST_F(Walkthroughs, UploadServeAndClear) {
  publish({game("moonlit tales"), game("star haven")});
  Reply up = upload("i=1&name=Star Haven guide.pdf", PDF);
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, "ok");
  // The config keeps the uploaded name under the game's key; the file on disk is named from the
  // key instead.
  EXPECT_EQ(config_file()["star haven"]["walkthrough"], "Star Haven guide.pdf");

  Reply got = call(get("/walkthrough?i=1"));
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, PDF);
  EXPECT_EQ(got.content_type, "application/pdf");
  // Uploaded content must not be reinterpreted by the browser as another type, such as a web page.
  EXPECT_NE(std::find(got.headers.begin(), got.headers.end(),
                      std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}),
            got.headers.end());
  EXPECT_EQ(json::parse(call(get("/overlaydata?i=1")).body)["walkthrough"], true);
  EXPECT_EQ(json::parse(call(get("/overlaydata?i=0")).body)["walkthrough"], false);
  EXPECT_EQ(call(get("/walkthrough?i=0")).body, "no walkthrough");

  // Attaching again replaces the file and the name; no temporary file stays.
  const std::string second = PDF + "% second edition\n";
  // No name is sent this time, so the entry falls back to guide.pdf.
  EXPECT_EQ(upload("i=1", second).body, "ok");
  EXPECT_EQ(call(get("/walkthrough?i=1")).body, second);
  EXPECT_EQ(config_file()["star haven"]["walkthrough"], "guide.pdf");
  EXPECT_EQ(files().size(), 1u);

  for (int round = 0; round < 2; ++round) {  // clearing twice is fine
    Reply clear = call(post("/walkthrough_clear?i=1"));
    EXPECT_EQ(clear.status, 200);
    EXPECT_EQ(clear.body, "ok");
  }
  Reply gone = call(get("/walkthrough?i=1"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "no walkthrough");
  // The walkthrough was the entry's only setting, so clearing it removes the whole entry and not
  // just the field.
  EXPECT_FALSE(config_file().contains("star haven"));
  EXPECT_TRUE(files().empty());
}

TEST_F(Walkthroughs, RefusalsWriteNothing) {
  publish({game("moonlit tales")});
  // A known text on disk, so that the comparison after the loop shows whether a refused upload
  // changed the config.
  write(".vyrlibrary.json", "{}");
  // The declared length is judged before the body is read: 83886081 is one more than 80 * 1024 *
  // 1024, and is refused as a bad size although the body is tiny. A length within the limit but 10
  // past the real body gets as far as the read and fails there. A key that matches no game is
  // refused even when i is valid.
  struct Case {
    std::string query, body;
    std::optional<std::string> declared;  // a Content-Length other than the body's
    int status;
    std::string text;
  } cases[] = {
      {"i=7", PDF, std::nullopt, 400, "bad game"},
      {"", PDF, std::nullopt, 400, "bad game"},
      {"i=0&k=another", PDF, std::nullopt, 400, "bad game"},
      {"i=0", "", std::nullopt, 400, "bad size"},
      {"i=0", "", std::to_string(90u * 1024 * 1024), 400, "bad size"},
      {"i=0", PDF, std::to_string(83886081), 400, "bad size"},
      {"i=0", PDF, "lots", 400, "bad size"},
      {"i=0", PDF, std::to_string(PDF.size() + 10), 400, "read error"},
      {"i=0", "<html>not a walkthrough</html>", std::nullopt, 400, "not a PDF file"},
  };
  for (const auto& c : cases) {
    Request r = post("/setwalkthrough?" + c.query, c.body);
    r.headers["Content-Length"] = c.declared.value_or(std::to_string(c.body.size()));
    Reply rep = call(r);
    EXPECT_EQ(rep.status, c.status) << c.query << " " << c.text;
    EXPECT_EQ(rep.body, c.text) << c.query;
  }
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(read(CONFIG_PATH), "{}");
  EXPECT_EQ(call(post("/walkthrough_clear?i=3")).body, "bad game");
  EXPECT_EQ(call(get("/walkthrough?i=3")).body, "no game");
  EXPECT_EQ(call(get("/walkthrough?i=3")).status, 404);
}

TEST_F(Walkthroughs, KeysThatLookAlikeKeepTheirOwnFiles) {
  // Names that an older rule turned into the same file: other scripts, and
  // long keys with the same first 80 characters.
  const std::string a = "ドラゴンの道", b = "ラブコメの夏";
  // Both keys are 96 characters long and differ only in the last one, well past the 80 that the
  // older rule kept.
  const std::string long1 = std::string(90, 'a') + "-part1", long2 = std::string(90, 'a') + "-part2";
  publish({game(a), game(b), game(long1), game(long2)});
  // Each body carries its game's number, so if two games shared a file, the earlier one would read
  // back the later one's number.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(upload("i=" + std::to_string(i), PDF + "% game " + std::to_string(i)).body, "ok");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(call(get("/walkthrough?i=" + std::to_string(i))).body, PDF + "% game " + std::to_string(i));
  EXPECT_EQ(files().size(), 4u);

  EXPECT_EQ(call(post("/walkthrough_clear?i=0")).body, "ok");
  EXPECT_EQ(call(get("/walkthrough?i=0")).status, 404);
  EXPECT_EQ(call(get("/walkthrough?i=1")).body, PDF + "% game 1");
}

TEST_F(Walkthroughs, FileNames) {
  // Here legacy is the whole older name, and plain is the readable front of the current one. The
  // older rule kept up to 80 characters and the current front keeps 60; an empty key was x.pdf
  // before and now has an empty front.
  struct Case {
    std::string key, legacy, plain;
  } cases[] = {
      {"my game (part 2)", "my_game__part_2_.pdf", "my_game__part_2_"},
      {std::string(100, 'a'), std::string(80, 'a') + ".pdf", std::string(60, 'a')},
      {"", "x.pdf", ""},
      {"café-1.0", "caf_-1.0.pdf", "caf_-1.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(walkthrough_legacy_name(c.key), c.legacy) << c.key;
    std::string name = walkthrough_file_name(c.key);
    EXPECT_EQ(name.rfind(c.plain + "-", 0), 0u) << name;
    // A dash, 16 characters and 4 more follow the front whatever the key, so the first case has 16
    // + 21 = 37 characters and the empty key 21.
    EXPECT_EQ(name.size(), c.plain.size() + 1 + 16 + 4) << name;
    EXPECT_EQ(name, walkthrough_file_name(c.key));  // the same every time
  }
  EXPECT_NE(walkthrough_file_name("my game (part 2)"), walkthrough_file_name("my game [part 2]"));
}

TEST_F(Walkthroughs, OlderFilesAreReadForGamesThatHaveThem) {
  // Two keys an older version stored under one name; only the game whose
  // entry says it has a walkthrough reads that file.
  const std::string a = "ゆめ", b = "うみ";
  // If the two names differed, the checks below would pass without testing a shared file.
  ASSERT_EQ(walkthrough_legacy_name(a), walkthrough_legacy_name(b));
  fs::path old = write(".vyrlib_walkthroughs/" + walkthrough_legacy_name(a), PDF);
  {
    std::lock_guard lk(CONFIG_LOCK);
    // The second game has an entry that claims no walkthrough, and the third has true where a file
    // name usually stands.
    CONFIG = {{a, {{"walkthrough", "old.pdf"}}}, {b, {{"notes", "x"}}}, {"third", {{"walkthrough", true}}}};
    mark_config_changed();
  }
  publish({game(a), game(b), game("third")});
  EXPECT_EQ(call(get("/walkthrough?i=0")).body, PDF);
  EXPECT_EQ(call(get("/walkthrough?i=1")).status, 404);
  // No file was written for this game, so the flag comes from the config entry and not from the
  // disk.
  EXPECT_EQ(json::parse(call(get("/overlaydata?i=2")).body)["walkthrough"], true);

  // The game's own upload wins from then on; the older file goes when no
  // one reads it any more.
  EXPECT_EQ(upload("i=0", PDF + "% new").body, "ok");
  EXPECT_EQ(call(get("/walkthrough?i=0")).body, PDF + "% new");
  EXPECT_FALSE(fs::exists(old));

  // The first game now has a file of its own, so this one matters only to the second game once its
  // entry claims it.
  fs::path shared = write(".vyrlib_walkthroughs/" + walkthrough_legacy_name(a), PDF);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG[b]["walkthrough"] = "theirs.pdf";
    mark_config_changed();
  }
  EXPECT_EQ(call(post("/walkthrough_clear?i=0")).body, "ok");
  EXPECT_TRUE(fs::exists(shared));  // the other game still reads it
  EXPECT_EQ(call(get("/walkthrough?i=1")).body, PDF);
  // With the last claim gone, the shared file goes too.
  EXPECT_EQ(call(post("/walkthrough_clear?i=1")).body, "ok");
  EXPECT_FALSE(fs::exists(shared));
}

TEST_F(Walkthroughs, FollowsTheGameToANewKey) {
  fs::path dir = walkthrough_dir();
  write(".vyrlib_walkthroughs/" + walkthrough_file_name("tale-1.0"), "ONE");
  move_walkthrough("tale-1.0", "tale-2.0");
  EXPECT_EQ(read(dir / walkthrough_file_name("tale-2.0")), "ONE");
  EXPECT_FALSE(fs::exists(dir / walkthrough_file_name("tale-1.0")));

  // A walkthrough the new key has already stays.
  write(".vyrlib_walkthroughs/" + walkthrough_file_name("tale-1.0"), "OLD");
  // The target exists by now, so neither file is touched: nothing is overwritten and the source is
  // not deleted.
  move_walkthrough("tale-1.0", "tale-2.0");
  EXPECT_EQ(read(dir / walkthrough_file_name("tale-2.0")), "ONE");
  EXPECT_EQ(read(dir / walkthrough_file_name("tale-1.0")), "OLD");

  // A file of the older name that another game still reads is copied.
  const std::string a = "ゆめ-1", b = "うみ-1";
  fs::path legacy = write(".vyrlib_walkthroughs/" + walkthrough_legacy_name(a), "SHARED");
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG = {{a, {{"walkthrough", "a.pdf"}}}, {b, {{"walkthrough", "b.pdf"}}}};
    mark_config_changed();
  }
  // Moving the file outright would take the walkthrough away from the second game, whose entry
  // still claims it.
  move_walkthrough(a, "ゆめ-2");
  EXPECT_EQ(read(dir / walkthrough_file_name("ゆめ-2")), "SHARED");
  EXPECT_TRUE(fs::exists(legacy));
}

TEST_F(Walkthroughs, RequestsByKeyFollowARescan) {
  publish({game("aria"), game("brook")});
  // The page saw brook at 1; a rescan put it at 0 since.
  publish({game("brook"), game("cove"), game("aria")});
  // Position 1 is cove by now, so going by i alone would attach the file to the wrong game; the
  // key decides.
  EXPECT_EQ(upload("i=1&k=brook", PDF).body, "ok");
  EXPECT_EQ(json::parse(call(get("/overlaydata?i=0")).body)["walkthrough"], true);
  EXPECT_EQ(json::parse(call(get("/overlaydata?i=1")).body)["walkthrough"], false);
  EXPECT_EQ(call(get("/walkthrough?i=2&k=brook")).body, PDF);
  EXPECT_EQ(call(post("/walkthrough_clear?i=2&k=brook")).body, "ok");
  EXPECT_EQ(call(get("/walkthrough?i=0")).status, 404);
}

TEST_F(Walkthroughs, OverlayData) {
  // The markup in the name must come back unchanged, since the reply is JSON data and not HTML.
  GameRecord moon = game("moonlit tales", "<b>Moonlit</b> Tales");
  moon.engine = "renpy";
  moon.version = "0.4.1";
  moon.status = "ongoing";
  moon.played = 1700000000;
  moon.playtime = 5400;
  moon.size = 123456;
  moon.shots = {"a.png", "b.png"};
  moon.notes = "Save before the lake.";
  moon.tracker = true;
  moon.routes = json::array({{{"n", "Aiko"}, {"d", true}}});
  publish({game("aria"), moon});
  // Without i the running game is meant, and none is running yet; a position past the end gets the
  // same answer.
  EXPECT_EQ(call(get("/overlaydata")).body, R"({"i":-1})");
  EXPECT_EQ(call(get("/overlaydata?i=9")).body, R"({"i":-1})");

  json idle = json::parse(call(get("/overlaydata?i=1")).body);
  EXPECT_EQ(idle["i"], 1);
  EXPECT_EQ(idle["running"], false);
  EXPECT_EQ(idle["session_start"], 0);

  // From here a request without i finds this game at position 1. The half second shows that the
  // start time is passed on unrounded.
  register_running("moonlit tales", 1700000100.5, nullptr);
  OVERLAY.update([](OverlayState& o) { o.opacity = 70; });
  Reply r = call(get("/overlaydata"));
  EXPECT_EQ(r.content_type, "application/json");
  json d = json::parse(r.body);
  // The whole object is compared, so a field added to the reply fails here until it is listed. The
  // two shots appear as a count and not as file names, and of the overlay settings only the
  // opacity of 70 was set by this test.
  json want = {{"i", 1},
               {"key", "moonlit tales"},
               {"name", "<b>Moonlit</b> Tales"},
               {"engine", "renpy"},
               {"version", "0.4.1"},
               {"status", "ongoing"},
               {"played", 1700000000},
               {"playtime", 5400},
               {"size", 123456},
               {"shots", 2},
               {"completed", false},
               {"running", true},
               {"session_start", 1700000100.5},
               {"notes", "Save before the lake."},
               {"tracker", true},
               {"routes", moon.routes},
               {"walkthrough", false},
               {"opacity", 70},
               {"ow", 540},
               {"oh", 720},
               {"guide_opacity", 100},
               {"guide_w", 560},
               {"guide_h", 760}};
  EXPECT_EQ(d, want);
}

}  // namespace
}  // namespace vyr::test
