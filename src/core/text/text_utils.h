#pragma once
// How a text is prepared for each destination, and how field digits are written.
// Every function is stateless and safe on any thread.
#include <optional>
#include <string>
#include <string_view>

namespace mirvalto {

inline constexpr const char* PERSIAN_DIGITS = "۰۱۲۳۴۵۶۷۸۹";
inline constexpr const char* LATIN_DIGITS = "0123456789";

// Widget text: unchanged, the toolkit lays out right-to-left text itself.
std::string shape_text(const std::optional<std::string>& text);
// Text drawn into bitmaps and PDF pages: Arabic-script letters in their
// presentation forms, the whole in visual order, ready to draw left to right
// glyph by glyph. Line breaks stay. Returns the input unchanged when shaping fails.
std::string shape_text_for_pdf(const std::optional<std::string>& text);
// Text for the raw design canvas: shaped only when it holds Arabic script.
std::string shape_text_for_canvas(const std::optional<std::string>& text);

bool contains_arabic_script(const std::string& text);
bool is_arabic_script_code_point(char32_t c);

std::string to_persian_digits(const std::optional<std::string>& text);
std::string to_latin_digits(const std::optional<std::string>& text);
// "fa" (Persian digits), "en" (Latin digits), anything else leaves the text.
std::string apply_digit_mode(const std::optional<std::string>& text, const std::optional<std::string>& digit_mode);

// White space as the Unicode character database defines it: the blank, tab
// and line breaks, U+001C..U+001F, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000. Not U+200C, U+200E, U+200F.
bool is_unicode_space(char32_t c);
// The text without white space at both ends; the bytes between are kept as
// they are (also bytes that are no valid UTF-8).
std::string strip_blanks(std::string_view text);

// 0..9 for a decimal digit of the Latin, Persian or Arabic-Indic set; -1 else.
int decimal_digit_value(char32_t c);
// A whole number as a user types it: an optional sign and digits of those
// three sets, white space around ignored. Magnitudes beyond 2^62 are held
// there. None for an empty text or anything else.
std::optional<long long> read_whole_number(std::string_view text);

// UTF-8 <-> UTF-32 (invalid bytes become U+FFFD).
std::u32string utf8_to_u32(const std::string& s);
std::string u32_to_utf8(const std::u32string& s);

}  // namespace mirvalto
