#pragma once
// Looking keys up in a stored map without throwing: a value that is no map,
// a missing key and a value of the wrong kind all read as "not there", so
// one odd value in a stored record costs its reader's default, not the read.
#include <string>

#include "core/records/value.h"

namespace mirvalto {

// The value under `key` of a map, or nullptr.
inline const Value* value_at(const Value& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// The map under `key`, or nullptr when missing or no map.
inline const Value* map_at(const Value& obj, const char* key) {
    const Value* v = value_at(obj, key);
    return v && v->is_object() ? v : nullptr;
}

// A text value, or "" when missing or no text.
inline std::string text_at(const Value& obj, const char* key) {
    const Value* v = value_at(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace mirvalto
