// Installing a downloaded build. On Windows the installer is a batch file
// (installer_bat.cpp); elsewhere it is a shell script that waits for the
// program to end, unpacks the verified download, swaps the new files in and
// starts the program again. Paths reach the script only as arguments, so no
// folder name can change what it does.
#include <zip.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "jobs/job.h"
#include "jobs/zip_read.h"
#include "library/fsutil.h"
#include "library/paths.h"
#include "library/store.h"
#include "platform/focus.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/u8path.h"
#include "play/monitor.h"
#include "selfupdate/update.h"
#include "social/presence.h"

namespace vyr {

namespace {

// $1 pid, $2 program folder, $3 base folder, $4 zip, $5 stage, $6 log,
// $7 executable name, $8 unpacker.
//
// Every top-level item of the update is first copied beside its place under
// a temporary name (the slow part, where a full disk shows), then swapped in
// by renames within the program's folder. When anything fails, what was
// swapped goes back, so the old program is always whole, and it is started
// again.
constexpr const char* SCRIPT = R"SH(#!/bin/sh
pid=$1
app=$2
base=$3
zip=$4
stage=$5
log=$6
exe=$7
unpack=$8
self=$0
src="$stage/VYR Library"

say() { printf '%s\n' "$*" >>"$log"; }

relaunch() {
  say "[relaunching]"
  (cd "$app" && exec "$app/$exe" --base "$base") </dev/null >/dev/null 2>&1 &
}

finish() {
  rm -rf -- "$stage"
  for f in "$app"/.vyrnew.* "$app"/.vyrold.*; do
    if [ -e "$f" ] || [ -L "$f" ]; then rm -rf -- "$f"; fi
  done
  rm -f -- "$self"
  exit "$1"
}

# Puts back every item already swapped; items not reached yet still have
# their new copy waiting and the old one in place.
rollback() {
  for f in "$src"/* "$src"/.[!.]* "$src"/..?*; do
    if [ ! -e "$f" ] && [ ! -L "$f" ]; then continue; fi
    n=${f##*/}
    if [ -e "$app/.vyrnew.$n" ] || [ -L "$app/.vyrnew.$n" ]; then
      if [ -e "$app/.vyrold.$n" ] || [ -L "$app/.vyrold.$n" ]; then
        if [ ! -e "$app/$n" ] && [ ! -L "$app/$n" ]; then mv -- "$app/.vyrold.$n" "$app/$n"; fi
      fi
      continue
    fi
    rm -rf -- "$app/$n"
    if [ -e "$app/.vyrold.$n" ] || [ -L "$app/.vyrold.$n" ]; then mv -- "$app/.vyrold.$n" "$app/$n"; fi
  done
}

fail() {
  say "[failed] $*"
  say "the previous version stays in place"
  relaunch
  finish 1
}

printf 'VYR Library updater  pid=%s\n' "$pid" >"$log"
while kill -0 "$pid" 2>/dev/null; do sleep 1; done
say "[app exited]"

say "[extracting]"
rm -rf -- "$stage"
"$unpack" --unpack-update "$zip" "$stage" >>"$log" 2>&1 || fail "could not unpack the update"
[ -f "$src/$exe" ] || fail "the update does not hold $exe"

say "[copying files]"
for f in "$src"/* "$src"/.[!.]* "$src"/..?*; do
  if [ ! -e "$f" ] && [ ! -L "$f" ]; then continue; fi
  n=${f##*/}
  rm -rf -- "$app/.vyrnew.$n" "$app/.vyrold.$n"
  cp -R -p -- "$f" "$app/.vyrnew.$n" 2>>"$log" || fail "could not copy $n"
done
chmod u+x -- "$app/.vyrnew.$exe" 2>>"$log" || fail "could not make $exe executable"
for f in "$src"/* "$src"/.[!.]* "$src"/..?*; do
  if [ ! -e "$f" ] && [ ! -L "$f" ]; then continue; fi
  n=${f##*/}
  if [ -e "$app/$n" ] || [ -L "$app/$n" ]; then
    if ! mv -- "$app/$n" "$app/.vyrold.$n" 2>>"$log"; then rollback; fail "could not replace $n"; fi
  fi
  if ! mv -- "$app/.vyrnew.$n" "$app/$n" 2>>"$log"; then rollback; fail "could not replace $n"; fi
done

relaunch
finish 0
)SH";

std::mutex exit_lock;  // guards EXIT_FN and TARGET
std::function<void()> EXIT_FN;
std::optional<InstallTarget> TARGET;

