/*
 * Writes a value tree as one fixed byte sequence and, separately, measures the nesting of raw JSON
 * text. canonical_json_bytes starts a recursive walk that appends to a single string, checking
 * texts as UTF-8 while copying them and passing floats to canonical_float_text. A failure throws
 * out of the walk, so the caller gets the complete bytes or none. Signatures are computed over
 * this output, so changing a single written character here changes them as well.
 */
#include "core/project/canonical_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace mirvalto::project {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned cp;
    // Lead bytes 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 lie past
    // U+10FFFF; they reach the final branch, as does a stray continuation byte.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Has to precede the loop, which reads n - 1 bytes after the lead without checking the end of
    // the text.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Catches overlong forms the lead byte cannot reveal: E0 80 AF decodes to 0x2F, below the
    // 0x800 a three-byte form must reach.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

void write_text(std::string& out, std::string_view s) {
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The continue in each case goes on with the for loop, so only bytes without a short
        // escape get past the switch.
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            default: break;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(s, i);
        if (n == 0) throw std::invalid_argument("text is not UTF-8");
        out.append(s.data() + i, n);
        i += n;
    }
    out.push_back('"');
}

void write_value(std::string& out, const Value& v, int depth) {
    // The outermost value has depth 0, so one at depth 128 is still written and one at 129 throws,
    // scalars included. This also bounds the recursion.
    if (depth > MAX_JSON_DEPTH) throw std::invalid_argument("JSON nesting is too deep");
    switch (v.type()) {
        case Value::value_t::null: out += "null"; return;
        case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
        case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
        // Kept apart from the signed case so that values above the signed 64-bit maximum are not
        // turned negative.
        case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
        case Value::value_t::number_float: out += canonical_float_text(v.get<double>()); return;
        case Value::value_t::string: write_text(out, v.get_ref<const std::string&>()); return;
        case Value::value_t::array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : v) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, item, depth + 1);
            }
            out.push_back(']');
            return;
        }
        case Value::value_t::object: {
            // UTF-8 byte order is code point order.
            std::vector<const std::pair<const std::string, Value>*> items;
            items.reserve(v.size());
            for (const auto& item : v.get_ref<const Value::object_t&>()) items.push_back(&item);
            // std::string compares its bytes as unsigned, so the order also holds for non-ASCII
            // keys. Sorting pointers avoids copying the values.
            std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
            out.push_back('{');
            bool first = true;
            for (const auto* item : items) {
                if (!first) out.push_back(',');
                first = false;
                // Keys take the same path as texts, so a key that is not UTF-8 throws too.
                write_text(out, item->first);
                out.push_back(':');
                write_value(out, item->second, depth + 1);
            }
            out.push_back('}');
            return;
        }
        case Value::value_t::binary:
        case Value::value_t::discarded: break;
    }
    throw std::invalid_argument("value has no JSON form");
}

}  // namespace

std::string canonical_float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    char buf[64];
    // Without a precision argument to_chars gives the shortest digits that read back exactly, and
    // it ignores the locale, so the decimal mark is a point everywhere.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    // The sign is written first and the rest lays out the magnitude alone; this is how negative
    // zero comes out as -0.0.
    if (!sci.empty() && sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    // Splits the text into bare digits and an exponent: 1.25e-03 gives "125" and -3.
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+'), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    // Fixed notation covers exponents -4 to 15: 0.0001 stays fixed while 1e-05 does not, and 1e15
    // is written out in full while 1e16 becomes 1e+16.
    if (exponent < -4 || exponent >= 16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        char exp[16];
        // The exponent has at least two digits, so -5 gives e-05 and 100 gives e+100.
        std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += exp;
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        // Digits "125" with exponent -3 need two zeros after the point: 0.00125.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
    // Digits "125" with exponent 4 are padded to 12500.0; with exponent 1 they split into 12.5.
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        out += ".0";
    } else {
        out.append(digits, 0, whole);
        out.push_back('.');
        out.append(digits, whole);
    }
    return out;
}

std::string canonical_json_bytes(const Value& value) {
    std::string out;
    write_value(out, value, 0);
    return out;
}

// Counts brackets without matching their kinds, so it measures malformed text too. [{"a":"]"}]
// gives 2, since the bracket inside the text is skipped, and a closer with nothing open leaves the
// depth at 0.
int json_nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_text = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_text) {
            // Steps over the escaped character, so an escaped quote does not end the text.
            if (c == '\\') ++i;
            else if (c == '"') in_text = false;
            continue;
        }
        if (c == '"') in_text = true;
        else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
        else if ((c == ']' || c == '}') && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace mirvalto::project
