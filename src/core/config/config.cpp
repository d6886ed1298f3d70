/*
 * Keeps the announcement address behind a mutex, so one thread can replace it while another reads
 * a copy, and reports whether the program was built as an installed one.
 */
#include "core/config/config.h"

#include <mutex>

namespace mirvalto::config {

namespace {
std::mutex g_url_mutex;
std::string& announcement_url_slot() {
    static std::string url = WEBSITE_ANNOUNCEMENT_URL;
    return url;
}
}  // namespace

std::string announcement_url() {
    std::lock_guard lock(g_url_mutex);
    return announcement_url_slot();
}

void set_announcement_url(std::string url) {
    std::lock_guard lock(g_url_mutex);
    announcement_url_slot() = std::move(url);
}

bool is_installed() {
#ifdef MIRVALTO_INSTALLED
    return true;
#else
    return false;
#endif
}

}  // namespace mirvalto::config
