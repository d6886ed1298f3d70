/*
 * Turns log calls and caught exceptions into text records, writes them to two files and stderr,
 * and keeps the latest in memory with counters. AppLogger::record is the path every level method
 * takes: it formats the line, hands it to LogSinks::write, then stores a LogEntry in the logger's
 * own ring. The first ordinary logger creates the LogSinks held in g_process_sinks and later ones
 * share it, while with_private_sinks bypasses that global. Separate mutexes guard the attachment
 * of the sinks, the writing and the ring. The write lock is released before the ring lock is
 * taken, so two threads' records may stand in a different order in the file and in the ring.
 */
#include "core/logging/logger.h"

#include <chrono>
#include <cxxabi.h>
#include <ctime>
#include <fstream>
#include <iostream>
#include <system_error>
#include <typeinfo>

#include "core/config/config.h"
#include "core/platform/app_paths.h"
#include "core/platform/system_errors.h"

namespace mirvalto {

namespace {

std::string format_time(std::time_t t, const char* fmt) {
    std::tm tm{};
    // localtime_r fills the caller's own tm; plain localtime shares one static buffer between
    // threads.
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, fmt, &tm);
    return buf;
}

std::string demangle(const char* name) {
    int status = 0;
    // __cxa_demangle returns malloc memory, so the pointer is released with std::free and not
    // delete.
    std::unique_ptr<char, void (*)(void*)> res(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    // When demangling fails, the raw type name is used, so the result still identifies the type.
    std::string full = (status == 0 && res) ? std::string(res.get()) : std::string(name);
    return full;
}

}  // namespace

// The returned text is also stored in LogEntry::level and compared exactly by get_recent_logs, so
// renaming a level here changes what its filter matches.
const char* log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Critical: return "CRITICAL";
    }
    // Reached only by a value that is none of the enumerators, for example one made by a cast.
    return "INFO";
}

std::string format_log_line(const std::string& datetime, LogLevel level, const std::string& message) {
    return datetime + " - " + config::APP_NAME + " - " + log_level_name(level) + " - " + message;
}

ErrorInfo describe_exception(const std::exception& e) {
    ErrorInfo info;
    // typeid through a reference to a polymorphic class gives the dynamic type, so a runtime_error
    // caught as std::exception is still named as runtime_error. A copy sliced to the base would
    // lose this.
    info.type_name = demangle(typeid(e).name());
    info.text = e.what();
    // The user reads the Persian sentence; the log keeps the system's own words too.
    if (const auto* fe = dynamic_cast<const FileError*>(&e))
        info.text += " [" + fe->path().string() + ": " + fe->system_text() + "]";
    // Built after the file details are appended, so the trace carries them too. An error with text
    // "disk full" gives the header line and then "std::runtime_error: disk full".
    info.trace = "Traceback:\n  " + info.type_name + ": " + info.text;
    try {
        // Throws only when the error carries a nested one; otherwise the function goes straight on
        // to return the trace built so far.
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        ErrorInfo nested = describe_exception(inner);
        info.trace += "\nCaused by:\n  " + nested.type_name + ": " + nested.text;
    } catch (...) {
    }
    return info;
}

ErrorInfo describe_exception_ptr(std::exception_ptr e) {
    // A null pointer must be answered first, because rethrowing it is undefined behaviour.
    if (!e) return {"UnknownError", "", "Traceback:\n  UnknownError"};
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again to regain a typed
        // reference. Anything not derived from std::exception gets the fixed texts below.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return describe_exception(ex);
    } catch (...) {
        return {"UnknownError", "unknown error", "Traceback:\n  UnknownError: unknown error"};
    }
}

