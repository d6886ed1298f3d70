/*
 * Turns stored numbers, date serials and ISO dates into the text a user sees, and decides which
 * number formats mean a date. A caller first classes a cell's format by its id or its code, then
 * passes the resulting kind with the serial to the date conversion. Both date conversions end in
 * the same two formatters, so their texts have one form. Parsers answer none for input they do not
 * accept, which leaves the fallback to the caller. The functions share no state.
 */
#include "core/excel/xlsx_values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include <QDate>

namespace mirvalto {

namespace {

constexpr long long kMsPerDay = 86'400'000;

// Compares code units because QChar::isDigit also accepts the digits of other scripts. A Persian
// digit therefore never counts as part of a plain digit run, and ascii_of later refuses it.
bool is_ascii_digit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// The stored text as ASCII for the number parser; none when it holds anything else.
std::optional<std::string> ascii_of(QStringView s) {
    std::string out;
    out.reserve(static_cast<std::size_t>(s.size()));
    for (const QChar c : s) {
        if (c.unicode() > 0x7F) return std::nullopt;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

// Formatted into one buffer: a long sheet has a date in every row.
QString clock_text(long long seconds_of_day) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", seconds_of_day / 3600, seconds_of_day / 60 % 60,
                                seconds_of_day % 60);
    return QString::fromLatin1(buf, n);
}

QString two(long long v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); }

// Seconds of exactly 0 leave the time out, so midnight reads as a bare date. The year check keeps
// the year within the four digits the pattern gives it.
std::optional<QString> date_time_text(const QDate& date, long long seconds_of_day) {
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return std::nullopt;
    char buf[32];
    const int n = seconds_of_day == 0
                      ? std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", date.year(), date.month(), date.day())
                      : std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02lld:%02lld:%02lld", date.year(), date.month(),
                                      date.day(), seconds_of_day / 3600, seconds_of_day / 60 % 60, seconds_of_day % 60);
    return QString::fromLatin1(buf, n);
}

// The whole bracket must repeat one of the three letters: "hh" counts as elapsed time, while a
// colour such as "Red" or a mix such as "hm" does not.
bool bracket_is_elapsed(QStringView inside) {
    if (inside.isEmpty()) return false;
    const QChar first = inside.front().toLower();
    if (first != QLatin1Char('h') && first != QLatin1Char('m') && first != QLatin1Char('s')) return false;
    for (const QChar c : inside)
        if (c.toLower() != first) return false;
    return true;
}

}  // namespace

