/*
 * Queues functions on a receiver's event loop and logs whatever they throw there. A coalesced call
 * keeps its function and pending flag in a block that the queued closure co-owns, so a closure
 * that runs after the call object is gone still finds valid memory.
 */
#include "core/tasks/ui_delivery.h"

#include <atomic>
#include <exception>
#include <memory>

#include "core/logging/logger.h"

namespace mirvalto {

void post_to(QObject* receiver, std::function<void()> call) {
    if (!receiver || !call) return;
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)] {
            try {
                call();
            } catch (const std::exception& e) {
                app_logger().log_exception("خطا در نمایش نتیجه کار پسزمینه", e);
            } catch (...) {
                app_logger().log_exception("خطا در نمایش نتیجه کار پسزمینه", std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

struct CoalescedCall::Shared {
    QObject* receiver = nullptr;
    std::function<void()> call;  // touched on the receiver's thread only
    std::atomic<bool> pending{false};
};

CoalescedCall::CoalescedCall(QObject* receiver, std::function<void()> call) : shared_(std::make_shared<Shared>()) {
    shared_->receiver = receiver;
    shared_->call = std::move(call);
}

// A call still queued finds no function and does nothing.
CoalescedCall::~CoalescedCall() { shared_->call = nullptr; }

void CoalescedCall::request() {
    if (shared_->pending.exchange(true)) return;
    std::shared_ptr<Shared> s = shared_;
    post_to(s->receiver, [s] {
        // Cleared before the call rather than after it: a request made while the function runs
        // then queues another call, so news arriving midway is not lost.
        s->pending.store(false);
        if (s->call) s->call();
    });
}

}  // namespace mirvalto