// The three sinks. Each record is written whole under one lock, so lines of
// different threads never mix.
class LogSinks {
public:
    // `folder_error` tells why no usable folder was found; the sinks then
    // write the console only.
    LogSinks(const std::filesystem::path& dir, bool installed, std::string folder_error = {})
        : installed_(installed) {
        // The date is taken once, so a run that passes midnight goes on writing to the files it
        // began with.
        start_date_ = format_time(std::time(nullptr), "%Y%m%d");
        log_path_ = dir / ("mirvalto_" + start_date_ + ".log");
        error_path_ = dir / ("errors_" + start_date_ + ".log");
        // A reason given by the caller is kept; "no folder" only fills in for an empty path that
        // came without one.
        if (folder_error.empty() && dir.empty()) folder_error = "no folder";
        if (folder_error.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(dir, ec);
            if (ec) folder_error = ec.message();
        }
        if (folder_error.empty()) {
            // Append mode keeps the records of earlier runs on the same day, and binary mode keeps
            // '\n' from being translated.
            log_file_.open(log_path_, std::ios::app | std::ios::binary);
            error_file_.open(error_path_, std::ios::app | std::ios::binary);
            // Both files or neither: if one fails to open, the other is closed below and files_ok_
            // turns off writing to both.
            if (!log_file_ || !error_file_) folder_error = "the files cannot be opened";
        }
        if (!folder_error.empty()) {
            // The program must start even where its log folder is unusable;
            // this is said once, here.
            files_ok_ = false;
            log_file_.close();
            error_file_.close();
            std::cerr << "Mirvalto: cannot write log files in \"" << dir.string() << "\" (" << folder_error
                      << "); logging to the console and the in-memory list only." << std::endl;
        }
    }

    // The thresholds add up: Info goes to the log file only, Warning also to stderr, and Error and
    // Critical to the log file, the error file and stderr.
    void write(LogLevel level, const std::string& line) {
        std::lock_guard lock(mutex_);
        try {
            const int lvl = static_cast<int>(level);
            // AppLogger::record drops Debug for an installed program by the same rule, so the two
            // must change together.
            const int file_min = installed_ ? static_cast<int>(LogLevel::Info) : static_cast<int>(LogLevel::Debug);
            if (files_ok_ && lvl >= file_min) {
                log_file_ << line << '\n';
                // Flushed after each record, so the line does not wait in the stream's buffer if
                // the program ends abruptly.
                log_file_.flush();
            }
            if (files_ok_ && lvl >= static_cast<int>(LogLevel::Error)) {
                error_file_ << line << '\n';
                error_file_.flush();
            }
            if (lvl >= static_cast<int>(LogLevel::Warning)) {
                std::cerr << line << std::endl;
            }
        } catch (...) {
            // A failure while writing never reaches the caller.
        }
    }

    bool installed() const { return installed_; }
    bool files_ok() const { return files_ok_; }
    std::string log_path() const { return log_path_.string(); }
    std::string error_path() const { return error_path_.string(); }

private:
    std::mutex mutex_;
    bool installed_;
    // Changed only in the constructor, like the paths and installed_, which is why the accessors
    // read them without the lock.
    bool files_ok_ = true;
    std::string start_date_;
    std::filesystem::path log_path_, error_path_;
    std::ofstream log_file_, error_file_;
};

namespace {

std::mutex g_sinks_mutex;
// Not replaced once set, so the first logger's folder and installed flag hold for the rest of the
// process.
std::shared_ptr<LogSinks> g_process_sinks;

// The logs folder, or an empty path and the reason when it cannot be made.
std::filesystem::path default_log_dir(std::string& error) {
    try {
        return get_logs_dir();
    } catch (const std::exception& e) {
        error = e.what();
        return {};
    }
}

}  // namespace

AppLogger::AppLogger(std::optional<std::filesystem::path> log_dir) {
    std::string folder_error;
    // folder_error can be filled only when no folder was passed in.
    log_dir_ = log_dir ? *log_dir : default_log_dir(folder_error);
    // Every logger has its folder, also one that shares the sinks of the first.
    if (!log_dir_.empty()) {
        // The error is dropped here; for the first logger, LogSinks tries the same folder again
        // and reports the failure.
        std::error_code ec;
        std::filesystem::create_directories(log_dir_, ec);
    }
    // Held from the test to the assignment, so two loggers made at once cannot each open a set of
    // sinks.
    std::lock_guard lock(g_sinks_mutex);
    if (!g_process_sinks)
        g_process_sinks = std::make_shared<LogSinks>(log_dir_, config::is_installed(), folder_error);
    sinks_ = g_process_sinks;
}

AppLogger::AppLogger(PrivateTag, const std::filesystem::path& log_dir, bool installed) : log_dir_(log_dir) {
    sinks_ = std::make_shared<LogSinks>(log_dir_, installed);
}

AppLogger::~AppLogger() = default;

std::unique_ptr<AppLogger> AppLogger::with_private_sinks(const std::filesystem::path& log_dir, bool installed) {
    // Plain new is needed because std::make_unique cannot reach the private constructor.
    return std::unique_ptr<AppLogger>(new AppLogger(PrivateTag{}, log_dir, installed));
}

