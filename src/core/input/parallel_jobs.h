#pragma once
// Short-lived parallel loops whose threads are all joined before the call
// returns, so no thread outlives the work that made it.
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace mirvalto {

// Worker threads to use when the caller gives none: the processors, at least 1.
inline int default_worker_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : static_cast<int>(n);
}

// Runs fn(i) for every i in [0, count) on up to `workers` threads (the calling
// thread among them), handing out indices in ascending order. When `stop` is
// set, no further index is started. The first exception thrown by fn is
// passed on after every thread has been joined.
inline void parallel_for_each_index(std::size_t count, int workers, const std::function<void(std::size_t)>& fn,
                         const std::atomic<bool>* stop = nullptr) {
    if (count == 0) return;
    if (workers <= 0) workers = default_worker_count();
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(workers), count);
    std::atomic<std::size_t> next{0};
    std::exception_ptr first_error;
    std::mutex error_mutex;
    auto run = [&] {
        for (;;) {
            if (stop && stop->load()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                fn(i);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!first_error) first_error = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
    } catch (...) {
        // Fewer threads than asked for: the ones we have finish the work.
    }
    run();
    for (auto& t : pool) t.join();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace mirvalto
