#pragma once
// The state of one catalogue project, in one place: the image list and the
// catalogue's settings, and what each wizard step keeps between visits.
// Stages read and write it here (never each other's members); a new project
// clears it; project packages save and restore it whole. It belongs to the
// UI thread: a worker gets copies of what it needs, never this object.
//
// Two image lists: `images` is the catalogue's list that steps 2 to 5 and
// the PDF use; step 1 keeps its own list (`image_selection.images`), from
// which the wizard rebuilds `images` on every Next from step 1 (new records
// sharing their metadata maps), so pages step 4 inserted are gone after a
// return to step 1.
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

class ImageListTableBuilder;  // image-list tables (built at step 3)

// Wizard step 1: bringing in the photos.
struct ImageSelectionState {
    std::shared_ptr<ImageList> images;   // step 1's own list; null until the step takes the catalogue's
    bool bulk_mode = false;              // a large catalogue without thumbnails
    std::optional<std::string> bulk_folder;  // the folder a bulk import listed
    bool large_dataset_mode = false;     // smaller thumbnails for a long list
    std::string sort_mode = "folder";
};

// Wizard step 2: the template.
struct TemplateChoiceState {
    std::optional<std::string> selected_template_id;
};

// Wizard step 3: where the field values come from.
struct FieldSourceState {
    std::string mapping_source = "file";  // "file", "manual" or "excel": the tab last left open
    std::optional<std::string> excel_path;
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
    // None (not decided), "normal" (sheet rows matched to images) or
    // "multi_product" (the sheet becomes an image list).
    std::optional<std::string> multi_product_mode;
    std::optional<Value> image_list_config;
};

// Wizard step 4: the preview's own settings.
struct PreviewState {
    std::optional<Value> category_index_state;
    std::optional<std::string> category_toc_text;
    std::optional<std::string> image_list_font_path;
};

struct ProjectState {
    std::shared_ptr<ImageList> images = std::make_shared<ImageList>();
    std::shared_ptr<CatalogConfig> catalog_config = std::make_shared<CatalogConfig>();

    ImageSelectionState image_selection;
    TemplateChoiceState template_choice;
    FieldSourceState field_source;
    PreviewState preview;

    // Built from the sheet at step 3; rebuilt, not saved.
    std::shared_ptr<ImageListTableBuilder> image_list_table_builder;
    // Set while a project is being opened: step 3's next show keeps the
    // image list it restored.
    bool preserve_image_list_on_stage2_show = false;
    // Files an opened package named outside itself (a logo, font, workbook
    // or PDF-page image on this machine): used where they are, never
    // embedded by a save, so a package cannot make a re-save carry one of the
    // user's files away. Choosing such a file again takes it off.
    std::set<std::string> foreign_paths;

    // A new, empty project: a new image list and a new catalogue record,
    // every step's state at its start.
    void clear();
    // The catalogue is an image list: step 3's answer, or tables built.
    bool image_list_mode() const;
    // Forgets the image list built at step 3: its tables, their settings
    // and font. Step 3's answer to the multi-product question stays.
    void clear_image_list();
};

}  // namespace mirvalto
