// A stand-in game for the Windows tests: runs until it is ended, or for the
// seconds given as its first argument. With a second argument it first
// writes its working folder to that file, so a test can see where it started.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc > 2) {
    wchar_t cwd[MAX_PATH * 4];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
    HANDLE f = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      char utf8[MAX_PATH * 16];
      int len = WideCharToMultiByte(CP_UTF8, 0, cwd, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
      DWORD written = 0;
      WriteFile(f, utf8, static_cast<DWORD>(len), &written, nullptr);
      CloseHandle(f);
    }
  }
  double seconds = argc > 1 ? std::wcstod(argv[1], nullptr) : 1e9;
  Sleep(seconds >= 4e6 ? INFINITE : static_cast<DWORD>(seconds * 1000));
  return 0;
}
