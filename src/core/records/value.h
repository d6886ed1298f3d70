#pragma once
// The one key-value type of the program: template records, metadata, field
// mappings and every map that crosses subsystems. Insertion order is kept so
// files we write read like the ones we were given.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mirvalto {

using Value = nlohmann::ordered_json;

// Reads a value that may hold a number or a number-like text, as the stored
// records do (older files wrote some numbers as texts).
bool value_is_true(const Value& v);

// No record of ours nests anywhere near this deep; a value past it could only
// be hostile, and every recursive walk over it (copying, comparing, writing)
// would overflow the stack.
inline constexpr int MAX_JSON_DEPTH = 256;

// The text nests arrays and objects deeper than the limit.
class JsonTooDeepError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when no array or object of the text lies deeper than `max_depth`.
// Strings are skipped; the text need not be valid JSON. Linear, no recursion.
bool json_depth_within(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// Parses JSON that came from outside the program (a file, a package, another
// program): JsonTooDeepError when it nests deeper than `max_depth`, else
// what Value::parse gives (a parse error for bad text).
Value parse_outside_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// A value for a log line, never longer than about `max_bytes`: texts cut at a
// character boundary, arrays and objects only counted.
std::string value_for_log(const Value& v, std::size_t max_bytes = 120);

// Parses JSON that comes from outside (a user's file, a server's reply),
// refusing more than `max_bytes` or nesting deeper than `max_depth` before
// the work. Throws std::runtime_error saying why it was refused or where
// the text stops being JSON (invalid UTF-8 included).
Value parse_untrusted_json(const std::string& bytes, std::size_t max_bytes, int max_depth);

}  // namespace mirvalto
