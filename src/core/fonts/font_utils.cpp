/*
 * Finds font files on disk, both a few fixed ones and the fonts installed in a set of folders. The
 * fixed lookups keep their first answer in function-local statics, so a file added or removed
 * later goes unnoticed until the process restarts. FontManager works per object: list_fonts and
 * get_path trigger scan on first use and then answer from the stored, sorted list.
 */
#include "core/fonts/font_utils.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "core/platform/app_paths.h"

namespace mirvalto {

namespace fs = std::filesystem;

namespace font_utils_detail {

VazirPaths find_vazir_files(const fs::path& root) {
    VazirPaths out;
    try {
        std::error_code ec;
        auto first = [&](std::initializer_list<fs::path> candidates) -> std::optional<fs::path> {
            // The error_code form returns false on a failed check instead of throwing, so a
            // candidate that cannot be examined is passed over like a missing one.
            for (const auto& c : candidates)
                if (fs::is_regular_file(c, ec)) return c;
            return std::nullopt;
        };
        out.regular = first({root / "fonts" / "Vazir.ttf", root / "Vazir.ttf"});
        out.bold = first({root / "fonts" / "Vazir-Bold.ttf", root / "fonts" / "Vazir-Bold.woff", root / "Vazir-Bold.ttf",
                          root / "Vazir-Bold.woff"});
        // This must follow the regular lookup. A bold file found on its own does not fill in the
        // regular one.
        if (!out.bold) out.bold = out.regular;
    } catch (...) {
    }
    return out;
}

}  // namespace font_utils_detail

namespace {
const font_utils_detail::VazirPaths& vazir_paths() {
    static const font_utils_detail::VazirPaths paths = font_utils_detail::find_vazir_files(get_resource_root());
    return paths;
}
}  // namespace

std::optional<fs::path> get_vazir_font_path(bool bold) { return bold ? vazir_paths().bold : vazir_paths().regular; }

std::string get_ui_font_family() {
    // Only the regular file decides; a lone bold file still gives the fallback family.
    static const std::string family = vazir_paths().regular ? DEFAULT_FONT_FAMILY : FALLBACK_FONT_FAMILY;
    return family;
}

std::optional<fs::path> get_default_font_path() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        std::error_code ec;
        for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf"})
            if (fs::is_regular_file(p, ec)) return fs::path(p);
        return std::nullopt;
    }();
    return path;
}

std::optional<fs::path> get_emoji_font_path() {
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        std::error_code ec;
        for (const char* p : {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", "/usr/share/fonts/noto/NotoColorEmoji.ttf"})
            if (fs::is_regular_file(p, ec)) return fs::path(p);
        return std::nullopt;
    }();
    return path;
}

FontManager::FontManager() : folders_(system_font_folders()) {}
FontManager::FontManager(std::vector<fs::path> folders) : folders_(std::move(folders)) {}

std::vector<fs::path> FontManager::system_font_folders() {
    // The user's own fonts first, so a font the user installed wins over a
    // system font of the same name.
    std::vector<fs::path> folders;
    // An empty HOME is treated like an unset one, since joining to an empty path would give
    // folders relative to the working directory.
    if (const char* home = std::getenv("HOME"); home && *home) {
        folders.push_back(fs::path(home) / ".local" / "share" / "fonts");
        folders.push_back(fs::path(home) / ".fonts");
    }
    folders.emplace_back("/usr/share/fonts");
    folders.emplace_back("/usr/local/share/fonts");
    return folders;
}

bool is_font_file_name(const fs::path& p) {
    // extension() is empty for a file named just ".ttf", so such a file is not taken. The unsigned
    // char parameter below matters because tolower is undefined for negative values.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

void FontManager::scan() {
    // The flag records that a scan was made, not that it found something, so an empty result is
    // not walked for again.
    scanned_ = true;
    fonts_.clear();
    std::set<std::string> seen;
    for (const auto& folder : folders_) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
        // A failed increment ends the walk of this folder only; fonts already collected stay and
        // the next folder is tried. fec is separate from ec so that trouble with a single entry
        // does not stop the loop.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code fec;
            if (!it->is_regular_file(fec)) continue;
            const fs::path& p = it->path();
            if (!is_font_file_name(p)) continue;
            const std::string name = p.stem().string();
            // Stems are compared exactly: "A.ttf" and "A.otf" clash and the one met first stays,
            // while "a.ttf" and "A.ttf" are both listed.
            if (!seen.insert(name).second) continue;
            fonts_.push_back({name, p.string()});
        }
    }
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::stable_sort(fonts_.begin(), fonts_.end(),
                     [&](const FontEntry& a, const FontEntry& b) { return lower(a.name) < lower(b.name); });
}

std::vector<FontEntry> FontManager::list_fonts(std::optional<int> limit) {
    if (!scanned_) scan();
    // The test for a positive limit comes before the cast, which would turn a negative number into
    // a huge one. Zero and negative limits give the whole list.
    if (limit && *limit > 0 && static_cast<size_t>(*limit) < fonts_.size())
        return std::vector<FontEntry>(fonts_.begin(), fonts_.begin() + *limit);
    return fonts_;
}

std::optional<std::string> FontManager::get_path(const std::string& name) {
    if (!scanned_) scan();
    for (const auto& f : fonts_)
        if (f.name == name) return f.path;
    return std::nullopt;
}

}  // namespace mirvalto
