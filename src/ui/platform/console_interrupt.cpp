/*
 * Carries a signal over to Qt's event loop. On Unix the handler sets a flag and writes one byte to
 * a socket pair, whose other end wakes a notifier that runs the callback. Elsewhere only the flag
 * is set, and callers must poll it.
 */
#include "ui/platform/console_interrupt.h"

#include <atomic>
#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace mirvalto::platform {

namespace {
std::atomic<bool> interrupted{false};
#ifdef Q_OS_UNIX
int fds[2] = {-1, -1};

// Runs in signal context, so it keeps to async-signal-safe work; the callback itself has to wait
// for the event loop.
void on_signal(int) {
    interrupted = true;
    const char byte = 1;
    if (fds[0] >= 0) {
        [[maybe_unused]] const auto n = ::write(fds[0], &byte, 1);
    }
}
#else
void on_signal(int) { interrupted = true; }
#endif
}  // namespace

void install_console_interrupt(std::function<void()> on_interrupt) {
#ifdef Q_OS_UNIX
    if (fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0 && qApp) {
        auto* notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, qApp, [cb = std::move(on_interrupt)] {
            char byte;
            [[maybe_unused]] const auto n = ::read(fds[1], &byte, 1);
            if (cb) cb();
        });
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
#else
    (void)on_interrupt;
    std::signal(SIGINT, on_signal);
#endif
}

bool console_interrupted() { return interrupted.load(); }

}  // namespace mirvalto::platform