std::optional<double> xlsx_number_value(QStringView stored) {
    QStringView s = stored.trimmed();
    // std::from_chars takes a leading minus but no plus, so the plus is removed first.
    if (s.startsWith(QLatin1Char('+'))) s = s.mid(1);
    if (s.isEmpty()) return std::nullopt;
    const auto ascii = ascii_of(s);
    if (!ascii) return std::nullopt;
    double v = 0;
    const char* begin = ascii->data();
    const char* end = begin + ascii->size();
    const auto [ptr, ec] = std::from_chars(begin, end, v, std::chars_format::general);
    // The parse must reach the end, so "12abc" is refused. from_chars also reads "inf" and "nan",
    // which the finite check turns away.
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<QString> xlsx_number_text(QStringView stored) {
    const QStringView s = stored.trimmed();
    if (s.isEmpty()) return std::nullopt;
    // A plain digit run: kept as stored, without the sign of a zero or a plus.
    qsizetype start = 0;
    bool negative = false;
    if (s.front() == QLatin1Char('+') || s.front() == QLatin1Char('-')) {
        negative = s.front() == QLatin1Char('-');
        start = 1;
    }
    // A lone sign has size 1 and start 1, so it is no digit run. It goes on to the number parser,
    // which refuses it.
    bool digits_only = s.size() > start;
    for (qsizetype i = start; i < s.size() && digits_only; ++i) digits_only = is_ascii_digit(s[i]);
    if (digits_only) {
        // Stops before the last digit, so "000" keeps one "0" and "-007" becomes "7" before its
        // sign is put back.
        qsizetype first = start;
        while (first + 1 < s.size() && s[first] == QLatin1Char('0')) ++first;
        QString digits = s.mid(first).toString();
        if (digits == QLatin1String("0")) return digits;
        return negative ? QLatin1Char('-') + digits : digits;
    }
    const auto v = xlsx_number_value(s);
    if (!v) return std::nullopt;
    // Below 1e15 a whole double is exact and fits a long long. The cast also drops the sign of a
    // negative zero, so "-0.0" reads "0".
    if (std::floor(*v) == *v && std::fabs(*v) < 1e15) return QString::number(static_cast<long long>(*v));
    // to_chars with a precision prints as %.15g does.
    char buf[40];
    const auto done = std::to_chars(buf, buf + sizeof buf, *v, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buf, done.ptr - buf);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    return text;
}

DateFormatKind builtin_format_date_kind(int id) {
    // Must come before the ranges, because 45..47 includes 46 and would class it as DateTime.
    if (id == 46) return DateFormatKind::Elapsed;
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
        return DateFormatKind::DateTime;
    return DateFormatKind::None;
}

// One pass that skips whatever is shown literally. In `0 "days"` the quoted d, y and s are jumped
// over, so it is no date, while "yyyy-mm-dd" is one.
DateFormatKind format_code_date_kind(QStringView code) {
    bool elapsed = false;
    bool date_letter = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char(';')) break;  // only the first section (positive numbers) counts
        if (c == QLatin1Char('"')) {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            // An unclosed quote ends the scan, as an unclosed bracket does below; letters found
            // before it still count.
            if (close < 0) break;
            i = close;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;  // an escaped literal, or the character a padding or fill repeats
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i + 1);
            if (close < 0) break;
            // Sets both flags, since an elapsed bracket may be the only time part: "[h]" alone is
            // still Elapsed.
            if (bracket_is_elapsed(code.mid(i + 1, close - i - 1))) elapsed = date_letter = true;
            i = close;
        } else {
            const QChar l = c.toLower();
            if (l == QLatin1Char('d') || l == QLatin1Char('m') || l == QLatin1Char('y') || l == QLatin1Char('h') ||
                l == QLatin1Char('s'))
                date_letter = true;
        }
    }
    if (!date_letter) return DateFormatKind::None;
    return elapsed ? DateFormatKind::Elapsed : DateFormatKind::DateTime;
}

std::optional<QString> xlsx_date_text(double serial, bool date1904, DateFormatKind kind) {
    // Serial 2958465 is 9999-12-31 in the 1900 system. The bound itself still passes, and
    // date_time_text then refuses the year 10000. The 1904 system reaches that year at smaller
    // serials, which the same year check catches.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return std::nullopt;
    if (kind == DateFormatKind::Elapsed) {
        // Rounds to milliseconds first, so the small error of a double does not cost a second:
        // 1.1458333333 gives 99,000,000 ms, then 99,000 seconds, which reads "27:30:00".
        const long long ms = static_cast<long long>(std::nearbyint(serial * static_cast<double>(kMsPerDay)));
        const long long seconds = (ms + 500) / 1000;
        return QString::number(seconds / 3600) + QLatin1Char(':') + two(seconds / 60 % 60) + QLatin1Char(':') +
               two(seconds % 60);
    }
    double whole = std::floor(serial);
    const double fraction = serial - whole;
    long long ms = static_cast<long long>(std::nearbyint(fraction * static_cast<double>(kMsPerDay)));
    // A time of day has no date to carry into, so rounding up to a full day wraps: 0.999995 gives
    // 86,400 seconds and reads "00:00:00". A fraction that already rounds to a full day in
    // milliseconds goes on to the date path.
    if (serial < 1 && ms < kMsPerDay) {
        const long long seconds = (ms + 500) / 1000;
        return clock_text(seconds % 86400);
    }
    // Serial 1 becomes 2 days after 1899-12-30, which is 1900-01-01. From 60 on nothing is added,
    // so 61 gives 1900-03-01.
    if (!date1904 && serial > 0 && serial < 60) whole += 1;
    long long seconds = (ms + 500) / 1000;
    long long days = static_cast<long long>(whole);
    // Rounding can reach the next midnight: 45356.999999 gives 86,400 seconds, so the day moves
    // from 2024-03-05 to 2024-03-06 and the time is left out.
    if (seconds >= 86400) {
        days += seconds / 86400;
        seconds %= 86400;
    }
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    return date_time_text(epoch.addDays(days), seconds);
}

