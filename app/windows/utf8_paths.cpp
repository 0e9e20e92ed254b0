// Narrow strings are UTF-8 in this program, paths included. The C++ library
// turns a narrow string into a Windows path (UTF-16) with the C runtime's
// mbrtowc, which mingw's runtime answers in the "C" locale byte by byte
// (Latin-1), whatever the process's code page: "Ève" would become "Ã\x88ve".
// The link routes the C++ library's calls to mbrtowc here
// (-Wl,--wrap=mbrtowc), which decodes UTF-8. (The other direction already
// yields UTF-8.)
//
// The C++ library converts one wide unit per call, so a character outside
// the Basic Multilingual Plane (four bytes, two UTF-16 units) is handed out
// in two calls: its high surrogate for the first two bytes, its low
// surrogate, kept in the state, for the last two.
#include <cwchar>

namespace {

constexpr std::size_t kInvalid = static_cast<std::size_t>(-1);
constexpr std::size_t kIncomplete = static_cast<std::size_t>(-2);
// Marks a low surrogate waiting in the state.
constexpr unsigned kPending = 0x10000u;

std::mbstate_t INTERNAL_STATE{};

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

extern "C" std::size_t __wrap_mbrtowc(wchar_t* pwc, const char* s, std::size_t n, std::mbstate_t* ps) {
  static_assert(sizeof(std::mbstate_t) >= sizeof(unsigned));
  unsigned* state = reinterpret_cast<unsigned*>(ps ? ps : &INTERNAL_STATE);
  if (!s) {
    *state = 0;
    return 0;
  }
  if (n == 0) return kIncomplete;
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  if (*state & kPending) {
    // The last two bytes of a four-byte character: its low surrogate.
    if (n < 2) return kIncomplete;
    if (!continuation(u[0]) || !continuation(u[1])) return kInvalid;
    if (pwc) *pwc = static_cast<wchar_t>(*state & 0xFFFFu);
    *state = 0;
    return 2;
  }
  unsigned c = u[0];
  std::size_t len;
  unsigned min;
  if (c < 0x80) {
    if (pwc) *pwc = static_cast<wchar_t>(c);
    return c ? 1 : 0;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, c &= 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, c &= 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, c &= 0x07, min = 0x10000;
  } else {
    return kInvalid;
  }
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= n) return kIncomplete;
    if (!continuation(u[i])) return kInvalid;
    c = (c << 6) | (u[i] & 0x3F);
  }
  // Overlong forms, surrogates written as UTF-8, and values past Unicode.
  if (c < min || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return kInvalid;
  if (c < 0x10000) {
    if (pwc) *pwc = static_cast<wchar_t>(c);
    return len;
  }
  c -= 0x10000;
  if (pwc) *pwc = static_cast<wchar_t>(0xD800 + (c >> 10));
  *state = kPending | (0xDC00 + (c & 0x3FF));
  return 2;
}
