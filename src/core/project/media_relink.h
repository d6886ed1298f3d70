#pragma once
// Relinking the images of an opened package that were found neither at
// their saved paths nor as embedded copies: the user points to one file or a
// folder, and every missing image whose file name (any letter case) is there
// is linked by name. The relink dialog shows this state; it keeps none of its
// own.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/project/project_package.h"

namespace mirvalto::project {

inline constexpr const char* RELINK_LINKED_COLOUR = "#4CAF50";
inline constexpr const char* RELINK_MISSING_COLOUR = "#f44336";
inline constexpr const char* RELINK_NONE_FOUND = "در این پوشه فایلی با نامهای گمشده پیدا نشد.";

// Lower-cased file name -> file: the files directly in `folder` first, then
// those one level of sub-folders down, in listing order; the first file of a
// name keeps it. A listing error is logged ("اسکن پوشه رسانه: ...") and the
// names found so far are kept.
std::map<std::string, std::filesystem::path> scan_folder_index(const std::filesystem::path& folder);

// A file name in lower case (any script) for matching.
std::string relink_name_key(const std::string& name);

class MediaRelinker {
public:
    explicit MediaRelinker(std::vector<MediaLinkStatus> offline);

    const std::vector<MediaLinkStatus>& offline() const { return offline_; }
    // Image index -> the chosen file (the map the open goes on with).
    const std::map<int, std::string>& overrides() const { return overrides_; }
    bool automatic(int index) const { return automatic_.count(index) > 0; }
    // Where the next file or folder dialog starts: at first the folder of the
    // first record with an expected path, then the last chosen file's folder
    // or the last chosen folder.
    const std::optional<std::filesystem::path>& last_locate_dir() const { return last_locate_dir_; }
    // The folder a file dialog for one image starts in: its expected path's
    // folder when that exists, else last_locate_dir() when that exists.
    std::optional<std::filesystem::path> start_dir_for(int index) const;

    // The user chose `file` for one image: it is linked, and every other
    // missing image of a name in that folder follows. The number linked
    // automatically.
    int link_file(int index, const std::filesystem::path& file);
    // The user chose a folder: the number of images linked by name.
    int link_folder(const std::filesystem::path& folder);

    // "{linked} از {total} وصل شد" with the rest; `auto_linked` > 0 adds the
    // count of the last automatic match.
    std::string status_text(int auto_linked = 0) const;
    // #4CAF50 when none remain, else empty (the theme's accent_primary).
    std::string status_colour() const;

private:
    int auto_match(const std::filesystem::path& folder, std::optional<int> skip);

    std::vector<MediaLinkStatus> offline_;
    std::map<int, std::string> overrides_;
    std::map<int, bool> automatic_;
    std::optional<std::filesystem::path> last_locate_dir_;
};

}  // namespace mirvalto::project
