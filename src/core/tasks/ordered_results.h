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
// still passes).
//
// produce must be safe to run on several threads at once; a produce that
// throws is logged and its result arrives empty. The calling thread may be
// a pool thread: while it waits it runs queued jobs.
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
#include <utility>

#include "core/logging/logger.h"
#include "core/tasks/task_runner.h"

namespace mirvalto {

struct OrderedRunOptions {
    int max_in_flight = 8;
    std::size_t byte_budget = std::size_t{256} << 20;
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
        std::deque<std::pair<int, std::optional<T>>> inbox;
    };
    auto shared = std::make_shared<Shared>();

    // Delivers an empty result for a job the pool dropped before it ran.
    struct Delivery {
        std::shared_ptr<Shared> to;
        int index = 0;
        bool sent = false;
        void send(std::optional<T> result) {
            {
                std::lock_guard lock(to->mutex);
                to->inbox.emplace_back(index, std::move(result));
            }
            sent = true;
            to->arrived.notify_all();
        }
        ~Delivery() {
            if (!sent) send(std::nullopt);
        }
    };

    const int in_flight_limit = std::max(1, options.max_in_flight);
    auto cancelled = [&] { return options.cancel && options.cancel->cancelled(); };
    int next_start = 0, next_turn = 0, arrived_count = 0;
    std::size_t waiting_bytes = 0;
    std::map<int, std::optional<T>> waiting;

    auto start_more = [&] {
        while (next_start < count && !cancelled() && next_start - next_turn < in_flight_limit &&
               (next_start == next_turn || waiting_bytes < options.byte_budget)) {
            auto delivery = std::make_shared<Delivery>();
            delivery->to = shared;
            delivery->index = next_start;
            runner.submit([delivery, &produce](const CancelToken&) {
                std::optional<T> result;
                try {
                    result = produce(delivery->index);
                } catch (const std::exception& e) {
                    app_logger().log_exception("خطا در کار پسزمینه", e);
                } catch (...) {
                    app_logger().log_exception("خطا در کار پسزمینه", std::current_exception());
                }
                delivery->send(std::move(result));
            });
            ++next_start;
        }
    };

    auto take_one = [&]() -> std::pair<int, std::optional<T>> {
        std::unique_lock lock(shared->mutex);
        while (shared->inbox.empty()) {
            if (runner.on_pool_thread()) {
                lock.unlock();
                const bool helped = runner.run_one_pending();
                lock.lock();
                if (helped) continue;
            }
            shared->arrived.wait(lock, [&] { return !shared->inbox.empty(); });
        }
        auto item = std::move(shared->inbox.front());
        shared->inbox.pop_front();
        return item;
    };

    start_more();
    while (arrived_count < next_start) {
        auto [index, result] = take_one();
        ++arrived_count;
        if (cancelled()) continue;  // drain what was started, hand over nothing more
        finished(index, result);
        if (result) waiting_bytes += bytes_of(*result);
        waiting.emplace(index, std::move(result));
        for (auto it = waiting.find(next_turn); it != waiting.end(); it = waiting.find(next_turn)) {
            if (it->second) waiting_bytes -= std::min(waiting_bytes, bytes_of(*it->second));
            consume(next_turn, it->second);
            waiting.erase(it);
            ++next_turn;
        }
        start_more();
    }
    return next_turn == count;
}

}  // namespace mirvalto
