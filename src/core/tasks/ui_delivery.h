#pragma once
// Results from the pool to the UI thread: a call queued on the event loop of
// the thread that owns a receiver object. A call still queued when its
// receiver is destroyed is dropped. The owner of a receiver stops the jobs
// that post to it (TaskGroup) before the receiver goes, so no worker posts
// to a destroyed object. The call runs on the receiver's thread and never
// lets an exception into the event loop (it is logged).
#include <functional>
#include <memory>

#include <QObject>

namespace mirvalto {

void post_to(QObject* receiver, std::function<void()> call);

// Gathers wake-ups: however many times workers call `request` before the
// receiver's thread has run the call, it runs once. Made and destroyed on
// the receiver's thread; `request` may be called from any thread while it
// lives (and the receiver with it).
class CoalescedCall {
public:
    CoalescedCall(QObject* receiver, std::function<void()> call);
    ~CoalescedCall();
    CoalescedCall(const CoalescedCall&) = delete;
    CoalescedCall& operator=(const CoalescedCall&) = delete;

    void request();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace mirvalto
