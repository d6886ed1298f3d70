#pragma once
// Paths taken from a package: entry names and the relative paths of the
// payload are cleaned before they name a file, and every file they name must
// lie inside the package's work folder.
#include <filesystem>
#include <string>

namespace mirvalto::project {

// The cleaned form of a relative path read from a package: "\" read as "/",
// leading "/" dropped, empty and "." segments dropped, segments joined with
// "/". An empty result names nothing. A ".." segment throws ProjectFileError
// "مسیر نامعتبر در پروژه: <name>".
std::string safe_relpath(const std::string& name);

// `work_dir` joined with a cleaned path, checked to lie inside the resolved
// work folder by whole path components (links resolved). A segment holding
// ":" (a drive letter, an alternate data stream) or a location outside throws
// ProjectFileError "مسیر ناامن در فایل پروژه شناسایی شد.".
std::filesystem::path contained_path(const std::filesystem::path& work_dir, const std::string& cleaned);

// True when `path`, resolved, lies strictly inside `folder`, resolved, by
// whole components: /x/proj_ab/f is not inside /x/proj_a. False for empty
// paths and on any error.
bool is_inside_folder(const std::filesystem::path& path, const std::filesystem::path& folder);

// True for a regular file that is not a link (no FIFOs, devices, folders).
// Never throws.
bool is_plain_file(const std::filesystem::path& path);

// Whether a `temp_file` mark read from a package may stand: the program
// deletes such files when their entry goes, so only a plain file inside the
// program's own PDF-page folder or the project's work folder qualifies.
bool is_trusted_temp_file(const std::string& path, const std::filesystem::path& pdf_page_folder,
                          const std::filesystem::path& work_dir);

}  // namespace mirvalto::project
