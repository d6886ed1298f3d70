#pragma once
// What the error-report window lists: the logger's ring and the tail of
// today's log file, newest first, each record classed and coloured, with the
// counts of its header line.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/logging/logger.h"

namespace mirvalto::log_report {

inline constexpr int RING_LIMIT = 200;         // ring entries asked for
inline constexpr std::size_t FILE_LINES = 100; // lines taken from the file's end
inline constexpr std::size_t LIST_LIMIT = 150; // entries shown
// The log file is never deleted and grows for the whole day: its tail is read
// from the end, and never more than this many bytes of it.
inline constexpr std::size_t TAIL_BYTE_LIMIT = 1u << 20;

enum class LogSource { Memory, File };
enum class LogClass { Error, Warning, Important, Info };

struct ReportEntry {
    std::string timestamp;  // as shown: "%H:%M:%S" (memory) or "%Y-%m-%d %H:%M:%S" (file)
    std::string level;
    std::string message;
    std::optional<std::string> exception;
    std::optional<std::string> traceback;
    LogSource source = LogSource::Memory;
    // The full local date and time as yyyymmddHHMMSS, for ordering.
    std::int64_t sort_key = 0;
    // Position within its source, oldest first.
    std::size_t sequence = 0;
};

// "yyyy-mm-dd HH:MM:SS" as yyyymmddHHMMSS; none unless every field is a
// valid calendar date and clock time.
std::optional<std::int64_t> parse_log_datetime(std::string_view text);

// One line of a log file: split at " - " into at most four parts (date and
// time, logger name, level, message); the message keeps any further " - ".
// Lines with fewer parts (trace lines) or without a valid date and time give
// none.
std::optional<ReportEntry> parse_log_line(std::string_view line);

// A ring entry as a list entry (level INFO when it has none).
ReportEntry from_ring(const LogEntry& entry);

// The last `max_lines` lines of a file, read backwards from its end and never
// more than `max_bytes` of it (a line cut by that limit is dropped). Bytes that
// are no valid UTF-8 are kept; the text box shows them as replacement marks.
// Throws std::runtime_error when the file cannot be read.
std::vector<std::string> read_last_lines(const std::filesystem::path& path, std::size_t max_lines,
                                         std::size_t max_bytes = TAIL_BYTE_LIMIT);

// Newest first by full date and time; within one second the later record of
// a source first, ring entries before file lines. At most LIST_LIMIT.
std::vector<ReportEntry> merge_entries(std::vector<ReportEntry> ring, std::vector<ReportEntry> file);

bool is_important(const ReportEntry& entry);
LogClass classify(const ReportEntry& entry);
const char* class_prefix(LogClass c);

struct ReportCounts {
    int errors = 0;     // class error
    int warnings = 0;   // level WARNING
    int important = 0;  // important records
    bool operator==(const ReportCounts&) const = default;
};
ReportCounts count_entries(const std::vector<ReportEntry>& entries);
// "خطاها: {errors} | هشدارها: {warnings} | لاگهای مهم: {important}"
std::string counts_line(const ReportCounts& counts);

// The list as styled runs of text, in the order the text box shows them.
enum class RunStyle { Timestamp, Error, Warning, Important, Info, Default };
struct TextRun {
    std::string text;
    RunStyle style;
    bool operator==(const TextRun&) const = default;
};
inline constexpr const char* EMPTY_LIST_TEXT = "هیچ لاگی یافت نشد.";
std::vector<TextRun> report_runs(const std::vector<ReportEntry>& entries);
// The runs' texts joined: what the text box holds and what is copied.
std::string plain_text(const std::vector<TextRun>& runs);
// "#RRGGBB" of a style in the dark or the light appearance.
const char* run_color(RunStyle style, bool dark);

// Today's log file in `logs_dir`: "mirvalto_" + today's local date "%Y%m%d" + ".log".
std::filesystem::path todays_log_file(const std::filesystem::path& logs_dir);

// Collects the list: the ring of `logger` (when `include_ring`) and the tail
// of `log_file` when it exists. A failing source is logged through `logger`
// and left empty.
std::vector<ReportEntry> load_entries(AppLogger& logger, const std::optional<std::filesystem::path>& log_file,
                                      bool include_ring);

}  // namespace mirvalto::log_report
