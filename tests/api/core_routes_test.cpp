/*
 * Exercises the page, its list script, the JSON list, the picture and folder routes, and the check
 * on request headers. Most tests publish hand-made records, set CONFIG or CACHE under the matching
 * lock, and then read what the routes serve. The list is checked in two forms, as plain JSON and
 * as the script the page loads, which must carry equal values. The header check needs no published
 * library and is called directly with a port number.
 */
#include <gtest/gtest.h>
#include <utime.h>

#include <cmath>

#include "api/page.h"
#include "library/paths.h"
#include "library/store.h"
#include "tests/support/fixture.h"
#include "tests/support/page_list.h"

namespace vyr::test {
namespace {

using CoreRoutes = Sandbox;

// Two things could go wrong with inserted text: a closing tag could end the script element, and
// text that looks like a placeholder could be filled in a second time.
TEST_F(CoreRoutes, PageEmbedsItsTextSafely) {
  GameRecord g;
  g.name = "__LOCKED__";
  g.key = "locked";
  publish({g});
  {
    std::lock_guard lk(CONFIG_LOCK);
    // One name carries both dangers: closing script tags, and a placeholder that must reach the
    // page as plain text.
    CONFIG["_collections"] = json::array({{{"id", 1}, {"name", "</script><script>alert(1)</script> __READY__"}}});
    mark_config_changed();
  }
  Reply r = call(get("/"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  // Exactly one closing script tag per script element of the template.
  size_t closes = 0;
  for (size_t at = r.body.find("</script>"); at != std::string::npos; at = r.body.find("</script>", at + 1)) ++closes;
  // The template is counted with the same loop instead of fixing a number, so it can gain or lose
  // script elements without breaking this test.
  size_t tmpl_closes = 0;
  const std::string& t = page_template();
  for (size_t at = t.find("</script>"); at != std::string::npos; at = t.find("</script>", at + 1)) ++tmpl_closes;
  EXPECT_EQ(closes, tmpl_closes);
  // The "<" is written as a JSON escape. The HTML parser sees no closing tag, while a JSON reader
  // still gets the same character back.
  EXPECT_NE(r.body.find("\\u003c/script>"), std::string::npos);
  // Inserted values are not filled again.
  EXPECT_NE(r.body.find("__READY__\""), std::string::npos);
  // No placeholder of the template survives.
  for (const char* ph : {"__APP_VERSION__", "__FIRSTRUN__", "__FAVICON__", "__FONTFACE__", "__PREFS__",
                         "__COLLECTIONS__", "__SERIES__", "__THUMBS__", "__GLOW__", "__DATA__"})
    EXPECT_EQ(r.body.find(ph), std::string::npos) << ph;
  EXPECT_EQ(call(get("/index.html")).body, r.body);
  // The list is not part of the page: it comes from the page's list script.
  EXPECT_EQ(r.body.find("\"name\":\"__LOCKED__\""), std::string::npos);
  // The list script is linked without a version in its address, unlike the style sheet and the
  // main script.
  EXPECT_NE(r.body.find("<script src=\"/list.js\"></script>"), std::string::npos);
}

TEST_F(CoreRoutes, ListEmbeddedAsParsedStringRoundTrips) {
  // The apostrophe would end a single-quoted literal. The backslash followed by u0041 is six plain
  // characters here and must come back as those six, not as the letter A.
  json j = json::array({{{"name", "It's a \"quoted\" name"}, {"notes", "back\\slash \\u0041 </script><!--"}},
                        {{"name", "line\u2028sep\u2029para \u00fcml\u00e4ut \u30b2\u30fc\u30e0"}, {"tags", json::array()}},
                        {{"name", "tab\there\nnewline"}, {"n", 1.5}}});
  // This local `call` is the generated script text and hides the request helper of the same name
  // within the test.
  std::string call = script_json_parse(j.dump());
  EXPECT_EQ(call.find("</"), std::string::npos);
  // These bytes are U+2028, and the next check looks for U+2029. JSON allows both raw inside a
  // string, but JavaScript long treated them as line ends, which may not stand in a quoted
  // literal.
  EXPECT_EQ(call.find("\xe2\x80\xa8"), std::string::npos);
  EXPECT_EQ(call.find("\xe2\x80\xa9"), std::string::npos);
  EXPECT_EQ(call.find('\n'), std::string::npos);
  // The text is decoded twice, first as a JavaScript literal and then as JSON, so a backslash of
  // the JSON text has to be escaped once more in the literal.
  EXPECT_EQ(json::parse(decode_js_single_quoted(call)), j);
}

// The page's list script carries exactly the list that /list serves, and
// text from game folders cannot end the script early.
TEST_F(CoreRoutes, ListScriptCarriesTheListSafely) {
  GameRecord a, b;
  a.name = "__LOCKED__";
  a.key = "locked";
  // The closing tag tests the script element, and the apostrophe tests the quoted literal that
  // holds the list.
  a.notes = "</script><script>alert(1)</script> it's";
  b.name = "Second";
  b.key = "second";
  publish({a, b});
  Reply r = call(get("/list.js"));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8");
  // Stricter than looking for "</script>": no "</" may appear anywhere in the script.
  EXPECT_EQ(r.body.find("</"), std::string::npos);
  json carried = page_list_games(r.body);
  EXPECT_EQ(carried, json::parse(call(get("/list")).body)["games"]);
  ASSERT_EQ(carried.size(), 2u);
  EXPECT_EQ(carried[0]["name"], "__LOCKED__");
}

// The list is written as text directly; every kind of string and number
// must still come out as valid JSON with the same values.
TEST_F(CoreRoutes, ListTextKeepsEveryValue) {
  GameRecord g;
  // Covers a quote, a backslash, a control character, and characters of two and three UTF-8 bytes.
  g.name = "Qu\"o\\te \x01 ctl \xc3\xbc \xe3\x82\xb2";
  g.key = "odd";
  // 0xff and 0xfe never occur in UTF-8. Each is replaced on its own, so two bad bytes give two
  // replacement characters.
  g.notes = "bad \xff\xfe utf-8\nnext line";
  g.tags = {"a", "b\"c"};
  // The second number does not fit in 32 bits, so a narrower integer anywhere on the way would
  // change it.
  g.collections = {1, 99999999999};
  // 0.1 has no exact binary form, so comparing for equality shows that the written text reads back
  // as the same double.
  g.headerpos = {{12.5, 0.1}};
  g.headerzoom = 1.25;
  // Eleven significant digits: a format that keeps only six would lose the half and more.
  g.added = 1734250000.5;
  g.playtime = std::nan("");
  g.routes = json::parse(R"({"x": [1, 2.5, "\u00e9"]})");
  publish({g});
  json list = json::parse(call(get("/list")).body);
  ASSERT_EQ(list["games"].size(), 1u);
  const json& e = list["games"][0];
  EXPECT_EQ(e["name"], g.name);
  EXPECT_EQ(e["notes"], "bad \xef\xbf\xbd\xef\xbf\xbd utf-8\nnext line");  // invalid bytes replaced
  EXPECT_EQ(e["tags"], json::array({"a", "b\"c"}));
  EXPECT_EQ(e["collections"], json::array({1, 99999999999LL}));
  EXPECT_EQ(e["headerpos"], json::array({12.5, 0.1}));
  EXPECT_EQ(e["headerzoom"], 1.25);
  EXPECT_EQ(e["added"], 1734250000.5);
  EXPECT_TRUE(e["playtime"].is_null());  // not a number: JSON has no NaN
  EXPECT_EQ(e["routes"], g.routes);
  // The page's list script carries the same values, beside a game whose
  // fields are all left out and one with every field set.
  GameRecord bare, full = g;
  // `full` began as a copy of `g`, so it also keeps the odd strings and the large number. Only its
  // unusual or empty fields are set anew below.
  bare.key = "";
  full.key = "full";
  full.logo = "logo.png";
  full.header = "h.png";
  full.shots = {"s1.png", "s2.png"};
  full.completed = full.fav = full.updated = full.archived = full.tracker = true;
  full.engine = "Ren'Py";
  full.version = "0.9";
  full.status = "playing";
  full.artv = 3;
  full.link = "https://example.org/x?a=1&b='2'";
  full.size = -1;
  full.played = -0.5;
  full.playtime = 7;
  full.launchopts = "noscreenshot";
  full.routes = nullptr;
  publish({g, bare, full});
  {
    std::lock_guard lk(CONFIG_LOCK);
    // "urm" and "unren" are read from the config and not from the record. Indexing creates the
    // entry for "full", which did not exist.
    CONFIG["full"]["urm"] = true;
    mark_config_changed();
    CONFIG["full"]["unren"] = true;
    mark_config_changed();
  }
  json games = json::parse(call(get("/list")).body)["games"];
  ASSERT_EQ(games.size(), 3u);
  EXPECT_EQ(page_list_games(call(get("/list.js")).body), games);
  EXPECT_EQ(json::parse(call(post("/refresh")).body).size(), 0u);  // the sandbox folder holds no game
}

TEST_F(CoreRoutes, FillPlaceholdersIsOnePass) {
  // The value put in for the first placeholder is itself a placeholder and stays as it is, while
  // the real second one becomes "y". The unfinished "__Z" is copied unchanged.
  EXPECT_EQ(fill_placeholders("a __X__ b __Y__ c __Z", {{"__X__", "__Y__"}, {"__Y__", "y"}}), "a __Y__ b y c __Z");
  // The match begins at the second underscore, so the first is kept as text and the result is
  // "_1".
  EXPECT_EQ(fill_placeholders("___X__", {{"__X__", "1"}}), "_1");
}

TEST_F(CoreRoutes, PageCarriesFontPrefsAndCache) {
  {
    std::lock_guard lk(CONFIG_LOCK);
    // Neither the PIN hash nor "unlockBoot" may reach the page; it only learns that a PIN is set,
    // through "hasPin".
    CONFIG["_prefs"] = {{"grid", "list"}, {"pinHash", "abc"}, {"unlockBoot", 5}};
    mark_config_changed();
    CONFIG["_collections"] = json::array({{{"id", 1}, {"name", "Best"}}});
    mark_config_changed();
  }
  {
    // The cache has a lock of its own, taken here after the config lock has been released.
    std::lock_guard lk(CACHE_LOCK);
    CACHE["thumbs"]["k|0|1"] = "data:image/jpeg;base64,AAA";
    CACHE["glow"]["k|0|1"] = "1,2,3";
  }
  std::string page = call(get("/")).body;
  EXPECT_EQ(page.find("pinHash"), std::string::npos);
  EXPECT_EQ(page.find("unlockBoot"), std::string::npos);
  EXPECT_NE(page.find("\"hasPin\":true"), std::string::npos);
  EXPECT_NE(page.find("\"name\":\"Best\""), std::string::npos);
  // Thumbnails are linked, not inlined; glow colours are inlined.
  EXPECT_EQ(page.find("data:image/jpeg;base64,AAA"), std::string::npos);
  // The "|" of the cache key is percent-encoded in the address but plain in the member name. What
  // follows "&h=" is left open by this check.
  EXPECT_NE(page.find("\"k|0|1\":\"/thumb?k=k%7C0%7C1&h="), std::string::npos);
  EXPECT_NE(page.find("\"k|0|1\":\"1,2,3\""), std::string::npos);
}

// The style sheet (with the web font) and the scripts come from addresses
// the page names, which change with their text; the page carries neither.
TEST_F(CoreRoutes, PageLinksItsStyleSheetAndScript) {
  std::string page = call(get("/")).body;
  struct Case {
    const PageFile& file;
    std::string tag;
    const char* type;
    std::vector<std::string> holds;
  };
  // Each row pairs a served file with the tag that must link it and some text that must appear in
  // the file but not in the page.
  for (const Case& c : std::vector<Case>{
           {page_style(), "<link rel=\"stylesheet\" href=\"" + page_style().address + "\">", "text/css; charset=utf-8",
            {"@font-face{font-family:\"Elms Sans\"", "font-weight:100 900", "#bootAnim"}},
           {page_script(), "<script src=\"" + page_script().address + "\"></script>",
            "text/javascript; charset=utf-8", {"function startPage()", "startPage();"}}}) {
    SCOPED_TRACE(c.file.address);
    EXPECT_NE(page.find(c.tag), std::string::npos);
    // The address must end in a version of exactly 16 characters after "?v=". With the marker at
    // index 10, for example, the length has to be 10 + 3 + 16 = 29.
    ASSERT_EQ(c.file.address.size(), c.file.address.find("?v=") + 3 + 16);
    Reply r = call(get(c.file.address));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, c.type);
    EXPECT_EQ(r.body, c.file.text);
    for (const auto& h : c.holds) {
      EXPECT_NE(r.body.find(h), std::string::npos) << h;
      EXPECT_EQ(page.find(h), std::string::npos) << h;
    }
    bool long_lived = false;
    // The lifetime is 365 days in seconds. Browsers may keep the file that long because changed
    // text gets a different address.
    for (const auto& [k, v] : r.headers) long_lived |= k == "Cache-Control" && v == "public, max-age=31536000";
    EXPECT_TRUE(long_lived);
  }
  // The scripts were one strict script inside the page; they still are strict.
  EXPECT_EQ(page_script().text.rfind("'use strict';\n", 0), 0u);
  EXPECT_NE(page_style().address, page_script().address);
}

// Nothing has been published yet, so the version is still 0. "ready" is what tells this state
// apart from a scanned library without games.
TEST_F(CoreRoutes, ListBeforeTheScanIsEmptyAndNotReady) {
  Reply r = call(get("/list"));
  EXPECT_EQ(r.content_type, "application/json");
  EXPECT_EQ(json::parse(r.body), json::parse(R"({"ready": false, "games": []})"));
  EXPECT_EQ(json::parse(call(get("/libver")).body), json::parse(R"({"v": 0, "ready": false})"));
}

TEST_F(CoreRoutes, ListEntryHasEveryMemberInOrder) {
  GameRecord g;
  g.name = "Moonlit Tales";
  g.key = "moonlit_tales-0.4.1-pc";
  g.shots = {"/x/screenshot0001.png"};
  g.headerpos = std::make_pair(40.0, 20.5);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG[g.key] = {{"urm", true}};
    mark_config_changed();
  }
  publish({g});
  json games = json::parse(call(get("/list")).body)["games"];
  ASSERT_EQ(games.size(), 1u);
  std::vector<std::string> keys;
  // The expected names are not in alphabetical order, so this passes only if json keeps members in
  // the order in which the list wrote them.
  for (auto& [k, v] : games[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"i", "name", "key", "art", "header", "headerpos", "headerzoom", "shots",
                                            "completed", "fav", "notes", "tags", "engine", "version", "status",
                                            "collections", "artv", "link", "updated", "archived", "added", "size",
                                            "played", "playtime", "launchopts", "titlekey", "urm", "unren",
                                            "tracker", "routes"}));
  // Built from the name and not from the key: lower case, without the space, and without the
  // version part that the key has.
  EXPECT_EQ(games[0]["titlekey"], "moonlittales");
  // No header was chosen, so the screenshot stands in for it. A screenshot does not count as
  // "art", which stays false.
  EXPECT_EQ(games[0]["header"], true);
  EXPECT_EQ(games[0]["art"], false);
  EXPECT_EQ(games[0]["urm"], true);
  EXPECT_EQ(games[0]["headerpos"], json::array({40.0, 20.5}));
}

TEST_F(CoreRoutes, PicturesRevalidateByEntityTag) {
  fs::path shot = write("G/screenshot0001.png", "first");
  GameRecord g;
  g.key = "g";
  g.shots = {shot.string()};
  publish({g});
  Reply first = call(get("/shot?i=0&n=0"));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "first");
  EXPECT_EQ(first.content_type, "image/png");
  std::string tag;
  for (auto& [k, v] : first.headers)
    if (k == "ETag") tag = v;
  ASSERT_FALSE(tag.empty());
  // The quotes belong to the entity tag and have to be sent back with it.
  EXPECT_EQ(tag.front(), '"');

