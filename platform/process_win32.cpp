#include "platform/process.h"

#include "platform/kill_outcome.h"
#include "platform/util_win32.h"

#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace platform {

using win::Handle;
using win::narrow;
using win::widen;

struct Process::State {
  DWORD pid = 0;
  Handle process;
  // A followed game runs in a job of its own: every process it starts
  // joins the job, also one whose parent has exited.
  Handle job;
};

struct ProcessAccess {
  static Process::State& of(const Process& p) { return *p.state_; }
};

Process::Process(std::shared_ptr<State> s) : state_(std::move(s)) {}
Process::~Process() = default;

int Process::pid() const { return static_cast<int>(state_->pid); }

bool Process::running() const {
  return ::WaitForSingleObject(state_->process.get(), 0) == WAIT_TIMEOUT;
}

bool Process::wait_exit(double seconds) const {
  double ms = seconds * 1000.0;
  DWORD wait = ms <= 0 ? 0 : ms >= 0xFFFFFFF0 ? 0xFFFFFFF0 : static_cast<DWORD>(ms);
  return ::WaitForSingleObject(state_->process.get(), wait) != WAIT_TIMEOUT;
}

std::string find_program(const std::string& name) { return narrow(win::search_path(widen(name))); }

namespace {

std::string start_failed(DWORD err) { return "Could not start the game: " + win::error_text(err) + "."; }

}  // namespace

StartResult start_game(const fs::path& exe_in, bool follow) {
  std::error_code ec;
  fs::path exe = fs::absolute(exe_in, ec);
  if (ec) exe = exe_in;
  {
    std::ifstream in(exe, std::ios::binary);
    char c;
    if (!in.read(&c, 1)) return {nullptr, "Could not read the game's executable."};
  }
  const std::wstring wexe = exe.wstring();
  const std::wstring dir = exe.parent_path().wstring();
  // The full path alone, quoted when it holds a blank; the program's own
  // environment; nothing inherited and no console or window flags, so the
  // game starts as from Explorer.
  std::wstring line = win::command_line({narrow(wexe)});
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  Handle job;
  DWORD flags = 0;
  if (follow) {
    job = Handle(::CreateJobObjectW(nullptr, nullptr));
    // Held until it is in the job, so that nothing it starts escapes.
    if (job) flags |= CREATE_SUSPENDED;
  }
  if (!::CreateProcessW(wexe.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, dir.c_str(), &si, &pi))
    return {nullptr, start_failed(::GetLastError())};
  Handle thread(pi.hThread);
  auto state = std::make_shared<Process::State>();
  state->pid = pi.dwProcessId;
  state->process = Handle(pi.hProcess);
  if (job) {
    // Should the system refuse the job (an older system in a job of its
    // own), the game is followed as a plain process.
    if (::AssignProcessToJobObject(job.get(), pi.hProcess)) state->job = std::move(job);
    ::ResumeThread(thread.get());
  }
  return {std::make_shared<Process>(state), ""};
}

namespace {

struct ProcInfo {
  DWORD pid;
  DWORD ppid;
  std::wstring exe;
};

std::vector<ProcInfo> list_processes() {
  std::vector<ProcInfo> out;
  Handle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap.get(), &e); ok; ok = ::Process32NextW(snap.get(), &e))
    out.push_back({e.th32ProcessID, e.th32ParentProcessID, e.szExeFile});
  return out;
}

