#pragma once
// Wizard step 3: the catalogue's name, output quality, logo and field values.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "records/catalog_config.h"
#include "shell/stage_base.h"

namespace mirvalto {

class Stage2ImageInfo : public StageBase {
    Q_OBJECT
public:
    Stage2ImageInfo(QWidget* parent_frame, AppContext& app_context);

    void create_ui() override;
    // Needs a catalogue name; a chosen logo must exist and be a PNG file.
    bool validate() override;
    // Writes the entries onto the record and hands over catalog_name,
    // logo_path, output_quality and field_mappings.
    StageData get_data() override;
    // Also forgets the flag that keeps the image list of an opened project.
    void show() override;

    // A new project: the context's new record becomes this step's record and
    // the spreadsheet, mapping and image-list state is forgotten.
    void reset_project_state();
    // Forgets the image-list tables (when going back).
    void forget_image_list_state();

    std::shared_ptr<CatalogConfig> catalog_config;
    std::string current_mapping_source = "file";
    std::optional<std::string> multi_product_mode;
    std::optional<Value> image_list_config;
    std::optional<std::string> excel_path;
    std::optional<std::string> excel_sheet;
    std::optional<std::string> excel_file_column;
    std::vector<std::string> excel_headers;
    std::shared_ptr<ImageListTableBuilder> image_list_table_builder;

    QPointer<QLineEdit> catalog_name_entry;
    QPointer<QComboBox> output_quality_menu;
    QPointer<QLabel> logo_label;

private:
    void take_context_config();
    void choose_logo();
    void show_logo();
    void _go_prev_stage();
    void _go_next_stage();
};

}  // namespace mirvalto
