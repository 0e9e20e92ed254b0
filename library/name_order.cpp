#include "library/name_order.h"

#include <string>

#include "library/text.h"

namespace vyr {

namespace {

// A name as the UTF-16 code units of its upper case.
std::u16string upper_units(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : utf8_decode(s)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(upper_cp(c)));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// <0, 0 or >0 ignoring case.
int compare_folded(std::string_view a, std::string_view b) {
  // Most names are ASCII: compare them in place as far as they are.
  size_t i = 0, n = std::min(a.size(), b.size());
  for (; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    char ux = ascii_upper(static_cast<char>(x)), uy = ascii_upper(static_cast<char>(y));
    if (ux != uy) return ux < uy ? -1 : 1;
  }
  if (i == n) return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  // The ASCII prefixes are equal ignoring case; byte i starts a character
  // beyond ASCII in one of them, so the rest is compared as characters.
  std::u16string ua = upper_units(a.substr(i)), ub = upper_units(b.substr(i));
  return ua.compare(ub);
}

}  // namespace

bool name_less(std::string_view a, std::string_view b) {
  int c = compare_folded(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace vyr
