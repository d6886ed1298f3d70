/*
 * Converts colours between hex text, RGB and CMYK, and holds the state of one open chooser. The
 * conversions are free functions that report unreadable hex as an empty optional. In the state
 * object each change, including the one made by the constructor, passes through set_rgb, which
 * rebuilds the hex text, CMYK and result from the three channels. The apply functions parse their
 * whole input before calling it, so a rejected text leaves the state as it was.
 */
#include "core/designer/color_picker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/designer/entry_number.h"
#include "core/text/text_utils.h"
#include "core/util/hex_colour.h"

namespace mirvalto::color_picker {

namespace {

// Accumulates base 16, so "1F" gives 1 * 16 + 15 = 31, while a single "A" gives 10 and not 170.
std::optional<int> read_pair(std::string_view pair) {
    if (pair.empty()) return std::nullopt;
    int v = 0;
    for (char c : pair) {
        const int d = hex_digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
    }
    return v;
}

// In the default rounding mode nearbyint sends ties to the even neighbour: 0.25 becomes 2.5, then
// 2, then 0.2.
double round_one_decimal(double v) { return std::nearbyint(v * 10.0) / 10.0; }

}  // namespace

std::optional<Rgb> hex_to_rgb(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == '#') ++start;
    std::string digits(text.substr(start));
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    std::array<int, 3> v{};
    // "12345" reads as 0x12, 0x34 and 5; "1234" fails because its third pair is empty. The bounds
    // test comes first because substr throws when the start lies past the end.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 2 * i;
        const std::string_view pair =
            at < digits.size() ? std::string_view(digits).substr(at, 2) : std::string_view();
        const auto n = read_pair(pair);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return Rgb{v[0], v[1], v[2]};
}

std::string rgb_to_hex(double r, double g, double b) {
    auto channel = [](double x) {
        // Infinities and NaN become 0. Clamping before the cast keeps the value within what an int
        // can hold.
        if (!std::isfinite(x)) return 0;
        return static_cast<int>(std::clamp(std::trunc(x), 0.0, 255.0));
    };
    // Exactly "#", six digits and the terminating null.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", channel(r), channel(g), channel(b));
    return buf;
}

Cmyk rgb_to_cmyk(int r, int g, int b) {
    if (r == 0 && g == 0 && b == 0) return {0, 0, 0, 100};
    const double rf = r / 255.0, gf = g / 255.0, bf = b / 255.0;
    // K comes from the brightest channel and the rest are shares of what K leaves. (200, 100, 50)
    // gives K = 1 - 200/255 = 21.6%, then C 0, M 50, Y 75.
    const double k = 1.0 - std::max({rf, gf, bf});
    auto part = [k](double x) { return k >= 1.0 ? 0.0 : (1.0 - x - k) / (1.0 - k); };
    return {round_one_decimal(part(rf) * 100), round_one_decimal(part(gf) * 100), round_one_decimal(part(bf) * 100),
            round_one_decimal(k * 100)};
}

Rgb cmyk_to_rgb(double c, double m, double y, double k) {
    auto unit = [](double p) { return std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 100.0) / 100.0; };
    const double cf = unit(c), mf = unit(m), yf = unit(y), kf = unit(k);
    // The casts drop the fraction: C 0 with K 21.6 gives 255 * 0.784 = 199.92, hence 199.
    return Rgb{static_cast<int>(255 * (1 - cf) * (1 - kf)), static_cast<int>(255 * (1 - mf) * (1 - kf)),
               static_cast<int>(255 * (1 - yf) * (1 - kf))};
}

Rgb initial_color(const std::optional<std::string>& initial_hex) {
    const Rgb white{255, 255, 255};
    if (!initial_hex) return white;
    const std::string& s = *initial_hex;
    if (s.empty() || s[0] != '#' || (s.size() != 4 && s.size() != 7)) return white;
    return hex_to_rgb(s).value_or(white);
}

const std::array<const char*, 25>& palette() {
    static const std::array<const char*, 25> colours = {
        "#000000", "#333333", "#666666", "#999999", "#CCCCCC", "#FFFFFF", "#F44336", "#E91E63", "#9C27B0",
        "#673AB7", "#3F51B5", "#2196F3", "#03A9F4", "#00BCD4", "#009688", "#4CAF50", "#8BC34A", "#CDDC39",
        "#FFEB3B", "#FFC107", "#FF9800", "#FF5722", "#795548", "#9E9E9E", "#607D8B"};
    return colours;
}

ColorPickerState::ColorPickerState(const std::optional<std::string>& initial_hex) {
    const Rgb c = initial_color(initial_hex);
    set_rgb(c.r, c.g, c.b);
}

void ColorPickerState::set_rgb(int r, int g, int b) {
    // The other three forms are built from the clamped rgb_, not from the arguments, so they agree
    // even for input out of range.
    rgb_ = Rgb{std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    hex_text_ = rgb_to_hex(rgb_.r, rgb_.g, rgb_.b);
    cmyk_ = rgb_to_cmyk(rgb_.r, rgb_.g, rgb_.b);
    result_ = hex_text_;
}

bool ColorPickerState::set_rgb_texts(const std::string& r, const std::string& g, const std::string& b) {
    const auto rv = designer::parse_entry_number(r, false), gv = designer::parse_entry_number(g, false),
               bv = designer::parse_entry_number(b, false);
    if (!rv || !gv || !bv) return false;
    // Limits huge numbers before the cast to int; -1 and 256 are then pulled to 0 and 255 by
    // set_rgb.
    auto whole = [](double v) { return static_cast<int>(std::clamp(std::trunc(v), -1.0, 256.0)); };
    set_rgb(whole(*rv), whole(*gv), whole(*bv));
    return true;
}

bool ColorPickerState::apply_hex(const std::string& text) {
    std::string t = strip_blanks(text);
    if (t.empty() || t[0] != '#') t.insert(t.begin(), '#');
    const auto c = hex_to_rgb(t);
    if (!c) return false;
    set_rgb(c->r, c->g, c->b);
    return true;
}

bool ColorPickerState::apply_cmyk(const std::array<std::string, 4>& texts) {
    Cmyk v{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto n = designer::parse_entry_number(texts[i], false);
        if (!n) return false;
        v[i] = *n;
    }
    const Rgb c = cmyk_to_rgb(v[0], v[1], v[2], v[3]);
    // CMYK is recomputed from the whole channels, so it may differ from what was typed: K 21.6
    // with C 0 gives red 199 and comes back as 22.0.
    set_rgb(c.r, c.g, c.b);
    return true;
}

std::array<std::string, 4> ColorPickerState::cmyk_texts() const {
    std::array<std::string, 4> out;
    for (std::size_t i = 0; i < 4; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", cmyk_[i]);
        out[i] = buf;
    }
    return out;
}

std::string validate_color(const std::string& text, const char* fallback) {
    const std::string t = strip_blanks(text);
    if (t.empty()) return fallback;
    auto all_hex = [](std::string_view s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return hex_digit(c) >= 0; });
    };
    // Three-digit forms are not widened here, unlike in hex_to_rgb: "#abc" gives the fallback.
    if (t[0] != '#') return t.size() == 6 && all_hex(t) ? "#" + t : std::string(fallback);
    if (t.size() == 7 && all_hex(std::string_view(t).substr(1))) {
        std::string up = t;
        // toupper leaves "#" alone; the unsigned char parameter matters because a negative char is
        // not valid input for it.
        std::transform(up.begin(), up.end(), up.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return up;
    }
    return fallback;
}

}  // namespace mirvalto::color_picker
