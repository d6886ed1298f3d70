/*
 * Builds the error-report list from two sources and turns it into styled text. load_entries
 * converts ring records with from_ring and the last file lines with parse_log_line into one entry
 * type, then merge_entries sorts and cuts them. From that list count_entries makes the header
 * figures and report_runs the coloured text, both relying on classify and is_important. The
 * functions keep no state between calls; a numeric date key is what makes entries of the two
 * sources comparable.
 */
#include "core/logging/log_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/text/text_utils.h"

namespace mirvalto::log_report {

namespace {

std::string upper_ascii(std::string s) {
    // The cast matters for UTF-8 text: its bytes above 127 may be negative as plain char, and
    // passing such a value to toupper is undefined.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool has_text(const std::optional<std::string>& s) { return s && !s->empty(); }

// On failure `out` may hold a partly read number, so it counts only when the result is true.
bool digits_at(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// The month indexes the table, so it must already be within 1..12. Century years are leap only
// when divisible by 400: 2000 has a 29 February, 1900 has not.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::optional<std::int64_t> parse_log_datetime(std::string_view text) {
    const std::string trimmed = strip_blanks(text);
    const std::string_view s(trimmed);
    // The length is tested first, which keeps the fixed positions after it within the text.
    if (s.size() != 19 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    int year, month, day, hour, minute, second;
    if (!digits_at(s, 0, 4, year) || !digits_at(s, 5, 2, month) || !digits_at(s, 8, 2, day) ||
        !digits_at(s, 11, 2, hour) || !digits_at(s, 14, 2, minute) || !digits_at(s, 17, 2, second))
        return std::nullopt;
    // The month range is tested before days_in_month is called, since evaluation stops at the
    // first failing test.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    // Each field takes two decimal places below the year, so comparing numbers compares times:
    // 2024-03-05 14:07:09 becomes 20240305140709. The widening comes first because such a value
    // does not fit 32 bits.
    return ((((static_cast<std::int64_t>(year) * 100 + month) * 100 + day) * 100 + hour) * 100 + minute) * 100 +
           second;
}

// For "2024-03-05 14:07:09 - app - ERROR - read - failed" the three cuts give level ERROR and
// message "read - failed"; the second part is not kept. The hyphens inside the date have no blanks
// around them and do not split it.
std::optional<ReportEntry> parse_log_line(std::string_view line) {
    static constexpr std::string_view SEP = " - ";
    std::array<std::string_view, 4> parts;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t at = line.find(SEP, start);
        if (at == std::string_view::npos) return std::nullopt;
        parts[static_cast<std::size_t>(i)] = line.substr(start, at - start);
        start = at + SEP.size();
    }
    parts[3] = line.substr(start);
    const auto key = parse_log_datetime(parts[0]);
    if (!key) return std::nullopt;
    ReportEntry e;
    e.timestamp = strip_blanks(parts[0]);
    e.level = strip_blanks(parts[2]);
    e.message = strip_blanks(parts[3]);
    e.exception = std::string();
    e.traceback = std::string();
    e.source = LogSource::File;
    e.sort_key = *key;
    return e;
}

ReportEntry from_ring(const LogEntry& entry) {
    ReportEntry e;
    e.timestamp = entry.timestamp;
    e.level = entry.level.empty() ? "INFO" : entry.level;
    e.message = entry.message;
    e.exception = entry.exception;
    e.traceback = entry.traceback;
    e.source = LogSource::Memory;
    // A ring record whose date cannot be parsed gets key 0 and sorts behind every dated entry.
    e.sort_key = parse_log_datetime(entry.datetime).value_or(0);
    return e;
}

std::vector<std::string> read_last_lines(const std::filesystem::path& path, std::size_t max_lines,
                                         std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("cannot read the size of " + path.string());

    // Blocks are read from the end until one line more than asked for has
    // begun, the start of the file is reached or the byte limit is spent.
    constexpr std::size_t BLOCK = 64 * 1024;
    std::string tail;
    std::streamoff pos = size;
    std::size_t newlines = 0;
    // One newline more than max_lines is needed because the first, possibly cut, line is dropped
    // below. For the last 2 lines of "a\nb\nc\n" all 3 newlines must be seen: the first ends the
    // dropped part, the others end b and c.
    while (pos > 0 && tail.size() < max_bytes && newlines <= max_lines) {
        // Limited by what is left of the file, by the block size and by the unspent byte budget,
        // so the tail cannot exceed max_bytes.
        const std::size_t n = static_cast<std::size_t>(
            std::min<std::streamoff>(pos, static_cast<std::streamoff>(std::min(BLOCK, max_bytes - tail.size()))));
        pos -= static_cast<std::streamoff>(n);
        std::string block(n, '\0');
        in.seekg(pos);
        if (!in.read(block.data(), static_cast<std::streamsize>(n)))
            throw std::runtime_error("cannot read " + path.string());
        newlines += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
        tail.insert(0, block);
    }
    std::size_t begin = 0;
    if (pos > 0) {
        // The first line may have begun before what was read.
        const std::size_t nl = tail.find('\n');
        // No newline at all means the bytes read lie within one long line, so there is no line
        // whose start is known.
        if (nl == std::string::npos) return {};
        begin = nl + 1;
    }
    std::vector<std::string> lines;
    while (begin < tail.size()) {
        std::size_t end = tail.find('\n', begin);
        if (end == std::string::npos) end = tail.size();
        std::string line = tail.substr(begin, end - begin);
        // The file is opened in binary mode, so the carriage return of a CRLF ending is still
        // present.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // Steps past the newline; when the text ends with one, the loop stops without adding an
        // empty last line.
        begin = end + 1;
    }
    if (lines.size() > max_lines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines));
    return lines;
}

std::vector<ReportEntry> merge_entries(std::vector<ReportEntry> ring, std::vector<ReportEntry> file) {
    // Numbers the records before they are mixed, as the sort needs their place within their
    // source. Both lists must arrive oldest first.
    for (std::size_t i = 0; i < ring.size(); ++i) ring[i].sequence = i;
    for (std::size_t i = 0; i < file.size(); ++i) file[i].sequence = i;
    std::vector<ReportEntry> all = std::move(ring);
    all.insert(all.end(), std::make_move_iterator(file.begin()), std::make_move_iterator(file.end()));
    // std::sort does not keep the order of equal elements, but source and sequence together are
    // unique, so the result is fully determined. Duplicates are not removed: a record found in
    // both sources appears twice.
    std::sort(all.begin(), all.end(), [](const ReportEntry& a, const ReportEntry& b) {
        if (a.sort_key != b.sort_key) return a.sort_key > b.sort_key;
        if (a.source != b.source) return a.source == LogSource::Memory;
        return a.sequence > b.sequence;
    });
    // The newest entries are in front, so the cut removes the oldest.
    if (all.size() > LIST_LIMIT) all.resize(LIST_LIMIT);
    return all;
}

bool is_important(const ReportEntry& entry) {
    const std::string level = upper_ascii(entry.level);
    if (level == "ERROR" || level == "CRITICAL" || level == "WARNING") return true;
    if (has_text(entry.exception) || has_text(entry.traceback)) return true;
    static const std::array<const char*, 8> words = {"خطا", "error", "exception", "failed",
                                                     "fail", "crash", "bug",   "issue"};
    const std::string message = lower_ascii(entry.message);
    // Looks for the words anywhere in the message, also inside longer ones: "debugging" matches
    // through "bug".
    return std::any_of(words.begin(), words.end(),
                       [&](const char* w) { return message.find(w) != std::string::npos; });
}

// The level is tested before is_important, which is also true for errors and warnings and would
// otherwise class them all as Important.
LogClass classify(const ReportEntry& entry) {
    const std::string level = upper_ascii(entry.level);
    if (level == "ERROR" || level == "CRITICAL") return LogClass::Error;
    if (level == "WARNING") return LogClass::Warning;
    if (is_important(entry)) return LogClass::Important;
    return LogClass::Info;
}

const char* class_prefix(LogClass c) {
    switch (c) {
        case LogClass::Error: return "❌ [خطا]";
        case LogClass::Warning: return "⚠️ [هشدار]";
        case LogClass::Important: return "🔍 [مهم]";
        case LogClass::Info: return "ℹ️ [اطلاع]";
    }
    return "ℹ️ [اطلاع]";
}

// The counts overlap and do not add up to the number of entries: one ERROR record raises both
// errors and important, one WARNING both warnings and important.
ReportCounts count_entries(const std::vector<ReportEntry>& entries) {
    ReportCounts c;
    for (const auto& e : entries) {
        if (classify(e) == LogClass::Error) ++c.errors;
        if (upper_ascii(e.level) == "WARNING") ++c.warnings;
        if (is_important(e)) ++c.important;
    }
    return c;
}

std::string counts_line(const ReportCounts& c) {
    return "خطاها: " + std::to_string(c.errors) + " | هشدارها: " + std::to_string(c.warnings) +
           " | لاگهای مهم: " + std::to_string(c.important);
}

std::vector<TextRun> report_runs(const std::vector<ReportEntry>& entries) {
    std::vector<TextRun> runs;
    if (entries.empty()) {
        // An empty list still yields one run, so the text box shows a notice instead of staying
        // blank.
        runs.push_back({std::string(EMPTY_LIST_TEXT) + "\n", RunStyle::Default});
        return runs;
    }
    for (const auto& e : entries) {
        const LogClass c = classify(e);
        const RunStyle style = c == LogClass::Error     ? RunStyle::Error
                               : c == LogClass::Warning ? RunStyle::Warning
                               : c == LogClass::Important ? RunStyle::Important
                                                          : RunStyle::Info;
        runs.push_back({"[" + e.timestamp + "] ", RunStyle::Timestamp});
        runs.push_back({std::string(class_prefix(c)) + " ", style});
        runs.push_back({e.message + "\n", RunStyle::Default});
        if (has_text(e.exception)) runs.push_back({"  └─ Exception: " + *e.exception + "\n", RunStyle::Error});
        if (has_text(e.traceback)) {
            std::string trace = *e.traceback;
            // has_text has ruled out an empty string, so back() is valid. The newline is added
            // only when missing, which keeps the gap after each entry the same.
            if (trace.back() != '\n') trace += '\n';
            runs.push_back({"  └─ Traceback:\n" + trace, RunStyle::Error});
        }
        runs.push_back({"\n", RunStyle::Default});
    }
    return runs;
}

std::string plain_text(const std::vector<TextRun>& runs) {
    std::string out;
    for (const auto& r : runs) out += r.text;
    return out;
}

const char* run_color(RunStyle style, bool dark) {
    switch (style) {
        case RunStyle::Timestamp: return dark ? "#9E9E9E" : "#616161";
        case RunStyle::Error: return dark ? "#FF5252" : "#C62828";
        case RunStyle::Warning: return dark ? "#FFB74D" : "#F57C00";
        case RunStyle::Important: return dark ? "#64B5F6" : "#1976D2";
        case RunStyle::Info: return dark ? "#81C784" : "#388E3C";
        case RunStyle::Default: return dark ? "#E0E0E0" : "#000000";
    }
    return dark ? "#E0E0E0" : "#000000";
}

std::filesystem::path todays_log_file(const std::filesystem::path& logs_dir) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own struct, unlike localtime with its shared buffer, so
    // another thread cannot overwrite it. The date is taken anew on each call, so the name changes
    // after local midnight.
    localtime_r(&now, &tm);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &tm);
    return logs_dir / (std::string("mirvalto_") + date + ".log");
}

