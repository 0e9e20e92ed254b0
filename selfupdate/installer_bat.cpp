// The Windows installer: a batch file that waits for the program to end,
// ends its leftover browser processes through a PowerShell script, unpacks
// the verified download, copies the new files over the program's folder and
// starts the program again. Plain text generation, so that it is checked on
// every system; only starting it needs Windows.
//
// No path is written into the batch file: cmd reads a batch file in the
// console's code page, where a folder such as "C:\Users\Zoë" is mangled (and
// UTF-8 through "chcp 65001" is not read reliably by every cmd). The paths go
// to cmd in environment variables instead, which hold any name exactly, and
// every use stands in double quotes, so "&", "^", "(" or "%" in a folder name
// are read as part of the name. A value is never read again for "%", so
// nothing in a name is expanded. A path cmd cannot carry in quotes at all (a
// double quote, a line break) is refused before anything is written.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "library/fsutil.h"
#include "library/paths.h"
#include "platform/u8path.h"
#include "selfupdate/update.h"

namespace vyr {

namespace {

// Windows line ends for both files.
std::string crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 20);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The path as the system spells it, in UTF-8.
std::string native(const fs::path& p) {
  fs::path q = p;
  q.make_preferred();
  std::string s = platform::u8string(q);
  // "D:\" would end in a backslash that escapes the closing quote for the
  // programs that read their arguments the usual way (robocopy, the
  // program itself): "D:\." names the same folder.
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s += '.';
  return s;
}

void refuse_unsafe(const std::string& s) {
  for (unsigned char c : s)
    if (c == '"' || c < 0x20 || c == 0x7f)
      throw std::runtime_error("The folder \"" + s + "\" holds a character the installer cannot pass on safely");
}

constexpr const char* TOOLS = "%SystemRoot%\\System32\\";
constexpr const char* POWERSHELL =
    "\"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -NonInteractive "
    "-ExecutionPolicy Bypass";

}  // namespace

// Picks this program's renderer processes by the markers its windows put on
// their command lines; other programs' browser processes are never touched.
const std::string WINDOW_KILL_PS =
    std::string("Get-CimInstance Win32_Process | Where-Object { ($_.Name -eq 'msedgewebview2.exe' -and "
                "$_.CommandLine -and $_.CommandLine.Contains('") +
    WEBVIEW_MARKER +
    "')) -or ($_.Name -eq 'msedge.exe' -and $_.CommandLine -and $_.CommandLine.Contains('" + EDGE_PROFILE_MARKER +
    "')) } | ForEach-Object { Stop-Process -Id $_.ProcessId -Force -ErrorAction SilentlyContinue }";

std::string cleanup_ps1_text() {
  std::string t;
  t += "$ErrorActionPreference = 'SilentlyContinue'\n";
  t += std::string("$webviewMarker = '") + WEBVIEW_MARKER + "'\n";
  t += std::string("$edgeMarker = '") + EDGE_PROFILE_MARKER + "'\n";
  t += "function Get-Browsers { @(Get-CimInstance Win32_Process | Where-Object { $_.Name -eq 'msedgewebview2.exe' "
       "-or $_.Name -eq 'msedge.exe' }) }\n";
  t += "function Get-Ours { @(Get-Browsers | Where-Object { $_.CommandLine -and (($_.Name -eq "
       "'msedgewebview2.exe' -and $_.CommandLine.Contains($webviewMarker)) -or ($_.Name -eq 'msedge.exe' -and "
       "$_.CommandLine.Contains($edgeMarker))) }) }\n";
  t += "Write-Output '--- cleanup.ps1 ---'\n";
  t += "$all = Get-Browsers\n";
  t += "Write-Output ('browser procs alive after app exit: ' + $all.Count)\n";
  t += "foreach ($p in $all) { Write-Output ('  ' + $p.Name + ' pid=' + $p.ProcessId + ' ppid=' + "
       "$p.ParentProcessId + ' cmd=' + $p.CommandLine) }\n";
  t += "$ours = Get-Ours\n";
  t += "Write-Output ('matched as OURS: ' + $ours.Count)\n";
  t += "foreach ($p in $ours) { Write-Output ('  kill ' + $p.Name + ' ' + $p.ProcessId); Stop-Process -Id "
       "$p.ProcessId -Force }\n";
  t += "Start-Sleep -Milliseconds 400\n";
  t += "Write-Output ('OURS still alive after kill: ' + (Get-Ours).Count)\n";
  t += "Write-Output '--- cleanup.ps1 done ---'\n";
  return crlf(t);
}

