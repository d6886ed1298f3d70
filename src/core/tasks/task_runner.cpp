/*
 * Runs jobs from one locked queue on a fixed set of threads. submit pairs a job with a shared
 * state, and run brings that state to Done whether the job returns, throws or was cancelled before
 * it began, so a wait on a handle ends. A pool thread that waits runs queued jobs meanwhile, and
 * the parallel loops let the calling thread take ranges beside its helpers, so neither depends on
 * a free worker. TaskGroup keeps handles so that several jobs can be cancelled or awaited
 * together.
 */
#include "core/tasks/task_runner.h"

#include <algorithm>
#include <exception>

#include "core/logging/logger.h"
#include "core/performance/performance_manager.h"

namespace mirvalto {

namespace {

// The pool whose worker this thread is, if any.
thread_local const TaskRunner* current_pool = nullptr;

using tasks_detail::TaskState;

// Sets the status and both flags under one lock, so whoever sees Done also sees the right outcome.
// A job that was dropped or cancelled before starting has ran false: wait returns, but succeeded
// is false.
void finish(TaskState& state, bool ran, bool failed) {
    {
        std::lock_guard lock(state.mutex);
        state.status = TaskState::Status::Done;
        state.ran = ran;
        state.failed = failed;
    }
    state.changed.notify_all();
}

}  // namespace

// ---------------------------------------------------------------------------
// TaskHandle

bool TaskHandle::done() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->status == TaskState::Status::Done;
}

bool TaskHandle::succeeded() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->status == TaskState::Status::Done && state_->ran && !state_->failed;
}

void TaskHandle::wait() const {
    if (!state_) return;
    // A pool thread that waits keeps the pool going: the job it waits for
    // may be queued behind others that only it is free to run.
    if (runner_ && runner_->on_pool_thread()) {
        // An empty queue means the awaited job was already taken by some thread, so blocking below
        // cannot starve it.
        while (!done())
            if (!runner_->run_one_pending()) break;
    }
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->status == TaskState::Status::Done; });
}

// ---------------------------------------------------------------------------
// TaskRunner

TaskRunner::TaskRunner(int workers) {
    workers = std::max(1, workers);
    threads_.reserve(static_cast<std::size_t>(workers));
    try {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_loop(); });
    } catch (const std::exception& e) {
        // Fewer threads than asked for still run every job.
        app_logger().warning(std::string("همه رشتههای کاری ساخته نشد: ") + e.what());
        // Without a single thread nothing would serve the queue, so the error goes to the caller.
        if (threads_.empty()) throw;
    }
}

TaskRunner::~TaskRunner() {
    std::deque<Queued> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Queued jobs are taken away under the lock and marked done without running, so their
        // waiters wake; jobs already running are finished before the join returns. The captures of
        // the dropped jobs are released only after the join.
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& item : dropped) finish(*item.state, false, false);
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

TaskRunner& TaskRunner::shared() {
    static TaskRunner runner([] {
        try {
            return get_performance_manager().get_max_workers();
        } catch (...) {
            const unsigned n = std::thread::hardware_concurrency();
            // A count of 0 means the hardware could not tell, and 2 is used; 32 would be held to
            // 14.
            return static_cast<int>(std::clamp(n == 0 ? 2u : n, 2u, 14u));
        }
    }());
    return runner;
}

bool TaskRunner::on_pool_thread() const { return current_pool == this; }

TaskHandle TaskRunner::submit(Job job, CancelToken token) {
    auto state = std::make_shared<TaskState>();
    state->token = std::move(token);
    {
        std::lock_guard lock(mutex_);
        // After stopping began the job is not queued, and its handle is done from the start, so
        // waiting on it returns at once.
        if (stopping_) {
            state->status = TaskState::Status::Done;
            return TaskHandle(state, this);
        }
        queue_.push_back(Queued{std::move(job), state});
    }
    wake_.notify_one();
    return TaskHandle(state, this);
}

void TaskRunner::run(Queued& item) {
    TaskState& state = *item.state;
    // The runner looks at the token only here; a job already running has to check the token it is
    // passed.
    if (state.token.cancelled()) {
        finish(state, false, false);
        return;
    }
    {
        std::lock_guard lock(state.mutex);
        state.status = TaskState::Status::Running;
    }
    bool failed = false;
    // An exception must not leave a worker thread, as that would end the program; it is logged and
    // kept as the failed flag.
    try {
        item.job(state.token);
    } catch (const std::exception& e) {
        failed = true;
        app_logger().log_exception("خطا در کار پسزمینه", e);
    } catch (...) {
        failed = true;
        app_logger().log_exception("خطا در کار پسزمینه", std::current_exception());
    }
    // The job's captures go before anyone hears it is done.
    item.job = nullptr;
    finish(state, true, failed);
}

bool TaskRunner::run_one_pending() {
    Queued item;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        item = std::move(queue_.front());
        queue_.pop_front();
    }
    // Runs with the queue unlocked, so the job may itself submit or run others.
    run(item);
    return true;
}

