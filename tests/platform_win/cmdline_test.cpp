// Command lines built from argument lists read back unchanged by the
// system's own parser, whatever the arguments hold.
#include <windows.h>
#include <shellapi.h>

#include "platform/util_win32.h"
#include "tests/platform_win/support.h"

namespace vyr::test::win {
namespace {

std::vector<std::wstring> parse(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> out;
  if (argv) out.assign(argv, argv + argc);
  ::LocalFree(argv);
  return out;
}

TEST(CommandLine, ArgumentsRoundTripThroughTheSystemParser) {
  const std::string args[] = {
      "plain",
      "two words",
      "",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "trailing\\",
      "trailing two\\\\",
      "back\\\\\"slashes before a quote",
      "C:\\Program Files\\Game\\",
      "\\\\server\\share\\",
      "--app=http://127.0.0.1:8737/?a=1&b=2|x",
      "%PATH% ^ & | < >",
      "\u00e9t\u00e9 \u65e5\u672c\u8a9e",
      "line\nbreak",
  };
  for (const auto& a : args) {
    SCOPED_TRACE(a);
    std::wstring line = platform::win::command_line({"C:\\Games\\My Game\\game.exe", a, "last"});
    auto got = parse(line);
    ASSERT_EQ(got.size(), 3u) << platform::win::narrow(line);
    EXPECT_EQ(got[0], L"C:\\Games\\My Game\\game.exe");
    EXPECT_EQ(platform::win::narrow(got[1]), a);
    EXPECT_EQ(got[2], L"last");
  }
}

TEST(CommandLine, ProgramPathIsQuotedOnlyWhenItHoldsABlank) {
  struct Case {
    const char* path;
    const wchar_t* line;
  } cases[] = {
      {"C:\\Games\\game.exe", L"C:\\Games\\game.exe"},
      {"C:\\My Games\\game.exe", L"\"C:\\My Games\\game.exe\""},
      // The program name knows no escapes: a trailing backslash stays single.
      {"C:\\My Games\\", L"\"C:\\My Games\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::wstring line = platform::win::command_line({c.path});
    EXPECT_EQ(line, c.line);
    auto got = parse(line);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(platform::win::narrow(got[0]), c.path);
  }
}

TEST(WindowsErrors, CommonErrorsReadAsOnOtherSystems) {
  using platform::win::to_error;
  EXPECT_EQ(to_error(ERROR_FILE_NOT_FOUND), std::errc::no_such_file_or_directory);
  EXPECT_EQ(to_error(ERROR_PATH_NOT_FOUND), std::errc::no_such_file_or_directory);
  EXPECT_EQ(to_error(ERROR_ALREADY_EXISTS), std::errc::file_exists);
  EXPECT_EQ(to_error(ERROR_NOT_SAME_DEVICE), std::errc::cross_device_link);
  EXPECT_EQ(to_error(ERROR_ACCESS_DENIED), std::errc::permission_denied);
  EXPECT_EQ(to_error(ERROR_DISK_FULL), std::errc::no_space_on_device);
  EXPECT_FALSE(to_error(ERROR_SUCCESS));
  // Others keep the system's code and its sentence.
  auto other = to_error(ERROR_INVALID_FUNCTION);
  EXPECT_EQ(other.value(), static_cast<int>(ERROR_INVALID_FUNCTION));
  // Sentences are built around the system's text: it comes without its
  // own full stop and line break.
  std::string text = platform::win::error_text(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
}

}  // namespace
}  // namespace vyr::test::win
