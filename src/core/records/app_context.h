#pragma once
// The state of one run shared by the main window, the stages and the engines.
// It belongs to the UI thread: workers get snapshots, never this object.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QFont>

#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

class WizardApp;              // the main-window controller (ui layer)
class ImageListTableBuilder;  // image-list tables (built by step 3)

// The shared UI fonts: title (22, bold), section (18, bold), body (14), small (12).
struct UiFonts {
    QFont title, section, body, small;
};

struct AppContext {
    std::shared_ptr<ImageList> images = std::make_shared<ImageList>();
    std::shared_ptr<CatalogConfig> catalog_config = std::make_shared<CatalogConfig>();
    WizardApp* wizard_ref = nullptr;
    std::optional<UiFonts> fonts;

    std::optional<bool> bulk_mode;
    std::optional<std::string> bulk_folder;
    std::optional<Value> image_list_config;
    std::shared_ptr<ImageListTableBuilder> image_list_table_builder;
    std::optional<std::string> image_list_font_path;
    std::optional<Value> category_index_state;
    std::optional<std::string> category_toc_text;
    std::optional<std::string> excel_path;
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
    std::optional<std::string> mapping_source;
    std::optional<std::string> multi_product_mode;
    bool preserve_image_list_on_stage2_show = false;

    // Removes every key but `wizard_ref` and `fonts`, then starts a new empty
    // image list and a new catalogue record.
    void clear_project_state();
};

// What a stage hands over on Next and Previous.
struct StageData {
    std::optional<ImageList> images;           // records that share their metadata with the stage's own
    bool has_template_id = false;              // the key is present (its value may be none)
    std::optional<std::string> template_id;
    std::optional<Value> catalog_config;       // field name -> value, set on the shared record
    Value extra = Value::object();             // keys the merge ignores (e.g. preview_settings)
};

// Merges a stage's data into the context: images become a new list of records
// sharing their metadata; template_id and catalog_config fields are set on the
// shared CatalogConfig, which is never replaced.
void merge_stage_data(AppContext& ctx, const StageData& data);

}  // namespace mirvalto
