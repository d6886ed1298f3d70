#pragma once
// The payload of a project package and the records it comes from and goes
// back to. Building is pure (plus a stat per image for its fingerprint);
// reading back builds new records and touches nothing of the running
// program, so a caller can replace its state only once this has succeeded.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto::project {

// The `settings` object: step and mode settings of the wizard.
struct ProjectSettings {
    bool bulk_mode = false;
    std::optional<std::string> bulk_folder;
    std::string sort_mode = "folder";     // step 1's last sort mode
    std::string mapping_source = "file";  // step 3: "file", "manual" or "excel"
    std::optional<std::string> multi_product_mode;  // none, "normal" or "multi_product"
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
    std::optional<std::string> excel_source_path;
    std::optional<Value> image_list_config;  // an empty record is stored as null
    std::optional<std::string> image_list_font_path;
    std::optional<Value> category_index_state;
    std::optional<std::string> category_toc_text;

    Value to_value() const;
};

// The `fingerprint` of a file: {size, mtime} (seconds, three decimals);
// an empty object when its details cannot be read; null when there is no
// such file.
Value file_fingerprint(const std::string& path);

// One image entry (`index`, `path`, `display_name`, `order`, a copy of
// `metadata`, `media`).
Value serialize_image(const ImageModel& image, int index);

// "YYYY-MM-DDTHH:MM:SS", local time now.
std::string local_timestamp_now();

// The whole payload, keys in their stored order, with empty `assets` (the
// save fills them in).
Value build_payload(const CatalogConfig& catalog_config, const ImageList& images, const ProjectSettings& settings,
                    int stage_index, const std::string& saved_at = local_timestamp_now());

// The settings for restoring the stages after an open.
struct ProjectHelper {
    std::optional<std::string> excel_path;  // the extracted copy, else the saved path
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
    std::string mapping_source = "file";
    std::optional<std::string> multi_product_mode;
    std::optional<Value> image_list_config;
    std::optional<Value> category_index_state;
    std::optional<std::string> category_toc_text;
    bool bulk_mode = false;
    std::optional<std::string> bulk_folder;
    std::string sort_mode = "folder";
};

// An opened package turned into records. The project state takes from it:
// images, catalog_config, helper.bulk_mode and helper.bulk_folder always;
// helper.image_list_config and helper.category_index_state when set;
// helper.category_toc_text when not empty; image_list_font_path when set.
struct OpenedProject {
    ImageList images;
    CatalogConfig catalog_config;
    ProjectHelper helper;
    std::optional<std::string> image_list_font_path;
};

struct ReadOptions {
    // The program's PDF-page folder: with the work folder, the only place a
    // `temp_file` mark from a package may point into.
    std::filesystem::path pdf_page_folder;
    // The blank page structural entries are made on. Unset: the shared
    // placeholder image.
    std::optional<std::string> blank_placeholder;
    // The work folder of the project open now (see LoadOptions).
    std::optional<std::filesystem::path> replaced_work_dir;
};

// Builds the records of an opened payload. `media_overrides` maps an image
// index to the file the user chose for it; such images lose their
// `temp_file` mark, as does every image whose file is not a plain file inside
// the PDF-page folder or the work folder. Paths the payload names are used
// only when they are plain files (or missing, to be relinked later). Throws
// ProjectFileError for a relative path that is refused.
OpenedProject read_opened_project(const Value& payload, const std::filesystem::path& work_dir,
                                  const std::map<int, std::string>& media_overrides, const ReadOptions& options);

}  // namespace mirvalto::project
