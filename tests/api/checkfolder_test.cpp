#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/store.h"
#include "tests/support/fixture.h"

namespace vyr::test {
namespace {

// The check the settings make before a typed or picked folder becomes a
// library folder or the archive folder.
class CheckFolder : public Sandbox {
 protected:
  void SetUp() override {
    Sandbox::SetUp();
    extra = base / "Extra";
    fs::create_directories(extra);
    fs::create_directories(base / "EXTRA");
    fs::create_directories(base / "Fresh");
    write("notes.txt");
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"] = {{"libraries", {extra.string(), 42, "", (base / "Gone").string()}}};
    mark_config_changed();
  }

  fs::path extra;
};

TEST_F(CheckFolder, RefusesWhatCannotBeALibraryAndAcceptsTheRest) {
  struct Case {
    std::string path;
    std::string use;
    int status;
    std::string reply;
  };
  const std::string b = base.string();
  // Where the file system ignores capitals (Windows), "EXTRA" is the listed
  // "Extra" under another spelling; elsewhere it is a folder of its own.
  const bool same_folder = fs::equivalent(base / "EXTRA", extra);
  const std::vector<Case> cases = {
      {"", "library", 400, "Enter a folder path"},
      {"Games/Extra", "library", 400, "Enter the folder's full path"},
      {b + "/Missing", "library", 400, "Folder not found: " + b + "/Missing"},
      {b + "/notes.txt", "library", 400, "Folder not found: " + b + "/notes.txt"},
      // The app's own folder is always scanned; a listed folder is listed,
      // however the path is spelled.
      {b, "library", 409, "Already added"},
      {b + "/", "library", 409, "Already added"},
      {extra.string(), "library", 409, "Already added"},
      {b + "/./Extra/", "library", 409, "Already added"},
      {b + "/Fresh/../Extra", "library", 409, "Already added"},
      {b + "/EXTRA", "library", same_folder ? 409 : 200, same_folder ? "Already added" : "ok"},
      {b + "/Fresh", "library", 200, "ok"},
      // An archive folder only has to exist.
      {b, "archive", 200, "ok"},
      {extra.string(), "archive", 200, "ok"},
      {b + "/Missing", "archive", 400, "Folder not found: " + b + "/Missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("path '" + c.path + "' for " + c.use);
    Reply rep = call(get("/checkfolder?path=" + c.path + "&for=" + c.use));
    EXPECT_EQ(rep.status, c.status);
    EXPECT_EQ(rep.body, c.reply);
  }
}

TEST_F(CheckFolder, ComparesWithTheStoredListAsItIsNow) {
  EXPECT_EQ(call(get("/checkfolder?path=" + (base / "Fresh").string() + "&for=library")).status, 200);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"]["libraries"].push_back((base / "Fresh").string());
  }
  EXPECT_EQ(call(get("/checkfolder?path=" + (base / "Fresh").string() + "&for=library")).status, 409);
  {
    std::lock_guard lk(CONFIG_LOCK);
    CONFIG["_prefs"] = json::object();
    mark_config_changed();
  }
  EXPECT_EQ(call(get("/checkfolder?path=" + extra.string() + "&for=library")).status, 200);
}

}  // namespace
}  // namespace vyr::test
