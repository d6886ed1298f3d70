#pragma once
// The one way work leaves the UI thread: a bounded pool of worker threads,
// sized once by the performance profile, that runs jobs in the order they
// were given. Every job has a cancel token; a job whose token is cancelled
// before it starts is dropped, and a running job looks at its token between
// units of work and ends early. The pool owns its threads and joins them;
// owners of jobs (a stage, a run) hold them in a TaskGroup, which cancels
// and waits for its jobs when it goes, so no job outlives the records it
// reads. A job that throws is logged and counts as failed: no exception
// crosses a thread boundary.
//
// Results go back to the UI thread through post_to (core/tasks/ui_delivery.h),
// or through a queue the UI reads at a cadence of its own where one is
// fixed. Jobs may wait for other jobs: a pool thread that waits runs queued
// jobs meanwhile, so a full pool never deadlocks on itself.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvalto {

// Shared by a job and whoever may stop it; copies refer to the same flag.
class CancelToken {
public:
    CancelToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { flag_->store(true); }
    bool cancelled() const { return flag_->load(); }
    // For engines that take a plain stop flag; valid while a copy of the token lives.
    const std::atomic<bool>* flag() const { return flag_.get(); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

class TaskRunner;

namespace tasks_detail {
struct TaskState {
    enum class Status { Queued, Running, Done };
    std::mutex mutex;
    std::condition_variable changed;
    Status status = Status::Queued;
    bool ran = false;     // false: dropped before it started (cancelled, or the pool stopped)
    bool failed = false;  // it threw
    CancelToken token;
};
}  // namespace tasks_detail

// One submitted job.
class TaskHandle {
public:
    TaskHandle() = default;
    bool valid() const { return state_ != nullptr; }
    bool done() const;
    // True when the job ran to its end without throwing.
    bool succeeded() const;
    void cancel() const {
        if (state_) state_->token.cancel();
    }
    const CancelToken& token() const { return state_->token; }
    // Blocks until the job is done or dropped. On a pool thread it runs
    // queued jobs while it waits.
    void wait() const;

private:
    friend class TaskRunner;
    TaskHandle(std::shared_ptr<tasks_detail::TaskState> state, TaskRunner* runner)
        : state_(std::move(state)), runner_(runner) {}
    std::shared_ptr<tasks_detail::TaskState> state_;
    TaskRunner* runner_ = nullptr;
};

class TaskRunner {
public:
    using Job = std::function<void(const CancelToken&)>;

    explicit TaskRunner(int workers);
    // Queued jobs are dropped, running ones finish, every thread is joined.
    ~TaskRunner();
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // The process's pool, made on first use with the performance profile's
    // worker count.
    static TaskRunner& shared();

    int worker_count() const { return static_cast<int>(threads_.size()); }

    // Queues `job`; it runs on a pool thread with `token` unless the token
    // is cancelled before it starts.
    TaskHandle submit(Job job, CancelToken token = CancelToken());

    // Takes one queued job and runs it on the calling thread; false when
    // none is queued.
    bool run_one_pending();
    // True on one of this pool's threads.
    bool on_pool_thread() const;

    // body(lo, hi) over [begin, end) split into contiguous ranges, at most
    // `max_parts` of them (0: one per pool thread and one for the caller),
    // none shorter than `min_chunk`, so small jobs run on the calling thread
    // alone. The caller works on the ranges too and returns when all are
    // done; the first exception of any range is rethrown to it.
    void parallel_for(int begin, int end, int min_chunk, int max_parts, const std::function<void(int lo, int hi)>& body);
    // fn(i) for every i in [0, count), handed out in ascending order to the
    // calling thread and at most `max_threads` - 1 pool threads (0: the
    // whole pool), so uneven items balance out. Exceptions as above.
    void for_each_index(int count, int max_threads, const std::function<void(int i)>& fn);

private:
    struct Queued {
        Job job;
        std::shared_ptr<tasks_detail::TaskState> state;
    };
    void worker_loop();
    void run(Queued& item);
    void run_ranges(int begin, int end, int parts, int threads, const std::function<void(int, int)>& body);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Queued> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Jobs that belong to one owner. Destroying the group cancels every job it
// still has and waits for them, so the owner may go right after.
class TaskGroup {
public:
    explicit TaskGroup(TaskRunner& runner = TaskRunner::shared()) : runner_(&runner) {}
    ~TaskGroup() { cancel_and_wait(); }
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Each job gets a token of its own.
    TaskHandle submit(TaskRunner::Job job);
    // Cancels every job given so far; jobs submitted later run.
    void cancel_all();
    void wait_all();
    void cancel_and_wait() {
        cancel_all();
        wait_all();
    }
    // No job of the group is queued or running.
    bool idle();
    TaskRunner& runner() const { return *runner_; }

private:
    void forget_finished();
    TaskRunner* runner_;
    std::mutex mutex_;
    std::vector<TaskHandle> jobs_;
};

}  // namespace mirvalto
