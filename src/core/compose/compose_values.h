#pragma once
// Lenient reading of template and metadata maps for the page drawing: a key
// that is missing, null or no number takes the reader's default, so that one
// odd value in a stored record costs a default and not the page.
#include <string>

#include "core/records/value.h"
#include "core/records/value_keys.h"
#include "core/templates/template_record.h"

namespace mirvalto::compose_detail {

// A number (or a text holding one); the fallback for anything else.
inline double number_or(const Value& v, double fallback) {
    if (v.is_boolean()) return fallback;
    return read_number(v).value_or(fallback);
}

inline double number_at(const Value* holder, const char* key, double fallback) {
    const Value* v = holder ? value_at(*holder, key) : nullptr;
    return v ? number_or(*v, fallback) : fallback;
}

}  // namespace mirvalto::compose_detail
