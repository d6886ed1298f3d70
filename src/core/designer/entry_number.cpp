/*
 * Turns entry text into a double and back. Digits of other scripts become Latin before the shared
 * number reader sees the text, and output loses its trailing zeros.
 */
#include "core/designer/entry_number.h"

#include <cmath>
#include <cstdio>

#include <QChar>

#include "core/records/value.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace {

// Every decimal digit (Persian, Arabic-Indic or of any other script) as its
// Latin digit; everything else unchanged. A typed number may mix them.
std::string latin_decimal_digits(const std::string& text) {
    // Works on code points because a non-Latin digit takes several bytes in UTF-8.
    std::u32string s = utf8_to_u32(text);
    for (auto& c : s) {
        if (c < 0x80) continue;
        // The category test leaves out characters such as superscript two, which have a digit
        // value but are not decimal digits.
        if (QChar::category(static_cast<char32_t>(c)) == QChar::Number_DecimalDigit) {
            const int v = QChar::digitValue(static_cast<char32_t>(c));
            if (v >= 0 && v <= 9) c = U'0' + static_cast<char32_t>(v);
        }
    }
    return u32_to_utf8(s);
}

}  // namespace

std::optional<double> parse_entry_number(const std::string& text, bool comma_decimal) {
    return read_number(Value(latin_decimal_digits(text)), comma_decimal);
}

std::string format_entry_number(double value, int decimals) {
    if (!std::isfinite(value)) return std::string();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals < 0 ? 0 : decimals, value);
    std::string s = buf;
    // Without this test, 120 printed with no decimals would shrink to "12".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    // A small negative such as -0.0001 prints as "-0.000" and is stripped to "-0".
    if (s == "-0") s = "0";
    return s;
}

}  // namespace mirvalto::designer
