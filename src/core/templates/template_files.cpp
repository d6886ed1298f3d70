/*
 * Serialises records and copies files by way of a temporary sibling that is renamed over the
 * target.
 */
#include "core/templates/template_files.h"

#include <system_error>

#include "core/platform/file_io.h"

namespace mirvalto::template_files {

std::string dump_record(const Value& record) { return record.dump(2); }

bool copy_file_atomic(const fs::path& source, const fs::path& target, bool overwrite) {
    std::error_code ec;
    if (!overwrite && fs::exists(target, ec)) return false;
    const std::string bytes = read_file_bytes(source);
    const auto mtime = fs::last_write_time(source);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    const fs::path tmp = unique_temp_sibling(target);
    try {
        write_new_file(tmp, bytes);
        // Set before the rename, so the target appears with its final time.
        fs::last_write_time(tmp, mtime);
        if (!overwrite && fs::exists(target, ec)) {
            fs::remove(tmp, ec);
            return false;
        }
        fs::rename(tmp, target);
    } catch (...) {
        // The error code keeps a failed cleanup from replacing the exception being rethrown.
        fs::remove(tmp, ec);
        throw;
    }
    return true;
}

}  // namespace mirvalto::template_files
