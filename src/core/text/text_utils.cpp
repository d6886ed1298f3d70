/*
 * Converts between UTF-8 and UTF-32, puts text into visual order through fribidi, swaps digit
 * sets, trims white space and reads whole numbers. Work on characters goes through utf8_to_u32 and
 * mostly back through u32_to_utf8, so malformed bytes come out of those paths as U+FFFD. The
 * trimming instead walks the original bytes with decode_at, which tells a malformed piece from a
 * real U+FFFD, and cuts only at the ends. Both decoders rest on decode_utf8, and no state is kept
 * between calls.
 */
#include "core/text/text_utils.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <fribidi.h>

namespace mirvalto {

namespace {

// One well-formed UTF-8 sequence at `pos`: its code point, and in `len` its
// length; for bytes that are not one, U+FFFD and in `len` the length of the
// longest start of a well-formed sequence there (at least 1), so that each
// bad piece becomes one U+FFFD. Overlong forms, encoded surrogates and code
// points above U+10FFFF are not well-formed.
char32_t decode_utf8(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b0 < 0x80) return b0;
    std::size_t n;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // C0 and C1 are left to the last branch, together with stray continuation bytes: they could
    // only encode code points below U+0080, which take one byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;  // overlong
        if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;  // overlong
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if (pos + i >= s.size()) return 0xFFFD;
        const auto b = static_cast<unsigned char>(s[pos + i]);
        const unsigned char min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
        // Counts the bytes accepted so far, so a later failure returns just that prefix. E2 82 41
        // gives U+FFFD with a length of 2, and the 41 is then decoded as "A" on its own.
        len = i + 1;
    }
    len = n;
    return cp;
}

}  // namespace

std::u32string utf8_to_u32(const std::string& s) {
    std::u32string out;
    // Each step consumes at least one byte for one code point, so the byte count is an upper bound
    // and the loop ends on malformed input too.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t len = 1;
        out.push_back(decode_utf8(s, i, len));
        i += len;
    }
    return out;
}

std::string u32_to_utf8(const std::u32string& s) {
    std::string out;
    out.reserve(s.size() * 2);
    for (char32_t cp : s) {
        // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them first keeps the
        // branches below within well-formed output. U+06F4, for example, takes the two-byte branch
        // and becomes DB B4.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
        if (cp < 0x80) out.push_back(static_cast<char>(cp));
        else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool is_arabic_script_code_point(char32_t c) {
    return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
           (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

bool contains_arabic_script(const std::string& text) {
    for (char32_t c : utf8_to_u32(text))
        if (is_arabic_script_code_point(c)) return true;
    return false;
}

std::string shape_text(const std::optional<std::string>& text) { return text ? *text : std::string(); }

namespace {

// One paragraph (no line break): shaped and reordered by fribidi, the
// paragraph direction taken from its first strong character.
bool shape_line(const std::u32string& line, std::u32string& out) {
    // An empty line counts as success, so blank lines and a break at the end of the text survive
    // in shape_text_for_pdf.
    if (line.empty()) return true;
    const FriBidiStrIndex len = static_cast<FriBidiStrIndex>(line.size());
    std::vector<FriBidiChar> logical(line.begin(), line.end());
    std::vector<FriBidiChar> visual(line.size() + 1, 0);
    FriBidiParType base = FRIBIDI_PAR_ON;
    std::vector<FriBidiLevel> levels(line.size() + 1, 0);
    // fribidi returns the highest embedding level plus one, so 0 can only mean failure.
    const FriBidiLevel ok =
        fribidi_log2vis(logical.data(), len, &base, visual.data(), nullptr, nullptr, levels.data());
    if (ok == 0) return false;
    for (FriBidiStrIndex i = 0; i < len; ++i) {
        // The lam-alef ligature leaves a zero-width filler where the alef was.
        if (visual[i] == 0xFEFF) continue;
        out.push_back(static_cast<char32_t>(visual[i]));
    }
    return true;
}

}  // namespace

// Each line is reordered on its own: reordering across a break would move words from one line to
// another. One failing line discards the lines already shaped and returns the whole input, so
// shaped and unshaped lines never mix.
std::string shape_text_for_pdf(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string();
    try {
        const std::u32string logical = utf8_to_u32(*text);
        std::u32string result;
        result.reserve(logical.size());
        size_t start = 0;
        while (true) {
            size_t end = logical.find(U'\n', start);
            const std::u32string line =
                logical.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
            std::u32string shaped;
            if (!shape_line(line, shaped)) return *text;
            result += shaped;
            if (end == std::u32string::npos) break;
            result.push_back(U'\n');
            // When the text ends in a break, start now equals the size, which substr accepts; it
            // yields one last empty line and the loop ends.
            start = end + 1;
        }
        return u32_to_utf8(result);
    } catch (...) {
        return *text;
    }
}

std::string shape_text_for_canvas(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string();
    // Text without Arabic script skips the UTF-32 round trip, so its bytes come back exactly as
    // given.
    if (contains_arabic_script(*text)) return shape_text_for_pdf(text);
    return *text;
}

std::string to_persian_digits(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string();
    std::u32string s = utf8_to_u32(*text);
    // Only ASCII digits are mapped, by their offset from zero: "4" becomes U+06F4.
    for (auto& c : s)
        if (c >= U'0' && c <= U'9') c = 0x06F0 + (c - U'0');
    return u32_to_utf8(s);
}

std::string to_latin_digits(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::string();
    std::u32string s = utf8_to_u32(*text);
    for (auto& c : s)
        if (c >= 0x06F0 && c <= 0x06F9) c = U'0' + (c - 0x06F0);
    return u32_to_utf8(s);
}

std::string apply_digit_mode(const std::optional<std::string>& text, const std::optional<std::string>& digit_mode) {
    if (!text) return std::string();
    std::string mode = digit_mode ? *digit_mode : std::string();
    // The mode is compared without regard to ASCII case, so "FA" works like "fa". The unsigned
    // char parameter matters because tolower is undefined for negative values.
    std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char c) { return std::tolower(c); });
    if (mode == "fa") return to_persian_digits(text);
    if (mode == "en") return to_latin_digits(text);
    return *text;
}

}  // namespace mirvalto

namespace mirvalto {

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// One well-formed UTF-8 sequence at `pos`: its code point, its length in
// `len` (0 when the bytes there are not one).
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    const char32_t c = decode_utf8(s, pos, len);
    // A real U+FFFD is stored as EF BF BD. Malformed input starting with EF reports a length of at
    // most 2, and a truncated four-byte form can report 3 but starts with F0 to F4, so both tests
    // together single out the real character.
    if (c == 0xFFFD && !(len == 3 && static_cast<unsigned char>(s[pos]) == 0xEF)) len = 0;
    return c;
}

}  // namespace

