#pragma once
// The one reader of "#RRGGBB" colours. Stored records write colours in a
// few forms (with or without "#", with blanks around them, with an alpha
// pair after the six digits); each reader says which form it accepts, and
// keeps its own fallback for a colour it cannot read.
#include <array>
#include <optional>
#include <string_view>

namespace mirvalto {

using Rgb8 = std::array<int, 3>;  // red, green, blue, each 0..255

struct HexColourForm {
    bool trim_blanks = true;      // white space around the text is ignored
    bool hash_required = true;    // false: the "#" may be left out
    bool exact_length = true;     // false: whatever follows the six digits is ignored
};

constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Red, green and blue from the first six characters of `digits`; none when
// there are fewer than six or one of them is no hexadecimal digit.
constexpr std::optional<Rgb8> parse_hex_rgb(std::string_view digits) {
    if (digits.size() < 6) return std::nullopt;
    Rgb8 rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(digits[2 * i]), lo = hex_digit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = hi * 16 + lo;
    }
    return rgb;
}

// The colour `text` writes in `form`, or none.
std::optional<Rgb8> read_hex_colour(std::string_view text, const HexColourForm& form);
// The same with the reader's fallback for a colour it cannot read.
inline Rgb8 hex_colour_or(std::string_view text, const HexColourForm& form, const Rgb8& fallback) {
    return read_hex_colour(text, form).value_or(fallback);
}

}  // namespace mirvalto
