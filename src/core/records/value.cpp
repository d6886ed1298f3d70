/*
 * Helpers around the JSON value type: a truth test, a short form for logs and guarded parsing.
 * parse_untrusted_json checks the size, then parse_outside_json checks the nesting on the raw
 * text, and only then does the recursive value get built.
 */
#include "core/records/value.h"

#include <stdexcept>

namespace mirvalto {

// Texts and containers count by being non-empty, so the texts "0" and "false" are true; null is
// false.
bool value_is_true(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;
}

bool json_depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;  // the escaped character cannot end the string
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                // Counted on opening: with a limit of 2, "[[" passes and the third bracket fails.
                if (++depth > max_depth) return false;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not take the depth below zero, or later openings
                // could nest past the limit uncounted.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

Value parse_outside_json(std::string_view text, int max_depth) {
    if (!json_depth_within(text, max_depth))
        throw JsonTooDeepError("JSON nests deeper than " + std::to_string(max_depth) + " levels");
    return Value::parse(text);
}

std::string value_for_log(const Value& v, std::size_t max_bytes) {
    if (v.is_array()) return "[array of " + std::to_string(v.size()) + "]";
    if (v.is_object()) return "{object of " + std::to_string(v.size()) + " keys}";
    // Invalid UTF-8 is replaced, where the default handler would throw out of a log call.
    std::string s = v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    if (s.size() <= max_bytes) return s;
    // Steps back while the first byte cut off is a continuation byte, so no character is split: if
    // a two-byte letter fills bytes 1 and 2, a limit of 2 cuts at 1.
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n) + "…";
}

Value parse_untrusted_json(const std::string& bytes, std::size_t max_bytes, int max_depth) {
    if (bytes.size() > max_bytes)
        throw std::runtime_error("the JSON text is larger than " + std::to_string(max_bytes) + " bytes");
    // Parse errors are rethrown as std::runtime_error; JsonTooDeepError already is one and passes
    // through as it is.
    try {
        return parse_outside_json(bytes, max_depth);
    } catch (const Value::exception& e) {
        throw std::runtime_error(e.what());
    }
}

}  // namespace mirvalto
