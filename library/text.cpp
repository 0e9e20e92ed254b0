/*
 * Decodes, checks and encodes UTF-8 and, on top of that, classifies characters, changes case and
 * trims or shortens names. utf8_next reads one code point and append_utf8 writes one; the
 * whole-string conversions are loops over these two. Case changes and alnum_key handle ASCII by
 * plain arithmetic and ask the platform only about other characters, with exceptions where one
 * character becomes several. Broken input is not an error for the decoder: bad bytes come out as
 * U+FFFD. The functions keep no state between calls.
 */
#include "library/text.h"

#include <algorithm>
#include <array>

#include "platform/casemap.h"

namespace vyr {

// The lead byte gives the number of continuation bytes, each of which adds six bits: C3 A9 starts
// as 3 and becomes (3 << 6) | 0x29 = 0xE9, "é". A bad sequence moves `i` by one byte only, so a
// lone E2 82 gives two U+FFFD, and a good character right after a broken one is still read.
char32_t utf8_next(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  char32_t cp;
  int extra;
  if (c < 0x80) { cp = c; extra = 0; }
  else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
  else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
  else { ++i; return 0xFFFD; }
  for (int k = 1; k <= extra; ++k) {
    if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Refuses forms longer than needed, surrogates and values past the end of Unicode: C0 AF would
  // decode to 0x2F, below the 0x80 that two bytes must reach.
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += extra + 1;
  return cp;
}

std::u32string utf8_decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out.push_back(utf8_next(s, i));
  return out;
}

// Appends the UTF-8 form of one code point.
static void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) append_utf8(out, cp);
  return out;
}

// Applies the rules of utf8_next but stops at the first bad sequence. Decoding could not answer
// this, since a U+FFFD in the result may also have stood in the text itself. Empty text is valid.
bool utf8_valid(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// First code point of every block of ten decimal digits (Unicode Nd).
static constexpr std::array<char32_t, 66> kDigitZeros = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950};

bool is_digit_cp(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Two more digit blocks, which kDigitZeros does not list.
  if (c >= 0x1FBF0 && c <= 0x1FBF9) return true;
  if (c >= 0x1E4F0 && c <= 0x1E4F9) return true;
  for (char32_t z : kDigitZeros)
    if (c >= z && c < z + 10) return true;
  return false;
}

bool unicode_word_table(char32_t c);  // unicode_word.cpp

// Letters and numbers of every script, and "_". The C library's classes are
// not used here: they count combining marks as letters and miss numbers such
// as "²" or "½".
bool is_word_cp(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return is_digit_cp(c) || unicode_word_table(c);
}

// The Unicode white space characters, the non-breaking ones included.
bool is_space_cp(char32_t c) {
  // The ASCII separators 0x1C to 0x1F count as white space too.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

char32_t lower_cp(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return platform::lower_case(c);
}

char32_t upper_cp(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  return platform::upper_case(c);
}

bool is_ascii(std::string_view s) {
  // Compared as unsigned char, since a signed char would make bytes from 0x80 up negative and let
  // them pass the test.
  return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

std::string to_lower(std::string_view s) {
  if (is_ascii(s)) return ascii_lower(s);
  // Decoded one code point at a time into the answer: every folder name of a
  // scan that is not plain ASCII comes here, and two whole-string copies in
  // UTF-32 cost more than the lowering.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++i;
      continue;
    }
    char32_t c = utf8_next(s, i);
    if (c == 0x130) out += "i\u0307";  // "İ": the one lower case of two characters
    else append_utf8(out, lower_cp(c));
  }
  return out;
}

const char* unicode_upper_special(char32_t c);  // unicode_word.cpp

// The result can be longer than the input, as some characters have an upper case of several. The
// platform's one-to-one mapping is asked only when unicode_upper_special has no answer.
std::string to_upper(std::string_view s) {
  std::u32string d = utf8_decode(s);
  std::string out;
  out.reserve(s.size());
  for (char32_t c : d) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
    } else if (const char* special = unicode_upper_special(c)) {
      out += special;  // "ß" -> "SS"
    } else {
      append_utf8(out, platform::upper_case(c));
    }
  }
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

// Accented letters are dropped, not replaced by plain ones, so "Café 2" gives "caf2", and a name
// wholly in another script can give an empty key.
std::string alnum_key(std::string_view s) {
  std::string out;
  if (is_ascii(s)) {
    for (char ch : s) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
      if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out.push_back(ch);
    }
    return out;
  }
  for (char32_t c : utf8_decode(s)) {
    c = lower_cp(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
  }
  return out;
}

// Works on code points, so a wide space such as U+3000 goes as a whole. Blanks inside the text
// stay, and text of blanks alone gives an empty string.
std::string trim(std::string_view s) {
  std::u32string d = utf8_decode(s);
  size_t b = 0, e = d.size();
  while (b < e && is_space_cp(d[b])) ++b;
  while (e > b && is_space_cp(d[e - 1])) --e;
  return utf8_encode(d.substr(b, e - b));
}

std::string cut_chars(const std::string& s, size_t n) {
  std::u32string d = utf8_decode(s);
  // Short text is returned as it is only when valid; otherwise it is encoded anew, so that bad
  // bytes turn into U+FFFD whatever the length.
  if (d.size() <= n && utf8_valid(s)) return s;
  if (d.size() > n) d.resize(n);
  return utf8_encode(d);
}

}  // namespace vyr
