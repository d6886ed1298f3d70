#pragma once
// Work on the pool, results in order: produce(i) runs on the pool for every
// i in [0, count), and the calling thread receives each result in ascending
// i as soon as it and all before it are done, so a writer can put pages
// into a file in order while later pages are still being made.
//
// Memory stays bounded: a new index starts only while fewer than
// `max_in_flight` are started but not yet handed over, and while the
// results waiting for their turn hold fewer than `byte_budget` bytes (the
// next one in turn may always start, so a result larger than the budget
// still passes). With `start_cost` the budget holds the work in flight too:
// an index counts its start cost (the memory its job works in) from its
// start until its result arrives, then the result's own bytes until it is
// handed over, and it starts only while everything counted, its own cost
// included, stays within the budget. A finished job starts the next index
// itself when the bounds allow, so the pool stays fed even while the
// calling thread is busy writing.
//
// produce and bytes_of must be safe to run on several threads at once; a
// produce that throws is logged and its result arrives empty. A finished or
// consume that throws ends the run early and reaches the caller once every
// started job is done. The calling
// thread may be a pool thread: while it waits it runs queued jobs.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/logging/logger.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

struct OrderedRunOptions {
    int max_in_flight = 8;
    std::size_t byte_budget = std::size_t{256} << 20;
    // Bytes index i works in while its job runs; called on any thread, with
    // a lock held, so it must be cheap and must not throw. Empty: nothing is
    // counted before a result arrives.
    std::function<std::size_t(int)> start_cost;
    // Set: no index starts once it is cancelled; those running finish and
    // their results are dropped.
    const CancelToken* cancel = nullptr;
};

