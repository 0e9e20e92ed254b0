// Compressed replies: the program answers on loopback, where compressing
// every reply only costs time, but a reply of many megabytes that is kept
// between requests is cheaper to hold and to send compressed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vyr {

// The gzip form of `text` (RFC 1952), for Content-Encoding: gzip.
std::string gzip_compress(std::string_view text, int level = 6);

// The text inside a gzip stream; nullopt when it is not a whole, valid one.
std::optional<std::string> gzip_decompress(std::string_view gz);

// Whether an Accept-Encoding value allows gzip ("gzip" or "*", not with q=0).
bool accepts_gzip(std::string_view accept_encoding);

}  // namespace vyr
