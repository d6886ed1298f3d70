#pragma once
// The per-user data folder and the read-only resource folder.
#include <filesystem>
#include <initializer_list>
#include <string>

namespace mirvalto {

namespace fs = std::filesystem;

// Per-user data folder "Mirvalto" under LOCALAPPDATA, else APPDATA, else the
// home folder. Resolved once per run; created when missing.
fs::path get_app_data_dir();
fs::path get_app_data_path();
fs::path get_logs_dir();
fs::path get_templates_dir();
fs::path get_user_assets_dir();
fs::path get_user_previews_dir();
fs::path get_projects_open_dir();
fs::path get_user_temp_dir();

fs::path get_resource_root();
fs::path get_resource_path(std::initializer_list<std::string> parts);

namespace app_paths_detail {
// For tests: forget the folders resolved so far, so the next call reads the
// environment again.
void reset_for_tests();
// The base folder by the environment rule, without creating anything.
fs::path resolve_base_dir();
// Copies a legacy data folder into place through a temporary sibling.
bool copy_legacy_folder(const fs::path& legacy, const fs::path& target);
}  // namespace app_paths_detail

}  // namespace mirvalto
