#include "shell/startup_probe.h"

#include "logging/logger.h"

namespace mirvalto {

void probe_system_resources_once() {
    // The performance profile is not part of this build yet; start-up goes on
    // with the defaults every engine assumes without one.
    app_logger().debug("تشخیص منابع سیستم: پروفایل کارایی در این نسخه نیست");
}

}  // namespace mirvalto
