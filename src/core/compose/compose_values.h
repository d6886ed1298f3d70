#pragma once
// Lenient reading of template and metadata maps for the page drawing: a key
// that is missing, null or no number takes the reader's default, so that one
// odd value in a stored record costs a default and not the page.
#include <string>

#include "core/records/value.h"
#include "core/templates/template_record.h"

namespace mirvalto::compose_detail {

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

// A number (or a text holding one); the fallback for anything else.
inline double number_or(const Value& v, double fallback) {
    if (v.is_boolean()) return fallback;
    return read_number(v).value_or(fallback);
}

inline double number_at(const Value* holder, const char* key, double fallback) {
    const Value* v = holder ? value_at(*holder, key) : nullptr;
    return v ? number_or(*v, fallback) : fallback;
}

// A text value, or "" when missing or no text.
inline std::string text_at(const Value& obj, const char* key) {
    const Value* v = value_at(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace mirvalto::compose_detail
