#pragma once
// The designer's three small dialogs: the save dialog and the export dialog
// (id, name, description and the card's colour) and the id-and-name dialog
// of a stored template. Each checks its entries with the core rules and
// stays open after a refusal.
#include <functional>

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "core/designer/template_saving.h"

namespace mirvalto {

class TemplateBuilderModal;

class TemplateInfoDialog : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { Save, Export };
    TemplateInfoDialog(TemplateBuilderModal* modal, Purpose purpose);

    // The save (or "save and export") button: true when the values were stored.
    bool submit();

    QLineEdit* id_entry = nullptr;
    QLineEdit* name_entry = nullptr;
    QPlainTextEdit* description_box = nullptr;
    QLineEdit* color_entry = nullptr;
    QPushButton* color_btn = nullptr;  // export dialog only
    QPushButton* submit_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

private:
    TemplateBuilderModal* modal_;
    Purpose purpose_;
};

class IdNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit IdNameDialog(TemplateBuilderModal* modal);
    bool submit();

    QLineEdit* id_entry = nullptr;
    QLineEdit* name_entry = nullptr;
    QPushButton* submit_btn = nullptr;
    QPushButton* cancel_btn = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    TemplateBuilderModal* modal_;
    std::string opened_with_id_;
};

// Shows a core message in the toolkit's message box over `parent`.
void show_designer_message(const designer::Message& message, QWidget* parent);

}  // namespace mirvalto
