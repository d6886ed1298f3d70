#pragma once
// Numbers typed into the designer's entries: decimal numbers in which
// Persian and Arabic-Indic digits count as well as Latin ones, with
// surrounding blanks ignored. Each entry says whether "," is a decimal point.
#include <optional>
#include <string>

namespace mirvalto::designer {

// None for an empty text, a text that is no number, and NaN or infinities.
std::optional<double> parse_entry_number(const std::string& text, bool comma_decimal = true);

// A number as an entry shows it: whole numbers without a fraction, others
// with at most `decimals` places and no trailing zeros ("283.465", "12").
std::string format_entry_number(double value, int decimals = 3);

}  // namespace mirvalto::designer
