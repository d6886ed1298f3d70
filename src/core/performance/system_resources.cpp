/*
 * Measures the machine through replaceable probe functions and derives working limits from the
 * result. The video adapter is queried once, at construction; CPU count and memory are probed
 * again for every snapshot, so limits follow the free memory of the moment. A probe that is
 * absent, throws or reports nothing usable is replaced by a fallback, and the level computed from
 * CPUs and total memory then steers cache size, workers, prefetch and batch size.
 */
#include "core/performance/system_resources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QString>

#include "core/logging/logger.h"
#include "core/platform/gpu_query.h"
#include "core/util/numbers.h"

namespace mirvalto {

namespace {

// Goes through QString so that UTF-8 names are lowered as text, not byte by byte; the word lists
// in choose_gpu() are lower case and rely on it.
std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

bool contains_any(const std::string& text, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

std::string fixed1(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

}  // namespace

double round2(double v) { return static_cast<double>(round_half_even(v * 100.0)) / 100.0; }

// Reads "key: amount unit" lines. A figure stays unset when its line is missing, has no number, is
// negative or carries an unknown unit; if a key appears twice, the later usable line wins.
MemoryFigures parse_meminfo(const std::string& text) {
    MemoryFigures out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        if (key != "MemTotal" && key != "MemAvailable") continue;
        std::istringstream rest(line.substr(colon + 1));
        double amount = 0;
        std::string unit;
        if (!(rest >> amount) || amount < 0) continue;
        rest >> unit;
        double bytes = amount;
        // The kernel's kB means 1024 bytes, so 16777216 kB is 17179869184 bytes. An amount without
        // a unit is taken as bytes.
        if (unit == "kB") bytes *= 1024.0;
        else if (unit == "mB" || unit == "MB") bytes *= 1024.0 * 1024.0;
        else if (!unit.empty()) continue;
        (key == "MemTotal" ? out.total_gb : out.available_gb) = bytes / BYTES_PER_GIB;
    }
    return out;
}

SystemProbe SystemProbe::running_machine() {
    SystemProbe p;
    // hardware_concurrency() may return 0 when the count is unknown; snapshot() turns that into 1.
    p.cpu_count = [] { return static_cast<int>(std::thread::hardware_concurrency()); };
    p.memory = [] {
        std::ifstream f("/proc/meminfo");
        if (!f) return MemoryFigures{};
        std::ostringstream s;
        s << f.rdbuf();
        return parse_meminfo(s.str());
    };
    p.video_adapters = [] { return gpu_query::list_video_adapters(4000); };
    return p;
}

GpuFindings choose_gpu(const Value& adapters) {
    // A single adapter may arrive as a bare object and is treated as a list of one.
    Value list = adapters.is_object() ? Value::array({adapters}) : adapters;
    if (!list.is_array()) throw std::runtime_error("the adapter list is not a list");
    std::string best_name;
    double best_memory = 0.0;
    bool dedicated = false;
    for (const Value& a : list) {
        if (!a.is_object()) throw std::runtime_error("an adapter entry is not an object: " + value_for_log(a));
        std::string name;
        if (const auto it = a.find("Name"); it != a.end() && !it->is_null())
            name = it->is_string() ? it->get<std::string>() : it->dump();
        double memory = 0.0;
        if (const auto it = a.find("AdapterRAM"); it != a.end() && it->is_number()) {
            const double bytes = it->get<double>();
            if (bytes > 0) memory = bytes / BYTES_PER_GIB;
        }
        const std::string l = lower(name);
        const bool basic = contains_any(l, {"microsoft basic", "remote desktop", "virtual"});
        const bool integrated = contains_any(l, {"intel", "uhd", "iris", "amd radeon graphics"});
        // More memory wins, but the first named adapter also replaces an unnamed one with more, so
        // best_memory can go down here.
        if (memory > best_memory || (best_name.empty() && !name.empty())) {
            best_name = name;
            best_memory = memory;
        }
        // An adapter with an integrated-style name needs 1.5 or more to count as dedicated; other
        // names pass with no memory reported, unless they are on the basic list.
        if (!name.empty() && !basic && (memory >= 1.5 || !integrated)) {
            dedicated = true;
            // Equality matters: if an integrated adapter and then a dedicated one both report 0,
            // the dedicated one takes over the name.
            if (memory >= best_memory) {
                best_name = name;
                best_memory = memory;
            }
        }
    }
    GpuFindings out;
    // Without any named adapter the default findings are returned, whatever memory was seen.
    if (!best_name.empty()) {
        out.name = best_name;
        out.vram_gb = std::max(0.0, best_memory);
        out.dedicated = dedicated || best_memory >= 2.0;
    }
    return out;
}

// The weaker figure decides: 16 CPUs with 6 GB are medium, and with 3 GB weak.
std::string system_level_for(int cpu_count, double total_ram_gb) {
    if (cpu_count < 4 || total_ram_gb < 4.0) return "weak";
    if (cpu_count >= 8 && total_ram_gb >= 8.0) return "strong";
    return "medium";
}

SystemResources::SystemResources(SystemProbe probe) : probe_(std::move(probe)) {
    probed_ = true;
    // No failure of the adapter query leaves the constructor; the findings fall back to their
    // defaults. gpu_ must be settled before snapshot() below copies it.
    try {
        if (probe_.video_adapters) gpu_ = choose_gpu(probe_.video_adapters());
    } catch (const std::exception& e) {
        gpu_ = GpuFindings{};
        app_logger().debug(std::string("تشخیص GPU ناموفق (غیر بحرانی): ") + e.what());
    } catch (...) {
        gpu_ = GpuFindings{};
        app_logger().debug("تشخیص GPU ناموفق (غیر بحرانی): unknown error");
    }
    const ResourceSnapshot s = snapshot();
    app_logger().info("منابع سیستم: CPU=" + std::to_string(s.cpu_count) + ", RAM=" + fixed1(s.total_ram_gb) +
                      "GB (آزاد " + fixed1(s.available_ram_gb) + "GB), GPU=" + s.gpu_name + " VRAM≈" +
                      fixed1(s.gpu_vram_gb) + "GB, سطح=" + s.system_level);
}

ResourceSnapshot SystemResources::snapshot() const {
    ResourceSnapshot s;
    int cpus = 0;
    try {
        if (probe_.cpu_count) cpus = probe_.cpu_count();
    } catch (...) {
        cpus = 0;
    }
    s.cpu_count = cpus > 0 ? cpus : 1;
    MemoryFigures mem;
    try {
        if (probe_.memory) mem = probe_.memory();
    } catch (...) {
        mem = MemoryFigures{};
    }
    // A total of 0 counts as unknown and gets the default, while 0 available is a valid reading
    // and is kept.
    s.total_ram_gb = mem.total_gb && *mem.total_gb > 0 ? *mem.total_gb : DEFAULT_TOTAL_RAM_GB;
    s.available_ram_gb = mem.available_gb && *mem.available_gb >= 0 ? *mem.available_gb : DEFAULT_AVAILABLE_RAM_GB;
    s.gpu_name = gpu_.name;
    s.gpu_vram_gb = gpu_.vram_gb;
    s.has_dedicated_gpu = gpu_.dedicated;
    s.system_level = system_level_for(s.cpu_count, s.total_ram_gb);
    return s;
}

// Takes a share of the free memory, held between a floor and a cap set by the level. For a normal
// catalogue on a strong machine without a dedicated GPU, 8 GB free gives 983 and is capped to 800;
// 0.5 GB gives 61 and is raised to 80.
int SystemResources::get_preview_cache_mb(bool bulk) const {
    const ResourceSnapshot s = snapshot();
    const double available = std::max(0.5, s.available_ram_gb);
    double ratio;
    int cap, floor;
    if (bulk) {
        ratio = s.has_dedicated_gpu ? 0.35 : 0.28;
        cap = s.system_level == "strong" ? 1200 : s.system_level == "medium" ? 700 : 280;
        floor = 120;
    } else {
        ratio = s.has_dedicated_gpu ? 0.18 : 0.12;
        cap = s.system_level == "strong" ? 800 : s.system_level == "medium" ? 400 : 200;
        floor = 80;
    }
    const double budget = std::trunc(available * 1024.0 * ratio);
    // The cap is applied while the budget is still a double, so a huge value never reaches the int
    // conversion.
    return std::max(floor, static_cast<int>(std::min(static_cast<double>(cap), budget)));
}

// Medium leaves one CPU free above four: 4 CPUs give 4 workers, 6 give 5. Strong uses all up to
// 14. The result is at least 2, even on one CPU.
int SystemResources::get_max_workers(bool bulk) const {
    const ResourceSnapshot s = snapshot();
    const int n = s.cpu_count;
    int base;
    if (s.system_level == "weak") base = std::min(3, n);
    else if (s.system_level == "medium") base = std::min(std::max(4, n - 1), n);
    else base = std::min(std::max(6, n), 14);
    // The two extra workers stop at the CPU count: 8 CPUs stay at 8, while 32 go from 14 to 16.
    if (bulk && s.has_dedicated_gpu) base = std::min(n, base + 2);
    return std::max(2, base);
}

int SystemResources::get_prefetch_radius(bool bulk) const {
    if (!bulk) return 1;
    const ResourceSnapshot s = snapshot();
    if (s.system_level == "strong" && s.available_ram_gb >= 6.0) return 4;
    // Medium gets 3 whatever is free; a strong machine below 6 GB or a weak one gets it only from
    // 3 GB up.
    if (s.system_level == "medium" || s.available_ram_gb >= 3.0) return 3;
    return 2;
}

// Bulk batches are smaller than normal ones at every level.
int SystemResources::get_batch_size(bool bulk) const {
    const std::string level = snapshot().system_level;
    if (level == "weak") return bulk ? 6 : 8;
    if (level == "medium") return bulk ? 10 : 15;
    return bulk ? 12 : 25;
}

Value SystemResources::get_config(bool bulk) const {
    const ResourceSnapshot s = snapshot();
    Value c = Value::object();
    c["bulk"] = bulk;
    c["cpu_count"] = s.cpu_count;
    c["available_ram_gb"] = round2(s.available_ram_gb);
    c["gpu_name"] = s.gpu_name;
    c["has_dedicated_gpu"] = s.has_dedicated_gpu;
    // Each getter takes its own snapshot, so these limits may rest on slightly later memory
    // readings than available_ram_gb above.
    c["cache_max_size_mb"] = get_preview_cache_mb(bulk);
    c["max_workers"] = get_max_workers(bulk);
    c["prefetch_radius"] = get_prefetch_radius(bulk);
    c["batch_size"] = get_batch_size(bulk);
    // Fixed here; PerformanceManager::build_profile() does not copy it and picks its own preview
    // filter.
    c["resampling_preview"] = "BILINEAR";
    c["system_level"] = s.system_level;
    return c;
}

SystemResources& get_system_resources() {
    // A function-local static is made exactly once even when two threads ask first.
    static SystemResources resources;
    return resources;
}

}  // namespace mirvalto
