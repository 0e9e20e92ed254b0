// Everything that depends on the operating system sits behind these calls.
// Each OS has one implementation file (platform_linux.cpp, later platform_win32.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

namespace fs = std::filesystem;

// Folder that holds the running executable (absolute).
fs::path executable_dir();
// The running executable itself (absolute).
fs::path executable_path();

// The user's temporary folder.
fs::path temp_dir();

// The user's desktop folder: the XDG desktop folder, else ~/Desktop when it
// exists, else empty.
fs::path desktop_dir();
// Tests point the desktop at a folder of their own ("" goes back to the
// system's); a folder that does not exist then means there is no desktop.
void set_desktop_dir_override(const fs::path& p);

// A form of `p` that compares equal for two spellings of the same folder the
// way this OS compares paths (Windows folds case and unifies separators).
std::string path_identity(const fs::path& p);

// Marks a file or folder hidden. On systems where a leading dot already hides
// a file this does nothing. Errors are ignored.
void hide_path(const fs::path& p);

// Creation ("birth") time of a file or folder in seconds since the epoch where
// the file system records one, otherwise its status-change time; 0 on error.
double creation_time(const fs::path& p);

// Time the machine booted, whole seconds since the epoch. The same value for
// the whole uptime; a new one after a restart.
std::int64_t boot_time();

// Sets the memory allocator up for a server that starts a thread for each
// connection, before the first thread starts: otherwise the C library can
// keep a heap for every thread that ever ran, and memory freed in them stays
// with the process.
void tune_allocator();
// Hands memory that is free inside the allocator's heaps back to the system.
// Called after large transient work (a library scan, loading the config):
// the allocator only gives back the top of a heap by itself, so memory freed
// below a block still in use would otherwise stay with the process.
void release_free_memory();
// Maps in the pages of a large buffer about to be filled, in one call instead
// of one fault per page (on a virtual machine each fault can cost tens of
// microseconds: ~40 ms for a 14 MB text). Does nothing where unsupported.
void prefault_memory(void* p, std::size_t n);

// Seconds since the last keyboard or mouse input; 0 when it cannot be read.
double idle_seconds();

// Starts a detached helper program (argv[0] looked up on PATH) without a
// shell, in `dir` when one is given. Returns false when it could not be
// started.
bool spawn_detached(const std::vector<std::string>& argv, const std::string& dir = "");

// Runs a Windows batch file in a console window of its own, with `dir` as
// its working folder, without waiting for it (through Wine on systems other
// than Windows). "" when it started, else a sentence saying why not.
std::string open_batch_file(const std::string& bat, const std::string& dir);

// Opens a folder, file or web address with the desktop's opener, passing it as
// one argument of a directly started process.
bool shell_open(const std::string& target);

// Looks for a Chromium-family browser with an app mode; empty when none.
std::string find_app_browser();

// Extra arguments that browser needs on this system (Chromium refuses to run
// as root without turning its sandbox off).
std::vector<std::string> app_browser_extra_args();

}  // namespace platform
