#include "core/imaging/parallel.h"

#include "core/tasks/task_runner.h"

namespace mirvalto {

int default_pixel_threads() { return TaskRunner::shared().worker_count() + 1; }

void parallel_for(int begin, int end, int min_chunk, int max_threads, const std::function<void(int, int)>& body) {
    if (end - begin <= 0) return;
    // A job that fits one range never wakes the pool.
    if (max_threads == 1 || end - begin <= min_chunk) {
        body(begin, end);
        return;
    }
    TaskRunner::shared().parallel_for(begin, end, min_chunk, max_threads, body);
}

}  // namespace mirvalto
