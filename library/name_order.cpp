#include "library/name_order.h"

#include <algorithm>
#include <string>

#include "library/text.h"

namespace vyr {

namespace {

// The UTF-16 code units of a name's upper case, one at a time: listings are
// sorted on every scan, and a copy of both names per comparison cost more
// than the rest of the sort. Code points are read as utf8_decode() reads
// them and each one is upper-cased on its own.
class UpperUnits {
 public:
  explicit UpperUnits(std::string_view s) : s_(s) {}

  // The next unit, or false at the end.
  bool next(char16_t& u) {
    if (low_) {
      u = low_;
      low_ = 0;
      return true;
    }
    if (i_ >= s_.size()) return false;
    char32_t c = utf8_next(s_, i_);
    if (c < 0x10000) {
      u = static_cast<char16_t>(upper_cp(c));
    } else {
      c -= 0x10000;
      u = static_cast<char16_t>(0xD800 + (c >> 10));
      low_ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
    return true;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  char16_t low_ = 0;  // the second half of a surrogate pair still to give
};

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Byte i of s is a UTF-8 continuation byte.
bool continues(std::string_view s, size_t i) {
  return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
}

// <0, 0 or >0 ignoring case.

int compare_folded(std::string_view a, std::string_view b) {
  // Equal bytes are equal characters, so runs of them are passed over at
  // once; most names are ASCII, and differing ASCII bytes compare in place.
  size_t i = 0, n = std::min(a.size(), b.size());
  while (true) {
    i = static_cast<size_t>(std::mismatch(a.begin() + i, a.begin() + n, b.begin() + i).first - a.begin());
    if (i == n) {
      // One name starts with the other: the shorter comes first, unless
      // the longer continues a character the shorter cuts off.
      if (a.size() == b.size()) return 0;
      if (!continues(a.size() > n ? a : b, n)) return a.size() < b.size() ? -1 : 1;
      break;
    }
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) break;
    char ux = ascii_upper(static_cast<char>(x)), uy = ascii_upper(static_cast<char>(y));
    if (ux != uy) return ux < uy ? -1 : 1;
    ++i;
  }
  // A character beyond ASCII differs at byte i, which may lie inside it:
  // back to where a character starts in both names (the bytes before i are
  // the same in both, and no character runs on over a byte that cannot
  // continue one, valid or not).
  while (i > 0 && (continues(a, i) || continues(b, i))) --i;
  // The rest is compared as characters. Equal characters give equal units:
  // they are passed over without being upper-cased.
  size_t ia = i, ib = i;
  while (ia < a.size() && ib < b.size()) {
    size_t sa = ia, sb = ib;
    if (utf8_next(a, ia) != utf8_next(b, ib)) {
      ia = sa;
      ib = sb;
      break;
    }
  }
  UpperUnits ua(a.substr(ia)), ub(b.substr(ib));
  while (true) {
    char16_t x = 0, y = 0;
    bool more_a = ua.next(x), more_b = ub.next(y);
    if (!more_a || !more_b) return more_a == more_b ? 0 : more_a ? 1 : -1;
    if (x != y) return x < y ? -1 : 1;
  }
}

}  // namespace

bool name_less(std::string_view a, std::string_view b) {
  int c = compare_folded(a, b);
  return c != 0 ? c < 0 : a < b;
}

}  // namespace vyr
