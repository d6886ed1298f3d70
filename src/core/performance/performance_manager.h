#pragma once
// The one process-wide performance profile: worker count, batch size,
// preview cache budget, prefetch radius and resampling, for a normal or a bulk
// catalogue. Read from the UI thread and from workers; a new profile replaces
// the old one whole, so a reader sees one or the other, never a mix.
#include <memory>
#include <mutex>
#include <string>

#include "core/imaging/resample_filter.h"
#include "core/performance/system_resources.h"
#include "core/records/value.h"

namespace mirvalto {

// From this many images a catalogue counts as bulk.
inline constexpr int BULK_COUNT_THRESHOLD = 200;

class PerformanceManager {
public:
    // The process-wide manager, built on first use with the normal profile
    // from get_system_resources().
    static PerformanceManager& instance();

    // A manager of its own over the given resources (which must outlive it),
    // starting with the normal profile.
    explicit PerformanceManager(const SystemResources& resources);
    PerformanceManager(const PerformanceManager&) = delete;
    PerformanceManager& operator=(const PerformanceManager&) = delete;

    // Builds the profile for the flag, makes it current for every reader and
    // returns a copy of it.
    Value apply_bulk_profile(bool bulk);
    // The profile for the flag without making it current: what one run
    // tunes itself by, leaving the process's profile as it is.
    Value profile_for(bool bulk) { return build_profile(bulk); }
    // The current profile; it never changes once handed out.
    std::shared_ptr<const Value> profile() const;

    ResampleFilter get_resampling(bool for_preview = true) const;
    bool should_use_multiprocessing() const;
    int get_max_workers() const;
    int get_batch_size() const;
    // Computed now from the free memory, for the current profile's kind.
    int get_cache_max_size_mb() const;
    int get_prefetch_radius() const;
    bool is_bulk() const;
    Value get_system_info();
    void refresh_memory();

    int cpu_count() const { return cpu_count_; }
    const std::string& system_level() const { return system_level_; }
    double total_memory_gb() const;
    double available_memory_gb() const;

private:
    Value build_profile(bool bulk);
    int profile_int(const char* key, int fallback) const;

    const SystemResources& resources_;
    int cpu_count_;
    std::string system_level_;
    mutable std::mutex mutex_;
    double total_memory_gb_ = DEFAULT_TOTAL_RAM_GB;
    double available_memory_gb_ = DEFAULT_AVAILABLE_RAM_GB;
    std::shared_ptr<const Value> profile_;
};

// Maps a profile's resampling name ("NEAREST", "BILINEAR", "BICUBIC",
// "LANCZOS") to the filter; any other name gives bilinear.
ResampleFilter resampling_from_profile_name(const std::string& name);

inline PerformanceManager& get_performance_manager() { return PerformanceManager::instance(); }

}  // namespace mirvalto
