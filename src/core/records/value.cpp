#include "core/records/value.h"

#include <stdexcept>

namespace mirvalto {

bool value_is_true(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer()) return v.get<long long>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return false;
}

Value parse_untrusted_json(const std::string& bytes, std::size_t max_bytes, int max_depth) {
    if (bytes.size() > max_bytes)
        throw std::runtime_error("the JSON text is larger than " + std::to_string(max_bytes) + " bytes");
    // The parser reports the depth of every element as it goes; the first one
    // too deep ends the parse before the nesting can be built.
    const auto limit = [max_depth](int depth, Value::parse_event_t, Value&) {
        if (depth > max_depth)
            throw std::runtime_error("the JSON text nests deeper than " + std::to_string(max_depth) + " levels");
        return true;
    };
    try {
        return Value::parse(bytes, limit);
    } catch (const Value::exception& e) {
        throw std::runtime_error(e.what());
    }
}

}  // namespace mirvalto
