#pragma once
// The designer's field list and field editor. The list shows the template's
// fields in order with an edit and a delete button per row; the editor
// changes one field, each live change shown on the page at once, and Save
// writes what its entries hold. Both name the field by its element id.
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/designer/designer_document.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSlider;

namespace mirvalto {

class TemplateBuilderModal;

class FieldManager : public QFrame {
    Q_OBJECT
public:
    FieldManager(QWidget* parent, TemplateBuilderModal* modal);

    // Rebuilds the rows from the record's fields.
    void refresh();
    // The add button: a new text field, then its editor.
    void _add_field();
    void _edit_field(designer::ElementId field);
    // Deletes every field with that field's id.
    void _delete_field(designer::ElementId field);

    QPushButton* add_btn = nullptr;
    QWidget* rows = nullptr;
    // The editor while it is open.
    class FieldEditorDialog* open_editor = nullptr;

private:
    TemplateBuilderModal* modal_;
    QVBoxLayout* rows_layout_ = nullptr;
};

class FieldEditorDialog : public QDialog {
    Q_OBJECT
public:
    FieldEditorDialog(QWidget* owner, TemplateBuilderModal* modal, designer::ElementId field);

    // The "ذخیره" button.
    void save();
    // "اعمال", Enter in the rotation entry and the quick buttons.
    void apply_rotation();

    QLineEdit* id_entry = nullptr;
    QLineEdit* label_entry = nullptr;
    QComboBox* kind_menu = nullptr;
    QWidget* form_group = nullptr;
    QComboBox* form_type_menu = nullptr;
    QLineEdit* width_entry = nullptr;
    QLineEdit* height_entry = nullptr;
    QLineEdit* default_entry = nullptr;
    QCheckBox* border_box = nullptr;
    QCheckBox* readonly_box = nullptr;
    QCheckBox* required_box = nullptr;
    QWidget* options_group = nullptr;
    QPlainTextEdit* options_box = nullptr;
    QLineEdit* sample_entry = nullptr;
    QLabel* preview_label = nullptr;
    QLineEdit* x_entry = nullptr;
    QSlider* x_slider = nullptr;
    QLineEdit* y_entry = nullptr;
    QSlider* y_slider = nullptr;
    QLineEdit* font_entry = nullptr;
    QSlider* font_slider = nullptr;
    QLineEdit* color_entry = nullptr;
    QPushButton* color_btn = nullptr;
    QCheckBox* bold_box = nullptr;
    QComboBox* align_menu = nullptr;
    QComboBox* justify_menu = nullptr;  // paragraphs only
    QComboBox* digit_menu = nullptr;
    QComboBox* slot_menu = nullptr;     // more than one product-image slot only
    QLineEdit* rotation_entry = nullptr;
    QPushButton* save_btn = nullptr;

private:
    Value* field();
    void live_change();
    void update_preview();

    TemplateBuilderModal* modal_;
    designer::ElementId field_;
    std::size_t slots_ = 0;
};

}  // namespace mirvalto
