#pragma once
// The parallel loop of pixel work (resampling, filters): the rows of one
// image split into ranges that the calling thread and the shared task pool
// work on together. No thread is started for a call; an exception thrown by
// any range is carried back to the caller.
#include <functional>

namespace mirvalto {

// Ranges a pixel job is split into when the caller asks for no number in
// particular: one per pool thread and one for the caller, at most the
// processors this process may run on.
int default_pixel_threads();

// Runs body(lo, hi) over [begin, end) split into contiguous ranges. The range
// is cut into at most `max_threads` parts (0: default_pixel_threads()), none
// shorter than `min_chunk`, so small jobs run on the calling thread alone.
void parallel_for(int begin, int end, int min_chunk, int max_threads,
                  const std::function<void(int lo, int hi)>& body);

}  // namespace mirvalto
