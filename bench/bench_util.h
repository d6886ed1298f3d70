#pragma once
// Timing helpers shared by the benchmark programs: whole commands are started
// without a shell and timed from spawn to exit.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QStandardPaths>

extern char** environ;

namespace mirvalto::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

// Runs a command; its exit code, or -1 when it could not run or was killed.
// `peak_rss_mb`, when given, receives the child's peak resident memory.
inline int run_child(const std::vector<std::string>& args, bool quiet = true, double* peak_rss_mb = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (quiet) {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    if (peak_rss_mb) *peak_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A command's wall time, or -1 when it failed.
inline double run_timed(const std::vector<std::string>& argv) {
    const auto t0 = Clock::now();
    const int rc = run_child(argv);
    const double t = seconds_since(t0);
    return rc == 0 ? t : -1.0;
}

// Several commands started at once and timed until the last one exits (the
// same work split over processes); -1 when any fails.
inline double run_timed_all(const std::vector<std::vector<std::string>>& commands) {
    const auto t0 = Clock::now();
    std::vector<pid_t> pids;
    bool ok = true;
    for (const auto& args : commands) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid;
        if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) pids.push_back(pid);
        else ok = false;
        posix_spawn_file_actions_destroy(&fa);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
    }
    const double t = seconds_since(t0);
    return ok ? t : -1.0;
}

// Two commands timed in turn, the ratio taken pair by pair after one warm-up
// run each (page cache, loaders); all -1 when either fails.
struct Figures {
    double ours = 0, other = 0, ratio = 0;
};
inline Figures paired(int runs, const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<double> ta, tb, ratios;
    if (run_timed(a) < 0 || run_timed(b) < 0) return {-1, -1, -1};
    for (int i = 0; i < runs; ++i) {
        const double x = run_timed(a), y = run_timed(b);
        if (x < 0 || y < 0) return {-1, -1, -1};
        ta.push_back(x);
        tb.push_back(y);
        ratios.push_back(x / y);
    }
    return {median(ta), median(tb), median(ratios)};
}

inline bool have_program(const char* name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

}  // namespace mirvalto::bench
