#pragma once
// Reading one key of a record map the way the designer reads them: a
// missing key, a value of the wrong kind or a map that is no map gives the
// caller's fallback, never an exception.
#include <string>

#include "core/records/value.h"
#include "core/records/value_keys.h"

namespace mirvalto::designer {

// The value and text readers are the shared ones (value_at, text_at).
// A number, or a text holding one ("," as decimal point with
// `comma_decimal`); `fallback` for anything else.
double number_key(const Value& obj, const char* key, double fallback = 0, bool comma_decimal = false);
// A truth value; `fallback` for anything else.
bool flag_key(const Value& obj, const char* key, bool fallback);
// The map under `key`, or an empty map.
Value map_key(const Value& obj, const char* key);

}  // namespace mirvalto::designer
