#pragma once
// The side-panel section "فهرستبندی" of wizard step 4: the category index
// (separator pages before each category, paddings so that each starts on a
// page of its own), its refresh and undo, the table-of-contents window and
// the separator photos. The rules are core's (catalog/category_actions);
// this decides when they run and what the preview does afterwards.
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/catalog/category_actions.h"
#include "core/project/project_state.h"
#include "ui/stages/preview/preview_panel_hooks.h"
#include "ui/windows/category_index_wizard.h"
#include "ui/windows/category_toc_window.h"
#include "ui/windows/separator_photo_wizard.h"

namespace mirvalto {

class CategoryIndexPanel : public QFrame {
    Q_OBJECT
public:
    CategoryIndexPanel(QWidget* parent, ProjectState& project, PreviewPanelHooks hooks);

    // The status line: pages, separators, blank separators left.
    QString status_text() const;
    void update_status();
    // The table of contents of the pages as the preview numbers them.
    CategoryToc toc() const;

    // The five buttons. The windows open without blocking and are returned
    // (null when the action refused before opening one).
    CategoryIndexWizard* open_category_index_wizard();
    void refresh_category_index();
    CategoryTocWindow* open_toc_window();
    SeparatorPhotoWizard* open_fill_blank_separators_wizard();
    void undo_category_index();

    QLabel* note_label = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* start_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* toc_button = nullptr;
    QPushButton* fill_button = nullptr;
    QPushButton* undo_button = nullptr;

    // Asks for separator photos (tests answer it); empty: the file dialog.
    SeparatorPhotoWizard::Chooser photo_chooser;

private:
    bool image_list_refused();
    int total_pages() const;
    int images_per_page() const;
    QWidget* over() const;
    // The list changed: forget cached pages, show `index`, draw again.
    void images_replaced(int index);
    void finish_wizard(const std::vector<std::string>& names, const std::optional<std::string>& field,
                       std::vector<std::string>& errors, int& separators);

    ProjectState& project_;
    PreviewPanelHooks hooks_;
};

}  // namespace mirvalto
