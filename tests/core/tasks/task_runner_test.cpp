/*
 * Exercises the worker pool, the ordered runs built on it and the delivery of calls to a Qt
 * object's thread. Jobs go in through submit and are followed through handles, which can cancel or
 * wait; a group does both for its jobs when it ends. run_ordered produces results in parallel but
 * hands them over by index, within limits on slots and bytes. The jobs capture test locals by
 * reference, so the tests wait for them before those locals go. Short sleeps shape the timing,
 * while atomics, a mutex or a gate make it observable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QObject>

#include "core/tasks/ordered_results.h"
#include "core/tasks/task_runner.h"
#include "core/tasks/ui_delivery.h"

using namespace mirvalto;
using namespace std::chrono_literals;

namespace {

// Blocks the pool's threads until released, so tests can see what waits.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    // Stays true once set, so a job that reaches the gate after the release passes straight
    // through.
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate covers spurious wake-ups and a release that came before the wait.
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            // The inner scope ends the lock before the notify, so woken threads do not run into a
            // mutex that is still held.
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

}  // namespace

TEST(TaskRunner, ABoundedPoolRunsJobsAndDropsThoseCancelledBeforeTheyStart) {
    TaskRunner runner(2);
    EXPECT_EQ(runner.worker_count(), 2);
    Gate gate;
    // peak holds the highest number of jobs seen inside at once; ran counts those that got past
    // the gate.
    std::atomic<int> running{0}, peak{0}, ran{0};
    std::vector<TaskHandle> handles;
    for (int i = 0; i < 6; ++i)
        handles.push_back(runner.submit([&](const CancelToken&) {
            const int now = ++running;
            int seen = peak.load();
            // Raises peak without a lock. A failed exchange reloads seen, so the loop tries again
            // only while this thread's count is still the higher one: with now 2 and peak 1 it
            // stores 2, with peak already 2 it stops.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            gate.wait();
            --running;
            ++ran;
        }));
    // Two run, four wait; cancel two of those that wait.
    std::this_thread::sleep_for(20ms);
    // Both threads are held at the gate by the first jobs, so 4 and 5 are still queued and can be
    // dropped before they start.
    handles[4].cancel();
    handles[5].cancel();
    gate.release();
    // Waiting also returns for a cancelled job, which counts as done but not as succeeded.
    for (auto& h : handles) h.wait();
    EXPECT_EQ(peak.load(), 2);
    EXPECT_EQ(ran.load(), 4);
    EXPECT_TRUE(handles[0].succeeded());
    EXPECT_FALSE(handles[5].succeeded());
    EXPECT_TRUE(handles[5].done());
}

TEST(TaskRunner, AJobThatThrowsIsLoggedAndCountsAsFailed) {
    TaskRunner runner(1);
    TaskHandle bad = runner.submit([](const CancelToken&) { throw std::runtime_error("broken"); });
    // Runs on the same single thread as the failed job, so its success shows that the exception
    // did not end the worker.
    TaskHandle after = runner.submit([](const CancelToken&) {});
    bad.wait();
    after.wait();
    EXPECT_TRUE(bad.done());
    EXPECT_FALSE(bad.succeeded());
    EXPECT_TRUE(after.succeeded());
}

TEST(TaskRunner, ARunningJobSeesItsTokenAndAGroupWaitsForItsJobs) {
    TaskRunner runner(2);
    std::atomic<bool> started{false}, saw_cancel{false};
    {
        TaskGroup group(runner);
        group.submit([&](const CancelToken& token) {
            started = true;
            while (!token.cancelled()) std::this_thread::sleep_for(1ms);
            // Holds the job back after it sees the cancel. If the group's end did not wait,
            // saw_cancel would still be false at the check.
            std::this_thread::sleep_for(20ms);
            saw_cancel = true;
        });
        while (!started) std::this_thread::sleep_for(1ms);
        // The job is known to have started and loops until cancelled, so the group cannot be idle
        // yet.
        EXPECT_FALSE(group.idle());
    }  // the group cancels and waits here
    EXPECT_TRUE(saw_cancel.load());
}

TEST(TaskRunner, JobsThatWaitForJobsNeverDeadlockAFullPool) {
    // One thread: a job waiting for a job queued behind it runs that job itself.
    TaskRunner runner(1);
    std::atomic<int> inner_done{0};
    // This job fills the pool's only thread, so the three inner jobs could not start if its wait
    // merely blocked.
    TaskHandle outer = runner.submit([&](const CancelToken&) {
        std::vector<TaskHandle> inner;
        for (int i = 0; i < 3; ++i) inner.push_back(runner.submit([&](const CancelToken&) { ++inner_done; }));
        for (auto& h : inner) h.wait();
    });
    outer.wait();
    EXPECT_EQ(inner_done.load(), 3);
}

TEST(TaskRunner, ParallelLoopsCoverEveryIndexOnceAndCarryTheirErrorBack) {
    TaskRunner runner(3);
    // Each row is count, min_chunk and parts. The rows include a smallest chunk larger than the
    // whole range (5 against 100), a set number of parts, and an empty range.
    for (const auto& [count, min_chunk, parts] : std::vector<std::tuple<int, int, int>>{
             {1000, 16, 0}, {7, 1, 0}, {5, 100, 0}, {100, 1, 2}, {0, 1, 0}}) {
        std::vector<std::atomic<int>> hits(static_cast<std::size_t>(count));
        runner.parallel_for(0, count, min_chunk, parts, [&](int lo, int hi) {
            // Ranges are half-open, lo included and hi not; an overlap would count an index twice
            // and a gap would leave it at 0.
            for (int i = lo; i < hi; ++i) ++hits[static_cast<std::size_t>(i)];
        });
        for (int i = 0; i < count; ++i) ASSERT_EQ(hits[static_cast<std::size_t>(i)].load(), 1) << count << " " << i;
    }
    std::vector<std::atomic<int>> each(50);
    runner.for_each_index(50, 2, [&](int i) { ++each[static_cast<std::size_t>(i)]; });
    for (auto& e : each) EXPECT_EQ(e.load(), 1);
    EXPECT_THROW(runner.parallel_for(0, 100, 1, 0,
                                     [](int lo, int) {
                                         // Only ranges that do not begin at 0 throw, so the loop
                                         // has to be split and the error has to travel from a
                                         // later part back to the caller.
                                         if (lo > 0) throw std::runtime_error("range failed");
                                     }),
                 std::runtime_error);
    // From inside a pool job, on a pool of one.
    TaskRunner one(1);
    std::atomic<int> sum{0};
    // The outer job holds the pool's one thread, so the loop must make progress on that same
    // thread. The indices 0 to 19 add up to 190.
    one.submit([&](const CancelToken&) { one.for_each_index(20, 0, [&](int i) { sum += i; }); }).wait();
    EXPECT_EQ(sum.load(), 190);
}

TEST(OrderedResults, HandsResultsOverInOrderWithinTheBudget) {
    TaskRunner runner(4);
    // Later indices finish first; each result weighs 10 bytes.
    std::vector<int> consumed, finished;
    std::atomic<int> in_flight{0}, peak{0};
    OrderedRunOptions options;
    options.max_in_flight = 3;
    // The callbacks are, in order: produce a result, give its weight in bytes, note that an index
    // finished, and take the result in turn. The last two fill plain vectors without a lock, so
    // the test counts on them not running at the same time.
    const bool complete = run_ordered<int>(
        runner, 12, options,
        [&](int i) {
            const int now = ++in_flight;
            int seen = peak.load();
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Job 0 sleeps 24 ms and job 11 only 2 ms, so results become ready out of order and
            // have to be held back.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - i)));
            --in_flight;
            return i * i;
        },
        [](const int&) -> std::size_t { return 10; },
        [&](int i, std::optional<int>&) { finished.push_back(i); },
        [&](int i, std::optional<int>& r) {
            ASSERT_TRUE(r);
            EXPECT_EQ(*r, i * i);
            consumed.push_back(i);
        });
    EXPECT_TRUE(complete);
    EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Only the number is checked here, since finishing may happen in a different order from the
    // hand-over.
    EXPECT_EQ(finished.size(), 12u);
    EXPECT_LE(peak.load(), 3);

    // A budget smaller than one result still lets the next in turn through,
    // one at a time; a throwing producer gives an empty result.
    options.max_in_flight = 8;
    // Each result weighs 10, so none fits the budget of 5; the run would stall if the next in turn
    // were not let through.
    options.byte_budget = 5;
    consumed.clear();
    std::vector<bool> present;
    run_ordered<int>(
        runner, 4, options,
        [](int i) -> int {
            if (i == 2) throw std::runtime_error("no page");
            return i;
        },
        [](const int&) -> std::size_t { return 10; }, [](int, std::optional<int>&) {},
        [&](int i, std::optional<int>& r) {
            consumed.push_back(i);
            // Index 2 is still handed over, with an empty result, so a failure leaves no gap in
            // the sequence.
            present.push_back(r.has_value());
        });
    EXPECT_EQ(consumed, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(present, (std::vector<bool>{true, true, false, true}));

    // Cancelled: nothing more is handed over, and every started job has ended.
    CancelToken stop;
    // The options hold only a pointer, so the token has to outlive the run.
    options.cancel = &stop;
    options.byte_budget = 1 << 20;
    std::atomic<int> produced{0};
    consumed.clear();
    EXPECT_FALSE(run_ordered<int>(
        runner, 100, options,
        [&](int i) {
            ++produced;
            std::this_thread::sleep_for(1ms);
            return i;
        },
        [](const int&) -> std::size_t { return 1; },
        [&](int i, std::optional<int>&) {
            // Cancels as index 3 finishes. Results go out in order, so no more than 0 to 3 can
            // have been consumed.
            if (i == 3) stop.cancel();
        },
        [&](int i, std::optional<int>&) { consumed.push_back(i); }));
    EXPECT_LT(produced.load(), 100);
    EXPECT_LE(consumed.size(), 4u);
}

TEST(OrderedResults, StartCostsKeepTheWorkInFlightWithinTheBudget) {
    // Jobs of 30 bytes each under a budget of 100: at most three run at
    // once, however many threads and slots there are; a job larger than the
    // budget runs alone once it is next in turn; results stay in order.
    TaskRunner runner(6);
    // The job of 250 sits in the middle, with small jobs before and after it that could wrongly
    // overlap it.
    const std::vector<std::size_t> costs = {30, 30, 30, 30, 30, 250, 30, 30, 30, 30, 30, 30};
    std::mutex mutex;
    std::size_t running_cost = 0, peak_cost = 0;
    bool big_ran_alone = false;
    OrderedRunOptions options;
    options.max_in_flight = 12;
    options.byte_budget = 100;
    // Charged before a job starts, unlike the weight of the finished result, which is just 1 byte
    // here. The budget therefore limits the running work.
    options.start_cost = [&](int i) { return costs[static_cast<std::size_t>(i)]; };
    std::vector<int> consumed;
    EXPECT_TRUE(run_ordered<int>(
        runner, static_cast<int>(costs.size()), options,
        [&](int i) {
            const std::size_t c = costs[static_cast<std::size_t>(i)];
            {
                std::lock_guard lock(mutex);
                running_cost += c;
                peak_cost = std::max(peak_cost, running_cost);
                // Looks only at the moment the large job enters. A small job that joined later
                // would lift peak_cost above 250, which the check after the run catches.
                if (c > 100) big_ran_alone = running_cost == c;
            }
            // Sleeps of 3 to 7 ms (3, 5, 7, 4, 6 and again) make jobs finish in another order than
            // they started.
            std::this_thread::sleep_for(std::chrono::milliseconds(3 + (i * 7) % 5));
            {
                std::lock_guard lock(mutex);
                running_cost -= c;
            }
            return i;
        },
        [](const int&) -> std::size_t { return 1; }, [](int, std::optional<int>&) {},
        [&](int i, std::optional<int>&) { consumed.push_back(i); }));
    EXPECT_EQ(consumed.size(), costs.size());
    EXPECT_TRUE(std::is_sorted(consumed.begin(), consumed.end()));
    EXPECT_LE(peak_cost, 250u);
    EXPECT_TRUE(big_ran_alone);
    // Apart from the large job, never more than three small ones together.
    running_cost = peak_cost = 0;
    std::vector<std::size_t> small(12, 30);
    // Same budget with equal costs, as the earlier peak of 250 would hide a fourth small job
    // running beside three others.
    options.start_cost = [&](int i) { return small[static_cast<std::size_t>(i)]; };
    run_ordered<int>(
        runner, 12, options,
        [&](int i) {
            {
                std::lock_guard lock(mutex);
                running_cost += 30;
                peak_cost = std::max(peak_cost, running_cost);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(6 + i % 3));
            // Held until the lambda returns, so the subtraction never races with another job's
            // entry.
            std::lock_guard lock(mutex);
            running_cost -= 30;
            return i;
        },
        [](const int&) -> std::size_t { return 1; }, [](int, std::optional<int>&) {}, [](int, std::optional<int>&) {});
    // Three jobs make 90; a fourth would reach 120 and break the budget of 100.
    EXPECT_LE(peak_cost, 90u);
    EXPECT_GE(peak_cost, 60u);  // and the pool did run several at once
}

TEST(OrderedResults, AWriterThatThrowsStopsTheRunOnceItsJobsAreDone) {
    // A disk that fails while page 2 is written: the failure reaches the
    // caller, no page starts after it, and no job still runs once it has
    // (the jobs read the caller's locals, which are gone right after).
    TaskRunner runner(4);
    std::atomic<int> running{0}, started{0};
    OrderedRunOptions options;
    options.max_in_flight = 6;
    // A type of its own shows that the writer's exception arrives unchanged, not replaced by a
    // general runtime_error.
    struct DiskFull : std::runtime_error {
        DiskFull() : std::runtime_error("disk full") {}
    };
    EXPECT_THROW(run_ordered<int>(
                     runner, 50, options,
                     [&](int i) {
                         ++started;
                         ++running;
                         std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
                         --running;
                         return i;
                     },
                     [](const int&) -> std::size_t { return 1; }, [](int, std::optional<int>&) {},
                     [&](int i, std::optional<int>&) {
                         // Thrown by the callback that takes results in turn, while other jobs may
                         // be running or queued in the six slots.
                         if (i == 2) throw DiskFull();
                     }),
                 DiskFull);
    // Checked right after the throw: run_ordered must have waited for its jobs before passing the
    // error on.
    EXPECT_EQ(running.load(), 0);
    const int at_throw = started.load();
    EXPECT_LT(at_throw, 50);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A job left in the queue would have started during the pause and raised the count.
    EXPECT_EQ(started.load(), at_throw);
}

TEST(UiDelivery, CallsReachTheReceiversThreadAndAreDroppedWhenItIsGone) {
    TaskRunner runner(2);
    auto receiver = std::make_unique<QObject>();
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<int> calls{0};
    std::thread::id seen;
    // Waiting on the handle proves the call was posted, not that it ran; that takes the event loop
    // of the receiver's thread.
    runner.submit([&, r = receiver.get()](const CancelToken&) { post_to(r, [&] { seen = std::this_thread::get_id(); ++calls; }); })
        .wait();
    EXPECT_EQ(calls.load(), 0);  // queued, not run on the worker
    // The receiver was created on this thread, so its queued calls run here.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(seen, ui);

    // Many wake-ups before the loop runs come out as one call.
    int coalesced = 0;
    {
        CoalescedCall wake(receiver.get(), [&] { ++coalesced; });
        // Returns after all 20 requests are made, and no event is processed in between, so they
        // can merge into one call.
        runner.for_each_index(20, 0, [&](int) { wake.request(); });
        QCoreApplication::processEvents();
        EXPECT_EQ(coalesced, 1);
        // Leaves a call pending while the object goes out of scope; running it later would use an
        // object that is gone.
        wake.request();
    }  // gone before its queued call runs
    QCoreApplication::processEvents();
    EXPECT_EQ(coalesced, 1);

    runner.submit([&, r = receiver.get()](const CancelToken&) { post_to(r, [&] { ++calls; }); }).wait();
    // The wait above ensures the call is already queued when the receiver is destroyed, so this
    // tests dropping a pending call and the count stays 1.
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.load(), 1);
}
