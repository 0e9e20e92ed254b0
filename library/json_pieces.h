// The pretty form of a large document, written out piece by piece.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "library/json.h"

namespace vyr {

// Receives a document's text piece by piece; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;
enum class PrettyStream { done, refused, unusual };
// The same text as dump_pretty, handed to `sink` in pieces of about `chunk`
// bytes as it is made, so a large document is never held whole. `refused`
// when the sink refused a piece; `unusual` when the document holds a value
// only dump_pretty can write (the pieces given so far are then useless).
PrettyStream dump_pretty_to(const json& j, const TextSink& sink, size_t chunk);

// Appends one member of a top-level object as dump_pretty writes it
// (`"key": value`, nested lines indented for depth one), so the text of a
// document can be put together from its members' texts: "{", then "\n " before
// the first member and ",\n " before each other, then "\n}". False, with
// nothing appended, for a value only dump_pretty can write.
bool dump_member_pretty(std::string& out, const std::string& key, const json& value);

}  // namespace vyr
