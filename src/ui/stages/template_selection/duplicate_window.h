#pragma once
// The form that copies a template under a new id and name.
#include <functional>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "core/records/app_context.h"

namespace mirvalto {

class DuplicateTemplateWindow : public QDialog {
    Q_OBJECT
public:
    // Given the entries' texts; true when the copy was made and the window
    // may close.
    using Submit = std::function<bool(const QString& id_text, const QString& name_text)>;

    // Modal for the whole application; deletes itself when closed.
    DuplicateTemplateWindow(QWidget* owner, const QString& proposed_id, const QString& proposed_name,
                            const UiFonts& fonts, Submit on_submit);

    // Enter anywhere in the window does the same.
    void submit();

    QLineEdit* id_entry = nullptr;
    QLineEdit* name_entry = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* save_btn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Submit on_submit_;
    bool submitting_ = false;
};

}  // namespace mirvalto