std::uint64_t created_at(HANDLE h) {
  FILETIME c{}, x{}, k{}, u{};
  if (!::GetProcessTimes(h, &c, &x, &k, &u)) return 0;
  return (static_cast<std::uint64_t>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
}

// Every living descendant of `root` (whose handle is `root_handle`) found
// through parent ids, opened for ending. Process ids are reused, so a child
// counts only when it started after its parent: an id that merely names an
// exited parent's successor is never followed.
std::map<DWORD, Handle> open_descendants(DWORD root, HANDLE root_handle, bool& denied) {
  std::multimap<DWORD, DWORD> children;
  for (const auto& p : list_processes())
    if (p.pid != p.ppid) children.emplace(p.ppid, p.pid);
  std::map<DWORD, Handle> out;
  std::map<DWORD, std::uint64_t> born{{root, created_at(root_handle)}};
  std::vector<DWORD> todo{root};
  while (!todo.empty()) {
    DWORD cur = todo.back();
    todo.pop_back();
    auto [a, b] = children.equal_range(cur);
    for (auto it = a; it != b; ++it) {
      DWORD c = it->second;
      if (c == root || out.count(c)) continue;
      HANDLE h = ::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, c);
      if (!h) {
        if (::GetLastError() == ERROR_ACCESS_DENIED) denied = true;
        continue;
      }
      Handle hc(h);
      std::uint64_t t = created_at(h);
      if (born[cur] && t && t < born[cur]) continue;
      born[c] = t;
      todo.push_back(c);
      out.emplace(c, std::move(hc));
    }
  }
  return out;
}

bool handle_alive(HANDLE h) { return ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT; }

bool job_alive(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr)) return false;
  return info.ActiveProcesses > 0;
}

}  // namespace

KillResult end_process_tree(const Process& p, double timeout) {
  auto& s = ProcessAccess::of(p);
  KillAttempt a;
  auto end = [&a](HANDLE h) {
    if (!handle_alive(h)) return;
    if (::TerminateProcess(h, 1)) {
      a.sent = true;
      return;
    }
    DWORD err = ::GetLastError();
    // A process that is already exiting refuses with "access denied" too.
    if (!handle_alive(h)) return;
    if (err == ERROR_ACCESS_DENIED) a.denied = true;
    else if (!a.failed) a.failed = static_cast<int>(err);
  };
  // The launched process first, so that it starts no more; then what it
  // started, read again until a reading finds nothing new (a child may be
  // starting a grandchild meanwhile); then whatever else its job holds.
  end(s.process.get());
  std::map<DWORD, Handle> ended;
  for (int pass = 0; pass < 5; ++pass) {
    bool grew = false;
    for (auto& [pid, h] : open_descendants(s.pid, s.process.get(), a.denied)) {
      if (ended.count(pid)) continue;
      end(h.get());
      ended.emplace(pid, std::move(h));
      grew = true;
    }
    if (!grew) break;
  }
  if (s.job && job_alive(s.job.get())) {
    if (::TerminateJobObject(s.job.get(), 1)) a.sent = true;
    else if (::GetLastError() == ERROR_ACCESS_DENIED) a.denied = true;
  }
  // A process that ended on its own meanwhile is no failure.
  if (a.sent) a.failed = 0;
  a.denied_message = win::error_text(ERROR_ACCESS_DENIED);
  a.denied_code = ERROR_ACCESS_DENIED;
  if (a.failed) a.failed_message = win::error_text(static_cast<DWORD>(a.failed));
  return kill_outcome(a, timeout, [&] {
    if (handle_alive(s.process.get()) || (s.job && job_alive(s.job.get()))) return true;
    for (const auto& [pid, h] : ended)
      if (handle_alive(h.get())) return true;
    return false;
  });
}

bool game_alive(const Process& p) {
  auto& s = ProcessAccess::of(p);
  if (p.running()) return true;
  // A followed game lives while any process of its job does.
  return s.job && job_alive(s.job.get());
}

bool end_process(const Process& p, std::string& error) {
  auto& s = ProcessAccess::of(p);
  if (!handle_alive(s.process.get())) return true;
  if (::TerminateProcess(s.process.get(), 1)) return true;
  DWORD err = ::GetLastError();
  // Ended meanwhile: the call fails on a process that is already gone.
  if (!handle_alive(s.process.get())) return true;
  error = win::error_text(err);
  return false;
}

std::string blocked_reason() {
  return "Windows blocked it: the game is running with higher privileges than VYR Library. Close it from the "
         "game itself, or run VYR Library as administrator.";
}

