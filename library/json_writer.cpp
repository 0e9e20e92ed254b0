// The pretty form of the config and backup files, written straight into one
// string. The JSON library's own writer goes through a virtual call per
// character, which made every save of a large config cost tens of
// milliseconds; this one gives the same bytes: one space per level, ASCII
// only, invalid UTF-8 replaced by U+FFFD.
#include <atomic>
#include <charconv>
#include <cmath>
#include <utility>

#include "library/json.h"
#include "library/json_pieces.h"
#include "library/session_log.h"
#include "platform/platform.h"

namespace vyr {

namespace {

const char HEX[] = "0123456789abcdef";

class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}
  // Hands the text to `sink` in pieces of about `chunk` bytes, cut between
  // members, and stops early once the sink refuses one.
  PrettyWriter(std::string& out, const TextSink& sink, size_t chunk) : out_(out), sink_(&sink), chunk_(chunk) {}

  // Passes what is left to the sink; false when the sink refused a piece.
  bool flush() {
    if (sink_ && ok_ && !out_.empty()) ok_ = (*sink_)(out_);
    out_.clear();
    return ok_;
  }

  void value(const json& v, size_t indent) {
    switch (v.type()) {
      case json::value_t::object: object(v, indent); break;
      case json::value_t::array: array(v, indent); break;
      case json::value_t::string: string(v.get_ref<const std::string&>()); break;
      case json::value_t::boolean: out_ += *v.get_ptr<const json::boolean_t*>() ? "true" : "false"; break;
      case json::value_t::number_integer: integer(*v.get_ptr<const json::number_integer_t*>()); break;
      case json::value_t::number_unsigned: integer(*v.get_ptr<const json::number_unsigned_t*>()); break;
      case json::value_t::number_float: number(*v.get_ptr<const json::number_float_t*>()); break;
      case json::value_t::null: out_ += "null"; break;
      case json::value_t::binary:
        if (is_packed_sessions(v)) {
          sessions(v, indent);
          break;
        }
        [[fallthrough]];
      default:
        // Other binary and discarded values never occur in the files; the
        // library writes them its own way.
        throw unusual{};
    }
  }

  // `"key": value`, as a member of an object at `indent`.
  void member(const std::string& key, const json& v, size_t indent) {
    string(key);
    out_ += ": ";
    value(v, indent);
  }

  struct unusual {};
  struct refused {};

 private:
  // Between members: a piece that has grown to the chunk size goes out, so
  // the buffer stays small and is reused (warm in the cache) for the next.
  void maybe_flush() {
    if (sink_ && out_.size() >= chunk_ && !flush()) throw refused{};
  }

  void newline(size_t indent) {
    out_ += '\n';
    out_.append(indent, ' ');
  }

  void object(const json& v, size_t indent) {
    const auto& members = v.get_ref<const json::object_t&>();
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out_ += ',';
      first = false;
      newline(indent + 1);
      string(key);
      out_ += ": ";
      value(member, indent + 1);
      maybe_flush();
    }
    newline(indent);
    out_ += '}';
  }

  void array(const json& v, size_t indent) {
    const auto& items = v.get_ref<const json::array_t&>();
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const auto& e : items) {
      if (!first) out_ += ',';
      first = false;
      newline(indent + 1);
      value(e, indent + 1);
      maybe_flush();
    }
    newline(indent);
    out_ += ']';
  }

  // A packed session list, as its plain list of {"t", "d"} objects.
  void sessions(const json& v, size_t indent) {
    const size_t n = packed_count(v);
    if (n == 0) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < n; ++i) {
      if (i) out_ += ',';
      const PackedSession s = packed_at(v, i);
      newline(indent + 1);
      out_ += '{';
      newline(indent + 2);
      out_ += "\"t\": ";
      integer(s.t);
      out_ += ',';
      newline(indent + 2);
      out_ += "\"d\": ";
      integer(s.d);
      newline(indent + 1);
      out_ += '}';
      maybe_flush();
    }
    newline(indent);
    out_ += ']';
  }

  template <class Int>
  void integer(Int n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, r.ptr);
  }

  void number(double x) {
    if (!std::isfinite(x)) {
      out_ += "null";
      return;
    }
    // The library's own shortest round-trip form, ".0" on whole numbers.
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, x);
    out_.append(buf, end);
  }

  void string(const std::string& s) {
    // ASCII is escaped here; a text with any other byte goes through the
    // library, whose UTF-8 checks and replacements stay exactly its own.
    const size_t start = out_.size();
    out_ += '"';
    const char* p = s.data();
    const size_t n = s.size();
    size_t plain = 0;  // start of the bytes not yet copied
    for (size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') [[likely]]
        continue;
      if (c > 0x7f) {
        out_.resize(start);
        out_ += json(s).dump(-1, ' ', true, json::error_handler_t::replace);
        return;
      }
      out_.append(p + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '\b': out_ += "\\b"; break;
        case '\t': out_ += "\\t"; break;
        case '\n': out_ += "\\n"; break;
        case '\f': out_ += "\\f"; break;
        case '\r': out_ += "\\r"; break;
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        default:  // other controls and DEL
          out_ += "\\u00";
          out_ += HEX[c >> 4];
          out_ += HEX[c & 15];
      }
    }
    out_.append(p + plain, n - plain);
    out_ += '"';
  }

  std::string& out_;
  const TextSink* sink_ = nullptr;
  size_t chunk_ = 0;
  bool ok_ = true;
};

}  // namespace

std::string dump_pretty(const json& j) {
  std::string out;
  // Saves of the same config follow each other: start at the last size.
  static std::atomic<size_t> last{0};
  out.reserve(last.load(std::memory_order_relaxed) * 17 / 16);
  // A large config's text lands in fresh pages every save; map them in at once.
  if (out.capacity() >= (1u << 20)) platform::prefault_memory(out.data(), out.capacity());
  try {
    PrettyWriter(out).value(j, 0);
  } catch (const PrettyWriter::unusual&) {
    if (holds_packed(j)) return dump_pretty(plain_copy(j));
    return j.dump(1, ' ', true, json::error_handler_t::replace);
  }
  last.store(out.size(), std::memory_order_relaxed);
  return out;
}

}  // namespace vyr

namespace vyr {

PrettyStream dump_pretty_to(const json& j, const TextSink& sink, size_t chunk) {
  std::string buf;
  buf.reserve(chunk + chunk / 4);
  PrettyWriter w(buf, sink, chunk);
  try {
    w.value(j, 0);
  } catch (const PrettyWriter::unusual&) {
    return PrettyStream::unusual;
  } catch (const PrettyWriter::refused&) {
    return PrettyStream::refused;
  }
  return w.flush() ? PrettyStream::done : PrettyStream::refused;
}

bool dump_member_pretty(std::string& out, const std::string& key, const json& value) {
  const size_t start = out.size();
  try {
    PrettyWriter(out).member(key, value, 1);
  } catch (const PrettyWriter::unusual&) {
    out.resize(start);
    return false;
  }
  return true;
}

}  // namespace vyr
