#pragma once
// Removal of an opened project's working folder. Only a folder that lies
// inside the program's own folder of open projects is ever deleted.
#include <filesystem>

namespace mirvalto::shell {

// True when `dir` is a folder strictly inside `open_projects_root` (after
// resolving links and "..") and was removed with everything in it. Errors
// are swallowed; a folder outside the root is left alone.
bool remove_project_work_dir(const std::filesystem::path& dir, const std::filesystem::path& open_projects_root);

}  // namespace mirvalto::shell
