/*
 * Reads numbers out of cell text, computes calculated columns from them and makes the text that
 * table cells show. Digits of other scripts are first mapped to ASCII, then read_decimal_number
 * checks the whole form before strtod sees it; parse_numeric_text sits in front of it and settles
 * what the separators mean. Display takes a different path and tries a pure digit copy before any
 * double is involved. Text that does not read counts as 0 in a calculation but is shown as it
 * stands, trimmed.
 */
#include "core/imagelist/image_list_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QList>

#include "core/logging/logger.h"

namespace mirvalto {

namespace {

// Latin form of a number's text: digits of every script become ASCII digits;
// none when a character cannot belong to a decimal number.
std::optional<std::string> latin_number_text(QStringView text) {
    // ASCII characters pass through unchecked, letters and punctuation included, so a result is
    // not yet a number: callers test its form themselves.
    std::string out;
    // Whole code points are needed because some scripts have their digits outside the 16-bit
    // range, where one digit takes two QChars.
    const QList<uint> cps = text.toUcs4();
    out.reserve(cps.size());
    for (const uint cp : cps) {
        const char32_t c = cp;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const int d = QChar::digitValue(c);
        // The category test keeps out characters such as a superscript two, which stand for a
        // digit but are not decimal digits.
        if (d < 0 || QChar::category(c) != QChar::Number_DecimalDigit) return std::nullopt;
        out.push_back(static_cast<char>('0' + d));
    }
    return out;
}

std::string ascii_lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Empty input is refused, so a lone sign does not pass as a number in whole_digits().
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "[+-]digits" written out digit by digit: no double in between.
std::optional<std::string> whole_digits(const std::string& s) {
    // For "-007" the sign is noted, the first non-zero digit is found at index 2 of "007", and
    // "-7" comes out.
    std::size_t i = 0;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        i = 1;
    }
    const std::string_view digits(s.data() + i, s.size() - i);
    if (!all_digits(digits)) return std::nullopt;
    const std::size_t first = digits.find_first_not_of('0');
    // Only zeros: the sign is dropped as well, so "-00" gives "0".
    if (first == std::string_view::npos) return std::string("0");
    std::string out;
    out.reserve(digits.size() - first + 1);
    if (negative) out.push_back('-');
    out.append(digits.substr(first));
    return out;
}

// Separators of one kind between a leading group of 1..3 digits and groups of
// exactly three: "1,234,567".
bool thousands_grouped(const std::string& s, char sep) {
    // Two separators are required, because a single one is ambiguous: "1,234" fails here and is
    // later read as 1.234. In "12,34,567" the middle group has two digits, so that fails too.
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    std::size_t group = 0;
    bool first = true;
    int separators = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            ++group;
        } else if (c == sep) {
            if (group == 0 || group > 3 || (!first && group != 3)) return false;
            first = false;
            group = 0;
            ++separators;
        } else {
            return false;
        }
    }
    return separators >= 2 && group == 3;
}

}  // namespace

// The form is checked by hand because strtod alone would also take hexadecimal such as "0x10" and
// would stop quietly at trailing text. The sign is split off first and applied to the result at
// the end.
std::optional<double> read_decimal_number(QStringView text) {
    const auto latin = latin_number_text(text.trimmed());
    if (!latin || latin->empty()) return std::nullopt;
    std::string s = *latin;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    bool negative = false;
    if (*first == '+' || *first == '-') {
        negative = *first == '-';
        ++first;
    }
    if (first == last) return std::nullopt;
    const std::string word = ascii_lower(std::string(first, last));
    if (word == "inf" || word == "infinity") return negative ? -HUGE_VAL : HUGE_VAL;
    if (word == "nan") return std::nan("");
    // Digits, an optional point (with digits on at least one side) and an exponent.
    const char* p = first;
    int mantissa_digits = 0;
    while (p < last && *p >= '0' && *p <= '9') ++p, ++mantissa_digits;
    if (p < last && *p == '.') {
        ++p;
        while (p < last && *p >= '0' && *p <= '9') ++p, ++mantissa_digits;
    }
    // "5." and ".5" pass, a lone "." does not.
    if (mantissa_digits == 0) return std::nullopt;
    if (p < last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < last && (*p == '+' || *p == '-')) ++p;
        int exponent_digits = 0;
        while (p < last && *p >= '0' && *p <= '9') ++p, ++exponent_digits;
        // An exponent mark without digits, as in "1e" or "1e+", makes the whole text unreadable.
        if (exponent_digits == 0) return std::nullopt;
    }
    if (p != last) return std::nullopt;
    // strtod in the C locale gives the correctly rounded double, overflow as inf.
    const std::string body(first, last);
    const double v = std::strtod(body.c_str(), nullptr);
    return negative ? -v : v;
}

