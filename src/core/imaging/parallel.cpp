#include "core/imaging/parallel.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace mirvalto {

int default_pixel_threads() {
    unsigned n = std::thread::hardware_concurrency();
#ifdef __linux__
    // The processors this process may run on (taskset, cgroups), not all the machine has.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return static_cast<int>(std::clamp(n == 0 ? 4u : n, 1u, 16u));
}

void parallel_for(int begin, int end, int min_chunk, int max_threads,
                  const std::function<void(int, int)>& body) {
    const int total = end - begin;
    if (total <= 0) return;
    const int limit = max_threads > 0 ? max_threads : default_pixel_threads();
    const int by_size = std::max(1, total / std::max(1, min_chunk));
    const int parts = std::clamp(std::min(limit, by_size), 1, total);
    if (parts == 1) {
        body(begin, end);
        return;
    }

    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto run = [&](int lo, int hi) {
        try {
            body(lo, hi);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
        }
    };

    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(parts - 1));
    auto bound = [&](int i) { return begin + static_cast<int>(static_cast<long long>(total) * i / parts); };
    try {
        for (int i = 1; i < parts; ++i) threads.emplace_back(run, bound(i), bound(i + 1));
    } catch (...) {
        // Could not start every thread: the calling thread does the rest.
        for (int i = static_cast<int>(threads.size()) + 1; i < parts; ++i) run(bound(i), bound(i + 1));
    }
    run(bound(0), bound(1));
    for (auto& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace mirvalto
