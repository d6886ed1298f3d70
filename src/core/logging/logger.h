#pragma once
// The program's one logger: daily log and error files, the console, and a ring
// of the last records with counters for the error-report window.
#include <atomic>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirvalto {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

const char* log_level_name(LogLevel level);

struct LogEntry {
    std::string timestamp;  // local "%H:%M:%S"
    // The same moment with its date, local "%Y-%m-%d %H:%M:%S": the time alone
    // cannot be ordered against the log file's lines or across midnight.
    std::string datetime;
    std::string level;
    std::string message;
    std::optional<std::string> exception;
    std::optional<std::string> traceback;
};

struct LogStats {
    long long total_logs = 0;
    long long errors = 0;
    long long warnings = 0;
    long long info = 0;
    bool operator==(const LogStats&) const = default;
};

// What a caught error says about itself: its text and its type's name.
struct ErrorInfo {
    std::string type_name;
    std::string text;
    std::string trace;
};
ErrorInfo describe_exception(const std::exception& e);
ErrorInfo describe_exception_ptr(std::exception_ptr e);

// One line of every sink, without the trace: "<date time> - Mirvalto - LEVEL - message".
std::string format_log_line(const std::string& datetime, LogLevel level, const std::string& message);

class LogSinks;

class AppLogger {
public:
    static constexpr int max_recent_logs = 100;

    // Makes its folder when missing. The process-wide sinks are attached by
    // the first logger only; later loggers share them and keep a ring and
    // counters of their own.
    explicit AppLogger(std::optional<std::filesystem::path> log_dir = std::nullopt);
    ~AppLogger();
    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    // A logger with sinks of its own in `log_dir`, for tests of the files.
    static std::unique_ptr<AppLogger> with_private_sinks(const std::filesystem::path& log_dir, bool installed);

    void debug(const std::string& message);
    void info(const std::string& message);
    void warning(const std::string& message, const std::optional<ErrorInfo>& exception = std::nullopt);
    void error(const std::string& message, const std::optional<ErrorInfo>& exception = std::nullopt);
    void critical(const std::string& message, const std::optional<ErrorInfo>& exception = std::nullopt);
    void log_exception(const std::string& message, const std::exception& e);
    // For `catch (...)`: the error being handled.
    void log_exception(const std::string& message, std::exception_ptr e);

    std::vector<LogEntry> get_recent_logs(std::optional<std::string> level = std::nullopt, int limit = 50) const;
    LogStats get_stats() const;
    void clear_recent_logs();
    // The files being written, named with the date of the run's start: for
    // a later logger these are the first logger's files in the first
    // logger's folder (which its records go to), not files in its own folder.
    std::string get_log_file_path() const;
    std::string get_error_file_path() const;
    const std::filesystem::path& log_dir() const { return log_dir_; }
    // False when the files could not be opened and only the ring and the
    // console are written.
    bool files_open() const;

private:
    struct PrivateTag {};
    AppLogger(PrivateTag, const std::filesystem::path& log_dir, bool installed);
    void record(LogLevel level, const std::string& message, const std::optional<ErrorInfo>& exception);

    std::filesystem::path log_dir_;
    std::shared_ptr<LogSinks> sinks_;
    mutable std::mutex ring_mutex_;
    std::deque<LogEntry> recent_logs_;
    LogStats stats_;
};

// The one logger of the process, made on first use.
AppLogger& app_logger();

}  // namespace mirvalto
