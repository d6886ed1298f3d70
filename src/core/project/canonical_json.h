#pragma once
// The one byte form of a JSON value that project signatures are computed
// over, so that a payload re-indented or re-ordered by another tool still
// verifies: keys sorted by code point at every level, no white space, the
// short escapes, and numbers that keep their kind (5.0 never becomes 5).
// nlohmann's own dump differs (1e15 prints as 1e+15, escapes are upper case),
// hence this small writer.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/records/value.h"

namespace mirvalto::project {

// Deepest nesting the writer and the package reader accept.
inline constexpr int MAX_JSON_DEPTH = 128;

// The canonical UTF-8 bytes of `value`. Throws std::invalid_argument for a
// text that is not UTF-8, a binary value, or nesting deeper than MAX_JSON_DEPTH.
std::string canonical_json_bytes(const Value& value);

// A double in the shortest decimal form that reads back to the same value,
// always with a fraction or an exponent: 0.5, 12.0, 1e-05, 2.5e+16, -0.0;
// NaN, Infinity and -Infinity for the values JSON has no form for.
std::string canonical_float_text(double value);

// The deepest nesting of arrays and objects in JSON text, found without
// parsing it (texts are skipped), so a reader can refuse hostile input before
// a parser builds it.
int json_nesting_depth(std::string_view text);

}  // namespace mirvalto::project
