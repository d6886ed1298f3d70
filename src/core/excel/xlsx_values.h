#pragma once
// How the cells of a workbook read as text: numbers as a user sees them in
// the sheet, dates from the serial numbers that date formats mark, and the
// cell record every reader of sheets shares.
#include <cstdint>
#include <optional>
#include <string_view>

#include <QString>
#include <QStringView>

namespace mirvalto {

// What a cell held in the workbook. Cells that look alike but differ in kind
// (the number 1001 and the text "1001") stay apart where that matters.
enum class CellKind : std::uint8_t { Empty, Text, Number, Boolean, Date, Error };

struct CellValue {
    CellKind kind = CellKind::Empty;
    QString text;  // the text form; empty for Empty

    bool empty() const { return kind == CellKind::Empty; }
    bool operator==(const CellValue& o) const { return kind == o.kind && text == o.text; }
};

// A stored number as the sheet shows it. A plain run of digits (with an
// optional sign) is kept digit for digit, so a 20-digit product code is not
// rounded through a double: "+007" reads "7", "-0" reads "0". Any other
// number is read as a double: whole values below 1e15 print without a
// fraction ("1001.0" -> "1001", "1E3" -> "1000"), the rest with up to 15
// significant digits as printf's %.15g gives them, an exponent written with
// an upper-case E ("3.3000000000000003" -> "3.3", "1.5e-10" -> "1.5E-10").
// None when the text is not a number.
std::optional<QString> xlsx_number_text(QStringView stored);
// A stored number as a double (the C locale's form; none when it is not one).
std::optional<double> xlsx_number_value(QStringView stored);

// Whether a number format shows dates or times, and whether it counts
// elapsed time ("[h]:mm:ss").
enum class DateFormatKind : std::uint8_t { None, DateTime, Elapsed };

// Built-in format ids: 14..22 and 45..47 as in every locale, 27..36 and
// 50..58 the East Asian date forms; 46 counts elapsed time.
DateFormatKind builtin_format_date_kind(int format_id);
// A format code: its first section, without quoted literals, escaped
// characters, fill and padding pairs and bracketed colours or locales, shows
// a date or time when a d, m, y, h or s is left (in either case); a leading
// [h], [m] or [s] makes it elapsed time.
DateFormatKind format_code_date_kind(QStringView code);

// The text of a date serial: "YYYY-MM-DD" at midnight, "YYYY-MM-DD HH:MM:SS"
// otherwise, "HH:MM:SS" for a serial from 0 up to 1 (a time of day), rounded
// to the second (through milliseconds). The 1900 system counts from
// 1899-12-30, serials below 60 a day later (the 1900 leap-year fault of the
// format); the 1904 system from 1904-01-01. Elapsed time reads as total
// hours, minutes and seconds ("27:30:00"). None for a serial outside
// 0 .. 9999-12-31, which then reads as its number.
std::optional<QString> xlsx_date_text(double serial, bool date1904, DateFormatKind kind);

// An ISO 8601 date cell ("2024-03-05T14:30:00Z", "2024-03-05") in the same
// text form; none when it is not one.
std::optional<QString> xlsx_iso_date_text(QStringView stored);

// Strings may carry characters as "_xHHHH_" (the format's escape for
// characters XML cannot hold, "_x005F_" for a literal underscore); one pass
// from the left decodes them.
QString decode_xlsx_escapes(const QString& text);

}  // namespace mirvalto
