/*
 * Deletes a folder tree after resolving both paths and checking, component by component, that the
 * root is a proper prefix of the target.
 */
#include "core/wizard/project_work_dir.h"

#include <system_error>

namespace mirvalto::shell {

namespace fs = std::filesystem;

bool remove_project_work_dir(const fs::path& dir, const fs::path& open_projects_root) {
    std::error_code ec;
    if (dir.empty() || fs::is_symlink(dir, ec)) return false;
    if (!fs::is_directory(dir, ec)) return false;
    auto resolved = [&ec](const fs::path& p) {
        fs::path r = fs::weakly_canonical(p, ec).lexically_normal();
        // A trailing separator leaves an empty last component, which would never match in the walk
        // below.
        if (!r.has_filename() && r.has_parent_path()) r = r.parent_path();
        return r;
    };
    const fs::path root = resolved(open_projects_root);
    if (ec) return false;
    const fs::path target = resolved(dir);
    if (ec) return false;
    auto r = root.begin();
    auto t = target.begin();
    // Whole components are compared, so /open/ab does not pass as inside /open/a.
    for (; r != root.end(); ++r, ++t) {
        if (t == target.end() || *r != *t) return false;
    }
    if (t == target.end()) return false;  // the root itself
    fs::remove_all(target, ec);
    return !ec;
}

}  // namespace mirvalto::shell
