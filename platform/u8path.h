// Paths and names are UTF-8 std::strings throughout this program. On Linux a
// path is those bytes; on Windows a std::filesystem::path built from a plain
// std::string is decoded in the C library's narrow code page (byte by byte),
// not as UTF-8, so every crossing between the two goes through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline std::filesystem::path u8path(std::string_view utf8) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return std::filesystem::path(utf8);
#endif
}

inline std::string u8string(const std::filesystem::path& p) {
#ifdef _WIN32
  std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
#else
  return p.string();
#endif
}

}  // namespace platform
