// Parsing into a tree whose lists and objects hold exactly their members.
//
// The JSON library's own parser appends each member as it reads it, so a list
// or an object grows by doubling and keeps up to twice the room it uses, and
// every outgrown buffer leaves a hole in the heap. A config kept in memory for
// the program's whole life holds tens of thousands of such containers. Here
// members wait on a stack until their container ends, and the container is
// then made once, at its final size.
#include <unordered_set>

#include "library/json.h"
#include "library/session_log.h"
#include "library/store.h"

namespace vyr {

namespace {

class ExactBuilder {
 public:
  // `config`: the document is the config file, whose games' session lists
  // are packed as they are read, so their plain records never pile up.
  explicit ExactBuilder(bool config) : config_(config) {}

  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  bool null() { return value(nullptr); }
  bool boolean(bool v) { return value(v); }
  bool number_integer(number_integer_t v) { return value(v); }
  bool number_unsigned(number_unsigned_t v) { return value(v); }
  bool number_float(number_float_t v, const string_t&) { return value(v); }
  // Copied, not moved: the copy has exactly the text's length, while the
  // parser's buffer keeps the room it grew to (and is reused for the next).
  bool string(string_t& v) { return value(json(v)); }
  bool binary(binary_t& v) { return value(json(json::binary_t(std::move(v)))); }

  bool start_object(std::size_t) {
    frames_.push_back({values_.size(), keys_.size(), true});
    return true;
  }
  bool key(string_t& k) {
    keys_.push_back(k);
    return true;
  }
  bool end_object() {
    Frame f = frames_.back();
    frames_.pop_back();
    const size_t n = values_.size() - f.values;
    json obj(json::value_t::object);
    auto& members = obj.get_ref<json::object_t&>();
    // The base vector's own append: the map's would look for the key first.
    auto& list = static_cast<std::vector<json::object_t::value_type>&>(members);
    if (!repeats_a_key(f.keys, n)) {
      list.reserve(n);
      for (size_t i = 0; i < n; ++i) list.emplace_back(std::move(keys_[f.keys + i]), std::move(values_[f.values + i]));
    } else {
      // As the library's parser does: a repeated key keeps its first place
      // and takes the last value.
      for (size_t i = 0; i < n; ++i) members[std::move(keys_[f.keys + i])] = std::move(values_[f.values + i]);
      list.shrink_to_fit();
    }
    keys_.resize(f.keys);
    values_.resize(f.values);
    return value(std::move(obj));
  }

  bool start_array(std::size_t) {
    frames_.push_back({values_.size(), keys_.size(), false});
    return true;
  }
  bool end_array() {
    Frame f = frames_.back();
    frames_.pop_back();
    json arr(json::value_t::array);
    auto& items = arr.get_ref<json::array_t&>();
    items.reserve(values_.size() - f.values);
    for (size_t i = f.values; i < values_.size(); ++i) items.push_back(std::move(values_[i]));
    values_.resize(f.values);
    if (config_ && is_game_sessions()) pack_sessions(arr);
    return value(std::move(arr));
  }

  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    failed_ = true;
    return false;
  }

  // The parsed value, or a discarded one after an error.
  json result() {
    if (failed_ || values_.size() != 1) return json(json::value_t::discarded);
    return std::move(values_.front());
  }

 private:
  struct Frame {
    size_t values;
    size_t keys;
    bool object;
  };

  // Whether the list just ended is the "sessions" member of a game's entry:
  // a member of an object that is itself a member of the top object, under a
  // key that names no special section.
  bool is_game_sessions() const {
    if (frames_.size() != 2 || !frames_[0].object || !frames_[1].object) return false;
    if (keys_.empty() || keys_.back() != "sessions" || frames_[1].keys == 0) return false;
    return !is_special_key(keys_[frames_[1].keys - 1]);
  }

  bool value(json v) {
    values_.push_back(std::move(v));
    return true;
  }

  bool repeats_a_key(size_t first, size_t n) const {
    if (n < 2) return false;
    if (n <= 8) {
      for (size_t i = first + 1; i < first + n; ++i)
        for (size_t j = first; j < i; ++j)
          if (keys_[i] == keys_[j]) return true;
      return false;
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (size_t i = first; i < first + n; ++i)
      if (!seen.insert(keys_[i]).second) return true;
    return false;
  }

  std::vector<json> values_;
  std::vector<std::string> keys_;
  std::vector<Frame> frames_;
  bool failed_ = false;
  bool config_;
};

}  // namespace

json parse_exact_or_discard(std::string_view text) { return parse_exact_or_discard(text, false); }

json parse_exact_or_discard(std::string_view text, bool pack_game_sessions) {
  ExactBuilder builder(pack_game_sessions);
  json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false);
  return builder.result();
}

}  // namespace vyr
