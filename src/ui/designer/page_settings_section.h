#pragma once
// The page settings of the designer window: size (with the custom size in
// millimetres), orientation, page colour and the background picture with its
// fit and position. Built again whenever the engine asks (a background
// picture chosen or removed, the size menu, undo and redo), so its controls
// always show the record as it stands and never write a stale value back.
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace mirvalto {

class TemplateBuilderModal;

class PageSettingsSection : public QFrame {
    Q_OBJECT
public:
    PageSettingsSection(QWidget* parent, TemplateBuilderModal* modal);
    void rebuild();

    // The controls of the current build (replaced by each rebuild).
    QComboBox* size_menu = nullptr;
    QLineEdit* width_mm = nullptr;   // only while the size is Custom
    QLineEdit* height_mm = nullptr;
    QComboBox* orientation_menu = nullptr;
    QLineEdit* color_entry = nullptr;
    QPushButton* color_btn = nullptr;
    QLabel* image_label = nullptr;
    QPushButton* choose_image_btn = nullptr;
    QPushButton* remove_image_btn = nullptr;  // only with a picture
    QComboBox* fit_menu = nullptr;            // only with a picture

    // Return in, or leaving, an entry.
    void confirm_custom_size();
    void confirm_color();
    void choose_background_image();

private:
    TemplateBuilderModal* modal_;
    QWidget* body_ = nullptr;
};

}  // namespace mirvalto
