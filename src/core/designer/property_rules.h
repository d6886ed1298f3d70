#pragma once
// How the properties panel reads what is typed into its entries. Every rule
// reads decimal numbers in which Persian and Arabic-Indic digits count as
// well as Latin ones, with blanks around the number ignored, and gives none
// for text that is no finite number: the record then keeps its value.
#include <optional>
#include <string>

#include "core/records/value.h"

namespace mirvalto::designer {

// Positions: a comma is the decimal point; stored as a fraction (12 -> 12.0).
std::optional<double> position_rule(const std::string& text);
// Sizes: no comma; 0 or less is refused; a whole value is stored as a whole
// number, any other as a fraction.
std::optional<Value> size_rule(const std::string& text);
// Whole numbers: no comma; the fraction dropped toward zero (12.9 -> 12,
// -3.7 -> -3); no range check.
std::optional<long long> whole_rule(const std::string& text);
// Rotation: an empty entry is 0; otherwise the whole-number rule brought
// into 0..359 (-90 -> 270, 450 -> 90).
std::optional<int> rotation_rule(const std::string& text);
// A field's font size: read as a position, and refused at 0 or below, which
// no renderer can draw.
std::optional<double> font_size_rule(const std::string& text);
// A paragraph's box side: no comma; below 10 becomes 10; a fraction.
std::optional<double> box_rule(const std::string& text);
// Line height and padding: a comma is the decimal point; text that is no
// finite number gives `fallback` (it is written, not ignored).
double default_rule(const std::string& text, double fallback);
// Element colours: trimmed; "#" and six hex digits in upper case; six hex
// digits get a "#" with their case kept; anything else "#000000".
std::string colour_rule(const std::string& text);
// Opacity from the slider: held to 0..1; none for no number.
std::optional<double> opacity_rule(const std::string& text);
// Background-removal tolerance from the slider: whole, held to 0..80.
std::optional<int> tolerance_rule(const std::string& text);

// What the tolerance slider shows for a stored value: read as a number and
// cut to a whole number, 28 when missing or no finite number, held to 0..80
// (the record itself is not changed by showing it).
int shown_tolerance(const Value* stored);
// What an entry shows for a stored value: a number in its shortest exact
// form (12.0 shows "12"), a text as it stands, `fallback` when missing.
std::string entry_text(const Value* stored, const std::string& fallback);

}  // namespace mirvalto::designer
