#include "core/designer/entry_number.h"

#include <cmath>
#include <cstdio>

#include "core/records/value.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

std::optional<double> parse_entry_number(const std::string& text, bool comma_decimal) {
    return read_number(Value(to_latin_digits(text)), comma_decimal);
}

std::string format_entry_number(double value, int decimals) {
    if (!std::isfinite(value)) return std::string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, value);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

}  // namespace mirvalto::designer