std::optional<QString> xlsx_iso_date_text(QStringView stored) {
    const QStringView s = stored.trimmed();
    const QDate date = QDate::fromString(s.left(10).toString(), Qt::ISODate);
    // Fewer than ten characters cannot be a full date, so "14:30" falls through to the time branch
    // below.
    if (s.size() >= 10 && date.isValid()) {
        if (s.size() == 10) return date_time_text(date, 0);
        if (s[10] != QLatin1Char('T') && s[10] != QLatin1Char(' ')) return std::nullopt;
        const QStringView rest = s.mid(11);
        if (rest.size() < 5) return std::nullopt;
        bool ok_h = false, ok_m = false, ok_s = true;
        const int h = rest.mid(0, 2).toInt(&ok_h);
        const int m = rest.mid(3, 2).toInt(&ok_m);
        int sec = 0;
        if (rest.size() >= 8 && rest[5] == QLatin1Char(':')) sec = rest.mid(6, 2).toInt(&ok_s);
        if (!ok_h || !ok_m || !ok_s || h > 23 || m > 59 || sec > 59) return std::nullopt;
        // Whatever follows the seconds is ignored, so a fraction is cut off and a "Z" or an offset
        // shifts nothing: the clock time stays as written. Without seconds, "T14:30" counts as
        // 14:30:00.
        return date_time_text(date, h * 3600 + m * 60 + sec);
    }
    // A time of day alone.
    if (s.size() >= 5 && s[2] == QLatin1Char(':')) {
        bool ok_h = false, ok_m = false, ok_s = true;
        const int h = s.mid(0, 2).toInt(&ok_h);
        const int m = s.mid(3, 2).toInt(&ok_m);
        int sec = 0;
        if (s.size() >= 8 && s[5] == QLatin1Char(':')) sec = s.mid(6, 2).toInt(&ok_s);
        if (ok_h && ok_m && ok_s && h <= 23 && m <= 59 && sec <= 59) return clock_text(h * 3600 + m * 60 + sec);
    }
    return std::nullopt;
}

QString decode_xlsx_escapes(const QString& text) {
    if (!text.contains(QLatin1String("_x"))) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // An escape is seven characters long; the bound on i + 6 keeps the closing underscore
        // inside the text.
        if (text[i] == QLatin1Char('_') && i + 6 < n && text[i + 1] == QLatin1Char('x') && text[i + 6] == QLatin1Char('_')) {
            bool ok = true;
            // Checking each digit keeps signs and spaces, which toUInt might accept, out of an
            // escape. The test against 0x80 limits the match to ASCII.
            for (qsizetype k = i + 2; k < i + 6 && ok; ++k) ok = std::isxdigit(static_cast<unsigned char>(text[k].toLatin1())) != 0 && text[k].unicode() < 0x80;
            const uint code = ok ? QStringView(text).mid(i + 2, 4).toUInt(&ok, 16) : 0;
            if (ok) {
                // Code 0 is consumed without adding a character. Other codes each add one UTF-16
                // unit, so a character beyond the basic plane needs two escapes.
                if (code != 0) out.append(QChar(static_cast<char16_t>(code)));
                // With the loop's own step this passes the whole escape, and its closing
                // underscore cannot open another one: "_x005F_x0041_" becomes "_x0041_" and is not
                // decoded again.
                i += 6;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

}  // namespace mirvalto
