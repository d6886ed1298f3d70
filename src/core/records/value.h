#pragma once
// The one key-value type of the program: template records, metadata, field
// mappings and every map that crosses subsystems. Insertion order is kept so
// files we write read like the ones we were given.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace mirvalto {

using Value = nlohmann::ordered_json;

// Reads a value that may hold a number or a number-like text, as the stored
// records do (older files wrote some numbers as texts).
bool value_is_true(const Value& v);

// Parses JSON that comes from outside (a user's file, a server's reply),
// refusing more than `max_bytes` or nesting deeper than `max_depth` before
// the work. Throws std::runtime_error saying why it was refused or where
// the text stops being JSON (invalid UTF-8 included).
Value parse_untrusted_json(const std::string& bytes, std::size_t max_bytes, int max_depth);

}  // namespace mirvalto
