#pragma once
// The machine the program runs on: CPU count, memory and graphics adapter,
// and the sizes of thread pools, batches, preview cache and prefetch that fit
// it, for a normal or a bulk catalogue.
#include <functional>
#include <optional>
#include <string>

#include "core/records/value.h"

namespace mirvalto {

// Assumed when the system does not tell.
inline constexpr double DEFAULT_TOTAL_RAM_GB = 4.0;
inline constexpr double DEFAULT_AVAILABLE_RAM_GB = 2.0;
inline constexpr double BYTES_PER_GIB = 1073741824.0;

struct ResourceSnapshot {
    int cpu_count = 1;
    double total_ram_gb = DEFAULT_TOTAL_RAM_GB;
    double available_ram_gb = DEFAULT_AVAILABLE_RAM_GB;
    std::string gpu_name = "Unknown";
    double gpu_vram_gb = 0.0;
    bool has_dedicated_gpu = false;
    std::string system_level = "medium";  // "weak", "medium" or "strong"
};

struct GpuFindings {
    std::string name = "Unknown";
    double vram_gb = 0.0;
    bool dedicated = false;
    bool operator==(const GpuFindings&) const = default;
};

// Memory as the system reports it; a figure it does not give stays empty.
struct MemoryFigures {
    std::optional<double> total_gb;
    std::optional<double> available_gb;
};

// Where the figures come from. The default reads the running machine; tests
// give fixed figures.
struct SystemProbe {
    std::function<int()> cpu_count;          // 0 or less when unknown
    std::function<MemoryFigures()> memory;   // may throw: the defaults serve then
    std::function<Value()> video_adapters;   // list of {"Name", "AdapterRAM"}; may throw

    static SystemProbe running_machine();
};

// MemTotal and MemAvailable of /proc/meminfo, in GiB.
MemoryFigures parse_meminfo(const std::string& text);
// Chooses the adapter to report from the system's list (a list of maps, or one
// map). Throws std::runtime_error for an entry that is not a map.
GpuFindings choose_gpu(const Value& adapters);
// "weak", "medium" or "strong" from CPU count and total RAM only.
std::string system_level_for(int cpu_count, double total_ram_gb);
// Rounded half to even to two decimals.
double round2(double v);

class SystemResources {
public:
    // Runs the graphics query once and logs what was found.
    explicit SystemResources(SystemProbe probe = SystemProbe::running_machine());

    // CPU and memory read afresh; the graphics findings of the probe.
    ResourceSnapshot snapshot() const;
    int get_preview_cache_mb(bool bulk = false) const;
    int get_max_workers(bool bulk = false) const;
    int get_prefetch_radius(bool bulk = false) const;
    int get_batch_size(bool bulk = false) const;
    Value get_config(bool bulk = false) const;

    const GpuFindings& gpu() const { return gpu_; }
    bool probed() const { return probed_; }

private:
    SystemProbe probe_;
    GpuFindings gpu_;
    bool probed_ = false;
};

// The one instance of the process; the first call probes the machine.
SystemResources& get_system_resources();

}  // namespace mirvalto
