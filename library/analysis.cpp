#include "library/analysis.h"

#include <algorithm>
#include <filesystem>

#include "library/text.h"

namespace vyr {

namespace fs = std::filesystem;

const std::vector<std::string> EXE_BLACKLIST = {
    "python.exe",        "dxsetup.exe",          "pythonw.exe",           "unins000.exe",
    "dxwebsetup.exe",    "vc_redist.x64.exe",    "vc_redist.x86.exe",     "crashpad_handler.exe",
    "unitycrashhandler.exe", "notification_helper.exe", "unitycrashhandler32.exe", "unitycrashhandler64.exe"};

bool is_blacklisted_exe(const std::string& name) {
  std::string low = to_lower(name);
  return std::find(EXE_BLACKLIST.begin(), EXE_BLACKLIST.end(), low) != EXE_BLACKLIST.end();
}

std::vector<std::string> list_exes(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < 4 || ascii_lower(name.substr(name.size() - 4)) != ".exe") continue;
    std::error_code ec2;
    if (it->is_regular_file(ec2)) out.push_back(name);
  }
  return out;
}

}  // namespace vyr

namespace vyr {
void compute_sizes(const GameList&) {}
}  // namespace vyr