std::string strip_blanks(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t len = 0;
        const char32_t c = decode_at(s, begin, len);
        if (len == 0 || !is_unicode_space(c)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Steps back over continuation bytes to the likely lead byte, at most four bytes in all
        // and never before begin. A trailing U+00A0, stored as C2 A0, is found at C2 and removed
        // whole.
        std::size_t lead = end - 1;
        while (lead > begin && (static_cast<unsigned char>(s[lead]) & 0xC0) == 0x80 && end - lead < 4) --lead;
        std::size_t len = 0;
        const char32_t c = decode_at(s, lead, len);
        // The decoded character must reach exactly to end. For a blank followed by a stray 80, the
        // blank decodes with length 1 and stops short, so both bytes stay.
        if (len == 0 || lead + len != end || !is_unicode_space(c)) break;
        end = lead;
    }
    return std::string(s.substr(begin, end - begin));
}

int decimal_digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= 0x06F0 && c <= 0x06F9) return static_cast<int>(c - 0x06F0);  // Persian
    if (c >= 0x0660 && c <= 0x0669) return static_cast<int>(c - 0x0660);  // Arabic-Indic
    return -1;
}

std::optional<long long> read_whole_number(std::string_view text) {
    const std::u32string t = utf8_to_u32(strip_blanks(text));
    std::size_t i = 0;
    bool negative = false;
    // Takes at most one sign. A second sign, or a blank after the sign, fails the digit test
    // below, and a sign alone gives none.
    if (i < t.size() && (t[i] == U'+' || t[i] == U'-')) negative = t[i++] == U'-';
    if (i == t.size()) return std::nullopt;
    constexpr long long limit = 1LL << 62;
    long long value = 0;
    for (; i < t.size(); ++i) {
        const int d = decimal_digit_value(t[i]);
        if (d < 0) return std::nullopt;
        // Tested before multiplying, so the product cannot overflow. Once held at the limit the
        // value stays there, yet the loop goes on, so a later character that is no digit still
        // gives none. The negated limit also fits in a long long.
        value = value >= limit / 10 ? limit : std::min(value * 10 + d, limit);
    }
    return negative ? -value : value;
}

}  // namespace mirvalto