void TaskRunner::worker_loop() {
    current_pool = this;
    for (;;) {
        Queued item;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        run(item);
    }
}

namespace {

// The ranges of one parallel_for. Helpers that start after every range was
// taken find nothing to do and never touch the body.
struct ForState {
    int begin = 0, total = 0, parts = 1;
    const std::function<void(int, int)>* body = nullptr;
    std::atomic<int> next{0};
    std::mutex mutex;
    std::condition_variable all_done;
    int finished = 0;
    std::exception_ptr failure;

    // Start of range i, and so the end of range i - 1. The product is formed in 64 bits so it
    // cannot overflow, and rounding leaves no gap: 10 items in 3 parts split at 0, 3, 6 and 10.
    int bound(int i) const { return begin + static_cast<int>(static_cast<long long>(total) * i / parts); }

    void run_ranges() {
        for (;;) {
            // The atomic counter gives each range to exactly one thread.
            const int i = next.fetch_add(1);
            if (i >= parts) return;
            std::exception_ptr error;
            try {
                (*body)(bound(i), bound(i + 1));
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex);
                // The first error is kept and the remaining ranges still run. A failed range
                // counts as finished too, or the wait in run_ranges would never end.
                if (error && !failure) failure = error;
                if (++finished < parts) continue;
            }
            all_done.notify_all();
        }
    }
};

}  // namespace

void TaskRunner::run_ranges(int begin, int end, int parts, int threads, const std::function<void(int, int)>& body) {
    // Shared with the helpers because one may start after this call has returned. It then finds no
    // range left and does not follow the body pointer, which is valid only during the call.
    auto state = std::make_shared<ForState>();
    state->begin = begin;
    state->total = end - begin;
    state->parts = parts;
    state->body = &body;
    // Starts at 1 because the calling thread is one of the threads.
    for (int i = 1; i < threads; ++i) submit([state](const CancelToken&) { state->run_ranges(); });
    state->run_ranges();
    {
        std::unique_lock lock(state->mutex);
        state->all_done.wait(lock, [&] { return state->finished == state->parts; });
    }
    if (state->failure) std::rethrow_exception(state->failure);
}

void TaskRunner::parallel_for(int begin, int end, int min_chunk, int max_parts,
                              const std::function<void(int, int)>& body) {
    const int total = end - begin;
    if (total <= 0) return;
    const int limit = max_parts > 0 ? max_parts : worker_count() + 1;
    // Rounded down so that parts do not fall below min_chunk: 100 items with a chunk of 30 allow 3
    // parts, of 33, 33 and 34.
    const int by_size = std::max(1, total / std::max(1, min_chunk));
    const int parts = std::clamp(std::min(limit, by_size), 1, total);
    if (parts == 1) {
        body(begin, end);
        return;
    }
    run_ranges(begin, end, parts, parts, body);
}

// Makes every index a range of its own, so threads fetch the next index as they get free and
// uneven work spreads out. With several threads an fn that throws does not stop the other indices;
// with one thread the loop ends there.
void TaskRunner::for_each_index(int count, int max_threads, const std::function<void(int)>& fn) {
    if (count <= 0) return;
    const int threads = std::clamp(max_threads > 0 ? max_threads : worker_count() + 1, 1, count);
    const std::function<void(int, int)> body = [&fn](int lo, int hi) {
        for (int i = lo; i < hi; ++i) fn(i);
    };
    if (threads == 1) {
        body(0, count);
        return;
    }
    run_ranges(0, count, count, threads, body);
}

// ---------------------------------------------------------------------------
// TaskGroup

void TaskGroup::forget_finished() {
    jobs_.erase(std::remove_if(jobs_.begin(), jobs_.end(), [](const TaskHandle& h) { return h.done(); }), jobs_.end());
}

TaskHandle TaskGroup::submit(TaskRunner::Job job) {
    TaskHandle handle = runner_->submit(std::move(job));
    std::lock_guard lock(mutex_);
    // Dropping finished handles at each submit keeps the list from growing with every job ever
    // run.
    forget_finished();
    jobs_.push_back(handle);
    return handle;
}

// Returns without waiting; wait_all tells when the jobs are over.
void TaskGroup::cancel_all() {
    std::lock_guard lock(mutex_);
    for (const auto& h : jobs_) h.cancel();
}

void TaskGroup::wait_all() {
    std::vector<TaskHandle> jobs;
    {
        std::lock_guard lock(mutex_);
        // Waits on a copy with the mutex free, so other threads and the jobs themselves can still
        // use the group. Jobs added after the copy are not waited for.
        jobs = jobs_;
    }
    for (const auto& h : jobs) h.wait();
    std::lock_guard lock(mutex_);
    forget_finished();
}

bool TaskGroup::idle() {
    std::lock_guard lock(mutex_);
    forget_finished();
    return jobs_.empty();
}

}  // namespace mirvalto
