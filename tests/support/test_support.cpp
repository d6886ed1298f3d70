#include "support/test_support.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include <sys/resource.h>

#include <gtest/gtest.h>
#include <QGuiApplication>
#ifdef MIRVALTO_UI_TESTS
#include <QApplication>
#endif

#include "core/config/config.h"

namespace mirvalto::test {

TempDir::TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("mirvalto_test_" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

FileSizeLimit::FileSizeLimit(unsigned long long bytes) {
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    saved_cur_ = lim.rlim_cur;
    // Without this the process would be killed at the first write beyond.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit lim{};
    getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = static_cast<rlim_t>(saved_cur_);
    setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, old_handler_);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace mirvalto::test

// Every test binary runs with a GUI application object (offscreen), a private
// per-user data folder and a private home, so no test touches a real profile.
int main(int argc, char** argv) {
    // Each test process gets its own home and temporary folder, so tests that
    // run in parallel never see each other's files.
    static mirvalto::test::TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    const std::filesystem::path tmp = home.path() / "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    unsetenv("LOCALAPPDATA");
    unsetenv("APPDATA");
    // No test reaches the program's web site; tests that need an announcement
    // serve it themselves.
    mirvalto::config::set_announcement_url("");
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef MIRVALTO_UI_TESTS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
