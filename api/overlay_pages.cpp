// The overlay and guide pages: each one document with its style and script
// put in place, and the PDF renderer the guide page loads.
#include <mutex>
#include <string>
#include <string_view>

#include "api/assets.h"
#include "api/page.h"
#include "api/walkthrough_routes.h"

namespace vyr {

namespace {

std::string joined(std::initializer_list<std::string_view> names) {
  std::string out;
  // The newline after each asset keeps the last line of one from running into the first line of
  // the next, which matters when a script ends in a // comment.
  for (auto n : names) {
    out += asset(n);
    out += '\n';
  }
  return out;
}

std::string one_document(std::string_view page, std::initializer_list<std::string_view> styles,
                         std::initializer_list<std::string_view> scripts) {
  const std::string css = joined(styles), js = joined(scripts);
  std::string out(asset(page));
  auto put = [&](std::string_view marker, std::string_view with) {
    // Only the first occurrence of a marker is replaced, and a page without it stays unchanged.
    // The style goes in first, so the search for the script marker also runs over the inserted
    // CSS.
    auto at = out.find(marker);
    if (at != std::string::npos) out.replace(at, marker.size(), with);
  };
  put("<!--@style-->", css);
  put("<!--@script-->", js);
  return out;
}

Reply page_reply(Handler& h, const std::string& tmpl) {
  std::string favicon;
  {
    // The icon is copied under the lock so that filling the template runs without holding it.
    std::lock_guard lk(h.lock);
    favicon = h.favicon;
  }
  return send(200, fill_placeholders(tmpl, {{"__FAVICON__", favicon}}));
}

}  // namespace

Reply route_overlay_page(Handler& h, const Request&) {
  // Assembled once, on the first request; the favicon placeholder stays in this copy and is filled
  // for each reply.
  static const std::string page =
      one_document("overlay/overlay.html", {"overlay/common.css", "overlay/overlay.css"},
                   {"overlay/common.js", "overlay/overlay.js"});
  return page_reply(h, page);
}

Reply route_guide_page(Handler& h, const Request&) {
  static const std::string page =
      one_document("overlay/guide.html", {"overlay/common.css", "overlay/guide.css"},
                   {"overlay/common.js", "overlay/guide.js"});
  return page_reply(h, page);
}

// pdf.js, as the system packages it: /pdfjs/pdf.js and its worker.
Reply route_pdfjs(Handler&, const Request& r) {
  // The path must be at least as long as "/pdfjs/", or substr throws; "/pdfjs/pdf.js" gives
  // "pdf.js".
  std::string_view name = std::string_view(r.path).substr(std::string_view("/pdfjs/").size());
  std::string_view data = pdfjs_asset(name);
  if (data.empty()) return not_found();
  return send(200, std::string(data), "text/javascript; charset=utf-8", 86400);
}

}  // namespace vyr
