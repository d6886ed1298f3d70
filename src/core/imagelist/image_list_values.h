#pragma once
// Cell values of image-list tables: numbers read from sheet cells for the
// calculated columns, the calculations themselves, and the text every table
// cell shows.
#include <functional>
#include <optional>
#include <string>

#include <QString>

#include "core/excel/xlsx_values.h"
#include "core/imagelist/image_list_config.h"

namespace mirvalto {

// A decimal number: optional sign, digits of any script (۱۲۵ is 125), an
// optional point and fraction, an optional exponent, or the words inf,
// infinity and nan; blanks around it are ignored. None for anything else.
std::optional<double> read_decimal_number(QStringView text);

// The number a cell holds for a calculation: an empty cell or text gives 0.
// Blanks inside are removed; "," and "،" separate. Several separators of one
// kind between groups of three digits are thousands separators
// ("1,234,567" is 1234567, "1.234.567" too); otherwise every separator but
// the last is dropped and the last is the decimal point ("12,5" is 12.5,
// "1,234.5" is 1234.5). Text that does not read gives 0 and a warning.
double parse_numeric_value(const CellValue* cell);
double parse_numeric_text(const QString& text);

// A row's cell by sheet header (nullptr when the row lacks it or it is empty).
using RowCells = std::function<const CellValue*(const std::string& header)>;

// The value of a calculated column for one row, rounded to 2 decimal places
// (half to even on the double's exact value). add: the sum; multiply: the
// product; subtract: the first less the others; divide: the first over the
// product of the others. Fewer than two columns, a divisor of 0, an unknown
// operation or any failure give 0 (with a warning).
double calculate_value(const RowCells& row, const CalculatedColumn& column);

// A number as the tables show it: a whole value without a fraction (12.0 is
// "12"), otherwise the shortest text that reads back as the same double,
// with an exponent below 0.0001 ("1e-05").
std::string format_number(double value);

// The text a table cell shows for a sheet cell: "" for none or empty; a
// number by format_number; a text trimmed, and when it reads as a whole
// number, that number in Latin digits ("007" is "7", "۱۲" is "12", "+5" is
// "5", "3.0" is "3", "1e3" is "1000"). A run of digits is converted digit
// by digit, so a 20-digit product code keeps every digit.
std::string format_cell_value(const CellValue* cell);

}  // namespace mirvalto
