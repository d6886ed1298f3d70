#pragma once
// The side-panel section "فونت متغیرها" of wizard step 4: the font the field
// values are written in, chosen from the installed fonts with a quick search.
// In a template catalogue the choice is the catalogue's `font_path` and every
// page is drawn again; in an image-list catalogue it is the tables' font and
// the tables are built again in it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/fonts/font_search.h"
#include "core/project/project_state.h"
#include "ui/stages/preview/preview_panel_hooks.h"

namespace mirvalto {

class FieldFontPanel : public QFrame {
    Q_OBJECT
public:
    // `installed` none: the fonts of the user's and the system's folders,
    // scanned once for the panel's life.
    FieldFontPanel(QWidget* parent, ProjectState& project, PreviewPanelHooks hooks,
                   std::optional<std::vector<FontEntry>> installed = std::nullopt);

    bool image_list_mode() const;
    // The search text changed: show the names that answer it (at most 20).
    void apply_font_filter(const QString& query);
    // A click on a name: nothing for the active one.
    void select_font(const std::string& name);
    // Shows the active font (from the settings) and filters the list again.
    void sync_font_selection();

    const std::vector<std::string>& all_font_names() const { return choices_.names(); }
    const std::vector<std::string>& filtered_font_names() const { return filtered_; }
    const std::string& font_selected_name() const { return selected_; }
    // The button of a shown name, or null.
    QPushButton* font_button(const std::string& name) const;

    QLabel* heading_label = nullptr;
    QLabel* font_selected_label = nullptr;
    QLineEdit* font_search_entry = nullptr;
    QScrollArea* font_list_frame = nullptr;

private:
    void on_font_change(const std::string& name);
    void rebuild_image_list_with_new_font(const std::optional<std::string>& font_path);
    void render_font_list();

    ProjectState& project_;
    PreviewPanelHooks hooks_;
    FieldFontChoices choices_;
    std::vector<std::string> filtered_;
    std::string selected_ = DEFAULT_FONT_LABEL;
    QWidget* list_body_ = nullptr;
    QVBoxLayout* list_layout_ = nullptr;
    std::vector<std::pair<std::string, QPushButton*>> buttons_;
};

}  // namespace mirvalto
