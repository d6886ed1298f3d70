#include "ui/shell/startup_probe.h"

#include "core/logging/logger.h"
#include "core/performance/performance_manager.h"
#include "core/performance/system_resources.h"

namespace mirvalto {

void probe_system_resources_once() {
    // The first call probes the machine (and may wait up to 4 s for the
    // graphics query); every later user reads the same instance.
    try {
        get_system_resources();
        PerformanceManager::instance();
    } catch (const std::exception& e) {
        app_logger().warning(std::string("تشخیص منابع سیستم ناموفق بود: ") + e.what());
    } catch (...) {
        app_logger().warning("تشخیص منابع سیستم ناموفق بود");
    }
}

}  // namespace mirvalto
