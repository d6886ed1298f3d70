/*
 * Turns names read from a package into locations on disk and refuses those that leave the work
 * folder. A name goes through safe_relpath, which works on the text alone, and the result goes to
 * contained_path, which compares resolved components through is_inside_folder. An empty cleaned
 * name has to be caught between the two, because contained_path throws on it.
 */
#include "core/project/project_paths.h"

#include <sys/stat.h>

#include <system_error>
#include <vector>

#include "core/project/project_format.h"

namespace mirvalto::project {

namespace fs = std::filesystem;

namespace {

// Empty pieces are kept: "a//b" gives "a", "", "b", and an empty text gives one empty piece.
std::vector<std::string> split_segments(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

fs::path resolved(const fs::path& p, std::error_code& ec) {
    fs::path r = fs::weakly_canonical(p, ec).lexically_normal();
    // A trailing slash would leave an empty last component that matches nothing, so "/x/a/" is cut
    // to "/x/a".
    if (!r.has_filename() && r.has_parent_path()) r = r.parent_path();
    return r;
}

}  // namespace

std::string safe_relpath(const std::string& name) {
    std::string text = name;
    // Converting before the split makes "..\x" fall into segments, so it is refused just like
    // "../x".
    for (char& c : text)
        if (c == '\\') c = '/';
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == '/') ++lead;
    std::string out;
    for (const auto& segment : split_segments(text.substr(lead))) {
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") throw ProjectFileError(std::string(messages::INVALID_PATH) + name);
        if (!out.empty()) out.push_back('/');
        out += segment;
    }
    return out;
}

fs::path contained_path(const fs::path& work_dir, const std::string& cleaned) {
    for (const auto& segment : split_segments(cleaned))
        if (segment.find(':') != std::string::npos || segment == ".." || segment.empty())
            throw ProjectFileError(messages::UNSAFE_PATH);
    const fs::path target = work_dir / fs::path(cleaned);
    if (!is_inside_folder(target, work_dir)) throw ProjectFileError(messages::UNSAFE_PATH);
    return target;
}

bool is_inside_folder(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    const fs::path root = resolved(folder, ec);
    if (ec) return false;
    const fs::path target = resolved(path, ec);
    if (ec) return false;
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t) return false;
    // For folder /x/a, the path /x/a/f leaves t at "f" and counts as inside, while /x/a itself
    // leaves t at its end and does not.
    return t != target.end();
}

bool is_plain_file(const fs::path& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_trusted_temp_file(const std::string& path, const fs::path& pdf_page_folder, const fs::path& work_dir) {
    if (path.empty() || !is_plain_file(path)) return false;
    return is_inside_folder(path, pdf_page_folder) || is_inside_folder(path, work_dir);
}

}  // namespace mirvalto::project
