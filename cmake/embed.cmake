# Writes a C++ source that holds every file given in FILES (paths relative to
# ROOT) as a byte array, with a lookup by relative path: vyr::asset() and
# vyr::asset_names(), or only a lookup named LOOKUP when that is given.
file(WRITE "${OUT}.tmp" "// Generated at build time from web/. Do not edit.\n#include \"api/assets.h\"\n#include <algorithm>\n#include <utility>\nnamespace {\n")
set(index 0)
set(table "")
list(SORT FILES)
foreach(rel IN LISTS FILES)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(APPEND "${OUT}.tmp" "const unsigned char a${index}[] = {${bytes}0};\n")
  string(APPEND table "  {\"${rel}\", std::string_view(reinterpret_cast<const char*>(a${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(APPEND "${OUT}.tmp" "const std::pair<std::string_view, std::string_view> kAssets[] = {\n${table}  {\"\", std::string_view()}};\n}\n")
if(LOOKUP)
  file(APPEND "${OUT}.tmp" "namespace vyr {\nstd::string_view ${LOOKUP}(std::string_view name) {\n  for (const auto& [n, data] : kAssets)\n    if (!n.empty() && n == name) return data;\n  return {};\n}\n}  // namespace vyr\n")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  return()
endif()
file(APPEND "${OUT}.tmp" [=[
namespace vyr {
std::string_view asset(std::string_view name) {
  for (const auto& [n, data] : kAssets)
    if (!n.empty() && n == name) return data;
  return {};
}
std::vector<std::string_view> asset_names() {
  std::vector<std::string_view> out;
  for (const auto& [n, data] : kAssets)
    if (!n.empty()) out.push_back(n);
  return out;
}
}  // namespace vyr
]=])
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
