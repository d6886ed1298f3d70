#pragma once
// Lenient reads of payload fields: a package is outside input, so a field of
// the wrong kind counts as missing instead of failing the whole read.
#include <optional>
#include <string>

#include "core/records/value.h"

namespace mirvalto::project {

// A text field, or none when it is missing, null, empty or not a text.
inline std::optional<std::string> text_of(const Value& map, const char* key) {
    if (!map.is_object()) return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

// An object field, or an empty object.
inline const Value& object_or_empty(const Value& map, const char* key) {
    static const Value empty = Value::object();
    if (!map.is_object()) return empty;
    const auto it = map.find(key);
    return it != map.end() && it->is_object() ? *it : empty;
}

}  // namespace mirvalto::project
