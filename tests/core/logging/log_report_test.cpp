/*
 * Exercises the way from raw log sources to the text of a report. Lines of the log file are read
 * from the tail and parsed into entries, merged with the records of the in-memory ring, then
 * classified, counted and turned into styled text runs. Most tests build their entries by hand, so
 * order, classes and runs are checked on fixed times and texts. The last test writes through a
 * real AppLogger into a temporary folder and loads both sources back, which ties the line format
 * of the logger to the parser.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/logging/log_report.h"
#include "core/logging/logger.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::log_report;
namespace fs = std::filesystem;

namespace {

// Source, timestamp and sort key keep their defaults here; a test that depends on one of them has
// to set it afterwards.
ReportEntry entry(std::string level, std::string message, std::optional<std::string> exception = std::nullopt,
                  std::optional<std::string> trace = std::nullopt) {
    ReportEntry e;
    e.level = std::move(level);
    e.message = std::move(message);
    e.exception = std::move(exception);
    e.traceback = std::move(trace);
    return e;
}

// Mimics both sources with one full date: the sort key always holds it, while a ring entry shows
// only the text from position 11 on. "2025-03-06 23:59:59" is thus shown as "23:59:59" but still
// sorts as 6 March. The text has to be a date that parses, because the result is dereferenced
// without a check.
ReportEntry at(const std::string& datetime, LogSource source, const std::string& message) {
    ReportEntry e = entry("INFO", message);
    e.source = source;
    e.timestamp = source == LogSource::Memory ? datetime.substr(11) : datetime;
    e.sort_key = *parse_log_datetime(datetime);
    return e;
}

}  // namespace

TEST(LogReport, ParsesLinesOfTheLogFile) {
    struct Case {
        std::string line;
        bool parses;
        std::string timestamp, level, message;
    };
    // The calendar is checked, not just the digits: 29 February passes for the leap year 2024 and
    // fails for 2025. Blanks around the level and the message are trimmed, as the WARNING line
    // shows.
    const std::vector<Case> cases = {
        {"2025-03-07 09:15:02 - Mirvalto - INFO - شروع", true, "2025-03-07 09:15:02", "INFO", "شروع"},
        // The message keeps further separators.
        {"2025-03-07 09:15:02 - Mirvalto - ERROR - a - b - c", true, "2025-03-07 09:15:02", "ERROR", "a - b - c"},
        {"2025-03-07 09:15:02 - Mirvalto -  WARNING  -   spaced  ", true, "2025-03-07 09:15:02", "WARNING", "spaced"},
        {"2024-02-29 23:59:59 - Mirvalto - DEBUG - leap day", true, "2024-02-29 23:59:59", "DEBUG", "leap day"},
        // Trace lines and other lines without four parts.
        {"Traceback:", false, "", "", ""},
        {"  std::runtime_error: disk full", false, "", "", ""},
        {"2025-03-07 09:15:02 - Mirvalto - INFO", false, "", "", ""},
        // Four parts, but no date and time to order by.
        {"a - b - c - d", false, "", "", ""},
        {"2025-02-29 10:00:00 - Mirvalto - INFO - no such day", false, "", "", ""},
        {"2025-13-01 10:00:00 - Mirvalto - INFO - no such month", false, "", "", ""},
        {"2025-01-01 24:00:00 - Mirvalto - INFO - no such hour", false, "", "", ""},
        {"2025-1-1 10:00:00 - Mirvalto - INFO - short fields", false, "", "", ""},
    };
    for (const auto& c : cases) {
        const auto e = parse_log_line(c.line);
        ASSERT_EQ(e.has_value(), c.parses) << c.line;
        // A rejected line has no entry to look at, and the assertion above has already made sure
        // that the rejection was expected.
        if (!e) continue;
        EXPECT_EQ(e->timestamp, c.timestamp);
        EXPECT_EQ(e->level, c.level);
        EXPECT_EQ(e->message, c.message);
        EXPECT_EQ(e->source, LogSource::File);
    }
}

TEST(LogReport, ReadsTheLastLinesFromTheEnd) {
    test::TempDir dir;
    const fs::path file = dir / "big.log";
    {
        // Binary mode keeps the "\r\n" below as two bytes on every platform. The enclosing block
        // closes the stream, so that all lines are on disk before they are read back.
        std::ofstream out(file, std::ios::binary);
        // Long lines so the tail spans several read blocks.
        const std::string pad(700, 'x');
        for (int i = 0; i < 3000; ++i) out << "line " << i << " " << pad << "\r\n";
    }
    auto lines = read_last_lines(file, 100);
    ASSERT_EQ(lines.size(), 100u);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "begins with". Lines run from 0 to 2999, hence the last hundred start at 2900.
    EXPECT_EQ(lines.front().rfind("line 2900 ", 0), 0u);
    EXPECT_EQ(lines.back().rfind("line 2999 ", 0), 0u);
    EXPECT_NE(lines.back().back(), '\r');

    // The byte limit stops the reading; a line cut by it is left out.
    lines = read_last_lines(file, 100, 7000);
    ASSERT_FALSE(lines.empty());
    // A line numbered 1000 or more takes 10 + 700 + 2 = 712 bytes, so 7000 bytes hold nine whole
    // lines (6408 bytes) and a piece of a tenth.
    EXPECT_LT(lines.size(), 100u);
    EXPECT_EQ(lines.back().rfind("line 2999 ", 0), 0u);
    // A line cut by the limit would start somewhere in its padding of x, and this prefix check
    // would catch it.
    for (const auto& l : lines) EXPECT_EQ(l.rfind("line ", 0), 0u) << l.substr(0, 20);

    // A short file without a final line break, and an empty one.
    test::write_file(dir / "short.log", "one\n\ntwo");
    // The empty line between the two words is a line of its own and counts towards the limit.
    EXPECT_EQ(read_last_lines(dir / "short.log", 100), (std::vector<std::string>{"one", "", "two"}));
    EXPECT_EQ(read_last_lines(dir / "short.log", 1), (std::vector<std::string>{"two"}));
    test::write_file(dir / "empty.log", "");
    EXPECT_TRUE(read_last_lines(dir / "empty.log", 100).empty());
    // A missing file is an error, unlike the empty one above, which simply has no lines.
    EXPECT_THROW(read_last_lines(dir / "missing.log", 100), std::runtime_error);
}

TEST(LogReport, SortsOnTheFullDateAndTimeNewestFirst) {
    // A ring record from just before midnight and file lines after it: the
    // time alone ("23:59:59") would put the ring record first.
    std::vector<ReportEntry> ring = {at("2025-03-06 23:59:59", LogSource::Memory, "ring late yesterday"),
                                     at("2025-03-07 00:00:05", LogSource::Memory, "ring a"),
                                     at("2025-03-07 00:00:05", LogSource::Memory, "ring b")};
    std::vector<ReportEntry> file = {at("2025-03-07 00:00:01", LogSource::File, "file early"),
                                     at("2025-03-07 00:00:05", LogSource::File, "file same second"),
                                     at("2025-03-07 08:00:00", LogSource::File, "file newest")};
    const auto merged = merge_entries(ring, file);
    std::vector<std::string> order;
    for (const auto& e : merged) order.push_back(e.message);
    // Three entries share the second 00:00:05. On such a tie the ring goes before the file, and
    // within one source the later entry goes first, so "ring b" precedes "ring a".
    EXPECT_EQ(order, (std::vector<std::string>{"file newest", "ring b", "ring a", "file same second", "file early",
                                               "ring late yesterday"}));

    // Only the newest entries are kept.
    std::vector<ReportEntry> many;
    // The stamps rise by one second per entry, e.g. i = 199 becomes 10:03:19, so the number in the
    // message is also the rank in time.
    for (int i = 0; i < 200; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2025-03-07 10:%02d:%02d", i / 60, i % 60);
        many.push_back(at(stamp, LogSource::File, std::to_string(i)));
    }
    const auto kept = merge_entries({}, many);
    ASSERT_EQ(kept.size(), LIST_LIMIT);
    EXPECT_EQ(kept.front().message, "199");
    // Entries 199 down to 50 make 150, so the oldest fifty are the ones dropped.
    EXPECT_EQ(kept.back().message, "50");
}

TEST(LogReport, ClassesAndCounts) {
    struct Case {
        ReportEntry e;
        LogClass cls;
        bool important;
    };
    // The level decides first and its case does not matter. For the lower levels a telling word in
    // the message, an exception or a trace makes the entry important; "Export Error" at INFO is
    // therefore Important and not Error. An exception and a trace that are present but empty count
    // as absent.
    const std::vector<Case> cases = {
        {entry("ERROR", "x"), LogClass::Error, true},
        {entry("CRITICAL", "x"), LogClass::Error, true},
        {entry("error", "lower-case level"), LogClass::Error, true},
        {entry("WARNING", "x"), LogClass::Warning, true},
        {entry("INFO", "Export Error in step 5"), LogClass::Important, true},
        {entry("INFO", "خطا در ذخیره"), LogClass::Important, true},
        {entry("DEBUG", "upload FAILED"), LogClass::Important, true},
        {entry("INFO", "a known issue"), LogClass::Important, true},
        {entry("INFO", "plain", std::string("boom")), LogClass::Important, true},
        {entry("INFO", "plain", std::nullopt, std::string("trace")), LogClass::Important, true},
        {entry("INFO", "plain", std::string(""), std::string("")), LogClass::Info, false},
        {entry("DEBUG", "برنامه آماده است"), LogClass::Info, false},
    };
    std::vector<ReportEntry> all;
    for (const auto& c : cases) {
        EXPECT_EQ(classify(c.e), c.cls) << c.e.level << " " << c.e.message;
        EXPECT_EQ(is_important(c.e), c.important) << c.e.message;
        all.push_back(c.e);
    }
    // The third number overlaps the first two: 3 errors, 1 warning and 6 entries raised by their
    // content give 10, and only the two plain entries are left out.
    EXPECT_EQ(count_entries(all), (ReportCounts{3, 1, 10}));
    EXPECT_EQ(counts_line(count_entries(all)), "خطاها: 3 | هشدارها: 1 | لاگهای مهم: 10");
    EXPECT_EQ(counts_line(count_entries({})), "خطاها: 0 | هشدارها: 0 | لاگهای مهم: 0");
}

TEST(LogReport, RunsOfTheList) {
    // An empty report is not an empty list of runs: it holds one run with the notice that no log
    // was found.
    EXPECT_EQ(report_runs({}), (std::vector<TextRun>{{"هیچ لاگی یافت نشد.\n", RunStyle::Default}}));

    ReportEntry failed = entry("ERROR", "ذخیره نشد: runtime_error", std::string("disk full"),
                               std::string("Traceback:\n  runtime_error: disk full"));
    failed.timestamp = "10:00:00";
    ReportEntry info = entry("INFO", "آماده");
    info.timestamp = "2025-03-07 09:00:00";
    const auto runs = report_runs({failed, info});
    // Each entry ends with a run of its own holding a line break, which leaves a blank line after
    // it. The exception and trace runs appear only for the entry that has them, and the trace
    // starts on the line below its label.
    const std::vector<TextRun> expected = {
        {"[10:00:00] ", RunStyle::Timestamp},
        {"❌ [خطا] ", RunStyle::Error},
        {"ذخیره نشد: runtime_error\n", RunStyle::Default},
        {"  └─ Exception: disk full\n", RunStyle::Error},
        {"  └─ Traceback:\nTraceback:\n  runtime_error: disk full\n", RunStyle::Error},
        {"\n", RunStyle::Default},
        {"[2025-03-07 09:00:00] ", RunStyle::Timestamp},
        {"ℹ️ [اطلاع] ", RunStyle::Info},
        {"آماده\n", RunStyle::Default},
        {"\n", RunStyle::Default},
    };
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(plain_text(runs).rfind("[10:00:00] ❌ [خطا] ذخیره نشد", 0), 0u);
    // The colours are compared by their characters, since comparing the C strings directly would
    // compare addresses.
    EXPECT_STREQ(run_color(RunStyle::Error, true), "#FF5252");
    EXPECT_STREQ(run_color(RunStyle::Timestamp, true), "#9E9E9E");
}

TEST(LogReport, CollectsTheRingAndTodaysFile) {
    test::TempDir dir;
    testing::internal::CaptureStderr();
    auto log = AppLogger::with_private_sinks(dir / "logs", /*installed=*/false);
    log->info("first");
    log->warning("careful");
    log->debug("quiet");
    testing::internal::GetCapturedStderr();
    const fs::path today = todays_log_file(dir / "logs");
    // Everything below reads this path, so it has to be the very file the logger writes to.
    ASSERT_EQ(today.string(), log->get_log_file_path());

    auto entries = load_entries(*log, today, true);
    // Each record appears twice: from the ring with the time only, from the
    // file with its date.
    ASSERT_EQ(entries.size(), 6u);
    int from_file = 0;
    for (const auto& e : entries) {
        if (e.source == LogSource::File) {
            ++from_file;
            // A full "YYYY-MM-DD HH:MM:SS" has 19 characters, the "HH:MM:SS" of the ring has 8.
            EXPECT_EQ(e.timestamp.size(), 19u);
        } else {
            EXPECT_EQ(e.timestamp.size(), 8u);
        }
    }
    EXPECT_EQ(from_file, 3);
    // The single warning is counted once per source, which gives 2, and both copies are important
    // as well.
    EXPECT_EQ(count_entries(entries), (ReportCounts{0, 2, 2}));

    // Without the ring only the file's lines stay; trace lines are no entries.
    log->log_exception("خطا در ذخیره پروژه", std::runtime_error("disk full"));
    log->clear_recent_logs();
    entries = load_entries(*log, today, false);
    ASSERT_EQ(entries.size(), 4u);
    // All the lines may fall into the same second; the error is still in front because a tie puts
    // the later line first.
    EXPECT_EQ(entries.front().message, "خطا در ذخیره پروژه: std::runtime_error");
    EXPECT_EQ(count_entries(entries), (ReportCounts{1, 1, 2}));

    // No file for today and an empty ring: an empty list.
    EXPECT_TRUE(load_entries(*log, dir / "logs" / "mirvalto_19990101.log", true).empty());
}