std::string end_failed_reason(int code) {
  return "Windows could not end the process (code " + std::to_string(code) + ").";
}

bool start_detached(const std::vector<std::string>& args, std::string& error) {
  if (args.empty()) {
    error = "Nothing to start";
    return false;
  }
  std::wstring exe = widen(args[0]);
  std::wstring line = win::command_line(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // A process group of its own and no console of ours: neither the end of
  // this program nor a Ctrl+C in its console takes it along. No handle is
  // inherited, so it holds none of this program's files.
  if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_PROCESS_GROUP | DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                        &si, &pi)) {
    error = win::error_text(::GetLastError());
    return false;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return true;
}

namespace {

std::wstring system_folder() {
  wchar_t buf[MAX_PATH];
  UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring();
}

// Starts a console program from the system folder with a console of its own
// that is never shown, so the tools it starts show none either. `env` is a
// whole environment block, or empty for this program's own.
bool start_hidden(const std::wstring& program, std::wstring line, const std::wstring& dir, const std::wstring& env,
                  HANDLE* process, std::string& error) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  void* block = env.empty() ? nullptr : const_cast<wchar_t*>(env.data());
  if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, block,
                        dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    error = win::error_text(::GetLastError());
    return false;
  }
  ::CloseHandle(pi.hThread);
  if (process)
    *process = pi.hProcess;
  else
    ::CloseHandle(pi.hProcess);
  return true;
}

std::wstring upper(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(::towupper(c));
  return s;
}

// This program's environment with `extra` added (replacing variables of the
// same name), as the sorted block CreateProcessW takes.
std::wstring environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::wstring> vars;
  std::set<std::wstring> names;
  for (const auto& [name, value] : extra) {
    names.insert(upper(widen(name)));
    vars.push_back(widen(name) + L"=" + widen(value));
  }
  if (wchar_t* own = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = own; *p; p += std::wcslen(p) + 1) {
      std::wstring var = p;
      // Names start after a leading "=" (the per-drive folders "=C:=...").
      auto eq = var.find(L'=', 1);
      if (eq != std::wstring::npos && names.count(upper(var.substr(0, eq)))) continue;
      vars.push_back(std::move(var));
    }
    ::FreeEnvironmentStringsW(own);
  }
  std::sort(vars.begin(), vars.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(a.substr(0, a.find(L'=', 1))) < upper(b.substr(0, b.find(L'=', 1)));
  });
  std::wstring block;
  for (const auto& v : vars) {
    block += v;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

bool start_batch_hidden(const std::string& bat, const std::vector<std::pair<std::string, std::string>>& env,
                        std::string& error) {
  std::wstring path = widen(bat);
  auto cut = path.find_last_of(L"\\/");
  std::wstring dir = cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
  std::wstring name = cut == std::wstring::npos ? path : path.substr(cut + 1);
  // cmd reads its whole command line again, expanding "%" and splitting at
  // "&" even inside quotes in some forms: the batch file is named by a plain
  // name in its own folder, so no folder name reaches that line.
  for (wchar_t c : name)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
          c == L'-' || c == L'.')) {
      error = "The batch file's name cannot be passed to cmd";
      return false;
    }
  std::wstring sys = system_folder();
  if (sys.empty() || name.empty()) {
    error = "The system folder is unknown";
    return false;
  }
  return start_hidden(sys + L"\\cmd.exe", L"cmd.exe /d /c " + name, dir, environment_with(env), nullptr, error);
}

bool run_powershell_hidden(const std::string& command, double timeout) {
  std::wstring sys = system_folder();
  if (sys.empty()) return false;
  std::wstring exe = sys + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
  std::wstring line = win::command_line(
      {"powershell.exe", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", command});
  HANDLE h = nullptr;
  std::string error;
  if (!start_hidden(exe, line, L"", L"", &h, error)) return false;
  Handle process(h);
  if (::WaitForSingleObject(process.get(), static_cast<DWORD>(timeout * 1000)) == WAIT_OBJECT_0) return true;
  return false;
}

}  // namespace platform
