/*
 * Links missing media entries to files on disk by file name, ignoring case. link_file and
 * link_folder remember the folder and then call auto_match, which indexes it and fills only
 * entries without a link. Links collect in overrides_ under the entry's index, and automatic_
 * marks those found by name instead of picked by hand. The status methods compare the number of
 * links with the number of offline entries.
 */
#include "core/project/media_relink.h"

#include <system_error>

#include <QString>

#include "core/logging/logger.h"
#include "core/records/image_model.h"

namespace mirvalto::project {

namespace fs = std::filesystem;

namespace {

bool is_dir(const fs::path& p) {
    // The error_code overload makes an unreadable path count as no folder instead of throwing.
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

}  // namespace

std::string relink_name_key(const std::string& name) {
    // Lower-cases through QString so that letters outside ASCII fold as well.
    return QString::fromStdString(name).toLower().toStdString();
}

std::map<std::string, fs::path> scan_folder_index(const fs::path& folder) {
    std::map<std::string, fs::path> index;
    std::vector<fs::path> subfolders;
    auto list = [&](const fs::path& dir, bool collect_subfolders) {
        std::error_code ec;
        fs::directory_iterator it(dir, ec), end;
        // An error ends the listing of that folder only; files indexed before it are kept.
        for (; !ec && it != end; it.increment(ec)) {
            std::error_code kind_ec;
            if (it->is_directory(kind_ec)) {
                if (collect_subfolders) subfolders.push_back(it->path());
            } else if (it->is_regular_file(kind_ec)) {
                // emplace keeps the first path per name. The top folder is listed first, so its
                // photo.jpg wins over sub/photo.jpg.
                index.emplace(relink_name_key(it->path().filename().string()), it->path());
            }
        }
        if (ec) app_logger().warning("اسکن پوشه رسانه: " + ec.message() + " (" + dir.string() + ")");
    };
    list(folder, true);
    // Passing false stops the search one level down: a/x.jpg is found, a/b/x.jpg is not.
    for (const auto& sub : subfolders) list(sub, false);
    return index;
}

MediaRelinker::MediaRelinker(std::vector<MediaLinkStatus> offline) : offline_(std::move(offline)) {
    for (const auto& s : offline_)
        if (!s.expected_path.empty()) {
            // Not checked for existence here; start_dir_for does that when the folder is asked
            // for.
            last_locate_dir_ = fs::path(s.expected_path).parent_path();
            break;
        }
}

std::optional<fs::path> MediaRelinker::start_dir_for(int index) const {
    for (const auto& s : offline_)
        if (s.index == index && !s.expected_path.empty()) {
            const fs::path folder = fs::path(s.expected_path).parent_path();
            if (is_dir(folder)) return folder;
            // When the entry's own folder is gone, the last used one is tried next.
            break;
        }
    if (last_locate_dir_ && is_dir(*last_locate_dir_)) return last_locate_dir_;
    return std::nullopt;
}

int MediaRelinker::auto_match(const fs::path& folder, std::optional<int> skip) {
    const auto index = scan_folder_index(folder);
    int linked = 0;
    for (const auto& s : offline_) {
        // Existing links are left alone, so a later folder scan cannot replace a file picked by
        // hand.
        if (overrides_.count(s.index) || (skip && *skip == s.index)) continue;
        const std::string& source = s.expected_path.empty() ? s.display_name : s.expected_path;
        const std::string key = relink_name_key(path_file_name(source));
        if (key.empty()) continue;
        const auto hit = index.find(key);
        if (hit == index.end()) continue;
        // Two entries with the same file name both link to the one file found.
        overrides_[s.index] = hit->second.string();
        automatic_[s.index] = true;
        ++linked;
    }
    return linked;
}

int MediaRelinker::link_file(int index, const fs::path& file) {
    last_locate_dir_ = file.parent_path();
    overrides_[index] = file.string();
    // A manual choice clears the mark an earlier name match may have left.
    automatic_.erase(index);
    // The result counts the other entries linked from the same folder, not the chosen one.
    return auto_match(file.parent_path(), index);
}

int MediaRelinker::link_folder(const fs::path& folder) {
    last_locate_dir_ = folder;
    return auto_match(folder, std::nullopt);
}

std::string MediaRelinker::status_text(int auto_linked) const {
    const int total = static_cast<int>(offline_.size());
    const int linked = static_cast<int>(overrides_.size());
    // Relies on each linked index belonging to an offline entry: 5 entries with 3 links leave 2.
    const int remain = total - linked;
    std::string text = std::to_string(linked) + " از " + std::to_string(total) + " وصل شد";
    if (remain > 0) text += " — " + std::to_string(remain) + " هنوز گمشده";
    else text += " — همه پیدا شدند";
    if (auto_linked > 0) text += " (" + std::to_string(auto_linked) + " مورد خودکار)";
    return text;
}

std::string MediaRelinker::status_colour() const {
    // An empty offline list also counts as fully linked, since 0 >= 0.
    return overrides_.size() >= offline_.size() ? RELINK_LINKED_COLOUR : "";
}

}  // namespace mirvalto::project
