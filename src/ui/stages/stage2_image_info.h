#pragma once
// Wizard step 3 (list index 2; the class keeps its internal number 2): the
// catalogue's name, output quality and logo, and how every
// text field of the chosen template is filled for every product (a segment
// of the file name, one fixed text, or a sheet column). The screen only edits
// the rules and calls the mapping engine (src/core/mapping).
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/excel/excel_source.h"
#include "core/excel/multi_product_detector.h"
#include "core/excel/sheet_table.h"
#include "core/mapping/field_mapping.h"
#include "core/mapping/mapping_step.h"
#include "core/project/project_state.h"
#include "core/records/catalog_config.h"
#include "core/records/value.h"
#include "ui/shell/stage_base.h"
#include "ui/stages/image_info/segmented_button.h"
#include "ui/stages/image_info/step3_controls.h"
#include "ui/stages/image_info/step3_controls.h"

namespace mirvalto {

class TemplateManager;

// The widgets of one template field's rows on the three source tabs.
struct FieldControls {
    Value definition;                   // the template field record
    QPointer<QComboBox> combo;          // segment chooser (file tab)
    QPointer<QLineEdit> entry;          // fixed text (manual tab)
    QPointer<QComboBox> excel_combo;    // column chooser (sheet tab)
    std::optional<std::string> excel_selected;  // the column chosen there; none without columns
};

inline constexpr const char* EXCEL_NO_WORKBOOK = "فایلی انتخاب نشده است.";

class Stage2ImageInfo : public StageBase {
    Q_OBJECT
public:
    struct Screen {
        QPointer<QLineEdit> catalog_name_entry;
        QPointer<SegmentedButton> output_quality_menu;
        QPointer<QLabel> quality_description_label;
        QPointer<QLabel> logo_status_label;
        QPointer<QLabel> logo_preview;
        QPixmap logo_preview_image;
        QPointer<SegmentedButton> mapping_source_selector;
        QPointer<QFrame> file_tab_frame;
        QPointer<QFrame> manual_tab_frame;
        QPointer<QFrame> excel_tab_frame;
        QPointer<QFrame> excel_rows_frame;
        QPointer<QLabel> image_list_note;
        QPointer<QLabel> excel_status_label;
        QPointer<QPushButton> excel_select_button;
        QPointer<QComboBox> excel_sheet_menu;
        QPointer<QComboBox> excel_file_column_menu;
        QPointer<QPushButton> apply_btn;
        std::vector<std::pair<std::string, FieldControls>> field_controls;  // in template order
        QPointer<QScrollArea> scroll_area;
        QPointer<QWidget> apply_area;
    };

    Stage2ImageInfo(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    ~Stage2ImageInfo() override;

    void create_ui() override;
    // Name, then logo, then the sheet checks of the sheet source; the first
    // failure is shown and keeps the user here.
    bool validate() override;
    // Stores the name, quality and the open tab's rules on the record, applies
    // the rules to the images (when there are any) and hands over the settings.
    StageData get_data() override;
    // Every visit rebuilds the field rows for the current template and images.
    void show() override;
    // A new project: the context's new record becomes this step's record and
    // the loaded sheet and the field rows are forgotten.
    void reset_project_state() override;

    const Screen& screen() const { return screen_; }
    const TemplateManager& templates() const { return *template_manager; }
    // The loaded sheet (null before one is loaded) and its column names.
    const std::shared_ptr<const SheetTable>& loaded_sheet() const { return excel_df; }
    const std::vector<std::string>& sheet_headers() const { return excel_headers; }
    // What each field's file and manual tabs last showed, kept across rebuilds.
    const std::map<std::string, TabChoices>& remembered_tab_choices() const { return tab_choices; }
    // Asks this function for the workbook instead of the toolkit's dialog.
    void set_excel_file_dialog(ExcelFileDialog dialog) { choose_excel_file_ = std::move(dialog); }
    // Reads templates from this store instead of the per-user one.
    void set_template_store(std::unique_ptr<TemplateManager> store);

    // Rebuilds the rows of all three tabs for the chosen template.
    void _render_field_mapping_section();
    // One rule per field with rows, in the mode of the open tab.
    FieldMappings _collect_field_mappings() const;
    // Applies the open tab's rules to every image; `notify` shows the outcome.
    void _apply_field_rules_to_images(bool notify);
    static std::vector<std::string> _split_filename(const std::string& name);
    // Opens the tab whose label is `value` (a label of no tab keeps the open one).
    void _on_mapping_tab_change(const QString& value);
    void _handle_prev_stage();
    void _handle_next_stage();

    // The logo: the file dialog; a chosen path (checked, then stored and shown;
    // false when refused); the preview of logo_path; removing it.
    void _select_logo();
    bool _apply_logo_choice(const QString& path);
    void _load_logo_preview();
    void _remove_logo();

    // The sheet source (image_info/stage2_excel_source.cpp): choosing the
    // workbook, the sheet and the match column, loading the sheet, matching
    // photos to rows, and the multi-product question.
    void _select_excel_file();
    void _on_excel_sheet_change(const QString& value);
    void _on_excel_file_column_change(const QString& value);
    void _on_excel_column_change(const std::string& field_id, const QString& value);
    void _load_excel_sheet();
    void _refresh_excel_headers();
    void _sync_excel_ui_from_state();
    ExcelApplyOutcome _apply_from_excel(const FieldMappings& mappings);
    // Asks the multi-product question and returns once its window is gone:
    // the choice made there (none when it was closed without one).
    std::optional<std::string> _show_multi_product_choice_modal(const Value& detection_info);
    // Opens the image-list builder; true when it built a list (stored here
    // and in the context), or when there is nothing to build it from.
    bool _run_image_list_dialog();
    // The matching rules under the step's own names (core/excel holds them).
    static std::pair<bool, std::vector<std::string>> _validate_excel_data(const SheetTable& df, const std::string& file_col);
    static std::string _normalize_filename(const std::string& filename);
    static double _calculate_filename_similarity(const std::string& excel_val, const std::string& image_name);
    static int _simple_edit_distance(const std::string& s1, const std::string& s2);

private:
    void take_context_config();
    QFont ui_font(const char* role) const;
    QWidget* build_catalog_card(QWidget* parent);
    QWidget* build_logo_card(QWidget* parent);
    QWidget* build_variables_panel(QWidget* parent);
    QWidget* build_excel_cards(QWidget* parent);
    void add_field_rows(const std::string& field_id, const std::string& label, const std::string& description,
                        const Value& definition, const FieldMappingRule* rule);
    void show_logo_status(bool chosen, bool ok);
    // The sheet checks of the sheet source, after the name and the logo.
    bool _validate_excel_part();
    void _show_excel_outcome(const ExcelApplyOutcome& outcome);
    // The catalogue's settings and this step's sources, in the project state.
    CatalogConfig& config() const { return *project().catalog_config; }
    FieldSourceState& source() const { return project().field_source; }

    // The loaded sheet under its trimmed column names.
    std::shared_ptr<const SheetTable> excel_df;
    std::vector<std::string> excel_headers;
    ExcelMultiProductDetector multi_product_detector;
    std::unique_ptr<TemplateManager> template_manager;
    std::map<std::string, TabChoices> tab_choices;  // field id -> what its file and manual tabs last showed
    std::vector<std::string> segment_options;
    std::map<std::string, QString> tab_labels;  // source key -> tab label
    int option_width = 170;
    bool _apply_from_excel_called = false;
    ExcelFileDialog choose_excel_file_ = native_excel_file_dialog();
    Screen screen_;
};

}  // namespace mirvalto
