#pragma once
// The category wizard: the user names the first product of each category,
// in catalogue order; "تموم شد" hands the names to the caller, which applies
// the index and says whether the window may close.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/catalog/category_actions.h"

namespace mirvalto {

class CategoryIndexWizard : public QDialog {
    Q_OBJECT
public:
    // Gives the errors of applying the names (empty: applied, the window closes).
    using Finish = std::function<std::vector<std::string>(const std::vector<std::string>& names,
                                                          const std::optional<std::string>& field)>;

    CategoryIndexWizard(QWidget* master, ImageList products, int total_pages, int images_per_page,
                        std::vector<MatchFieldOption> fields, Finish on_finish);

    // The three buttons.
    void add_category();
    void finish();

    QLineEdit* name_entry = nullptr;
    QComboBox* field_menu = nullptr;
    QLabel* prompt_label = nullptr;
    QPlainTextEdit* list_box = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* finish_button = nullptr;

    const CategoryStartsDraft& draft() const { return draft_; }

signals:
    // The names were applied and the window has closed.
    void applied();

private:
    std::optional<std::string> chosen_field() const;
    void show_draft();

    CategoryStartsDraft draft_;
    std::vector<MatchFieldOption> fields_;
    Finish finish_;
};

}  // namespace mirvalto
