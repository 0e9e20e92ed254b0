// Pictures: the multipart body of an upload and the picture types that go
// out to the service and back to the page.
#include <openssl/rand.h>

#include <array>
#include <random>

#include "library/text.h"
#include "social/social.h"

namespace vyr {

namespace {

// The picture types the service takes and the page may show.
constexpr std::array<const char*, 5> IMAGE_TYPES = {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp"};

// "image/PNG; charset=x" -> "image/png"; other spellings of the same types
// mapped to the usual one.
std::string media_type(const std::string& content_type) {
  std::string t = ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
  if (t == "image/jpg" || t == "image/pjpeg") return "image/jpeg";
  if (t == "image/x-ms-bmp" || t == "image/x-bmp") return "image/bmp";
  for (const char* known : IMAGE_TYPES)
    if (t == known) return t;
  return "";
}

std::string sniffed_type(const std::string& d) {
  auto starts = [&](std::string_view magic) { return d.compare(0, magic.size(), magic) == 0; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xFF\xD8\xFF")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (d.size() >= 12 && starts("RIFF") && d.compare(8, 4, "WEBP") == 0) return "image/webp";
  if (starts("BM")) return "image/bmp";
  return "";
}

}  // namespace

std::string multipart_body(const std::string& boundary, const std::string& file_name,
                           const std::string& content_type, const std::string& data) {
  // Percent-escapes for the three characters that could end the quoted name
  // or its header line, as browsers write them; invalid UTF-8 is replaced.
  std::string name;
  for (char c : utf8_encode(utf8_decode(file_name))) {
    if (c == '"')
      name += "%22";
    else if (c == '\r')
      name += "%0D";
    else if (c == '\n')
      name += "%0A";
    else
      name += c;
  }
  std::string body;
  body.reserve(data.size() + name.size() + content_type.size() + 2 * boundary.size() + 128);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + name + "\"\r\n";
  body += "Content-Type: " + content_type + "\r\n";
  body += "\r\n";
  body += data;
  body += "\r\n--" + boundary + "--\r\n";
  return body;
}

std::string new_boundary() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static const char* hex = "0123456789abcdef";
  std::string out = "----VYRLibrary";
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string upload_image_type(const std::string& declared, const std::string& data) {
  std::string t = media_type(declared);
  return t.empty() ? sniffed_type(data) : t;
}

std::string served_image_type(const std::string& content_type) {
  if (trim(content_type).empty()) return "image/webp";
  return media_type(content_type);
}

}  // namespace vyr