// Nothing thrown in here reaches the caller, so logging can be called from error handling.
void AppLogger::record(LogLevel level, const std::string& message, const std::optional<ErrorInfo>& exception) {
    try {
        // One clock reading serves both time strings, so they cannot fall on different seconds.
        const std::time_t now = std::time(nullptr);
        // The installed program passes INFO and above only; the ring still keeps everything.
        const bool passes = !(sinks_->installed() && level == LogLevel::Debug);
        const std::string datetime = format_time(now, "%Y-%m-%d %H:%M:%S");
        if (passes) {
            std::string line = format_log_line(datetime, level, message);
            // The trace joins the same string, so a single write keeps it directly under its
            // message.
            if (exception) line += "\n" + exception->trace;
            sinks_->write(level, line);
        }
        // Built before the ring is locked, so other threads wait only for the move and the
        // counting.
        LogEntry entry;
        entry.timestamp = format_time(now, "%H:%M:%S");
        entry.datetime = datetime;
        entry.level = log_level_name(level);
        entry.message = message;
        if (exception) {
            entry.exception = exception->text;
            entry.traceback = exception->trace;
        }
        std::lock_guard lock(ring_mutex_);
        // The new entry is added before trimming: with 100 stored, the ring briefly holds 101 and
        // then loses its oldest.
        recent_logs_.push_back(std::move(entry));
        while (static_cast<int>(recent_logs_.size()) > max_recent_logs) recent_logs_.pop_front();
        // Counters run on after entries leave the ring. Debug raises only the total, so two Debug
        // records and one Critical give total 3 and errors 1.
        ++stats_.total_logs;
        switch (level) {
            case LogLevel::Error:
            case LogLevel::Critical: ++stats_.errors; break;
            case LogLevel::Warning: ++stats_.warnings; break;
            case LogLevel::Info: ++stats_.info; break;
            case LogLevel::Debug: break;
        }
    } catch (...) {
    }
}

void AppLogger::debug(const std::string& message) { record(LogLevel::Debug, message, std::nullopt); }
void AppLogger::info(const std::string& message) { record(LogLevel::Info, message, std::nullopt); }
void AppLogger::warning(const std::string& message, const std::optional<ErrorInfo>& e) { record(LogLevel::Warning, message, e); }
void AppLogger::error(const std::string& message, const std::optional<ErrorInfo>& e) { record(LogLevel::Error, message, e); }
void AppLogger::critical(const std::string& message, const std::optional<ErrorInfo>& e) { record(LogLevel::Critical, message, e); }

// The type name goes into the message and the error's own text into the entry's exception field:
// "save failed" becomes "save failed: std::runtime_error".
void AppLogger::log_exception(const std::string& message, const std::exception& e) {
    ErrorInfo info = describe_exception(e);
    error(message + ": " + info.type_name, info);
}

void AppLogger::log_exception(const std::string& message, std::exception_ptr e) {
    ErrorInfo info = describe_exception_ptr(e);
    error(message + ": " + info.type_name, info);
}

// Filters first and limits afterwards, so the limit counts matching entries only. The result is a
// copy, oldest first.
std::vector<LogEntry> AppLogger::get_recent_logs(std::optional<std::string> level, int limit) const {
    std::lock_guard lock(ring_mutex_);
    std::vector<LogEntry> picked;
    for (const auto& e : recent_logs_)
        if (!level || e.level == *level) picked.push_back(e);
    // Drops from the front to keep the newest: 60 matches with limit 50 lose the first 10. A limit
    // of 0 gives an empty list and a negative one gives every match.
    if (limit >= 0 && static_cast<int>(picked.size()) > limit)
        picked.erase(picked.begin(), picked.end() - limit);
    return picked;
}

LogStats AppLogger::get_stats() const {
    std::lock_guard lock(ring_mutex_);
    return stats_;
}

// Entries and counters are reset under one lock, so no reader sees one without the other. The
// files are not touched.
void AppLogger::clear_recent_logs() {
    std::lock_guard lock(ring_mutex_);
    recent_logs_.clear();
    stats_ = LogStats{};
}

std::string AppLogger::get_log_file_path() const { return sinks_->log_path(); }
std::string AppLogger::get_error_file_path() const { return sinks_->error_path(); }
bool AppLogger::files_open() const { return sinks_->files_ok(); }

AppLogger& app_logger() {
    // A function-local static is initialised once even when several threads call first.
    static AppLogger logger;
    return logger;
}

}  // namespace mirvalto
