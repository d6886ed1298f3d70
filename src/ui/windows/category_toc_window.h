#pragma once
// The table-of-contents window: the text of the category index's page
// ranges, which the user may edit and copy, whole or as its summary (one
// "name<TAB>first page" line per category), for designing a contents page
// elsewhere. Its numbers change only through its own refresh button.
#include <functional>

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/catalog/category_actions.h"

namespace mirvalto {

class CategoryTocWindow : public QDialog {
    Q_OBJECT
public:
    // `compute` gives the table of contents of the pages as they are now;
    // `on_computed` is told every text the window computes (to store it).
    CategoryTocWindow(QWidget* master, std::function<CategoryToc()> compute,
                      std::function<void(const CategoryToc&)> on_computed);

    void copy_all();
    void copy_summary();
    void refresh_numbers();

    QLabel* header_label = nullptr;
    QPlainTextEdit* text_box = nullptr;
    QLabel* status_label = nullptr;
    QPushButton* close_button = nullptr;
    QPushButton* refresh_button = nullptr;
    QPushButton* summary_button = nullptr;
    QPushButton* copy_all_button = nullptr;

    const CategoryToc& toc() const { return toc_; }

private:
    void show_toc();
    // Replaces the clipboard; false when the clipboard did not take it.
    bool put_on_clipboard(const QString& text, const char* log_message);

    std::function<CategoryToc()> compute_;
    std::function<void(const CategoryToc&)> on_computed_;
    CategoryToc toc_;
};

}  // namespace mirvalto
