/*
 * Finds the per-user data folder and the resource folder, and hands out paths beneath them. Both
 * roots are worked out on first use and cached under one mutex, so later changes to the
 * environment have no effect until the cache is reset. The first data-folder call may also bring
 * over a legacy folder, which has to happen before the new one is created. The subfolder getters
 * build on that root and create their folder on each call.
 */
#include "core/platform/app_paths.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <system_error>

#include <QCoreApplication>

#include "core/config/config.h"

namespace mirvalto {

namespace {

std::mutex g_paths_mutex;
std::optional<fs::path> g_app_data_dir;
std::optional<fs::path> g_resource_root;

// Unset and empty variables both come back empty, so the fallback chain treats them alike.
std::string env_value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path ensure_dir(const fs::path& p) {
    // An existing folder is fine; a real failure throws std::filesystem::filesystem_error to the
    // caller.
    fs::create_directories(p);
    return p;
}

// Logging uses these paths, so failures here go to stderr, never to the logger.
void report(const std::string& text) { std::fprintf(stderr, "Mirvalto: %s\n", text.c_str()); }

}  // namespace

namespace app_paths_detail {

fs::path resolve_base_dir() {
    std::string base = env_value("LOCALAPPDATA");
    if (base.empty()) base = env_value("APPDATA");
    if (base.empty()) base = env_value("HOME");
    if (base.empty()) {
        std::error_code ec;
        base = fs::current_path(ec).string();
    }
    return fs::path(base);
}

bool copy_legacy_folder(const fs::path& legacy, const fs::path& target) {
    // A half-finished copy must never look like a real data folder, so the
    // copy goes to a sibling and is renamed into place only when complete.
    std::random_device rd;
    // Staying in the target's parent folder lets the final rename work as a move within one file
    // system, and the random number keeps leftovers of an earlier try from clashing.
    fs::path tmp = target.parent_path() / (target.filename().string() + ".copying-" + std::to_string(rd()));
    std::error_code ec;
    fs::copy(legacy, tmp, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (!ec) fs::rename(tmp, target, ec);
    if (ec) {
        // Cleanup has its own error code so that the report below still shows the first failure.
        std::error_code ignore;
        fs::remove_all(tmp, ignore);
        report("could not copy the legacy data folder " + legacy.string() + ": " + ec.message());
        return false;
    }
    return true;
}

void reset_for_tests() {
    std::lock_guard lock(g_paths_mutex);
    g_app_data_dir.reset();
    g_resource_root.reset();
}

}  // namespace app_paths_detail

fs::path get_app_data_dir() {
    // The mutex is not recursive: nothing called while it is held may ask for one of these
    // folders.
    std::lock_guard lock(g_paths_mutex);
    if (g_app_data_dir) return *g_app_data_dir;
    const fs::path base = app_paths_detail::resolve_base_dir();
    const fs::path dir = base / config::APP_NAME;
    std::error_code ec;
    const fs::path legacy = base / "Tolvarine";
    // This test must come before create_directories, or the new folder would exist and the copy
    // would be skipped. A failed copy does not stop the run, which goes on with an empty folder.
    if (!fs::exists(dir, ec) && fs::is_directory(legacy, ec)) {
        app_paths_detail::copy_legacy_folder(legacy, dir);
    }
    fs::create_directories(dir);
    // Cached only after creation succeeded, so a call that threw is tried again in full.
    g_app_data_dir = dir;
    return dir;
}

fs::path get_app_data_path() { return get_app_data_dir(); }
fs::path get_logs_dir() { return ensure_dir(get_app_data_dir() / "logs"); }
fs::path get_templates_dir() { return ensure_dir(get_app_data_dir() / "templates"); }
fs::path get_user_assets_dir() { return ensure_dir(get_templates_dir() / "assets"); }
fs::path get_user_previews_dir() { return ensure_dir(get_templates_dir() / "previews"); }
fs::path get_projects_open_dir() { return ensure_dir(get_app_data_dir() / "projects" / "open"); }
fs::path get_user_temp_dir() { return ensure_dir(get_app_data_dir() / "temp"); }

fs::path get_resource_root() {
    std::lock_guard lock(g_paths_mutex);
    if (g_resource_root) return *g_resource_root;
    fs::path root;
    std::error_code ec;
    // applicationDirPath needs the application object. An installed program should create it
    // before the first call, because a source-tree root chosen earlier stays cached.
    if (QCoreApplication::instance()) {
        // An installed program keeps its resources in share/mirvalto beside bin/.
        fs::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
        fs::path installed = exe_dir.parent_path() / "share" / "mirvalto" / "resources";
        if (config::is_installed() && fs::is_directory(installed, ec)) root = installed;
    }
    if (root.empty()) root = fs::path(MIRVALTO_SOURCE_RESOURCE_ROOT);
    g_resource_root = root;
    return root;
}

fs::path get_resource_path(std::initializer_list<std::string> parts) {
    fs::path p = get_resource_root();
    // Parts must be relative, since appending an absolute path replaces everything before it. The
    // result is not checked for existence.
    for (const auto& part : parts) p /= part;
    return p;
}

}  // namespace mirvalto
