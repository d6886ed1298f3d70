#pragma once
// From this many images a catalogue counts as bulk. The performance profile
// owns the constant; this header stands in until that header is present.
#if __has_include("performance/performance_manager.h")
#include "performance/performance_manager.h"
#else
namespace mirvalto {
inline constexpr int BULK_COUNT_THRESHOLD = 200;
}  // namespace mirvalto
#endif