// Friends see the user go offline and running play sessions keep their time
// before the program ends for the installer.
void exit_for_installer() {
  auto offline_done = std::make_shared<std::atomic<bool>>(false);
  std::thread([offline_done] {
    presence_go_offline();
    *offline_done = true;
  }).detach();
  close_running_sessions();
  // The new version may not know the journal of edits: the file alone must
  // hold them.
  fold_config_journal();
  // Browser processes left from this program's window would hold files the
  // installer replaces (only where the window is a separate browser).
  platform::run_powershell_hidden(WINDOW_KILL_PS, 8);
  for (int i = 0; i < 40 && !*offline_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::fflush(nullptr);
  std::_Exit(0);
}

// True when the zip holds the program's executable where the installer
// looks for it.
bool holds_executable(const std::string& zip, const std::string& exe) {
  int code = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &code);
  if (!za) return false;
  std::string name = std::string(UPDATE_TOP_FOLDER) + "/" + exe;
  bool found = zip_name_locate(za, name.c_str(), 0) >= 0;
  zip_discard(za);
  return found;
}

}  // namespace

fs::path write_updater_script(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::path script = dir / "apply_update.sh";
  if (!atomic_write(script, SCRIPT, ec)) throw std::runtime_error(ec ? ec.message() : "the script could not be written");
  fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace, ec);
  return script;
}

bool start_installer(const fs::path& script, const InstallerArgs& a, std::string& error) {
  std::vector<std::string> argv = {"/bin/sh",      script.string(), std::to_string(a.pid), a.app_dir.string(),
                                   a.base.string(), a.zip.string(),  a.stage.string(),     a.log.string(),
                                   a.exe,           a.unpacker.string()};
  return platform::start_detached(argv, error);
}

void set_update_exit(std::function<void()> fn) {
  std::lock_guard lk(exit_lock);
  EXIT_FN = std::move(fn);
}

void set_install_target(std::optional<InstallTarget> t) {
  std::lock_guard lk(exit_lock);
  TARGET = std::move(t);
}

bool apply_update(std::string& error) {
  DownloadedUpdate u = downloaded_update();
  if (u.applying) return true;
  std::error_code ec;
  if (u.path.empty() || !fs::is_regular_file(u.path, ec)) {
    error = "No update has been downloaded";
    return false;
  }
  InstallTarget target;
  {
    std::lock_guard lk(exit_lock);
    if (TARGET) target = *TARGET;
  }
  if (target.exe.empty()) {
    target.exe = target.unpacker = platform::executable_path();
    target.pid = static_cast<long>(platform::current_pid());
  }
  const fs::path exe = target.exe;
  if (exe.empty() || !holds_executable(u.path, exe.filename().string())) {
    error = "The update does not hold the program";
    return false;
  }
  if (!mark_applying()) return true;
  // Claiming the job record keeps any other job from starting while the
  // program goes; a job already running is never cut short.
  if (!begin_job({{"state", "preparing"}, {"done", 0}, {"total", 0}, {"count", 1}, {"index", 1},
                  {"name", "VYR Library " + u.version}, {"mode", "install"}, {"error", ""}})) {
    clear_applying();
    error = "Please wait for the current task to finish";
    return false;
  }
  InstallerArgs a;
  a.pid = target.pid;
  a.app_dir = exe.parent_path();
  a.base = BASE_DIR;
  a.zip = u.path;
  a.stage = UPDATE_DIR / "stage";
  a.log = BASE_DIR / "_update_last.log";
  a.exe = exe.filename().string();
  a.unpacker = target.unpacker;
  try {
#ifdef _WIN32
    BatchInstaller bat = write_updater_bat(UPDATE_DIR, a);
    if (!platform::start_batch_hidden(platform::u8string(bat.bat), bat.env, error)) throw std::runtime_error(error);
#else
    fs::path script = write_updater_script(UPDATE_DIR);
    if (!start_installer(script, a, error)) throw std::runtime_error(error);
#endif
  } catch (const std::exception& e) {
    error = std::string("Could not start the installer: ") + e.what();
    clear_applying();
    set_job({{"state", "done"}, {"error", error}});
    return false;
  }
  std::function<void()> fn;
  {
    std::lock_guard lk(exit_lock);
    fn = EXIT_FN ? EXIT_FN : exit_for_installer;
  }
  // The reply leaves first.
  std::thread([fn] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    fn();
  }).detach();
  return true;
}

int unpack_update_main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--unpack-update") return -1;
  try {
    fs::path dir = argv[3];
    extract_zip(argv[2], dir.parent_path().string(), dir.filename().string());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

}  // namespace vyr
