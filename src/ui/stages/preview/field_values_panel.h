#pragma once
// Step 4's side-panel sections "مقادیر متغیرها" (the field editor of the page
// on show) and "تنظیم جایگاه تصویر" (slot menu, position and scale sliders,
// apply to this page or to all). The rules are core/editing's; this only
// shows the values and hands typed text and slider positions to them.
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include "core/compose/page_compositor.h"
#include "core/editing/page_edits.h"
#include "ui/stages/preview/preview_edit_host.h"

namespace mirvalto {

class FieldValuesPanel : public QObject {
    Q_OBJECT
public:
    explicit FieldValuesPanel(PreviewEditHost& host, QObject* parent = nullptr);

    // Builds the field editor's section into `container` (its layout is made
    // when it has none) and fills it for the page on show.
    void build_fields_section(QWidget* container);
    // Builds the image-position section into `container`. The slot menu
    // shows the slots of the template chosen now.
    void build_adjustments_section(QWidget* container);

    // The page loader's calls: the editor for the first entry of the image
    // page on show (none on an order-form or table page), and the sliders
    // for that image page (-1: disabled).
    void build_field_editor(const Value* template_config, const ImageModel* first_entry);
    void update_adjustment_sliders(int image_page);

    // What the widgets call.
    void commit_field_value(const RecordRef& record, const std::string& field_id, const QString& text);
    void apply_field_to_all_pages(const std::string& field_id, const QString& text);
    void on_main_image_selected(int index);
    void apply_adjustments(bool apply_all);

    // For tests and the screen's wiring.
    struct Widgets {
        QPointer<QWidget> field_editor_container;
        std::vector<QPointer<QLineEdit>> field_entries;
        std::vector<QPointer<QPushButton>> apply_all_buttons;
        QPointer<QComboBox> main_image_selector;
        QPointer<QSlider> offset_x_slider, offset_y_slider, scale_slider;
        QPointer<QLabel> offset_x_value, offset_y_value, scale_value_label;
        QPointer<QPushButton> apply_page_button, apply_all_pages_button;
    };
    const Widgets& widgets() const { return w_; }
    int selected_main_image_index() const { return selected_main_image_index_; }
    // The sliders' positions as numbers.
    Adjustments slider_values() const;
    void set_slider_values(const Adjustments& values);

private:
    void on_slider_moved();
    int current_image_page();

    PreviewEditHost& host_;
    Widgets w_;
    int selected_main_image_index_ = 0;
};

// Scale slider positions: 0..40 for 0.5..1.5.
int scale_to_slider(double scale);
double slider_to_scale(int position);

}  // namespace mirvalto
