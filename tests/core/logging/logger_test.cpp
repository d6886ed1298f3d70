/*
 * Checks where a record ends up after it is logged: the daily log file, the error file, the
 * console and the in-memory ring with its counters. Most tests give a logger private sinks in a
 * temporary folder, so that file contents and counts depend on that test alone. They log a few
 * records, then compare the files with what the ring and the counters report. The last test uses
 * the shared logger of the process instead, to see how a second logger relates to it.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>

#include "core/logging/logger.h"
#include "support/test_support.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// A final line break adds no empty line to the result, so the size equals the number of records as
// long as each message is a single line.
std::vector<std::string> lines_of(const fs::path& p) {
    std::vector<std::string> out;
    std::istringstream in(test::read_file(p));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The level can hold only capital letters, so the first separator after it ends the level and the
// rest of the line is the message. "... - DEBUG - d - with a separator" gives "DEBUG" and "d -
// with a separator".
const std::regex LINE(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - Mirvalto - ([A-Z]+) - (.*))");

}  // namespace

TEST(Logger, FilesTakeTheLineFormatAndTheirLevels) {
    test::TempDir dir;
    // The capture starts before the logger is made, so anything written during its construction is
    // caught too. Only one capture can be active at a time, so each start needs its matching
    // GetCapturedStderr.
    testing::internal::CaptureStderr();
    auto log = AppLogger::with_private_sinks(dir / "logs", /*installed=*/false);
    ASSERT_TRUE(log->files_open());
    // Both files exist from the start, the error file still empty.
    EXPECT_TRUE(fs::exists(log->get_log_file_path()));
    EXPECT_TRUE(fs::exists(log->get_error_file_path()));
    EXPECT_EQ(fs::file_size(log->get_error_file_path()), 0u);

    log->debug("d - with a separator");
    log->info("سلام");
    log->warning("w");
    log->error("e");
    log->critical("c");
    const std::string console = testing::internal::GetCapturedStderr();

    const auto all = lines_of(log->get_log_file_path());
    ASSERT_EQ(all.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"DEBUG", "d - with a separator"}, {"INFO", "سلام"}, {"WARNING", "w"}, {"ERROR", "e"}, {"CRITICAL", "c"}};
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(all[i], m, LINE)) << all[i];
        EXPECT_EQ(m[1], expected[i].first);
        EXPECT_EQ(m[2], expected[i].second);
    }
    // Only ERROR and CRITICAL reach the error file, so two of the five records are expected there,
    // in the order they were logged.
    const auto errors = lines_of(log->get_error_file_path());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find(" - ERROR - e"), std::string::npos);
    EXPECT_NE(errors[1].find(" - CRITICAL - c"), std::string::npos);
    // The console shows WARNING and up.
    EXPECT_EQ(console.find(" - INFO - "), std::string::npos);
    EXPECT_NE(console.find(" - WARNING - w"), std::string::npos);
    EXPECT_NE(console.find(" - CRITICAL - c"), std::string::npos);

    // The file names carry the date of the day the files were opened.
    const std::string name = fs::path(log->get_log_file_path()).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(mirvalto_\d{8}\.log)"))) << name;
    // "mirvalto_" has 9 characters, so for mirvalto_20250307.log the rest is 20250307.log and the
    // error file has to be errors_20250307.log.
    EXPECT_EQ(fs::path(log->get_error_file_path()).filename().string(), "errors_" + name.substr(9));
}

TEST(Logger, InstalledProgramKeepsDebugOutOfTheSinks) {
    test::TempDir dir;
    auto log = AppLogger::with_private_sinks(dir.path(), /*installed=*/true);
    log->debug("hidden");
    log->info("shown");
    const auto lines = lines_of(log->get_log_file_path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - INFO - shown"), std::string::npos);
    // The level limit applies to the file but not to the ring, which still gets the debug record.
    // The counters include it only in the total: 2 records, no errors, no warnings, 1 info.
    const auto ring = log->get_recent_logs();
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].level, "DEBUG");
    EXPECT_EQ(ring[0].message, "hidden");
    EXPECT_EQ(log->get_stats(), (LogStats{2, 0, 0, 1}));
}

TEST(Logger, ExceptionsCarryTheirTypeNameAndTrace) {
    test::TempDir dir;
    auto log = AppLogger::with_private_sinks(dir.path(), false);
    testing::internal::CaptureStderr();
    try {
        throw std::runtime_error("disk full");
    } catch (const std::exception& e) {
        log->log_exception("خطا در ذخیره پروژه", e);
    }
    try {
        // An int is no std::exception, so it has no type name or text to take over. It is passed
        // on as std::current_exception(), which is non-null only while the exception is being
        // handled, hence the call inside the catch block.
        throw 42;
    } catch (...) {
        log->log_exception("unknown", std::current_exception());
    }
    testing::internal::GetCapturedStderr();

    const auto ring = log->get_recent_logs("ERROR");
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0].message, "خطا در ذخیره پروژه: std::runtime_error");
    EXPECT_EQ(ring[0].exception, "disk full");
    ASSERT_TRUE(ring[0].traceback);
    EXPECT_NE(ring[0].traceback->find("disk full"), std::string::npos);
    EXPECT_EQ(ring[1].message, "unknown: UnknownError");

    // Both files get the same shape: a regular first line, then the trace on lines that do not
    // match the format. Code that reads the file back can tell records and trace apart by this.
    for (const auto& file : {log->get_log_file_path(), log->get_error_file_path()}) {
        const auto lines = lines_of(file);
        ASSERT_GE(lines.size(), 2u) << file;
        EXPECT_NE(lines[0].find(" - ERROR - خطا در ذخیره پروژه: std::runtime_error"), std::string::npos);
        EXPECT_FALSE(std::regex_match(lines[1], LINE)) << "the trace follows on the next lines";
    }
}

