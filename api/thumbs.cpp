#include "api/thumbs.h"

#include <mutex>
#include <string_view>
#include <functional>

#include "library/base64.h"
#include "library/store.h"
#include "social/client.h"

namespace vyr {

namespace {

constexpr std::string_view DATA_PREFIX = "data:";
constexpr std::string_view BASE64_MARK = ";base64,";

// A picture's data URL split into its media type and base64 text.
struct DataUrl {
  std::string_view type;
  std::string_view payload;
};

std::optional<DataUrl> split_data_url(std::string_view url) {
  if (url.substr(0, DATA_PREFIX.size()) != DATA_PREFIX) return std::nullopt;
  auto mark = url.find(BASE64_MARK);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view type = url.substr(DATA_PREFIX.size(), mark - DATA_PREFIX.size());
  if (type.substr(0, 6) != "image/" || type.find_first_of("\"<>\\ ") != std::string_view::npos) return std::nullopt;
  return DataUrl{type, url.substr(mark + BASE64_MARK.size())};
}

std::string hex64(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out(16, '0');
  for (int k = 15; k >= 0; --k, v >>= 4) out[k] = digits[v & 15];
  return out;
}

// A tag of the picture's whole text: every page load hashes every stored
// thumbnail again (a few milliseconds for hundreds), so a changed picture
// always gets a new URL and nothing has to be remembered between loads.
std::string content_tag(std::string_view value) { return hex64(std::hash<std::string_view>{}(value)); }

}  // namespace

json thumb_links(const json& thumbs) {
  json out = json::object();
  if (!thumbs.is_object()) return out;
  for (const auto& [key, value] : thumbs.items()) {
    const std::string* s = value.is_string() ? &value.get_ref<const std::string&>() : nullptr;
    if (!s || !split_data_url(*s)) {
      out[key] = value;
      continue;
    }
    out[key] = "/thumb?k=" + encode_segment(key) + "&h=" + content_tag(*s);
  }
  return out;
}

Reply route_thumb(Handler&, const Request& r) {
  auto key = r.param("k");
  if (!key) return not_found();
  std::string type, payload;
  {
    std::lock_guard lk(CACHE_LOCK);
    auto thumbs = CACHE.find("thumbs");
    if (thumbs == CACHE.end() || !thumbs->is_object()) return not_found();
    auto it = thumbs->find(*key);
    if (it == thumbs->end() || !it->is_string()) return not_found();
    auto url = split_data_url(it->get_ref<const std::string&>());
    if (!url) return not_found();
    type = url->type;
    payload = url->payload;
  }
  auto bytes = base64_decode(payload);
  if (!bytes) return not_found();
  return send(200, std::move(*bytes), type, 365 * 24 * 3600);
}

}  // namespace vyr
