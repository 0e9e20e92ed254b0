// The program's self-update: the manifest check, the verified download into
// the staging folder, and the installer that replaces the program and starts
// it again.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/json.h"

namespace vyr {

namespace fs = std::filesystem;

// Where the manifest lives below the service's address.
inline constexpr const char* UPDATE_MANIFEST_PATH = "/dl/version.json";
// The one folder of the update zip; its content is the program's folder.
inline constexpr const char* UPDATE_TOP_FOLDER = "VYR Library";

// The first three runs of decimal digits as integers, zeros for missing ones.
std::array<long long, 3> _semver(std::string_view s);
// True when `version` is greater than the running program's.
bool is_newer_version(std::string_view version);

// The preference "updateUrl", trimmed, when set; else the manifest below the
// social service's address ("" when there is none).
std::string manifest_url();

struct UpdateTimeouts {
  double manifest = 12;  // the whole manifest answer
  double download = 30;  // each wait of the download
};
UpdateTimeouts update_timeouts();
void set_update_timeouts(UpdateTimeouts t);  // tests

// The manifest as a JSON object with a non-empty "version" and "url";
// throws FetchError or std::runtime_error with the message for the user.
json fetch_manifest(double timeout = -1);

// The check result; never throws (failures come back in "error").
json check_update();

// The download thread's body for a check result that found a newer build.
void run_download_job(const json& info);

// The verified download of this run.
struct DownloadedUpdate {
  std::string path;  // the verified zip, or ""
  std::string version;
  std::int64_t size = 0;
  bool applying = false;  // the installer was started
};
DownloadedUpdate downloaded_update();
void reset_update();  // tests
// Sets "applying"; false when it was set already. And back, when the
// installer could not be started.
bool mark_applying();
void clear_applying();

// Starts the installer and then ends the program. `error` says why not when
// it returns false.
bool apply_update(std::string& error);
// What ends the program once the installer runs (tests replace it).
void set_update_exit(std::function<void()> fn);
// What the installer replaces and waits for: by default this program's own
// executable and process. Tests point it at a stand-in build.
struct InstallTarget {
  fs::path exe;       // the executable in the program's folder
  fs::path unpacker;  // the program that unpacks the update
  long pid = 0;       // the process whose end the installer waits for
};
void set_install_target(std::optional<InstallTarget> t);

// Deletes the staging folder with everything in it, ignoring errors.
void clean_update_temp();

// "Ed25519 public key" preference: nothing is installed without a valid
// signature of the download's digest when it is set. Exposed for tests.
bool signature_valid(const std::string& key_text, const std::string& sha256_hex, const std::string& signature_b64);

// The installer: a shell script with no path in its text; every path comes
// as an argument.
struct InstallerArgs {
  long pid = 0;           // the process to wait for
  fs::path app_dir;       // the program's folder, where the new files go
  fs::path base;          // the library's base folder, for the relaunch
  fs::path zip;           // the verified download
  fs::path stage;         // where it is unpacked
  fs::path log;           // "_update_last.log"
  std::string exe;        // the executable's file name
  fs::path unpacker;      // a program that unpacks with "--unpack-update ZIP DIR"
};
fs::path write_updater_script(const fs::path& dir);
// Starts the script detached from this process; false with the reason.
bool start_installer(const fs::path& script, const InstallerArgs& a, std::string& error);

// The installer on Windows: "apply_update.bat" and its clean-up script
// "apply_cleanup.ps1" in `dir`. The batch file holds no path: it reads them
// from the environment variables in `env`, which it must be started with.
// Throws when a path holds a character that cmd cannot carry (a double
// quote, a line break): nothing is written then. Steps given in `steps`
// replace the ones that need PowerShell or robocopy (tests under Wine have
// neither); each is one line of the batch file, its output appended to the
// log, and may use the variables.
struct BatchSteps {
  std::string cleanup, unpack, copy;
};
struct BatchInstaller {
  fs::path bat;
  std::vector<std::pair<std::string, std::string>> env;
};
BatchInstaller write_updater_bat(const fs::path& dir, const InstallerArgs& a, const BatchSteps& steps = {});
std::vector<std::pair<std::string, std::string>> updater_bat_env(const InstallerArgs& a, const fs::path& bat,
                                                                 const fs::path& ps1);
std::string updater_bat_text(long pid, bool have_cleanup, const BatchSteps& steps = {});
std::string cleanup_ps1_text();
// The PowerShell command that ends this program's leftover renderer
// processes before the installer replaces it.
extern const std::string WINDOW_KILL_PS;

// "--unpack-update ZIP DIR": unpacks the zip into DIR; the exit status says
// whether it worked. Returns -1 when the arguments ask for something else.
int unpack_update_main(int argc, char** argv);

}  // namespace vyr
