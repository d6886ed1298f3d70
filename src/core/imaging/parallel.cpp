#include "core/imaging/parallel.h"

#include <algorithm>
#include <thread>

#include "core/tasks/task_runner.h"

#ifdef __linux__
#include <sched.h>
#endif

namespace mirvalto {

namespace {

// The processors this process may run on (taskset, cgroups), not all the machine has.
int usable_processors() {
    unsigned n = std::thread::hardware_concurrency();
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return static_cast<int>(n == 0 ? 4u : n);
}

}  // namespace

int default_pixel_threads() {
    static const int usable = usable_processors();
    return std::clamp(TaskRunner::shared().worker_count() + 1, 1, std::max(1, usable));
}

void parallel_for(int begin, int end, int min_chunk, int max_threads, const std::function<void(int, int)>& body) {
    if (end - begin <= 0) return;
    // A job that fits one range never wakes the pool.
    if (max_threads == 1 || end - begin <= min_chunk) {
        body(begin, end);
        return;
    }
    TaskRunner::shared().parallel_for(begin, end, min_chunk, max_threads > 0 ? max_threads : default_pixel_threads(),
                                      body);
}

}  // namespace mirvalto
