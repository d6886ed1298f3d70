#pragma once
// The hexadecimal digits of a "#RRGGBB" colour. Each reader of a colour keeps
// its own rule for what surrounds the digits and what a bad colour becomes;
// this only turns six digits into red, green and blue.
#include <array>
#include <optional>
#include <string_view>

namespace mirvalto {

constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Red, green and blue from the first six characters of `digits`; none when
// there are fewer than six or one of them is no hexadecimal digit.
constexpr std::optional<std::array<int, 3>> parse_hex_rgb(std::string_view digits) {
    if (digits.size() < 6) return std::nullopt;
    std::array<int, 3> rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = hex_digit(digits[2 * i]), lo = hex_digit(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        rgb[i] = hi * 16 + lo;
    }
    return rgb;
}

}  // namespace mirvalto