  Request again = get("/shot?i=0&n=0");
  again.headers["If-None-Match"] = tag;
  Reply cached = call(again);
  EXPECT_EQ(cached.status, 304);
  EXPECT_TRUE(cached.body.empty());

  // The new text also has another length, 14 bytes instead of 5, so size alone tells the versions
  // apart even if both writes get the same file time.
  write("G/screenshot0001.png", "second, longer");
  // The request still carries the old tag, which no longer matches, so the full new picture is
  // sent.
  Reply changed = call(again);
  EXPECT_EQ(changed.status, 200);
  EXPECT_EQ(changed.body, "second, longer");

  // A screenshot number past the end, a game past the end and an unreadable index all count as not
  // found.
  EXPECT_EQ(call(get("/shot?i=0&n=1")).status, 404);
  EXPECT_EQ(call(get("/shot?i=1&n=0")).status, 404);
  EXPECT_EQ(call(get("/shot?i=x")).status, 404);
}

TEST_F(CoreRoutes, ArtPicksByRoleAndMimeByExtension) {
  fs::path shot = write("G/screenshot0001.jpg", "shot");
  // The contents are plain words, not pictures, so the reply's type can only come from the file
  // extension.
  fs::path icon = write("G/icon.bmp", "icon");
  GameRecord bare;
  bare.key = "bare";
  GameRecord shots_only;
  shots_only.key = "shots";
  shots_only.shots = {shot.string()};
  shots_only.icon = icon.string();
  publish({bare, shots_only});
  EXPECT_EQ(call(get("/art?i=0&role=header")).status, 404);
  Reply header = call(get("/art?i=1&role=header"));
  EXPECT_EQ(header.body, "shot");
  EXPECT_EQ(header.content_type, "image/jpeg");
  // Without a role the logo is meant, and here the icon is used for it rather than the screenshot.
  Reply logo = call(get("/art?i=1"));
  EXPECT_EQ(logo.body, "icon");
  EXPECT_EQ(logo.content_type, "image/png");  // .bmp is sent as PNG
}

