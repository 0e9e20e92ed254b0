// The desktop folder that tests put in place of the system's, kept in one
// place for each system's desktop_dir.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace platform::detail {

inline std::mutex desktop_override_lock;
inline std::filesystem::path desktop_override;

inline void set_desktop_override(const std::filesystem::path& p) {
  std::lock_guard lk(desktop_override_lock);
  desktop_override = p;
}

// nullopt when no test set a folder; else that folder, or empty (no desktop)
// when it does not exist.
inline std::optional<std::filesystem::path> overridden_desktop() {
  std::lock_guard lk(desktop_override_lock);
  if (desktop_override.empty()) return std::nullopt;
  std::error_code ignored;
  return std::filesystem::is_directory(desktop_override, ignored) ? desktop_override : std::filesystem::path();
}

}  // namespace platform::detail
