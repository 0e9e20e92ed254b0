// Routes that change one game's user data, and the two that open the game's
// web page or folder on the desktop.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "api/handler.h"

namespace vyr {

Reply route_rename(Handler&, const Request&);
Reply route_setart(Handler&, const Request&);
Reply route_setheaderpos(Handler&, const Request&);
Reply route_setfav(Handler&, const Request&);
Reply route_setplaytime(Handler&, const Request&);
Reply route_setnotes(Handler&, const Request&);
Reply route_settags(Handler&, const Request&);
Reply route_setstatus(Handler&, const Request&);
Reply route_setlaunchopts(Handler&, const Request&);
Reply route_setroutes(Handler&, const Request&);
Reply route_setcompleted(Handler&, const Request&);
Reply route_setexe(Handler&, const Request&);
Reply route_setlink(Handler&, const Request&);
Reply route_extopen(Handler&, const Request&);
Reply route_openfolder(Handler&, const Request&);

// How /extopen and /openfolder reach the desktop: the desktop's opener, and
// the web browser asked directly when the opener fails. Tests replace these
// so that nothing is really opened.
struct DesktopOpeners {
  bool (*open)(const std::string& target);
  bool (*browser)(const std::string& url);
};
extern DesktopOpeners DESKTOP_OPEN;

// Comma-separated user input (tags, launch options): each piece trimmed and
// cut to `width` characters, empty pieces and repeats (ignoring case)
// dropped, at most `most` pieces.
std::vector<std::string> split_pieces(const std::string& body, size_t width, size_t most);

// A development status the page may set: one of the four, or "" for none.
bool valid_status(const std::string& v);

// A decimal number written out in full ("12", "-3.5", "1e3"); nullopt for
// anything else, including values that are not finite.
std::optional<double> parse_decimal(const std::string& s);

}  // namespace vyr
