#pragma once
// Wizard step 2 (list index 1; the class keeps its internal number 3): the
// page template of the catalogue. Every stored template is
// a card in a grid of four columns; a card can be chosen, its fields viewed,
// and it can be edited, duplicated or deleted. Packages are imported from the
// header. The result is the chosen template id.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>

#include "ui/shell/stage_base.h"
#include "ui/stages/template_selection/duplicate_window.h"
#include "ui/stages/template_selection/fields_window.h"
#include "ui/stages/template_selection/template_card.h"
#include "core/templates/template_manager.h"

namespace mirvalto {

class Stage3TemplateSelection : public StageBase {
    Q_OBJECT
public:
    struct Screen {
        // Id -> its card; a later record with the same id takes the entry over.
        std::map<std::string, TemplateCard*> template_cards;
        // Every card on screen, in grid order (owns them).
        std::vector<std::unique_ptr<TemplateCard>> cards;
        QPointer<QScrollArea> scrollable_frame;
        QPointer<QWidget> cards_frame;
        QPointer<QGridLayout> cards_grid;
        QPointer<QLabel> selected_label;
        QPointer<QLabel> empty_label;
        QPointer<TemplateFieldsWindow> fields_window;
        QPointer<DuplicateTemplateWindow> duplicate_window;
    };

    // With the per-user store (seeded on construction).
    Stage3TemplateSelection(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    // With a given store (tests, tools).
    Stage3TemplateSelection(QWidget* parent_frame, AppContext& app_context, TemplateManager store,
                            WizardNavigator* navigator = nullptr);
    ~Stage3TemplateSelection() override;

    void create_ui() override;
    // False, after a warning, while no template is chosen or when the chosen
    // id no longer names a stored template (that choice is then dropped).
    bool validate() override;
    // `template_id`: the chosen id (or none).
    StageData get_data() override;
    // The choice starts again from the catalogue's template.
    void reset_project_state() override;

    const Screen& screen() const { return screen_; }
    const TemplateManager& templates() const { return template_manager_; }
    // Lists and checks templates of this store instead of the per-user one.
    void set_template_store(TemplateManager store) { template_manager_ = std::move(store); }

    // Lists the store afresh and rebuilds the grid.
    void _populate_template_cards();
    // `record` (optional) names the chosen template; else it is read.
    void _update_selected_label(const Value* record = nullptr);
    void _on_template_select(const std::string& id);
    void _show_fields_modal(const Value& record);
    void _handle_next_stage();
    // Asks for a package file, then imports it.
    void _handle_import_template();
    void _import_template_package(const QString& zip_path);
    void _open_template_builder();
    void _edit_template(const std::string& id);
    // Opens the duplicate form for the stored template `id`.
    void _duplicate_template(const std::string& id);
    // The form's submit: true when the copy was made.
    bool _submit_duplicate(const std::string& source_id, const QString& id_text, const QString& name_text);
    // Deletes the file the card's record was listed from, after asking.
    void _delete_template(const Value& record, const std::filesystem::path& source_path);

private:
    void take_from_config();
    UiFonts ui_fonts() const;
    bool template_exists(const std::string& id) const;
    // The chosen id, kept in the project state.
    std::optional<std::string>& selected_template_id() const { return project().template_choice.selected_template_id; }

    TemplateManager template_manager_;
    Screen screen_;
};

}  // namespace mirvalto