std::vector<ReportEntry> load_entries(AppLogger& logger, const std::optional<std::filesystem::path>& log_file,
                                      bool include_ring) {
    std::vector<ReportEntry> ring;
    if (include_ring) {
        try {
            for (const auto& e : logger.get_recent_logs(std::nullopt, RING_LIMIT)) ring.push_back(from_ring(e));
        } catch (const std::exception& e) {
            // Drops what was converted before the failure, so a source is listed completely or not
            // at all, and the other one is still read.
            ring.clear();
            logger.error(std::string("خطا در خواندن لاگهای حافظه: ") + e.what());
        }
    }
    std::vector<ReportEntry> file;
    std::error_code ec;
    // With the error code a failed lookup gives false instead of throwing; an absent file is
    // simply skipped and nothing is logged.
    if (log_file && !log_file->empty() && std::filesystem::is_regular_file(*log_file, ec)) {
        try {
            for (const auto& line : read_last_lines(*log_file, FILE_LINES)) {
                const std::string trimmed = strip_blanks(line);
                if (trimmed.empty()) continue;
                // Lines that do not parse, such as those of a traceback, are skipped, so they use
                // up part of FILE_LINES without becoming entries.
                if (auto entry = parse_log_line(trimmed)) file.push_back(std::move(*entry));
            }
        } catch (const std::exception& e) {
            file.clear();
            logger.error(std::string("خطا در خواندن فایل لاگ: ") + e.what());
        }
    }
    return merge_entries(std::move(ring), std::move(file));
}

}  // namespace mirvalto::log_report
