// The text of the config file, put together from kept texts of its game
// entries: a save re-makes only the entries changed since the one before, so
// the time CONFIG_LOCK is held for a save no longer grows with the library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vyr {

// The config's text at one moment, in pieces nobody changes any more: it can
// be written out after CONFIG_LOCK is released.
struct ConfigText {
  // The members' texts in order; the file is "{", "\n " before the first,
  // ",\n " before each other, then "\n}" ("{}" without members).
  std::vector<std::shared_ptr<const std::string>> members;
  // Set instead when the config is no object or holds a value only the JSON
  // library writes: the whole text.
  std::shared_ptr<const std::string> whole;

  size_t size() const;
  // Hands the text to `write` in pieces of about `chunk` bytes; false once
  // `write` refused one.
  template <class Write>
  bool write_to(Write&& write, size_t chunk) const;
};

// Takes the config's text, re-making the entries noted as changed. The
// caller holds CONFIG_LOCK. With VYR_CHECK_SAVES set (the test suite sets
// it), the text is also made whole from CONFIG and the program stops, naming
// the entry, when the two differ: an entry changed without being noted.
ConfigText take_config_text();
// True with VYR_CHECK_SAVES set: saves check what they wrote.
bool checking_saves();

// One step of what changed since the text was last taken: the entry's new
// member text (`"key": value`), or its removal when `text` is null.
struct ConfigChange {
  std::string key;
  std::shared_ptr<const std::string> text;
};
// Takes only what changed since the last take (of either kind), when setting
// each changed entry's text in its place (last when it is new) and removing
// the removed ones rebuilds exactly the text `take_config_text` would give.
// Nullopt, with nothing taken, when it would not: members reordered, an
// entry moved, CONFIG replaced as a whole, no object, or holding a value only
// the JSON library writes. An entry noted as changed whose text came out the
// same is left out. The caller holds CONFIG_LOCK.
std::optional<std::vector<ConfigChange>> take_config_changes();

template <class Write>
bool ConfigText::write_to(Write&& write, size_t chunk) const {
  if (whole) return write(std::string_view(*whole));
  if (members.empty()) return write(std::string_view("{}"));
  std::string buf;
  buf.reserve(chunk + chunk / 2);
  buf += '{';
  bool first = true;
  for (const auto& m : members) {
    buf += first ? "\n " : ",\n ";
    first = false;
    // A large member goes out as it is rather than through the buffer.
    if (m->size() >= chunk / 2) {
      if (!write(std::string_view(buf)) || !write(std::string_view(*m))) return false;
      buf.clear();
      continue;
    }
    buf += *m;
    if (buf.size() >= chunk - chunk / 8) {
      if (!write(std::string_view(buf))) return false;
      buf.clear();
    }
  }
  buf += "\n}";
  return write(std::string_view(buf));
}

}  // namespace vyr
