#pragma once
// Writing and reading project packages: one ZIP file holding the signed
// payload and the small files the catalogue cannot be rebuilt without.
//
// A package is untrusted input whoever wrote it: the signing key ships with
// every copy of the program, so a valid signature only rules out accidental
// damage. Reading therefore checks everything the central directory tells
// (names, kinds, declared sizes, containment) and the signature before a
// single byte is extracted, extracts only into a fresh work folder, and
// accepts only plain files for the paths the payload names.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config/config.h"
#include "core/project/project_format.h"
#include "core/records/value.h"

namespace mirvalto::project {

// The link state of one image entry after opening.
struct MediaLinkStatus {
    int index = 0;
    std::string display_name;
    std::string expected_path;                // empty for a structural page
    std::optional<std::string> resolved_path;  // none when offline
    bool offline = false;
    std::string link_type = "file";           // "file", "pdf_page" or "structural"
};

struct ProjectLoadResult {
    bool ok = false;
    std::optional<Value> payload;
    std::optional<std::filesystem::path> work_dir;
    std::vector<MediaLinkStatus> media_status;
    std::vector<std::string> warnings;
    std::string error;
};

// One embedded file of a save.
struct EmbeddedAsset {
    std::string relpath;              // entry name
    std::filesystem::path original;  // the file embedded
};

// What a save embeds, in entry order: Excel, logo, font, then PDF pages in
// list order.
struct EmbedPlan {
    std::vector<std::pair<std::string, std::filesystem::path>> entries;
    std::map<long long, std::string> media_cache;  // image index -> entry name
    std::optional<EmbeddedAsset> excel, logo, font;
};

struct SaveOptions {
    std::string key = config::PROJECT_INTEGRITY_KEY;
    // Fonts of the system are not embedded. Unset: the "Fonts" folder of
    // WINDIR, else of SystemRoot, when it exists.
    std::optional<std::filesystem::path> system_fonts_dir;
    // Deflate level of the embedded files, which are mostly compressed
    // already (PNG pages, xlsx); the payload always gets the default level.
    int asset_compression_level = 1;
    // Files that stay links whatever they are (see ProjectState::foreign_paths).
    std::set<std::string> never_embed;
    // Called with the share of the archive written so far (0..1).
    std::function<void(double)> progress;
};

struct LoadOptions {
    std::string key = config::PROJECT_INTEGRITY_KEY;
    // The folder the work folder is made in. Unset: projects/open of the
    // per-user data folder.
    std::optional<std::filesystem::path> open_root;
    // The blank page structural entries resolve to. Unset: the shared
    // placeholder image.
    std::optional<std::string> blank_placeholder;
    // The work folder of the project open now, which is removed once the new
    // one is applied: no file inside it is taken as an image's location.
    std::optional<std::filesystem::path> replaced_work_dir;
    // Called with (bytes extracted, bytes to extract).
    std::function<void(std::uint64_t, std::uint64_t)> progress;
};

class MirvaltoProject {
public:
    // Writes the package for `payload` (built with build_payload; its
    // `assets` are filled in here) and returns the path written: the
    // destination with the extension forced to ".mirvalto". The archive goes
    // to a fresh hidden sibling, is flushed to disk and renamed over the
    // destination only when complete; on any failure nothing is left behind
    // and an older package there is unchanged. Throws ProjectFileError with
    // the Persian message for a missing or too large file; disk errors throw
    // std::runtime_error or std::filesystem::filesystem_error.
    static std::filesystem::path save(const std::filesystem::path& destination, const Value& payload,
                                      const SaveOptions& options = {});

    // Verifies and extracts a package into a new work folder and finds its
    // images. Every refusal gives `ok` false with the Persian `error`, and no
    // work folder is left. Throws only when the work folder cannot be made.
    static ProjectLoadResult load(const std::filesystem::path& source, const LoadOptions& options = {});
};

// The destination of a save: kept when its extension is ".mirvalto" in any
// letter case, else its last extension replaced (or the extension added).
std::filesystem::path project_destination(const std::filesystem::path& destination);

// The embed plan of a payload (see EmbedPlan); files are planned only when
// they are regular files now and not among `never_embed`.
EmbedPlan plan_embeds(const Value& payload, const std::optional<std::filesystem::path>& system_fonts_dir,
                      const std::set<std::string>& never_embed = {});

// Entry names of embedded files.
std::string excel_entry_name(const std::string& source_path);
std::string logo_entry_name(const std::string& source_path);
std::string font_entry_name(const std::string& source_path);
std::string media_cache_entry_name(long long index, const std::string& image_path);

// The system fonts folder by the environment, when it exists.
std::optional<std::filesystem::path> system_fonts_dir_from_env();

// A new empty folder "proj_<random>" inside `open_root` (made with its
// parents), never shared by two opens. Throws std::runtime_error.
std::filesystem::path make_work_dir(const std::filesystem::path& open_root);

// The statuses of the payload's image entries against a work folder. Throws
// ProjectFileError for a refused `cache_relpath`.
std::vector<MediaLinkStatus> resolve_media_links(const Value& payload, const std::filesystem::path& work_dir,
                                                 const std::string& blank_placeholder,
                                                 const std::optional<std::filesystem::path>& replaced_work_dir = {});

}  // namespace mirvalto::project
