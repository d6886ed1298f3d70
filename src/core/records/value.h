#pragma once
// The one key-value type of the program: template records, metadata, field
// mappings and every map that crosses subsystems. Insertion order is kept so
// files we write read like the ones we were given.
#include <nlohmann/json.hpp>

namespace mirvalto {

using Value = nlohmann::ordered_json;

// Reads a value that may hold a number or a number-like text, as the stored
// records do (older files wrote some numbers as texts).
bool value_is_true(const Value& v);

}  // namespace mirvalto
