#include "library/names.h"

#include <algorithm>

#include "library/text.h"

namespace vyr {

const std::vector<std::string> VERSION_TOKENS = {"32", "64", "pc", "tl", "mac", "win", "x64", "x86", "linux"};

namespace {

// Tokens are ranges of one decoded name: every discovered folder goes
// through these functions, so they avoid a string per token.
using Tok = std::u32string_view;

std::vector<Tok> split(std::u32string_view s) {
  std::vector<Tok> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != U'-' && s[i] != U'_' && !is_space_cp(s[i])) continue;
    if (i > start) out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  return out;
}

// Build tokens are ASCII; a token with any other character is not one.
bool is_build_token(Tok t) {
  if (t.empty() || t.size() > 5) return false;
  char low[6] = {};
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c >= 0x80) return false;
    low[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return std::find(VERSION_TOKENS.begin(), VERSION_TOKENS.end(), std::string_view(low, t.size())) !=
         VERSION_TOKENS.end();
}

// A digit, a dot and a digit in a row somewhere in the token ("0.4.1", "v2.1b").
bool has_dotted_number(Tok t) {
  for (size_t i = 0; i + 2 < t.size(); ++i)
    if (t[i + 1] == U'.' && is_digit_cp(t[i]) && is_digit_cp(t[i + 2])) return true;
  return false;
}

// "v" or "V", a digit, then any word characters and dots ("v12", "V0b").
bool is_v_token(Tok t) {
  if (t.size() < 2 || (t[0] != U'v' && t[0] != U'V') || !is_digit_cp(t[1])) return false;
  return std::all_of(t.begin() + 2, t.end(), [](char32_t c) { return c == U'.' || is_word_cp(c); });
}

bool all_digits(Tok t) { return !t.empty() && std::all_of(t.begin(), t.end(), is_digit_cp); }

// The token lower-cased with everything outside a-z and 0-9 removed.
std::string token_key(Tok t) {
  std::string k;
  for (char32_t c : t) {
    c = lower_cp(c);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) k.push_back(static_cast<char>(c));
  }
  return k;
}

}  // namespace

std::vector<std::u32string> name_tokens(std::string_view folder_name) {
  std::u32string d = utf8_decode(folder_name);
  std::vector<std::u32string> out;
  for (Tok t : split(d)) out.emplace_back(t);
  return out;
}

std::string pretty_name(std::string_view folder_name, std::string_view fallback) {
  std::u32string d = utf8_decode(folder_name);
  auto toks = split(d);
  while (!toks.empty() && is_build_token(toks.back())) toks.pop_back();

  auto first_version = std::find_if(toks.begin(), toks.end(), [](Tok t) { return has_dotted_number(t) || is_v_token(t); });
  if (first_version != toks.end()) {
    toks.erase(first_version, toks.end());
  } else {
    while (!toks.empty() && all_digits(toks.back())) toks.pop_back();
  }

  std::string seen;  // keys of the tokens kept so far, run together
  std::u32string out;
  for (Tok t : toks) {
    std::string key = token_key(t);
    if (key.size() >= 2 && seen.find(key) != std::string::npos) continue;
    seen += key;
    if (!out.empty()) out += U' ';
    out += t;
  }
  // Tokens hold no white space, so the joined name needs no trimming.
  return out.empty() ? std::string(fallback) : utf8_encode(out);
}

static std::string strip_dots(std::string s) {
  size_t b = s.find_first_not_of('.');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of('.');
  return s.substr(b, e - b + 1);
}

std::string parse_version(std::string_view folder_name) {
  std::u32string d = utf8_decode(folder_name);
  auto toks = split(d);
  for (Tok t : toks) {
    if (has_dotted_number(t)) return strip_dots(utf8_encode(t));
    if (is_v_token(t)) return to_upper(utf8_encode(t));
  }
  std::vector<Tok> run;
  for (Tok t : toks) {
    if (run.empty()) {
      if (!is_build_token(t) && all_digits(t)) run.push_back(t);
      continue;
    }
    if (is_build_token(t) || !all_digits(t)) break;
    run.push_back(t);
  }
  if (run.size() < 2) return "";
  std::string out = utf8_encode(run[0]);
  for (size_t i = 1; i < run.size(); ++i) out += "." + utf8_encode(run[i]);
  return out;
}

}  // namespace vyr
