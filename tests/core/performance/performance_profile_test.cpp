/*
 * Feeds made-up machine figures through a SystemProbe into SystemResources, and from there into
 * PerformanceManager, to check the level, sizes and filters they derive. A Machine holds the
 * figures, probe_of() wraps them in callbacks, and machine() fills in the common cases. The
 * profile tests cover the stored profile, its switch to bulk mode and its reading from a second
 * thread. Only the last test uses the shared instances and the real hardware, so it checks bounds
 * and agreement rather than fixed sizes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/logging/logger.h"
#include "core/performance/performance_manager.h"
#include "core/performance/system_resources.h"

using namespace mirvalto;

namespace {

constexpr double GIB = 1073741824.0;

// Figures a test can change while a manager reads them.
struct Machine {
    std::atomic<int> cpus{4};
    std::atomic<double> total{8.0};
    std::atomic<double> available{2.0};
    // Unlike the figures above, this field and the next are plain, so the tests set them before
    // they build SystemResources from the probe.
    Value adapters = Value::array();
    bool memory_known = true;
};

// The callbacks capture the shared pointer by value, so the Machine lives as long as the probe
// does. A figure changed later through the test's own pointer is seen by the next call.
SystemProbe probe_of(const std::shared_ptr<Machine>& m) {
    SystemProbe p;
    p.cpu_count = [m] { return m->cpus.load(); };
    p.memory = [m] {
        MemoryFigures f;
        // When the memory is not known, both optionals stay empty, which differs from reporting 0
        // GiB.
        if (m->memory_known) {
            f.total_gb = m->total.load();
            f.available_gb = m->available.load();
        }
        return f;
    };
    p.video_adapters = [m] { return m->adapters; };
    return p;
}

std::shared_ptr<Machine> machine(int cpus, double total, double available, bool dedicated = false) {
    auto m = std::make_shared<Machine>();
    m->cpus = cpus;
    m->total = total;
    m->available = available;
    // One adapter of 4294967296 bytes, which is 4.0 GiB. Without it the list stays empty and no
    // dedicated GPU is found.
    if (dedicated) m->adapters = Value::parse(R"([{"Name": "NVIDIA GeForce RTX 3060", "AdapterRAM": 4294967296}])");
    return m;
}

}  // namespace

TEST(HardwareProbe, LevelsAndSizesFollowTheMachine) {
    struct Case {
        int cpus;
        double total, available;
        bool dedicated, bulk;
        const char* level;
        int workers, batch;
        ResampleFilter preview;
        bool multiprocessing;
    };
    using R = ResampleFilter;
    // Memory can outweigh the CPU count: 8 CPUs with 3.9 GiB are still weak. Bulk mode shrinks the
    // batch at each level, from 8 to 6, 15 to 10 and 25 to 12, and makes the preview bilinear.
    // Multiprocessing is off in the weak rows alone.
    const std::vector<Case> cases = {
        {2, 16, 8, false, false, "weak", 2, 8, R::Bilinear, false},
        {2, 16, 8, false, true, "weak", 2, 6, R::Bilinear, false},
        {4, 8, 4, false, false, "medium", 4, 15, R::Bicubic, true},
        {6, 16, 8, false, false, "medium", 5, 15, R::Bicubic, true},
        {8, 3.9, 2, false, false, "weak", 3, 8, R::Bilinear, false},
        {16, 32, 20, false, false, "strong", 14, 25, R::Bicubic, true},
        {16, 32, 20, true, true, "strong", 16, 12, R::Bilinear, true},
        {8, 8, 4, true, true, "strong", 8, 12, R::Bilinear, true},  // base 8 + 2 capped at the CPU count
        {4, 8, 4, false, true, "medium", 4, 10, R::Bilinear, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cpus) + " CPUs, " + std::to_string(c.total) + " GiB, bulk " +
                     std::to_string(c.bulk));
        SystemResources res(probe_of(machine(c.cpus, c.total, c.available, c.dedicated)));
        EXPECT_EQ(res.snapshot().system_level, c.level);
        PerformanceManager pm(res);
        pm.apply_bulk_profile(c.bulk);
        EXPECT_EQ(pm.get_max_workers(), c.workers);
        EXPECT_EQ(pm.get_batch_size(), c.batch);
        EXPECT_EQ(pm.get_resampling(true), c.preview);
        EXPECT_EQ(pm.get_resampling(false), ResampleFilter::Lanczos);
        EXPECT_EQ(pm.should_use_multiprocessing(), c.multiprocessing);
    }
}

TEST(HardwareProbe, UnknownFiguresTakeTheDefaults) {
    auto m = machine(4, 0, 0);
    // With this off, the zeros passed to machine() never reach the probe's result, so the defaults
    // of 4.0 and 2.0 GiB must come from SystemResources.
    m->memory_known = false;
    SystemResources res(probe_of(m));
    const ResourceSnapshot s = res.snapshot();
    EXPECT_EQ(s.total_ram_gb, 4.0);
    EXPECT_EQ(s.available_ram_gb, 2.0);
    EXPECT_EQ(s.system_level, "medium");  // 4.0 GiB is not below 4

    SystemProbe broken;
    // Each source fails in its own way: a CPU count of zero is raised to 1, and the two exceptions
    // must end in default values instead of leaving the constructor or snapshot().
    broken.cpu_count = [] { return 0; };
    broken.memory = []() -> MemoryFigures { throw std::runtime_error("no statistics"); };
    broken.video_adapters = []() -> Value { throw std::runtime_error("powershell missing"); };
    SystemResources none(broken);
    const ResourceSnapshot d = none.snapshot();
    EXPECT_EQ(d.cpu_count, 1);
    EXPECT_EQ(d.total_ram_gb, 4.0);
    EXPECT_EQ(d.gpu_name, "Unknown");
    EXPECT_EQ(d.gpu_vram_gb, 0.0);
    EXPECT_FALSE(d.has_dedicated_gpu);
    // The total is the same 4.0 GiB that gave "medium" above, so here the single CPU decides the
    // level.
    EXPECT_EQ(d.system_level, "weak");
    const auto debug = app_logger().get_recent_logs("DEBUG", 5);
    ASSERT_FALSE(debug.empty());
    // The adapter failure has to be the newest debug entry, with the exception's own text at the
    // end of the message.
    EXPECT_EQ(debug.back().message, "تشخیص GPU ناموفق (غیر بحرانی): powershell missing");
}

TEST(HardwareProbe, ProbeLogsWhatItFound) {
    auto m = machine(4, 7.96, 2.55);
    // A lone adapter comes as a bare object instead of a list and has to be accepted too. Its
    // 8589934592 bytes are logged as 8.0 GB.
    m->adapters = Value::parse(R"({"Name": "AMD Radeon RX 580", "AdapterRAM": 8589934592})");
    SystemResources res(probe_of(m));
    EXPECT_TRUE(res.probed());
    const auto info = app_logger().get_recent_logs("INFO", 1);
    ASSERT_EQ(info.size(), 1u);
    // The figures are rounded to one decimal: 7.96 becomes 8.0, while 2.55 becomes 2.5 because its
    // nearest double lies slightly below 2.55.
    EXPECT_EQ(info[0].message,
              "منابع سیستم: CPU=4, RAM=8.0GB (آزاد 2.5GB), GPU=AMD Radeon RX 580 VRAM≈8.0GB, سطح=medium");
}

TEST(HardwareProbe, PreviewCacheBudget) {
    struct Case {
        int cpus;
        double total, available;
        bool dedicated, bulk;
        int mb;
    };
    // The budget is a share of the free memory in MiB, cut to a whole number: 12 % normally, 18 %
    // with a dedicated adapter, 28 % in bulk and 35 % with both. Free memory counts as at least
    // 0.5 GiB, so the last row gives 512 * 0.35 = 179. The result is then held between a floor of
    // 80 and a cap that depends on the machine and the mode.
    const std::vector<Case> cases = {
        {4, 8, 1.0, false, false, 122},   // medium, 12 % of 1024
        {4, 8, 0.2, false, false, 80},    // counts as 0.5 GiB -> 61, raised to the floor
        {16, 32, 10, true, true, 1200},   // capped
        {16, 32, 10, true, false, 800},
        {2, 16, 10, false, false, 200},   // weak cap
        {2, 16, 0.1, false, true, 143},   // 0.5 * 1024 * 0.28
        {4, 8, 1.0, true, false, 184},    // 18 % with a dedicated adapter
        {4, 8, 0.5, false, true, 143},
        {4, 8, 0.1, true, true, 179},
    };
    for (const auto& c : cases) {
        SystemResources res(probe_of(machine(c.cpus, c.total, c.available, c.dedicated)));
        EXPECT_EQ(res.get_preview_cache_mb(c.bulk), c.mb)
            << c.cpus << " CPUs, " << c.available << " GiB free, bulk " << c.bulk;
    }
}

TEST(HardwareProbe, PrefetchRadius) {
    struct Case { int cpus; double total, available; bool bulk; int radius; };
    // Outside bulk mode the radius is 1 even with 20 GiB free. In bulk the strong machine goes
    // from 4 to 3 to 2 as free memory falls from 6 to 5 to 2 GiB, and the weak one drops from 3 to
    // 2 between 3 and 2.9 GiB.
    const std::vector<Case> cases = {
        {16, 32, 20, false, 1}, {16, 32, 6, true, 4}, {16, 32, 5, true, 3}, {4, 8, 1, true, 3},
        {2, 16, 3, true, 3},    {2, 16, 2.9, true, 2}, {16, 32, 2, true, 2},
    };
    for (const auto& c : cases) {
        SystemResources res(probe_of(machine(c.cpus, c.total, c.available)));
        EXPECT_EQ(res.get_prefetch_radius(c.bulk), c.radius) << c.cpus << " CPUs, " << c.available << " GiB free";
    }
}

TEST(HardwareProbe, GraphicsAdapterChoice) {
    struct Case {
        const char* what;
        const char* json;
        GpuFindings found;
    };
    // Both name and memory count. The Quadro is dedicated although its memory can't be read and is
    // taken as 0.0, and the Iris is dedicated with 2 GiB, while the Radeon Graphics with 0.5 GiB
    // is not.
    const std::vector<Case> cases = {
        {"integrated then dedicated",
         R"([{"Name": "Intel(R) UHD Graphics 620", "AdapterRAM": 1073741824},
             {"Name": "NVIDIA GeForce MX150", "AdapterRAM": 2147483648}])",
         {"NVIDIA GeForce MX150", 2.0, true}},
        {"basic display adapter", R"([{"Name": "Microsoft Basic Display Adapter"}])",
         {"Microsoft Basic Display Adapter", 0.0, false}},
        {"iris with 2 GiB counts as dedicated", R"({"Name": "Intel Iris Xe", "AdapterRAM": 2147483648})",
         {"Intel Iris Xe", 2.0, true}},
        {"integrated alone", R"([{"Name": "AMD Radeon Graphics", "AdapterRAM": 536870912}])",
         {"AMD Radeon Graphics", 0.5, false}},
        {"unreadable memory", R"([{"Name": "NVIDIA Quadro", "AdapterRAM": "lots"}])", {"NVIDIA Quadro", 0.0, true}},
        {"equal dedicated memory: the later wins",
         R"([{"Name": "GPU A", "AdapterRAM": 4294967296}, {"Name": "GPU B", "AdapterRAM": 4294967296}])",
         {"GPU B", 4.0, true}},
        {"a basic adapter counts by its memory alone",
         R"([{"Name": "Microsoft Remote Desktop Display", "AdapterRAM": 4294967296}])",
         {"Microsoft Remote Desktop Display", 4.0, true}},
        {"nameless adapters", R"([{"AdapterRAM": 0}, {"Name": ""}])", {"Unknown", 0.0, false}},
        {"nothing", "[]", {"Unknown", 0.0, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_gpu(Value::parse(c.json)), c.found) << c.what;
    // An entry that is not an object fails the whole call; it is not skipped in favour of the
    // valid adapter before it.
    EXPECT_THROW(choose_gpu(Value::parse(R"([{"Name": "x"}, 5])")), std::runtime_error);
}

TEST(HardwareProbe, MeminfoReading) {
    const MemoryFigures f = parse_meminfo("MemTotal:       16318904 kB\nMemFree:  100 kB\nMemAvailable:    8159452 kB\n");
    // Stops here if either value is absent, because dereferencing an empty optional below would be
    // undefined behaviour.
    ASSERT_TRUE(f.total_gb && f.available_gb);
    EXPECT_NEAR(*f.total_gb, 16318904.0 * 1024 / GIB, 1e-9);
    EXPECT_NEAR(*f.available_gb, 8159452.0 * 1024 / GIB, 1e-9);
    // 2097152 kB at 1024 bytes each is exactly 2.0 GiB, so an exact comparison works. With no
    // MemAvailable line the available figure stays empty; MemFree is not used in its place.
    const MemoryFigures old = parse_meminfo("MemTotal: 2097152 kB\nMemFree: 1024 kB\n");
    EXPECT_EQ(old.total_gb, 2.0);
    EXPECT_FALSE(old.available_gb);
    EXPECT_FALSE(parse_meminfo("garbage").total_gb);
}

TEST(PerformanceProfile, ProfileMapAndSystemInfo) {
    SystemResources res(probe_of(machine(8, 16, 4.567, true)));
    PerformanceManager pm(res);
    const Value p = *pm.profile();
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    // The keys are compared in order, so the profile must keep its insertion order, and a key that
    // is added, renamed or moved needs a change here as well.
    EXPECT_EQ(keys, (std::vector<std::string>{"use_multiprocessing", "max_workers", "resampling_preview",
                                              "resampling_final", "cache_enabled", "cache_max_size_mb", "batch_size",
                                              "prefetch_radius", "bulk", "has_dedicated_gpu", "gpu_name"}));
    EXPECT_EQ(p["bulk"], false);
    EXPECT_EQ(p["resampling_preview"], "BICUBIC");
    EXPECT_EQ(p["gpu_name"], "NVIDIA GeForce RTX 3060");
    // 18 % of 4.567 GiB would be 841 MiB, so this is the cap and not the computed share.
    EXPECT_EQ(p["cache_max_size_mb"], 800);

    const Value bulk = pm.apply_bulk_profile(true);
    EXPECT_EQ(bulk, *pm.profile());
    EXPECT_EQ(bulk["bulk"], true);
    EXPECT_EQ(bulk["resampling_preview"], "BILINEAR");
    EXPECT_EQ(bulk["prefetch_radius"], 3);

    const Value info = pm.get_system_info();
    EXPECT_EQ(info["cpu_count"], 8);
    EXPECT_EQ(info["total_memory_gb"], 16.0);
    // The system info rounds to two decimals, so 4.567 is reported as 4.57.
    EXPECT_EQ(info["available_memory_gb"], 4.57);
    EXPECT_EQ(info["system_level"], "strong");
    EXPECT_EQ(info["gpu_vram_gb"], 4.0);
    EXPECT_EQ(info["has_dedicated_gpu"], true);
    EXPECT_EQ(info["config"], bulk);

    const Value cfg = res.get_config(false);
    EXPECT_EQ(cfg["available_ram_gb"], 4.57);
    // For this same machine outside bulk mode the manager's profile above says BICUBIC, so the two
    // maps can't be used in place of each other.
    EXPECT_EQ(cfg["resampling_preview"], "BILINEAR");
    EXPECT_EQ(cfg["max_workers"], 8);
}

TEST(PerformanceProfile, CacheBudgetFollowsTheFreeMemoryOfTheMoment) {
    auto m = machine(4, 8, 1.0);
    SystemResources res(probe_of(m));
    PerformanceManager pm(res);
    EXPECT_EQ(pm.get_cache_max_size_mb(), 122);
    m->available = 3.0;
    // The getter works from the current free memory: 3.0 * 1024 * 0.12 is 368.64, cut to 368.
    EXPECT_EQ(pm.get_cache_max_size_mb(), 368);
    EXPECT_EQ((*pm.profile())["cache_max_size_mb"], 122);  // the stored value is the one of its building
    pm.apply_bulk_profile(true);
    // In bulk the share would be 3072 * 0.28 = 860, which the bulk cap for this machine lowers to
    // 700.
    EXPECT_EQ(pm.get_cache_max_size_mb(), 700);
    EXPECT_NEAR(pm.available_memory_gb(), 3.0, 1e-12);
}

TEST(PerformanceProfile, ReadersNeverSeeAMixOfTwoProfiles) {
    SystemResources res(probe_of(machine(16, 32, 8)));
    PerformanceManager pm(res);
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) pm.apply_bulk_profile(i % 2 == 0);
        // Set after the last switch, so the reader keeps checking for as long as profiles are
        // being replaced.
        stop = true;
    });
    std::thread reader([&] {
        while (!stop) {
            // One pointer is held for all the reads of a round. Asking the manager again for each
            // field could mix two profiles even when each of them is consistent.
            const auto p = pm.profile();
            const bool bulk = (*p)["bulk"].get<bool>();
            if ((*p)["batch_size"].get<int>() != (bulk ? 12 : 25) ||
                (*p)["resampling_preview"].get<std::string>() != (bulk ? "BILINEAR" : "BICUBIC"))
                ++mixed;
        }
    });
    writer.join();
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

TEST(PerformanceProfile, ResamplingNames) {
    EXPECT_EQ(resampling_from_profile_name("NEAREST"), ResampleFilter::Nearest);
    EXPECT_EQ(resampling_from_profile_name("BICUBIC"), ResampleFilter::Bicubic);
    EXPECT_EQ(resampling_from_profile_name("LANCZOS"), ResampleFilter::Lanczos);
    EXPECT_EQ(resampling_from_profile_name("BILINEAR"), ResampleFilter::Bilinear);
    // A name that is not known falls back to bilinear instead of failing.
    EXPECT_EQ(resampling_from_profile_name("HAMMING"), ResampleFilter::Bilinear);
    EXPECT_EQ(BULK_COUNT_THRESHOLD, 200);
}

TEST(HardwareProbe, RunningMachineFigures) {
    SystemResources& res = get_system_resources();
    EXPECT_EQ(&res, &get_system_resources());
    const ResourceSnapshot s = res.snapshot();
    const unsigned cpus = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the count can't be found, and the snapshot then has
    // to say 1.
    EXPECT_EQ(s.cpu_count, cpus > 0 ? static_cast<int>(cpus) : 1);
    EXPECT_GT(s.total_ram_gb, 0.0);
    EXPECT_LE(s.available_ram_gb, s.total_ram_gb);
    PerformanceManager& pm = PerformanceManager::instance();
    EXPECT_EQ(&pm, &get_performance_manager());
    EXPECT_EQ(pm.cpu_count(), s.cpu_count);
    // At least two workers are expected whatever the machine, even with a single CPU.
    EXPECT_GE(pm.get_max_workers(), 2);
}
