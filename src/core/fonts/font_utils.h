#pragma once
// Font files for renderers (Vazir among the resources) and the installed
// TrueType fonts that the user may choose for the field text.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvalto {

inline constexpr const char* DEFAULT_FONT_FAMILY = "Vazir";
inline constexpr const char* FALLBACK_FONT_FAMILY = "Tahoma";

// The regular or bold Vazir file among the resources, or none. Worked out
// once per process; bold falls back to the regular file.
std::optional<std::filesystem::path> get_vazir_font_path(bool bold = false);
// "Vazir" when the regular Vazir file exists, else "Tahoma"; once per process.
std::string get_ui_font_family();
// DejaVu Sans, the last font every renderer falls back to.
std::optional<std::filesystem::path> get_default_font_path();
// Noto Color Emoji, the font emoji are drawn from in page bitmaps.
std::optional<std::filesystem::path> get_emoji_font_path();

namespace font_utils_detail {
struct VazirPaths {
    std::optional<std::filesystem::path> regular, bold;
};
// The lookup itself, under a given resource root (no caching).
VazirPaths find_vazir_files(const std::filesystem::path& resource_root);
}  // namespace font_utils_detail

struct FontEntry {
    std::string name;  // file name without its extension
    std::string path;
    bool operator==(const FontEntry&) const = default;
};

// A font file the list takes: .ttf, .otf or .ttc, in any letter case.
bool is_font_file_name(const std::filesystem::path& p);

class FontManager {
public:
    FontManager();
    // For tests: scan these folders instead of the system's.
    explicit FontManager(std::vector<std::filesystem::path> folders);

    // The installed fonts (.ttf, .otf, .ttc in any letter case), scanned on
    // the first call; name = file stem, the first file of a name wins (the
    // folders in order, each walked with its sub-folders), sorted by name
    // without regard to case. `limit` > 0 keeps the first ones.
    std::vector<FontEntry> list_fonts(std::optional<int> limit = std::nullopt);
    std::optional<std::string> get_path(const std::string& name);

    // The user's (~/.local/share/fonts, ~/.fonts) then the system's
    // (/usr/share/fonts, /usr/local/share/fonts) font folders.
    static std::vector<std::filesystem::path> system_font_folders();

private:
    void scan();
    std::vector<std::filesystem::path> folders_;
    bool scanned_ = false;
    std::vector<FontEntry> fonts_;
};

}  // namespace mirvalto