double parse_numeric_text(const QString& value) {
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty()) return 0.0;
    QString s;
    s.reserve(trimmed.size());
    // Also removes blanks between digits, so "1 234" becomes "1234", and turns the Arabic comma
    // into "," so that only two separators remain to be told apart.
    for (const QChar c : trimmed)
        if (!c.isSpace()) s.append(c == QChar(0x060C) ? QChar(',') : c);
    // A character that fits no number leaves this empty, both counts are then 0, and the text
    // falls through to the last branch and the warning.
    const std::string latin = latin_number_text(s).value_or(std::string());
    const std::size_t commas = std::count(latin.begin(), latin.end(), ',');
    const std::size_t points = std::count(latin.begin(), latin.end(), '.');
    QString normal;
    if (commas >= 2 && points == 0 && thousands_grouped(latin, ',')) {
        normal = s;
        normal.remove(QChar(','));
    } else if (points >= 2 && commas == 0 && thousands_grouped(latin, '.')) {
        normal = s;
        normal.remove(QChar('.'));
    } else {
        // Mixed or irregular separators: "1.234,56" becomes "1.234.56", and dropping every point
        // but the last gives 1234.56. "1,234,567.5" comes here as well, because it has a point
        // beside its commas, and gives 1234567.5.
        normal = s;
        normal.replace(QChar(','), QChar('.'));
        const qsizetype last_point = normal.lastIndexOf(QChar('.'));
        if (last_point >= 0) {
            QString kept;
            for (qsizetype i = 0; i < normal.size(); ++i)
                if (normal[i] != QChar('.') || i == last_point) kept.append(normal[i]);
            normal = kept;
        }
    }
    if (const auto v = read_decimal_number(normal)) return *v;
    app_logger().warning("خطا در تبدیل '" + value.toStdString() + "' به عدد: could not convert string to float");
    return 0.0;
}

double parse_numeric_value(const CellValue* cell) {
    if (!cell || cell->empty()) return 0.0;
    return parse_numeric_text(cell->text);
}

namespace {

// Rounding goes through text because scaling by 100 would add an error of its own. 0.125 is an
// exact tie and gives 0.12; 2.675 is stored slightly below its decimal form and gives 2.67. The
// buffer has room for the 309 integer digits of the largest double.
double round2(double v) {
    if (!std::isfinite(v)) return v;
    // glibc prints the exact binary value rounded half to even.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return std::strtod(buf, nullptr);
}

}  // namespace

double calculate_value(const RowCells& row, const CalculatedColumn& column) {
    try {
        if (column.columns.size() < 2) {
            app_logger().warning("حداقل 2 ستون برای محاسبه نیاز است");
            return 0.0;
        }
        std::vector<double> values;
        values.reserve(column.columns.size());
        // One value per header, with 0 for a missing cell, so values[0] is the first operand. A
        // missing cell therefore makes a product 0 and, as a divisor, leads to the
        // division-by-zero branch.
        for (const auto& header : column.columns) values.push_back(parse_numeric_value(row ? row(header) : nullptr));
        double result = 0.0;
        const std::string& op = column.operation;
        if (op == "add") {
            for (const double v : values) result += v;
        } else if (op == "multiply") {
            result = 1.0;
            for (const double v : values) result *= v;
        } else if (op == "subtract") {
            double rest = 0.0;
            for (std::size_t i = 1; i < values.size(); ++i) rest += values[i];
            result = values[0] - rest;
        } else if (op == "divide") {
            // For 100, 4 and 5 the divisor is 20 and the result 5. A zero among the divisors makes
            // the product 0, so one test covers them.
            double divisor = 1.0;
            for (std::size_t i = 1; i < values.size(); ++i) divisor *= values[i];
            if (divisor == 0.0) {
                app_logger().warning("تقسیم بر صفر غیرممکن است: " + format_number(values[0]) + " / " +
                                     format_number(divisor));
                return 0.0;
            }
            result = values[0] / divisor;
        } else {
            app_logger().warning("عملیات نامعتبر: " + op);
            return 0.0;
        }
        return round2(result);
    } catch (...) {
        return 0.0;
    }
}

std::string format_number(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == std::trunc(value)) {
        char buf[512];
        // Negative zero is replaced so that "-0" is not shown.
        std::snprintf(buf, sizeof buf, "%.0f", value == 0.0 ? 0.0 : value);
        return buf;
    }
    char buf[64];
    // Fixed notation is used from 0.0001 up. Whole values have returned already, and a double with
    // a fraction is below 2^53, so the digits fit the small buffer.
    const auto format = std::fabs(value) < 1e-4 ? std::chars_format::scientific : std::chars_format::fixed;
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buf, end);  // the exponent has two digits at least: "1e-05"
}

std::string format_cell_value(const CellValue* cell) {
    if (!cell || cell->empty()) return {};
    const QString trimmed = cell->text.trimmed();
    if (cell->kind == CellKind::Number) {
        // Digits are tried before the double, which cannot hold every whole number above 2^53
        // exactly.
        if (const auto latin = latin_number_text(trimmed))
            if (const auto digits = whole_digits(*latin)) return *digits;
        if (const auto v = read_decimal_number(trimmed)) return format_number(*v);
        return trimmed.toStdString();
    }
    if (cell->kind != CellKind::Text) return trimmed.toStdString();
    if (const auto latin = latin_number_text(trimmed)) {
        if (const auto digits = whole_digits(*latin)) return *digits;
        // A text with a fraction keeps its typed form, so "1.50" stays "1.50", while a number cell
        // holding the same shows "1.5". The finite test leaves words such as "Inf" as typed.
        if (const auto v = read_decimal_number(trimmed); v && std::isfinite(*v) && *v == std::trunc(*v))
            return format_number(*v);
    }
    return trimmed.toStdString();
}

}  // namespace mirvalto