TEST_F(CoreRoutes, FolderPathExesAndBackground) {
  fs::path folder = make_game("Moonlit", "Moonlit.exe");
  // The uninstaller and the text file must both be missing from the list of executables.
  write("Moonlit/unins000.exe");
  write("Moonlit/readme.txt");
  GameRecord g;
  g.key = "moonlit";
  g.folder = folder.string();
  publish({g});
  EXPECT_EQ(call(get("/folderpath?i=0")).body, folder.string());
  // A bad index is no error on these two routes: the folder path is empty text and the executables
  // are an empty array.
  EXPECT_EQ(call(get("/folderpath?i=9")).body, "");
  EXPECT_EQ(json::parse(call(get("/exes?i=0")).body), json::array({"Moonlit.exe"}));
  EXPECT_EQ(json::parse(call(get("/exes?i=-1")).body), json::array());
  EXPECT_EQ(call(get("/background")).status, 404);  // empty pool
}

// A screenshot's number is its place in name order, whatever order the
// file system lists the folder in.
TEST_F(CoreRoutes, ScreenshotNumbersAndExesFollowNameOrder) {
  make_game("Moonlit", "Moonlit.exe");
  // Written out of order, so that a listing in creation order would give wrong numbers.
  for (int k : {3, 0, 5, 2, 4, 1}) write("Moonlit/screenshot000" + std::to_string(k) + ".png", "shot " + std::to_string(k));
  // ("Aux.exe" would be a device, not a file, on Windows.)
  for (const char* exe : {"Patch.exe", "Config.exe", "Addon.exe"}) write(std::string("Moonlit/") + exe);
  // The records come from a real scan of the sandbox here, because the order is fixed while the
  // folder is read.
  ASSERT_EQ(call(post("/refresh")).status, 200);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(call(get("/shot?i=0&n=" + std::to_string(k))).body, "shot " + std::to_string(k));
  EXPECT_EQ(json::parse(call(get("/exes?i=0")).body), json::array({"Addon.exe", "Config.exe", "Moonlit.exe", "Patch.exe"}));
}

