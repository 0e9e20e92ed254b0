#include "platform/casemap.h"

#include "platform/util_win32.h"

namespace platform {

namespace {

// One code point through the system's invariant case table; unchanged when
// the table maps it to anything but exactly one code point.
char32_t map_case(char32_t c, DWORD how) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in[2];
  int n = 1;
  if (c >= 0x10000) {
    char32_t v = c - 0x10000;
    in[0] = static_cast<wchar_t>(0xD800 + (v >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
  }
  wchar_t out[4];
  int m = ::LCMapStringEx(LOCALE_NAME_INVARIANT, how, in, n, out, 4, nullptr, nullptr, 0);
  if (m == 1 && !(out[0] >= 0xD800 && out[0] <= 0xDFFF)) return out[0];
  if (m == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
  return c;
}

}  // namespace

char32_t lower_case(char32_t c) { return map_case(c, LCMAP_LOWERCASE); }
char32_t upper_case(char32_t c) { return map_case(c, LCMAP_UPPERCASE); }

}  // namespace platform
