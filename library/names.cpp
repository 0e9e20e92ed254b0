#include "library/names.h"

#include <algorithm>

#include "library/inline_list.h"
#include "library/text.h"

namespace vyr {

const std::vector<std::string> VERSION_TOKENS = {"32", "64", "pc", "tl", "mac", "win", "x64", "x86", "linux"};

namespace {

// Every discovered folder goes through these functions, so they work on
// views of one name: of its bytes when it is plain ASCII (the usual case), of
// its decoded code points otherwise. Both run the same code.
template <class Ch>
using Tok = std::basic_string_view<Ch>;

// Every folder of a scan is split, and a new vector each time was a good
// part of the cost: the tokens of a name go into a list on the caller's
// stack, which takes the usual few without an allocation.
template <class Ch>
using Tokens = InlineList<Tok<Ch>, 32>;

// Kept in line, so that the list stays in registers across the white space
// test: a call that was not in line made every token reload it.
template <class Ch>
[[gnu::always_inline]] inline void split(Tok<Ch> s, Tokens<Ch>& out) {
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != Ch('-') && s[i] != Ch('_') && !is_space_cp(static_cast<char32_t>(s[i]))) continue;
    if (i > start) out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}

// Build tokens are ASCII; a token with any other character is not one.
template <class Ch>
bool is_build_token(Tok<Ch> t) {
  if (t.empty() || t.size() > 5) return false;
  char low[6] = {};
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = static_cast<char32_t>(t[i]);
    if (c >= 0x80) return false;
    low[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return std::find(VERSION_TOKENS.begin(), VERSION_TOKENS.end(), std::string_view(low, t.size())) !=
         VERSION_TOKENS.end();
}

// A digit, a dot and a digit in a row somewhere in the token ("0.4.1", "v2.1b").
template <class Ch>
bool has_dotted_number(Tok<Ch> t) {
  for (size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i + 1] == Ch('.') && is_digit_cp(static_cast<char32_t>(t[i])) && is_digit_cp(static_cast<char32_t>(t[i + 2])))
      return true;
  return false;
}

// "v" or "V", a digit, then any word characters and dots ("v12", "V0b").
template <class Ch>
bool is_v_token(Tok<Ch> t) {
  if (t.size() < 2 || (t[0] != Ch('v') && t[0] != Ch('V')) || !is_digit_cp(static_cast<char32_t>(t[1]))) return false;
  return std::all_of(t.begin() + 2, t.end(),
                     [](Ch c) { return c == Ch('.') || is_word_cp(static_cast<char32_t>(c)); });
}

template <class Ch>
bool all_digits(Tok<Ch> t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](Ch c) { return is_digit_cp(static_cast<char32_t>(c)); });
}

// The token lower-cased with everything outside a-z and 0-9 removed.
template <class Ch>
std::string token_key(Tok<Ch> t) {
  std::string k;
  for (Ch ch : t) {
    char32_t c = lower_cp(static_cast<char32_t>(ch));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k.push_back(static_cast<char>(c));
  }
  return k;
}

std::string to_utf8(Tok<char> t) { return std::string(t); }
std::string to_utf8(Tok<char32_t> t) { return utf8_encode(t); }

template <class Ch>
std::string pretty_impl(Tok<Ch> name, std::string_view fallback) {
  Tokens<Ch> toks;
  split(name, toks);
  while (!toks.empty() && is_build_token(toks.back())) toks.pop_back();

  auto first_version =
      std::find_if(toks.begin(), toks.end(), [](Tok<Ch> t) { return has_dotted_number(t) || is_v_token(t); });
  if (first_version != toks.end()) {
    toks.erase_from(first_version);
  } else {
    while (!toks.empty() && all_digits(toks.back())) toks.pop_back();
  }

  std::string seen;  // keys of the tokens kept so far, run together
  std::basic_string<Ch> out;
  for (Tok<Ch> t : toks) {
    std::string key = token_key(t);
    if (key.size() >= 2 && seen.find(key) != std::string::npos) continue;
    seen += key;
    if (!out.empty()) out += Ch(' ');
    out += t;
  }
  // Tokens hold no white space, so the joined name needs no trimming.
  return out.empty() ? std::string(fallback) : to_utf8(out);
}

std::string strip_dots(std::string s) {
  size_t b = s.find_first_not_of('.');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of('.');
  return s.substr(b, e - b + 1);
}

template <class Ch>
std::string version_impl(Tok<Ch> name) {
  Tokens<Ch> toks;
  split(name, toks);
  for (Tok<Ch> t : toks) {
    if (has_dotted_number(t)) return strip_dots(to_utf8(t));
    if (is_v_token(t)) return to_upper(to_utf8(t));
  }
  std::vector<Tok<Ch>> run;
  for (Tok<Ch> t : toks) {
    if (run.empty()) {
      if (!is_build_token(t) && all_digits(t)) run.push_back(t);
      continue;
    }
    if (is_build_token(t) || !all_digits(t)) break;
    run.push_back(t);
  }
  if (run.size() < 2) return "";
  std::string out = to_utf8(run[0]);
  for (size_t i = 1; i < run.size(); ++i) out += "." + to_utf8(run[i]);
  return out;
}

}  // namespace

std::vector<std::u32string> name_tokens(std::string_view folder_name) {
  std::u32string d = utf8_decode(folder_name);
  std::vector<std::u32string> out;
  Tokens<char32_t> toks;
  split(Tok<char32_t>(d), toks);
  for (auto t : toks) out.emplace_back(t);
  return out;
}

std::string pretty_name(std::string_view folder_name, std::string_view fallback) {
  if (is_ascii(folder_name)) return pretty_impl(folder_name, fallback);
  std::u32string d = utf8_decode(folder_name);
  return pretty_impl(Tok<char32_t>(d), fallback);
}

std::string parse_version(std::string_view folder_name) {
  if (is_ascii(folder_name)) return version_impl(folder_name);
  std::u32string d = utf8_decode(folder_name);
  return version_impl(Tok<char32_t>(d));
}

}  // namespace vyr
