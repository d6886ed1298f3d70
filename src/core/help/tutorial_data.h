#pragma once
// The tutorial window's sections: read from "tutorials.json" (the program's
// resources first, then the per-user data folder), or the one built-in
// section when no file is found or the file found is not usable.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mirvalto {

class AppLogger;

namespace help {

inline constexpr double TUTORIAL_DEFAULT_ORDER = 999;
// What a tutorial file may hold before it is refused whole.
inline constexpr std::size_t TUTORIAL_FILE_LIMIT = 1u << 20;
inline constexpr int TUTORIAL_DEPTH_LIMIT = 16;
inline constexpr std::size_t TUTORIAL_SECTION_LIMIT = 500;

struct TutorialSection {
    std::string id;
    std::string title;
    std::string description;
    std::string video_url;
    double order = TUTORIAL_DEFAULT_ORDER;
    bool expanded = false;
    bool operator==(const TutorialSection&) const = default;
};

struct TutorialData {
    std::string version = "N/A";
    std::string last_updated = "N/A";
    std::vector<TutorialSection> sections;
};

TutorialData builtin_tutorial_data();

// Reads a file's bytes. A file that is not a JSON object, whose `sections`
// is not a list, or that is over the limits throws std::runtime_error. A
// section that is not an object, or whose known keys have the wrong type,
// is left out and its reason added to `skipped`.
TutorialData parse_tutorial_data(const std::string& bytes, std::vector<std::string>* skipped = nullptr);

// Stable by `order`, ascending: equal orders keep the order of the file.
std::vector<TutorialSection> sorted_sections(std::vector<TutorialSection> sections);

// data/tutorials.json of the resource folder, then of the per-user data folder.
std::vector<std::filesystem::path> tutorial_data_candidates();

struct LoadedTutorials {
    TutorialData data;                       // sections sorted
    std::optional<std::filesystem::path> source;  // none: the built-in data
};
// The first candidate that exists is used and no later one is looked at; a
// file that cannot be read or is refused gives the built-in data. Every
// outcome is logged through `log`.
LoadedTutorials load_tutorials(const std::vector<std::filesystem::path>& candidates, AppLogger& log);

// The address a section's video button opens: its own when it is an http or
// https address, else none (the section then shows that its video is to come).
std::optional<std::string> playable_video_address(const TutorialSection& section);
// True when the address names an embedded player: the window then notes that
// the video opens in the browser.
bool is_embedded_video_address(const std::string& url);

}  // namespace help
}  // namespace mirvalto
