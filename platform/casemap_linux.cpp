#include "platform/casemap.h"

#include <locale.h>
#include <wctype.h>

namespace platform {

namespace {

// The C library's UTF-8 tables, whatever locale the user runs in; null when
// none is installed (then only ASCII is mapped, by the callers).
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

char32_t lower_case(char32_t c) {
  locale_t l = utf8_locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l)) : c;
}

char32_t upper_case(char32_t c) {
  locale_t l = utf8_locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l)) : c;
}

}  // namespace platform
