#pragma once
// The template designer: one modal window in which a new template is drawn
// or a stored one is changed and saved to the store. It owns the editing
// engine (the document and its editor model) and builds the views over it:
// the tools column, the page view in the middle and, at the right, the
// layers list, the properties panel, the field list and the page settings. Every view reads the engine and every action
// goes through it; what the engine answers says which views to redraw.
#include <functional>
#include <memory>
#include <optional>

#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <QTimer>

#include "core/designer/editor_model.h"
#include "core/records/value.h"

namespace mirvalto {

class TemplateManager;
class TemplateCanvas;
class ToolsPanel;
class FieldManager;
class LayersPanel;
class PageSettingsSection;
class PropertiesPanel;

class TemplateBuilderModal : public QDialog {
    Q_OBJECT
public:
    // A new template (blank record) or a copy of `existing_template`.
    TemplateBuilderModal(QWidget* parent, const TemplateManager& template_manager,
                         std::optional<Value> existing_template = std::nullopt);
    ~TemplateBuilderModal() override;

    const TemplateManager& template_manager;
    const std::optional<Value> existing_template;
    const bool is_edit_mode;

    designer::DesignerEditor& editor() { return *editor_; }

    // The record to save or export (guides written into it).
    Value get_template_data();
    // Redraws what the engine asked for and arms the engine's timers.
    void apply(const designer::Redraw& redraw);

    // Header actions.
    void _save_template();
    void _export_zip();
    void _open_id_name_modal();
    void _on_close();
    // The page colour button and the export dialog's preview colour button.
    std::optional<QString> pick_color(const QString& current, QWidget* over);

    // Where the export goes: a save-file dialog (replaceable by tests).
    std::function<QString(QWidget*)> choose_export_path;
    // The background picture: an open-file dialog (replaceable by tests).
    std::function<QString(QWidget*)> choose_background_image;

    QFrame* tools_column = nullptr;
    LayersPanel* layers_panel = nullptr;
    PropertiesPanel* properties_panel = nullptr;
    ToolsPanel* tools_panel = nullptr;
    TemplateCanvas* canvas = nullptr;
    FieldManager* field_manager = nullptr;
    PageSettingsSection* page_settings = nullptr;
    QPushButton* save_btn = nullptr;
    QPushButton* id_name_btn = nullptr;
    QPushButton* export_btn = nullptr;
    QPushButton* close_btn = nullptr;
    // The stored template could not be opened (the window is then not shown).
    bool load_failed = false;
    // Whether the minimum size had to be made smaller to fit the screen.
    bool min_size_clamped = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void build_layout();
    void arm_timer();
    bool text_input_has_focus() const;
    // The save and export dialogs; true when they stored their values.
    bool show_info_dialog(bool for_export);

    designer::SteadyClock clock_;
    std::unique_ptr<designer::DesignerEditor> editor_;
    QTimer timer_;
    bool closing_ = false;
};

// Opens the designer over `parent` and returns once it is closed.
void open_template_builder(QWidget* parent, const TemplateManager& store,
                           std::optional<Value> existing_template = std::nullopt);

}  // namespace mirvalto
