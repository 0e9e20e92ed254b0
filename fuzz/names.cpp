// Folder names of any bytes: the readable name, the version and the title
// key must never crash and must keep their basic promises.
#include "fuzz/fuzz_support.h"
#include "library/names.h"
#include "library/store.h"
#include "library/text.h"

using namespace vyr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = fuzz::as_text(data, size);
  // Input: the folder name, then after the first NUL the fallback name.
  size_t cut = in.find('\0');
  std::string_view folder = in.substr(0, cut);
  std::string_view fallback = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);

  std::string name = pretty_name(folder, fallback);
  std::string version = parse_version(folder);
  std::string key = stable_key(folder);

  if (utf8_valid(folder) && utf8_valid(fallback))
    fuzz::require(utf8_valid(name) && utf8_valid(version) && utf8_valid(key), "valid text stays valid");
  // Either words of the folder name, joined and trimmed, or the fallback.
  if (name != fallback) fuzz::require(!name.empty() && name == trim(name), "a name from the folder is trimmed words");
  bool alnum = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  fuzz::require(alnum || key == to_lower(folder), "a title key is letters and digits, else the lower-cased name");
  fuzz::require(stable_key(ascii_lower(folder)) == key, "the title key ignores letter case");
  return 0;
}