TEST_F(CoreRoutes, UnknownPathsAre404WithAnEmptyBody) {
  // Some of these paths exist for the other method only: "/ping" answers to POST and "/list" to
  // GET.
  for (auto r : {get("/nothing"), post("/nothing"), get("/ping"), post("/list"), get("/index.htm")}) {
    Reply rep = call(r);
    EXPECT_EQ(rep.status, 404) << r.method << " " << r.path;
    EXPECT_TRUE(rep.body.empty());
  }
}

TEST_F(CoreRoutes, WhoamiPingManifestAndIcon) {
  json who = json::parse(call(get("/whoami")).body);
  EXPECT_EQ(who["app"], "vyr-library");
  EXPECT_EQ(who["base"], BASE_DIR.string());
  double before;
  {
    std::lock_guard lk(HANDLER.lock);
    before = HANDLER.last_ping;
    // Set far into the past, so that only the ping below can bring it back to the present.
    HANDLER.last_ping = 0;
  }
  // The margin of 10 leaves 5 seconds for a slow start of the test before the check would fail.
  EXPECT_GT(before, now_seconds() + 10);  // starts 15 s ahead
  EXPECT_EQ(call(post("/ping")).body, "ok");
  {
    std::lock_guard lk(HANDLER.lock);
    EXPECT_NEAR(HANDLER.last_ping, now_seconds(), 5);
  }
  Reply m = call(get("/manifest.webmanifest"));
  EXPECT_EQ(m.content_type, "application/manifest+json");
  EXPECT_EQ(json::parse(m.body)["icons"][0]["src"], "/icon.png");
  EXPECT_EQ(call(get("/icon.png")).status, 404);  // no icon drawn yet
  EXPECT_EQ(call(get("/favicon.ico")).status, 404);
}

