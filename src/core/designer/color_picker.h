#pragma once
// The colour chooser's rules: conversions between "#RRGGBB", red/green/blue
// and CMYK percentages, the 25-colour palette, and the working state of one
// open chooser that keeps the three forms in step. The dialog itself is a
// thin view over `ColorPickerState`.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirvalto::color_picker {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
using Cmyk = std::array<double, 4>;  // percentages C, M, Y, K

// Leading "#" removed; three digits widened (abc -> aabbcc); red, green and
// blue read from the first three pairs, a last pair cut short by the end of
// the text read as far as it goes, anything after the sixth character
// ignored. None when a pair is empty or not hexadecimal.
std::optional<Rgb> hex_to_rgb(std::string_view text);
// Each value made whole (toward zero), held within 0..255, as "#RRGGBB" with
// upper-case digits.
std::string rgb_to_hex(double r, double g, double b);
// Percentages rounded to one decimal; black gives (0, 0, 0, 100).
Cmyk rgb_to_cmyk(int r, int g, int b);
// Each percentage held within 0..100; channels cut toward zero.
Rgb cmyk_to_rgb(double c, double m, double y, double k);

// The colour a chooser opens with: white for none, for a text that does not
// begin with "#" or is neither 4 nor 7 characters long, and for one that does
// not convert.
Rgb initial_color(const std::optional<std::string>& initial_hex);

// The palette in the order shown, eight to a row.
const std::array<const char*, 25>& palette();
inline constexpr int PALETTE_COLUMNS = 8;

inline constexpr const char* DEFAULT_TITLE = "انتخاب رنگ";

// One open chooser. The result follows every applied change from the start,
// so confirming without a change gives the initial colour in upper case.
class ColorPickerState {
public:
    explicit ColorPickerState(const std::optional<std::string>& initial_hex = std::nullopt);

    const Rgb& rgb() const { return rgb_; }
    const std::string& hex_text() const { return hex_text_; }
    const Cmyk& cmyk() const { return cmyk_; }
    // Each CMYK value as the entries show it ("21.6").
    std::array<std::string, 4> cmyk_texts() const;
    const std::string& result() const { return result_; }

    // The RGB update: hex text, CMYK and result follow the three values.
    void set_rgb(int r, int g, int b);
    // From the three entries' texts; nothing when one is no number.
    bool set_rgb_texts(const std::string& r, const std::string& g, const std::string& b);
    // Return in the hex entry (or a palette click): trimmed, "#" added when
    // missing, converted; false and nothing changed when it does not convert.
    bool apply_hex(const std::string& text);
    // Return in a CMYK entry; false when one value is no number.
    bool apply_cmyk(const std::array<std::string, 4>& texts);

private:
    Rgb rgb_;
    std::string hex_text_;
    Cmyk cmyk_{};
    std::string result_;
};

// A colour typed into a designer colour entry: empty -> `fallback`; blanks
// trimmed; six hexadecimal digits without "#" get one (letters as typed);
// "#" and six hexadecimal digits -> upper case; anything else -> `fallback`.
// The page colour and the card's preview colour fall back to "#FFFFFF",
// element colours to "#000000".
std::string validate_color(const std::string& text, const char* fallback = "#FFFFFF");

}  // namespace mirvalto::color_picker
