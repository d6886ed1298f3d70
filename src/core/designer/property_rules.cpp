/*
 * Turns the text typed into a properties panel entry into the value to store, and a stored value
 * back into the text to show. The typed-text rules rest on parse_entry_number, whose flag says
 * whether a comma may stand as the decimal point, and add their own range or rounding. An empty
 * optional means the text is refused, while the line height, padding and colour rules always give
 * a value.
 */
#include "core/designer/property_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/designer/color_picker.h"
#include "core/designer/entry_number.h"
#include "core/designer/field_rules.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace {

// Whole values beyond this are kept as fractions: they cannot be stored as
// 64-bit integers exactly and no page is that large anyway.
constexpr double kLargestWhole = 1e15;

}  // namespace

std::optional<double> position_rule(const std::string& text) { return parse_entry_number(text, true); }

std::optional<Value> size_rule(const std::string& text) {
    const auto n = parse_entry_number(text, false);
    // Written as !(n > 0), so 0 and negatives are refused together.
    if (!n || !(*n > 0)) return std::nullopt;
    // 12.0 is stored as the integer 12, while 12.5 falls through and stays a fraction.
    if (std::trunc(*n) == *n && *n < kLargestWhole) return Value(static_cast<long long>(*n));
    return Value(*n);
}

std::optional<long long> whole_rule(const std::string& text) {
    const auto n = parse_entry_number(text, false);
    // Beyond the limit the text is refused, not clamped, because the cast to a 64-bit integer has
    // to stay in range.
    if (!n || std::fabs(*n) >= kLargestWhole) return std::nullopt;
    return static_cast<long long>(std::trunc(*n));
}

std::optional<int> rotation_rule(const std::string& text) {
    if (strip_blanks(text).empty()) return 0;
    return normalize_rotation(text);
}

std::optional<double> font_size_rule(const std::string& text) {
    const auto n = position_rule(text);
    if (!n || !(*n > 0)) return std::nullopt;
    return *n;
}

std::optional<double> box_rule(const std::string& text) {
    const auto n = parse_entry_number(text, false);
    if (!n) return std::nullopt;
    // Unlike size_rule, a small or negative number is raised rather than refused: -5 gives 10.
    return std::max(10.0, *n);
}

double default_rule(const std::string& text, double fallback) {
    return parse_entry_number(text, true).value_or(fallback);
}

std::string colour_rule(const std::string& text) { return color_picker::validate_color(text, "#000000"); }

std::optional<double> opacity_rule(const std::string& text) {
    const auto n = parse_entry_number(text, false);
    if (!n) return std::nullopt;
    return std::clamp(*n, 0.0, 1.0);
}

std::optional<int> tolerance_rule(const std::string& text) {
    const auto n = whole_rule(text);
    if (!n) return std::nullopt;
    return static_cast<int>(std::clamp<long long>(*n, 0, 80));
}

int shown_tolerance(const Value* stored) {
    const auto n = stored ? read_number(*stored) : std::nullopt;
    if (!n) return compositor_defaults::remove_bg_tolerance;
    // Clamped while still a double, so a huge stored number cannot overflow the cast to int: 200.7
    // becomes 200, then 80.
    return static_cast<int>(std::clamp(std::trunc(*n), 0.0, 80.0));
}

std::string entry_text(const Value* stored, const std::string& fallback) {
    if (!stored || stored->is_null()) return fallback;
    if (stored->is_string()) return stored->get<std::string>();
    if (stored->is_number_integer()) return stored->dump();
    if (stored->is_number_float()) {
        const double d = stored->get<double>();
        if (!std::isfinite(d)) return fallback;
        char buf[64];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // double, which fits easily in 64 characters.
        const auto r = std::to_chars(buf, buf + sizeof buf, d);
        std::string s(buf, r.ptr);
        if (s == "-0") s = "0";
        return s;
    }
    if (stored->is_boolean()) return stored->get<bool>() ? "True" : "False";
    return stored->dump();
}

}  // namespace mirvalto::designer