struct GuardCase {
  const char* method;
  const char* host;
  const char* origin;  // nullptr: no header
  const char* fetch_site;
  bool allowed;
};

// The Host must name this machine with the exact port. A POST with an Origin must also match it in
// scheme, host and port, and the text "null" does not match.
TEST(RequestGuard, RefusesForeignHostsAndCrossSitePosts) {
  const GuardCase cases[] = {
      {"GET", "127.0.0.1:8737", nullptr, nullptr, true},
      {"GET", "localhost:8737", nullptr, nullptr, true},
      {"GET", "evil.example:8737", nullptr, nullptr, false},  // DNS rebinding
      {"GET", "127.0.0.1:8738", nullptr, nullptr, false},
      {"GET", "127.0.0.1", nullptr, nullptr, false},
      {"GET", "", nullptr, nullptr, false},
      {"POST", "127.0.0.1:8737", nullptr, nullptr, true},  // second-start probe
      {"POST", "127.0.0.1:8737", "http://127.0.0.1:8737", "same-origin", true},  // the page, sendBeacon
      {"POST", "localhost:8737", "http://localhost:8737", nullptr, true},
      {"POST", "127.0.0.1:8737", "http://evil.example", nullptr, false},
      {"POST", "127.0.0.1:8737", "null", nullptr, false},
      {"POST", "127.0.0.1:8737", "http://127.0.0.1:8738", nullptr, false},
      {"POST", "127.0.0.1:8737", "https://127.0.0.1:8737", nullptr, false},
      {"POST", "127.0.0.1:8737", nullptr, "cross-site", false},
      {"POST", "127.0.0.1:8737", nullptr, "same-site", false},
      {"POST", "127.0.0.1:8737", nullptr, "none", true},
      {"GET", "127.0.0.1:8737", "http://evil.example", "cross-site", true},  // reads are protected by CORS
  };
  for (const auto& c : cases) {
    Request r;
    r.method = c.method;
    r.path = "/ping";
    // An empty host in the table means that no Host header is sent at all, not one with an empty
    // value.
    if (*c.host) r.headers["Host"] = c.host;
    if (c.origin) r.headers["Origin"] = c.origin;
    if (c.fetch_site) r.headers["Sec-Fetch-Site"] = c.fetch_site;
    // The guard returns a reply only when it refuses, so an empty result means the request may go
    // on.
    auto refused = guard_request(r, 8737);
    EXPECT_EQ(!refused, c.allowed) << c.method << " host=" << c.host << " origin=" << (c.origin ? c.origin : "-")
                                   << " site=" << (c.fetch_site ? c.fetch_site : "-");
    if (refused) {
      EXPECT_EQ(refused->status, 403);
    }
  }
}

}  // namespace
}  // namespace vyr::test
