/*
 * Appends config edits to a side file and applies them again at load. `JournalWriter::append`
 * turns a list of changes into one checksummed batch, writes it and flushes it. `replay_journal`
 * compares the header's tie, then takes the batches in file order, verifying each checksum before
 * `read_steps` parses the payload. A batch is parsed whole before its first step touches the
 * config, so one that does not read changes nothing. Writer and reader share the byte layout, so a
 * change to one needs the same change in the other.
 */
#include "library/config_journal.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/platform.h"
#include "platform/u8path.h"

namespace vyr {

namespace {

constexpr std::string_view kHeader = "VYR config journal 1 ";

std::uint32_t checksum(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: a huge batch goes in parts.
  while (!bytes.empty()) {
    size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string hex8(std::uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s(8, '0');
  for (int i = 7; i >= 0; --i, v >>= 4) s[i] = digits[v & 15];
  return s;
}

// Reads "<word> <number>" at the start of `line`, the number ending the line
// or followed by a space.
std::optional<std::uint64_t> word_number(std::string_view& line, std::string_view word) {
  // `line` is consumed as it is read: "set 12" returns 12 and leaves it empty, while "batch 40
  // 0a1b2c3d" returns 40 and leaves " 0a1b2c3d" for the caller.
  if (line.substr(0, word.size()) != word || line.size() <= word.size() || line[word.size()] != ' ')
    return std::nullopt;
  line.remove_prefix(word.size() + 1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
  if (ec != std::errc() || end == line.data()) return std::nullopt;
  line.remove_prefix(static_cast<size_t>(end - line.data()));
  return n;
}

struct Step {
  std::string key;
  json value;  // discarded for a removal
  bool remove = false;
};

// The steps of one batch's bytes; nullopt when they do not read.
std::optional<std::vector<Step>> read_steps(std::string_view payload) {
  std::vector<Step> steps;
  while (!payload.empty()) {
    size_t eol = payload.find('\n');
    if (eol == std::string_view::npos) return std::nullopt;
    std::string_view line = payload.substr(0, eol);
    bool remove = line.substr(0, 6) == "remove";
    auto n = word_number(line, remove ? "remove" : "set");
    if (!n || !line.empty() || payload.size() - eol - 1 < *n + 1) return std::nullopt;
    std::string_view body = payload.substr(eol + 1, *n);
    if (payload[eol + 1 + *n] != '\n') return std::nullopt;
    payload.remove_prefix(eol + 1 + *n + 1);
    Step s;
    s.remove = remove;
    if (remove) {
      s.key = std::string(body);
    } else {
      // The body is a bare `"key": value`, so braces turn it into a document that can be parsed;
      // exactly one member must come out of it.
      std::string doc;
      doc.reserve(body.size() + 2);
      doc += '{';
      doc += body;
      doc += '}';
      json one = parse_exact_or_discard(doc, true);
      if (one.is_discarded() || !one.is_object() || one.size() != 1) return std::nullopt;
      auto it = one.begin();
      s.key = it.key();
      s.value = std::move(it.value());
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

}  // namespace

// The time is the file clock's raw tick count, good only for an equality test. Rewriting the
// config changes the tie, which makes a journal started before it foreign.
std::string config_file_tie(const fs::path& config) {
  std::error_code ec;
  auto size = fs::file_size(config, ec);
  if (ec) return {};
  auto time = fs::last_write_time(config, ec);
  if (ec) return {};
  return std::to_string(size) + " " + std::to_string(time.time_since_epoch().count());
}

std::string journal_batch(const std::vector<ConfigChange>& changes) {
  size_t need = 0;
  // 32 covers what surrounds a body: "remove " (7), a length of up to 20 digits and two newlines
  // make 29.
  for (const auto& c : changes) need += 32 + (c.text ? c.text->size() : c.key.size());
  std::string payload;
  payload.reserve(need);
  for (const auto& c : changes) {
    std::string_view body = c.text ? std::string_view(*c.text) : std::string_view(c.key);
    payload += c.text ? "set " : "remove ";
    payload += std::to_string(body.size());
    payload += '\n';
    payload += body;
    payload += '\n';
  }
  // Removing the key "a" gives the payload "remove 1\na\n", so this line starts with "batch 11 ".
  std::string out = "batch " + std::to_string(payload.size()) + " " + hex8(checksum(payload)) + "\n";
  out += payload;
  return out;
}

bool JournalWriter::append(const fs::path& path, const fs::path& config, const std::vector<ConfigChange>& changes) {
  std::error_code ec;
  bool started = false;
  if (!file_.is_open()) {
    // The tie is read only when the journal starts, so the config file must not be rewritten while
    // this journal stays open: replay would then find another tie and apply nothing.
    std::string tie = config_file_tie(config);
    if (tie.empty()) return false;
    file_ = platform::File::create(platform::u8string(path), ec);
    if (!file_.is_open()) return false;
    std::string head = std::string(kHeader) + tie + "\n";
    if (!file_.write_all(head.data(), head.size(), ec)) {
      close();
      return false;
    }
    size_ = head.size();
    started = true;
    platform::hide_path(path);
  }
  std::string batch = journal_batch(changes);
  if (!file_.write_all(batch.data(), batch.size(), ec) || !file_.sync_data(ec) ||
      (started && !platform::sync_folder(platform::u8string(path.parent_path()), ec))) {
    close();
    return false;
  }
  size_ += batch.size();
  return true;
}

void JournalWriter::close() {
  std::error_code ignored;
  file_.close(ignored);
  size_ = 0;
}

JournalFate replay_journal(std::string_view bytes, std::string_view tie, json& config) {
  size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) {
    // Torn while it was being started: no batch was ever complete.
    std::string_view head = bytes.substr(0, kHeader.size());
    // An empty file or a cut header such as "VYR con" counts as replayed with nothing applied; any
    // other text without a newline is broken.
    return kHeader.substr(0, head.size()) == head ? JournalFate::replayed : JournalFate::broken;
  }
  std::string_view head = bytes.substr(0, eol);
  if (head.substr(0, kHeader.size()) != kHeader) return JournalFate::broken;
  if (head.substr(kHeader.size()) != tie || !config.is_object()) return JournalFate::foreign;
  bytes.remove_prefix(eol + 1);
  while (!bytes.empty()) {
    eol = bytes.find('\n');
    if (eol == std::string_view::npos) return JournalFate::replayed;  // a torn batch line
    std::string_view line = bytes.substr(0, eol);
    auto n = word_number(line, "batch");
    // After the length exactly nine characters must remain, a space and the eight digits `hex8`
    // always writes.
    if (!n || line.size() != 9 || line[0] != ' ') return JournalFate::broken;
    size_t start = eol + 1;
    // `start` is at most the size, so this subtraction cannot wrap, whereas `start + *n` could for
    // a huge damaged length.
    if (bytes.size() - start < *n) return JournalFate::replayed;  // torn in its bytes
    std::string_view payload = bytes.substr(start, *n);
    bool last = bytes.size() - start == *n;
    // A wrong checksum in the batch that ends the file is taken for an unfinished write and
    // ignored. With more bytes after it, the batch had been followed by another append, so the
    // mismatch means damage and replay stops there.
    if (hex8(checksum(payload)) != line.substr(1)) return last ? JournalFate::replayed : JournalFate::broken;
    auto steps = read_steps(payload);
    if (!steps) return JournalFate::broken;
    for (auto& s : *steps) {
      if (s.remove)
        config.erase(s.key);
      else
        config[s.key] = std::move(s.value);
    }
    bytes.remove_prefix(start + *n);
  }
  return JournalFate::replayed;
}

}  // namespace vyr
