#pragma once
// A small parallel-for over std::thread for pixel work. The threads belong to
// the call: they are started for it and joined before it returns, and an
// exception thrown by any part is carried back to the caller.
#include <functional>

namespace mirvalto {

// Threads a pixel job may use when the caller asks for none in particular:
// the logical processors this process may run on, at most 16.
int default_pixel_threads();

// Runs body(lo, hi) over [begin, end) split into contiguous ranges. The range
// is cut into at most `max_threads` parts (0: default_pixel_threads()), none
// shorter than `min_chunk`, so small jobs run on the calling thread alone.
void parallel_for(int begin, int end, int min_chunk, int max_threads,
                  const std::function<void(int lo, int hi)>& body);

}  // namespace mirvalto
