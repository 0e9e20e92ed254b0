#include "library/names.h"

#include <algorithm>

#include "library/text.h"

namespace vyr {

const std::vector<std::string> VERSION_TOKENS = {"32", "64", "pc", "tl", "mac", "win", "x64", "x86", "linux"};

std::vector<std::u32string> name_tokens(std::string_view folder_name) {
  std::vector<std::u32string> out;
  std::u32string cur;
  for (char32_t c : utf8_decode(folder_name)) {
    if (c == U'-' || c == U'_' || is_space_cp(c)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

static bool is_build_token(const std::u32string& t) {
  std::string low = to_lower(utf8_encode(t));
  return std::find(VERSION_TOKENS.begin(), VERSION_TOKENS.end(), low) != VERSION_TOKENS.end();
}

// A digit, a dot and a digit in a row somewhere in the token ("0.4.1", "v2.1b").
static bool has_dotted_number(const std::u32string& t) {
  for (size_t i = 0; i + 2 < t.size(); ++i)
    if (is_digit_cp(t[i]) && t[i + 1] == U'.' && is_digit_cp(t[i + 2])) return true;
  return false;
}

// "v" or "V", a digit, then any word characters and dots ("v12", "V0b").
static bool is_v_token(const std::u32string& t) {
  if (t.size() < 2 || (t[0] != U'v' && t[0] != U'V') || !is_digit_cp(t[1])) return false;
  return std::all_of(t.begin() + 2, t.end(), [](char32_t c) { return c == U'.' || is_word_cp(c); });
}

static bool all_digits(const std::u32string& t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), is_digit_cp);
}

std::string pretty_name(std::string_view folder_name, std::string_view fallback) {
  auto toks = name_tokens(folder_name);
  while (!toks.empty() && is_build_token(toks.back())) toks.pop_back();

  auto first_version = std::find_if(toks.begin(), toks.end(), [](const std::u32string& t) {
    return has_dotted_number(t) || is_v_token(t);
  });
  if (first_version != toks.end()) {
    toks.erase(first_version, toks.end());
  } else {
    while (!toks.empty() && all_digits(toks.back())) toks.pop_back();
  }

  std::string seen;  // keys of the tokens kept so far, run together
  std::string out;
  for (const auto& t : toks) {
    std::string word = utf8_encode(t);
    std::string key = alnum_key(word);
    if (key.size() >= 2 && seen.find(key) != std::string::npos) continue;
    seen += key;
    if (!out.empty()) out += ' ';
    out += word;
  }
  out = trim(out);
  return out.empty() ? std::string(fallback) : out;
}

static std::string strip_dots(std::string s) {
  size_t b = s.find_first_not_of('.');
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of('.');
  return s.substr(b, e - b + 1);
}

std::string parse_version(std::string_view folder_name) {
  auto toks = name_tokens(folder_name);
  for (const auto& t : toks) {
    if (has_dotted_number(t)) return strip_dots(utf8_encode(t));
    if (is_v_token(t)) return to_upper(utf8_encode(t));
  }
  std::vector<std::string> run;
  for (const auto& t : toks) {
    if (run.empty()) {
      if (!is_build_token(t) && all_digits(t)) run.push_back(utf8_encode(t));
      continue;
    }
    if (is_build_token(t) || !all_digits(t)) break;
    run.push_back(utf8_encode(t));
  }
  if (run.size() < 2) return "";
  std::string out = run[0];
  for (size_t i = 1; i < run.size(); ++i) out += "." + run[i];
  return out;
}

}  // namespace vyr