// Calls finished(i, result) in the order the results come in, then
// consume(i, result) in ascending i; both on the calling thread. Returns
// false when it was cancelled before every result was handed over.
template <class T>
bool run_ordered(TaskRunner& runner, int count, const OrderedRunOptions& options,
                 const std::function<T(int)>& produce, const std::function<std::size_t(const T&)>& bytes_of,
                 const std::function<void(int, std::optional<T>&)>& finished,
                 const std::function<void(int, std::optional<T>&)>& consume) {
    if (count <= 0) return true;

    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::deque<std::tuple<int, std::optional<T>, std::size_t>> inbox;
        int next_start = 0;     // the next index to start
        int next_turn = 0;      // the next index to hand over
        std::size_t waiting_bytes = 0;  // results that arrived and wait for their turn
        std::size_t running_cost = 0;   // start costs of the jobs whose results have not arrived
        std::vector<std::size_t> costs; // each started index's start cost, with start_cost
        const std::function<std::size_t(int)>* start_cost = nullptr;
        bool stopped = false;
        int count = 0;
        int max_in_flight = 1;
        std::size_t byte_budget = 0;
        const CancelToken* cancel = nullptr;
        // Starts a job. Its references die with run_ordered, which returns
        // only when every started job has delivered and no job can start
        // another; a worker may still be finishing a call of it then, so it
        // is left in place rather than cleared.
        std::function<void(int)> launch;

        // Indices that may start now; the caller of this holds the mutex.
        std::vector<int> take_starts() {
            std::vector<int> starts;
            if (cancel && cancel->cancelled()) stopped = true;
            while (!stopped && next_start < count && next_start - next_turn < max_in_flight) {
                const bool first_in_turn = next_start == next_turn;
                if (start_cost) {
                    const std::size_t cost = (*start_cost)(next_start);
                    if (!first_in_turn && running_cost + waiting_bytes + cost > byte_budget) break;
                    costs[static_cast<std::size_t>(next_start)] = cost;
                    running_cost += cost;
                } else if (!first_in_turn && waiting_bytes >= byte_budget) {
                    break;
                }
                starts.push_back(next_start++);
            }
            return starts;
        }
        // A result of index `i` holding `bytes` has arrived; the caller holds the mutex.
        void arrive(int i, std::size_t bytes) {
            waiting_bytes += bytes;
            if (start_cost) {
                std::size_t& cost = costs[static_cast<std::size_t>(i)];
                running_cost -= std::min(running_cost, cost);
                cost = 0;
            }
        }
    };
    auto shared = std::make_shared<Shared>();
    shared->count = count;
    shared->max_in_flight = std::max(1, options.max_in_flight);
    shared->byte_budget = options.byte_budget;
    shared->cancel = options.cancel;
    if (options.start_cost) {
        shared->start_cost = &options.start_cost;
        shared->costs.assign(static_cast<std::size_t>(count), 0);
    }

    // Delivers an empty result for a job the pool dropped before it ran.
    struct Delivery {
        std::shared_ptr<Shared> to;
        int index = 0;
        bool sent = false;
        void send(std::optional<T> result, std::size_t bytes) {
            std::vector<int> starts;
            {
                std::lock_guard lock(to->mutex);
                to->inbox.emplace_back(index, std::move(result), bytes);
                to->arrive(index, bytes);
                starts = to->take_starts();
            }
            sent = true;
            to->arrived.notify_all();
            for (int i : starts) to->launch(i);
        }
        ~Delivery() {
            if (!sent) {
                std::lock_guard lock(to->mutex);
                to->inbox.emplace_back(index, std::nullopt, 0);
                to->arrive(index, 0);
                sent = true;
            }
            to->arrived.notify_all();
        }
    };

    Shared* state = shared.get();
    // Jobs hold the state; its launcher only points back, so nothing keeps itself alive.
    std::weak_ptr<Shared> weak = shared;
    state->launch = [weak, &runner, &produce, &bytes_of](int index) {
        auto owner = weak.lock();
        if (!owner) return;
        auto delivery = std::make_shared<Delivery>();
        delivery->to = owner;
        delivery->index = index;
        runner.submit([delivery, &produce, &bytes_of](const CancelToken&) {
            std::optional<T> result;
            std::size_t bytes = 0;
            try {
                result = produce(delivery->index);
                bytes = bytes_of(*result);
            } catch (const std::exception& e) {
                app_logger().log_exception("خطا در کار پسزمینه", e);
            } catch (...) {
                app_logger().log_exception("خطا در کار پسزمینه", std::current_exception());
            }
            delivery->send(std::move(result), bytes);
        });
    };

    auto submit_starts = [&] {
        std::vector<int> starts;
        {
            std::lock_guard lock(state->mutex);
            starts = state->take_starts();
        }
        for (int i : starts) state->launch(i);
    };

    auto take_one = [&]() -> std::tuple<int, std::optional<T>, std::size_t> {
        std::unique_lock lock(state->mutex);
        while (state->inbox.empty()) {
            if (runner.on_pool_thread()) {
                lock.unlock();
                const bool helped = runner.run_one_pending();
                lock.lock();
                if (helped) continue;
            }
            state->arrived.wait(lock, [&] { return !state->inbox.empty(); });
        }
        auto item = std::move(state->inbox.front());
        state->inbox.pop_front();
        return item;
    };

    std::map<int, std::pair<std::optional<T>, std::size_t>> waiting;
    int arrived = 0;
    // A finished or consume that throws stops the run: nothing more starts,
    // the jobs already started (they read produce and bytes_of) are waited
    // for, and the exception goes on to the caller.
    std::exception_ptr failure;
    submit_starts();
    try {
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            const bool all_handed_over = state->next_turn == count;
            if (arrived == state->next_start && (all_handed_over || state->stopped)) break;
        }
        auto [index, result, bytes] = take_one();
        ++arrived;
        if (options.cancel && options.cancel->cancelled()) {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
        }
        bool stopped;
        {
            std::lock_guard lock(state->mutex);
            stopped = state->stopped;
        }
        if (stopped) continue;  // drain what was started, hand over nothing more
        finished(index, result);
        waiting.emplace(index, std::make_pair(std::move(result), bytes));
        int turn;
        {
            std::lock_guard lock(state->mutex);
            turn = state->next_turn;
        }
        std::size_t freed = 0;
        for (auto it = waiting.find(turn); it != waiting.end(); it = waiting.find(turn)) {
            // A cancel (from finished or consume too) hands nothing more over.
            if (options.cancel && options.cancel->cancelled()) {
                std::lock_guard lock(state->mutex);
                state->stopped = true;
                break;
            }
            consume(turn, it->second.first);
            freed += it->second.second;
            waiting.erase(it);
            ++turn;
        }
        {
            std::lock_guard lock(state->mutex);
            state->next_turn = turn;
            state->waiting_bytes -= std::min(state->waiting_bytes, freed);
        }
        submit_starts();
    }
    } catch (...) {
        failure = std::current_exception();
        {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
        }
        for (;;) {
            {
                std::lock_guard lock(state->mutex);
                if (arrived == state->next_start) break;
            }
            take_one();
            ++arrived;
        }
    }
    if (failure) std::rethrow_exception(failure);
    bool complete;
    {
        std::lock_guard lock(state->mutex);
        complete = state->next_turn == count;
    }
    return complete;
}

}  // namespace mirvalto