std::vector<std::pair<std::string, std::string>> updater_bat_env(const InstallerArgs& a, const fs::path& bat,
                                                                 const fs::path& ps1) {
  std::vector<std::pair<std::string, std::string>> env = {
      {"VYR_UPDATE_APP", native(a.app_dir)},
      {"VYR_UPDATE_BASE", native(a.base)},
      {"VYR_UPDATE_LOG", native(a.log)},
      {"VYR_UPDATE_ZIP", native(a.zip)},
      {"VYR_UPDATE_STAGE", native(a.stage)},
      {"VYR_UPDATE_SOURCE", native(a.stage / UPDATE_TOP_FOLDER)},
      {"VYR_UPDATE_EXE", native(a.app_dir / fs::u8path(a.exe))},
      {"VYR_UPDATE_CLEANUP", native(ps1)},
      {"VYR_UPDATE_SELF", native(bat)},
  };
  for (const auto& [name, value] : env) refuse_unsafe(value);
  return env;
}

std::string updater_bat_text(long pid, bool have_cleanup, const BatchSteps& steps) {
  const std::string id = std::to_string(pid);
  const std::string log = " >>\"%VYR_UPDATE_LOG%\" 2>&1\n";
  std::string t;
  t += "@echo off\n";
  t += "setlocal EnableExtensions DisableDelayedExpansion\n";
  // Out of the staging folder, which is deleted below; the system's tools
  // are named in full, never looked up in the program's folder.
  t += "cd /d \"%VYR_UPDATE_APP%\"\n";
  // The redirection goes first: a digit just before ">" would name a stream.
  t += ">\"%VYR_UPDATE_LOG%\" echo VYR Library updater  pid=" + id + "\n";
  t += ":wait\n";
  t += std::string("\"") + TOOLS + "tasklist.exe\" /FI \"PID eq " + id + "\" /NH 2>nul | \"" + TOOLS +
       "find.exe\" \" " + id + " \" >nul\n";
  t += std::string("if not errorlevel 1 (\n  \"") + TOOLS + "timeout.exe\" /t 1 /nobreak >nul\n  goto wait\n)\n";
  t += ">>\"%VYR_UPDATE_LOG%\" echo [app exited]\n";
  if (!steps.cleanup.empty())
    t += steps.cleanup + log;
  else if (have_cleanup)
    t += std::string(POWERSHELL) + " -File \"%VYR_UPDATE_CLEANUP%\"" + log;
  else
    t += "rem the clean-up script could not be written\n";
  t += ">>\"%VYR_UPDATE_LOG%\" echo [extracting]\n";
  t += "if exist \"%VYR_UPDATE_STAGE%\" rmdir /s /q \"%VYR_UPDATE_STAGE%\"\n";
  if (!steps.unpack.empty())
    t += steps.unpack + log;
  else
    t += std::string(POWERSHELL) +
         " -Command \"Expand-Archive -LiteralPath $env:VYR_UPDATE_ZIP -DestinationPath $env:VYR_UPDATE_STAGE "
         "-Force\"" +
         log;
  t += ">>\"%VYR_UPDATE_LOG%\" echo [copying files]\n";
  if (!steps.copy.empty())
    t += steps.copy + log;
  else
    t += std::string("\"") + TOOLS +
         "robocopy.exe\" \"%VYR_UPDATE_SOURCE%\" \"%VYR_UPDATE_APP%\" /E /NFL /NDL /NJH /NJS /R:2 /W:2" + log;
  for (const char* name : {"VYR Library.ico", "Play Games.bat"})
    t += std::string("\"") + TOOLS + "attrib.exe\" +h \"%VYR_UPDATE_APP%\\" + name + "\" >nul 2>&1\n";
  t += ">>\"%VYR_UPDATE_LOG%\" echo [relaunching]\n";
  t += "start \"\" /D \"%VYR_UPDATE_APP%\" \"%VYR_UPDATE_EXE%\" --base \"%VYR_UPDATE_BASE%\"\n";
  t += "if exist \"%VYR_UPDATE_STAGE%\" rmdir /s /q \"%VYR_UPDATE_STAGE%\"\n";
  t += "del /f /q \"%VYR_UPDATE_CLEANUP%\" >nul 2>&1\n";
  // The line is read whole before it runs, so cmd ends without looking for
  // a next line in the file it has just deleted.
  t += "del /f /q \"%VYR_UPDATE_SELF%\" & exit\n";
  return crlf(t);
}

BatchInstaller write_updater_bat(const fs::path& dir, const InstallerArgs& a, const BatchSteps& steps) {
  BatchInstaller out;
  out.bat = dir / "apply_update.bat";
  const fs::path ps1 = dir / "apply_cleanup.ps1";
  // First: a path cmd cannot carry stops the install before anything is
  // written.
  out.env = updater_bat_env(a, out.bat, ps1);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // PowerShell reads a script without a byte-order mark in the system's
  // legacy code page.
  bool have_cleanup = atomic_write(ps1, "\xEF\xBB\xBF" + cleanup_ps1_text(), ec);
  if (!atomic_write(out.bat, updater_bat_text(a.pid, have_cleanup, steps), ec))
    throw std::runtime_error(ec ? ec.message() : "the installer could not be written");
  return out;
}

}  // namespace vyr