TEST(Logger, RingKeepsTheLastHundredAndCounts) {
    test::TempDir dir;
    auto log = AppLogger::with_private_sinks(dir.path(), false);
    testing::internal::CaptureStderr();
    // With the three records below this makes 104, four more than the ring holds, so m0 to m3 fall
    // out and m4 becomes the oldest.
    for (int i = 0; i < 101; ++i) {
        std::string message = "m";
        message += std::to_string(i);
        log->info(message);
    }
    log->warning("w");
    log->error("e");
    log->critical("c");
    testing::internal::GetCapturedStderr();

    // The counters run on past the size of the ring: 104 in all, 2 errors because CRITICAL counts
    // as one, 1 warning and 101 infos.
    EXPECT_EQ(log->get_stats(), (LogStats{104, 2, 1, 101}));
    // A limit above the size of the ring is no error and returns what is there, oldest first.
    const auto all = log->get_recent_logs(std::nullopt, 1000);
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all.front().message, "m4");
    EXPECT_EQ(all.back().message, "c");
    EXPECT_TRUE(std::regex_match(all.back().timestamp, std::regex(R"(\d{2}:\d{2}:\d{2})")));
    EXPECT_FALSE(all.back().exception);

    const auto errors = log->get_recent_logs("ERROR", 200);  // CRITICAL is a level of its own
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "e");
    // Without arguments the limit is 50, and it is the newest records that remain.
    const auto last = log->get_recent_logs();
    ASSERT_EQ(last.size(), 50u);
    EXPECT_EQ(last.back().message, "c");

    log->clear_recent_logs();
    EXPECT_TRUE(log->get_recent_logs().empty());
    // Clearing the ring sets the counters back to zero as well.
    EXPECT_EQ(log->get_stats(), LogStats{});
    EXPECT_EQ(lines_of(log->get_log_file_path()).size(), 104u);  // the files keep every line
}

TEST(Logger, UnusableFolderFallsBackToRingAndConsole) {
    test::TempDir dir;
    test::write_file(dir / "not_a_folder", "x");
    struct Case { const char* what; fs::path folder; };
    const std::vector<Case> cases = {
        {"a folder below a file", dir / "not_a_folder" / "logs"},
        {"a file in the folder's place", dir / "not_a_folder"},
        {"no folder at all", fs::path()},
    };
    // A relative or empty path is resolved against the working folder, so the test moves into the
    // temporary one, where a stray file would show up. The setting belongs to the whole process
    // and is put back below, before the temporary folder goes away.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());  // nothing may be written here in place of the folder
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        std::unique_ptr<AppLogger> log;
        ASSERT_NO_THROW(log = AppLogger::with_private_sinks(c.folder, false)) << c.what;
        log->warning("first");
        log->error("second");
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(log->files_open()) << c.what;
        EXPECT_EQ(log->get_stats().total_logs, 2) << c.what;
        // Said once, then the records themselves on the console.
        std::size_t notices = 0;
        // Counts the occurrences by restarting the search one character after each hit. Two
        // records are logged, so a notice repeated for each of them would give 2.
        for (auto pos = console.find("cannot write log files"); pos != std::string::npos;
             pos = console.find("cannot write log files", pos + 1))
            ++notices;
        EXPECT_EQ(notices, 1u) << c.what << console;
        EXPECT_NE(console.find(" - ERROR - second"), std::string::npos) << c.what;
    }
    // Only the file written at the start may be left, so no logger has put a folder or a log file
    // elsewhere.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
    fs::current_path(cwd);
    EXPECT_EQ(left, std::vector<std::string>{"not_a_folder"});
}

TEST(Logger, ALaterLoggerMakesItsFolderAndNamesTheFilesItWritesTo) {
    test::TempDir dir;
    // This call makes sure the shared logger exists before the next one is constructed, which
    // makes that one the later logger.
    app_logger().info("the first logger is there");
    const fs::path folder = dir / "second" / "logs";
    AppLogger second(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(second.log_dir(), folder);
    // Its records go to the process's files, and that is what it names.
    EXPECT_EQ(second.get_log_file_path(), app_logger().get_log_file_path());
    EXPECT_EQ(second.get_error_file_path(), app_logger().get_error_file_path());
}
