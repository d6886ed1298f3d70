/*
 * Turns the machine's resource figures into a tuning profile and hands it to readers. A new
 * profile is built in full first, then swapped in as a shared pointer under the mutex; the getters
 * copy that pointer and search the constant value without holding the lock. The same mutex guards
 * the two memory figures, which are read afresh whenever a profile is built. CPU count and system
 * level are set once at construction and read without it.
 */
#include "core/performance/performance_manager.h"

namespace mirvalto {

ResampleFilter resampling_from_profile_name(const std::string& name) {
    if (name == "NEAREST") return ResampleFilter::Nearest;
    if (name == "BICUBIC") return ResampleFilter::Bicubic;
    if (name == "LANCZOS") return ResampleFilter::Lanczos;
    return ResampleFilter::Bilinear;
}

PerformanceManager& PerformanceManager::instance() {
    // get_system_resources() finishes first, so its static is destroyed after this one and the
    // reference kept here stays valid.
    static PerformanceManager manager(get_system_resources());
    return manager;
}

PerformanceManager::PerformanceManager(const SystemResources& resources) : resources_(resources) {
    const ResourceSnapshot s = resources_.snapshot();
    cpu_count_ = s.cpu_count;
    // The level has to be in place before build_profile() below reads it.
    system_level_ = s.system_level;
    total_memory_gb_ = s.total_ram_gb;
    available_memory_gb_ = s.available_ram_gb;
    auto first = std::make_shared<const Value>(build_profile(false));
    std::lock_guard lock(mutex_);
    profile_ = std::move(first);
}

void PerformanceManager::refresh_memory() {
    // Probing comes before the lock, so readers do not wait for it.
    const ResourceSnapshot s = resources_.snapshot();
    std::lock_guard lock(mutex_);
    total_memory_gb_ = s.total_ram_gb;
    available_memory_gb_ = s.available_ram_gb;
}

double PerformanceManager::total_memory_gb() const {
    std::lock_guard lock(mutex_);
    return total_memory_gb_;
}

double PerformanceManager::available_memory_gb() const {
    std::lock_guard lock(mutex_);
    return available_memory_gb_;
}

Value PerformanceManager::build_profile(bool bulk) {
    // Takes the mutex, which is not recursive, so build_profile() must not be called with the lock
    // held.
    refresh_memory();
    const Value cfg = resources_.get_config(bulk);
    const bool weak = system_level_ == "weak";
    Value p = Value::object();
    p["use_multiprocessing"] = !weak;
    p["max_workers"] = cfg["max_workers"];
    p["resampling_preview"] = (bulk || weak) ? "BILINEAR" : "BICUBIC";
    p["resampling_final"] = "LANCZOS";
    p["cache_enabled"] = true;
    p["cache_max_size_mb"] = cfg["cache_max_size_mb"];
    p["batch_size"] = cfg["batch_size"];
    p["prefetch_radius"] = cfg["prefetch_radius"];
    p["bulk"] = bulk;
    p["has_dedicated_gpu"] = cfg["has_dedicated_gpu"];
    p["gpu_name"] = cfg["gpu_name"];
    return p;
}

Value PerformanceManager::apply_bulk_profile(bool bulk) {
    auto next = std::make_shared<const Value>(build_profile(bulk));
    std::lock_guard lock(mutex_);
    profile_ = next;
    return *next;
}

std::shared_ptr<const Value> PerformanceManager::profile() const {
    std::lock_guard lock(mutex_);
    return profile_;
}

// A missing key or a value that is not an integer gives the fallback.
int PerformanceManager::profile_int(const char* key, int fallback) const {
    const auto p = profile();
    const auto it = p->find(key);
    return it != p->end() && it->is_number_integer() ? it->get<int>() : fallback;
}

ResampleFilter PerformanceManager::get_resampling(bool for_preview) const {
    const auto p = profile();
    const auto it = p->find(for_preview ? "resampling_preview" : "resampling_final");
    return resampling_from_profile_name(it != p->end() && it->is_string() ? it->get<std::string>() : std::string());
}

bool PerformanceManager::should_use_multiprocessing() const {
    const auto p = profile();
    const auto it = p->find("use_multiprocessing");
    return it != p->end() && it->is_boolean() && it->get<bool>();
}

int PerformanceManager::get_max_workers() const { return profile_int("max_workers", 2); }
int PerformanceManager::get_batch_size() const { return profile_int("batch_size", 8); }
int PerformanceManager::get_prefetch_radius() const { return profile_int("prefetch_radius", 1); }

bool PerformanceManager::is_bulk() const {
    const auto p = profile();
    const auto it = p->find("bulk");
    return it != p->end() && it->is_boolean() && it->get<bool>();
}

// Only the bulk flag comes from the profile; the budget is worked out anew, so it can differ from
// the cache_max_size_mb stored when the profile was built.
int PerformanceManager::get_cache_max_size_mb() const { return resources_.get_preview_cache_mb(is_bulk()); }

Value PerformanceManager::get_system_info() {
    refresh_memory();
    const GpuFindings& gpu = resources_.gpu();
    Value info = Value::object();
    info["cpu_count"] = cpu_count_;
    info["total_memory_gb"] = round2(total_memory_gb());
    info["available_memory_gb"] = round2(available_memory_gb());
    info["system_level"] = system_level_;
    info["gpu_name"] = gpu.name;
    info["gpu_vram_gb"] = round2(gpu.vram_gb);
    info["has_dedicated_gpu"] = gpu.dedicated;
    // The profile as published: its cache figure dates from then, not from the refresh above.
    info["config"] = *profile();
    return info;
}

}  // namespace mirvalto
