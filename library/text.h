// Unicode-aware text helpers for names read from the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vyr {

// UTF-8 <-> code points. Invalid bytes decode as U+FFFD.
std::u32string utf8_decode(std::string_view s);
std::string utf8_encode(std::u32string_view s);
// The code point starting at byte `i` of `s` (i < s.size()), as utf8_decode()
// reads it; `i` moves past it.
char32_t utf8_next(std::string_view s, size_t& i);
bool utf8_valid(std::string_view s);

bool is_digit_cp(char32_t c);   // any decimal digit (Unicode Nd)
bool is_word_cp(char32_t c);    // letter, digit, number or underscore
bool is_space_cp(char32_t c);   // Unicode white space
char32_t lower_cp(char32_t c);
char32_t upper_cp(char32_t c);  // the one-character upper case ("ß" stays)

// True when every byte is ASCII (the fast paths of the functions below).
bool is_ascii(std::string_view s);
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
std::string ascii_lower(std::string_view s);

// Lower-cases `s` and keeps only the characters a-z and 0-9.
std::string alnum_key(std::string_view s);

std::string trim(std::string_view s);

// The first n characters (code points) of a UTF-8 text; never cuts inside a
// character. Invalid bytes come out as U+FFFD.
std::string cut_chars(const std::string& s, size_t n);

}  // namespace vyr
