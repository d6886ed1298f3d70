/*
 * Reads single keys of a record map with a fallback in place of an error; the number, flag and map
 * readers all look the key up through value_at.
 */
#include "core/designer/record_values.h"

#include "core/templates/template_record.h"

namespace mirvalto::designer {

double number_key(const Value& obj, const char* key, double fallback, bool comma_decimal) {
    const Value* v = value_at(obj, key);
    return v ? read_number(*v, comma_decimal).value_or(fallback) : fallback;
}

bool flag_key(const Value& obj, const char* key, bool fallback) {
    const Value* v = value_at(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Gives a copy, so changing the result does not change the record.
Value map_key(const Value& obj, const char* key) {
    const Value* v = value_at(obj, key);
    return v && v->is_object() ? *v : Value::object();
}

}  // namespace mirvalto::designer
