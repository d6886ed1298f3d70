/*
 * Lists the record's text fields and edits one of them in a modal dialog. Both parts refer to a
 * field by its id and look it up in the modal's editor when needed, and both report changes
 * through modal_->apply. In the dialog some widgets write to the record at once and refresh the
 * preview and canvas through live_change, while the others are only read when save gathers all
 * texts for apply_field_editor. Initial values are set before the signals are connected, so
 * filling the dialog does not count as an edit.
 */
#include "ui/designer/field_manager.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QWheelEvent>

#include "core/config/config.h"
#include "core/designer/field_rules.h"
#include "core/designer/record_values.h"
#include "core/logging/logger.h"
#include "core/templates/template_record.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/designer_widgets.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

using designer::ElementId;

namespace {

QLabel* label(const QString& text, QWidget* parent, int size = 13, bool bold = false) {
    return designer_label(text, parent, size, bold);
}

// Numbers and other non-string values come back as their JSON text, so a stored 200 shows as "200"
// in an entry. The fallback covers a missing key, a null and an obj that is not an object. A
// stored empty string is returned as it is.
QString text_of(const Value& obj, const char* key, const QString& fallback = QString()) {
    if (!obj.is_object()) return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return fallback;
    return QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
}

double number_of(const Value& obj, const char* key, double fallback) {
    return designer::number_key(obj, key, fallback, true);
}

using designer::flag_key;

QLineEdit* entry(QWidget* parent, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setFont(get_font(13));
    return e;
}

// The editor's scroll area keeps wheel turns to itself.
class WheelStop : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* e) override {
        QScrollArea::wheelEvent(e);
        // A scroll area at the end of its range leaves the event ignored, and Qt would then offer
        // it to the parent widget.
        e->accept();
    }
};

}  // namespace

// ---------------------------------------------------------------------------

FieldManager::FieldManager(QWidget* parent, TemplateBuilderModal* modal) : QFrame(parent), modal_(modal) {
    // The list is filled at the end of this constructor, so the modal's editor must already exist,
    // and rows_layout_ has to be created before refresh runs.
    setObjectName(QStringLiteral("field_manager"));
    setStyleSheet(QStringLiteral("QFrame#field_manager { background-color: %1; border-radius: 12px; }")
                      .arg(ThemeManager::get_color("bg_tertiary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(5);
    col->addWidget(label(QStringLiteral("فیلدهای متنی"), this, 15, true));
    add_btn = new QPushButton(QStringLiteral("➕ افزودن فیلد"), this);
    add_btn->setObjectName(QStringLiteral("add_field_btn"));
    add_btn->setFixedSize(200, 32);
    add_btn->setFont(get_font(12));
    add_btn->setAutoDefault(false);
    col->addWidget(add_btn, 0, Qt::AlignHCenter);
    connect(add_btn, &QPushButton::clicked, this, [this] { _add_field(); });
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(200);
    rows = new QWidget(scroll);
    rows->setObjectName(QStringLiteral("field_rows"));
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(3);
    scroll->setWidget(rows);
    col->addWidget(scroll);
    refresh();
}

// Rebuilds the whole list from the record and keeps nothing from the old rows, so it can be called
// after any change to the fields.
void FieldManager::refresh() {
    while (QLayoutItem* item = rows_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // deleteLater keeps the row alive until control is back in the event loop, so a
            // refresh reached from one of the row's own buttons does not destroy the button inside
            // its click. Hiding takes the row off the screen straight away.
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item, which is separate from the widget. The
        // trailing stretch has no widget and needs only this delete.
        delete item;
    }
    auto& doc = modal_->editor().document();
    if (doc.field_ids().empty()) {
        auto* empty = label(QStringLiteral("هیچ فیلدی وجود ندارد"), rows, 12);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("QLabel { color: gray; background: transparent; padding: 10px 0; }"));
        rows_layout_->addWidget(empty);
    }
    for (std::size_t i = 0; i < doc.field_ids().size(); ++i) {
        // The buttons capture the id and not the index i, so a click still means the same field if
        // the list has changed order. The row's text counts from 1.
        const ElementId id = doc.field_ids()[i];
        auto* row = new QFrame(rows);
        row->setObjectName(QStringLiteral("field_row"));
        row->setStyleSheet(QStringLiteral("QFrame#field_row { background-color: %1; border-radius: 8px; }")
                               .arg(ThemeManager::get_color("bg_secondary")));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(5, 3, 5, 3);
        auto* text = new QLabel(QString::fromStdString(designer::field_row_text(doc.fields()[i], i + 1)), row);
        text->setObjectName(QStringLiteral("field_row_text"));
        text->setFont(get_font(12));
        text->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                .arg(ThemeManager::get_color("text_primary")));
        auto* del = new QPushButton(QStringLiteral("✕"), row);
        del->setObjectName(QStringLiteral("field_delete_btn"));
        del->setFixedSize(30, 24);
        del->setAutoDefault(false);
        ThemeManager::style_button(del, shell::WidgetStyle{.fg_color = "#F44336", .hover_color = "#D32F2F",
                                                           .font_size = 10, .width = 30, .height = 24});
        auto* edit = new QPushButton(QStringLiteral("ویرایش"), row);
        edit->setObjectName(QStringLiteral("field_edit_btn"));
        edit->setFixedSize(60, 24);
        edit->setFont(get_font(10));
        edit->setAutoDefault(false);
        line->addWidget(text, 1);
        line->addWidget(del);
        line->addWidget(edit);
        connect(edit, &QPushButton::clicked, this, [this, id] { _edit_field(id); });
        connect(del, &QPushButton::clicked, this, [this, id] { _delete_field(id); });
        rows_layout_->addWidget(row);
    }
    // The stretch takes the spare height and keeps a few rows together at the top.
    rows_layout_->addStretch(1);
}

void FieldManager::_add_field() {
    const ElementId id = modal_->editor().add_list_field();
    // The new field is announced before the dialog opens, because _edit_field does not return
    // until the dialog is closed.
    modal_->apply(modal_->editor().field_changed());
    _edit_field(id);
}

void FieldManager::_edit_field(ElementId field) {
    // The dialog's constructor works on the field straight away, so an id that is no longer in the
    // document must stop here.
    if (!modal_->editor().document().find(field)) return;
    FieldEditorDialog dialog(this, modal_, field);
    // The dialog lives on the stack and exec blocks, so open_editor is valid only while exec runs
    // and is cleared before the object goes away.
    open_editor = &dialog;
    dialog.exec();
    open_editor = nullptr;
}

void FieldManager::_delete_field(ElementId field) { modal_->apply(modal_->editor().delete_fields_like(field)); }

// ---------------------------------------------------------------------------

FieldEditorDialog::FieldEditorDialog(QWidget* owner, TemplateBuilderModal* modal, ElementId field_id)
    : QDialog(owner), modal_(modal), field_(field_id) {
    setObjectName(QStringLiteral("field_editor"));
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QStringLiteral("ویرایش فیلد"));
    setWindowModality(Qt::ApplicationModal);
    resize(460, 620);
    setStyleSheet(QStringLiteral("QDialog#field_editor { background-color: %1; }").arg(ThemeManager::get_color("bg_main")));

    Value& f = *field();
    // This may change the record, so it has to run before the widgets below take their values from
    // f.
    designer::prepare_field_for_editor(f);
    // Counted once at opening. The count decides whether the image menu exists and how many
    // entries it has, and save passes the same number on, so menu and saving agree.
    slots_ = designer::count_main_images(modal->editor().document().decorations());
    const QString kind = text_of(f, "type", QStringLiteral("text"));
    const bool paragraph = kind == QStringLiteral("paragraph");

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* scroll = new WheelStop(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("field_editor_content"));
    content->setStyleSheet(QStringLiteral("QWidget#field_editor_content { background-color: %1; border-radius: 8px; }")
                               .arg(ThemeManager::get_color("bg_secondary")));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 8, 20, 8);
    col->setSpacing(4);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    outer->addSpacing(8);
    // The button sits in the outer layout and not in the scrolled content, so it stays visible
    // wherever the user has scrolled.
    save_btn = new QPushButton(QStringLiteral("ذخیره"), this);
    save_btn->setObjectName(QStringLiteral("field_save_btn"));
    save_btn->setFont(get_font(13));
    save_btn->setAutoDefault(false);
    outer->addWidget(save_btn);
    connect(save_btn, &QPushButton::clicked, this, [this] { save(); });

    col->addWidget(label(paragraph ? QStringLiteral("ویرایش پاراگراف") : QStringLiteral("ویرایش فیلد متنی"), content, 15, true));
    col->addWidget(label(QStringLiteral("شناسه:"), content));
    id_entry = entry(content, text_of(f, "id"));
    id_entry->setObjectName(QStringLiteral("id_entry"));
    col->addWidget(id_entry);
    col->addWidget(label(QStringLiteral("برچسب:"), content));
    label_entry = entry(content, text_of(f, "label"));
    label_entry->setObjectName(QStringLiteral("label_entry"));
    style_persian_entry(label_entry);
    col->addWidget(label_entry);

    // save reads this block's widgets only if kind_menu is set, which leaves the form settings out
    // when the option is off. An exception here is logged, and the rows further down are still
    // built.
    if (config::ENABLE_PDF_FORMS) try {
        col->addWidget(label(QStringLiteral("نوع فیلد:"), content));
        kind_menu = new QComboBox(content);
        kind_menu->setObjectName(QStringLiteral("kind_menu"));
        for (const auto& k : designer::field_kinds()) kind_menu->addItem(QString::fromStdString(k));
        const int ki = kind_menu->findText(kind);
        // findText returns -1 for a kind that is not in the list, and the first entry is then
        // shown.
        kind_menu->setCurrentIndex(ki >= 0 ? ki : 0);
        col->addWidget(kind_menu);

        form_group = new QWidget(content);
        auto* fg = new QVBoxLayout(form_group);
        fg->setContentsMargins(0, 0, 0, 0);
        fg->addWidget(label(QStringLiteral("نوع فیلد فرم:"), form_group));
        form_type_menu = new QComboBox(form_group);
        form_type_menu->setObjectName(QStringLiteral("form_type_menu"));
        for (const auto& t : designer::form_field_types()) form_type_menu->addItem(QString::fromStdString(t));
        const int ti = form_type_menu->findText(text_of(f, "field_type", QStringLiteral("text")));
        form_type_menu->setCurrentIndex(ti >= 0 ? ti : 0);
        fg->addWidget(form_type_menu);
        auto* size_grid = new QGridLayout;
        const Value size = f.contains("size") ? f["size"] : Value::object();
        width_entry = entry(form_group, text_of(size, "width", QStringLiteral("200")));
        height_entry = entry(form_group, text_of(size, "height", QStringLiteral("30")));
        width_entry->setFixedWidth(100);
        height_entry->setFixedWidth(100);
        // The dialog runs left to right, so column 1 puts the caption to the right of its entry,
        // as Persian text is read.
        size_grid->addWidget(label(QStringLiteral("عرض:"), form_group, 11), 0, 1);
        size_grid->addWidget(width_entry, 0, 0);
        size_grid->addWidget(label(QStringLiteral("ارتفاع:"), form_group, 11), 1, 1);
        size_grid->addWidget(height_entry, 1, 0);
        fg->addLayout(size_grid);
        fg->addWidget(label(QStringLiteral("مقدار پیشفرض:"), form_group));
        default_entry = entry(form_group, text_of(f, "default_value"));
        fg->addWidget(default_entry);
        border_box = new QCheckBox(QStringLiteral("نمایش border"), form_group);
        // A field without these keys counts as bordered, editable and optional.
        border_box->setChecked(flag_key(f, "border", true));
        readonly_box = new QCheckBox(QStringLiteral("فقط خواندنی"), form_group);
        readonly_box->setChecked(flag_key(f, "readonly", false));
        required_box = new QCheckBox(QStringLiteral("الزامی"), form_group);
        required_box->setChecked(flag_key(f, "required", false));
        for (auto* b : {border_box, readonly_box, required_box}) {
            b->setFont(get_font(11));
            fg->addWidget(b);
        }
        options_group = new QWidget(form_group);
        auto* og = new QVBoxLayout(options_group);
        og->setContentsMargins(0, 0, 0, 0);
        og->addWidget(label(QStringLiteral("گزینهها (هر خط یک گزینه):"), options_group));
        options_box = new QPlainTextEdit(options_group);
        options_box->setObjectName(QStringLiteral("options_box"));
        options_box->setFixedHeight(80);
        options_box->setPlainText(
            QString::fromStdString(designer::options_to_text(f.contains("options") ? f["options"] : Value())));
        og->addWidget(options_box);
        fg->addWidget(options_group);
        col->addWidget(form_group);
        form_group->setVisible(kind == QStringLiteral("form_field"));

        // Connected only after setCurrentIndex, so showing the stored kind does not run
        // apply_field_kind on it. On a real change the record is altered first, because
        // live_change then reports that record to the editor.
        connect(kind_menu, &QComboBox::currentTextChanged, this, [this](const QString& k) {
            designer::apply_field_kind(*field(), k.toStdString());
            form_group->setVisible(k == QStringLiteral("form_field"));
            live_change();
        });
        connect(form_type_menu, &QComboBox::currentTextChanged, this, [this](const QString& t) {
            (*field())["field_type"] = t.toStdString();
            // Only a dropdown or a radio group has a list of choices to type.
            options_group->setVisible(t == QStringLiteral("dropdown") || t == QStringLiteral("radio"));
            live_change();
        });
    } catch (const std::exception& e) {
        app_logger().warning(std::string("خطا در نمایش UI فیلدهای فرم: ") + e.what());
    }

    col->addWidget(label(QStringLiteral("متن تستی برای پیشنمایش:"), content));
    // The label stands in only when sample_text is missing or null. A sample stored as an empty
    // string stays empty here, and update_preview then looks for another text.
    sample_entry = entry(content, text_of(f, "sample_text", text_of(f, "label")));
    sample_entry->setObjectName(QStringLiteral("sample_entry"));
    style_persian_entry(sample_entry);
    col->addWidget(sample_entry);
    col->addWidget(label(QStringLiteral("پیشنمایش:"), content, 11));
    auto* preview_frame = new QFrame(content);
    preview_frame->setObjectName(QStringLiteral("preview_frame"));
    preview_frame->setStyleSheet(QStringLiteral("QFrame#preview_frame { background-color: #FFFFFF; border-radius: 6px; }"));
    auto* pf = new QVBoxLayout(preview_frame);
    preview_label = new QLabel(preview_frame);
    preview_label->setObjectName(QStringLiteral("preview_label"));
    preview_label->setMinimumHeight(40);
    pf->addWidget(preview_label);
    col->addWidget(preview_frame);

    const Value pos = f.contains("position") ? f["position"] : Value::object();
    // The entry and slider parameters are references to the member pointers, so the helper fills
    // the members itself. The entry shows the real value while the slider is clamped: x = 1500
    // with a reach of 1000 keeps 1500 in the entry and puts the slider at 1000. No handler is
    // connected yet, so the clamped number does not reach the record.
    auto slider_row = [&](const QString& caption, QLineEdit*& e, QSlider*& s, double value, int lo, int hi) {
        col->addWidget(label(caption, content));
        e = entry(content, QString::fromStdString(designer::format_entry_number(value)));
        col->addWidget(e);
        s = new QSlider(Qt::Horizontal, content);
        s->setRange(lo, hi);
        s->setValue(std::clamp(static_cast<int>(value), lo, hi));
        col->addWidget(s);
    };
    // The canvas view's size in pixels sets the sliders' reach.
    const int canvas_w = modal->canvas ? std::max(200, modal->canvas->width()) : 1000;
    // The lower limits keep the sliders usable over a small view: 150 pixels of width still give a
    // reach of 200. Without a canvas, fixed sizes are used.
    const int canvas_h = modal->canvas ? std::max(400, modal->canvas->height()) : 1400;
    slider_row(QStringLiteral("موقعیت X (پیکسل):"), x_entry, x_slider, number_of(pos, "x", 0), 0, canvas_w);
    slider_row(QStringLiteral("موقعیت Y (پیکسل):"), y_entry, y_slider, number_of(pos, "y", 0), 0, canvas_h);
    slider_row(QStringLiteral("اندازه فونت:"), font_entry, font_slider, number_of(f, "font_size", 24), 6, 80);
    x_entry->setObjectName(QStringLiteral("x_entry"));
    y_entry->setObjectName(QStringLiteral("y_entry"));
    font_entry->setObjectName(QStringLiteral("font_entry"));
    // The link runs one way, from the slider to the record and the entry. Text typed into the X, Y
    // or font size entry moves no slider and is read only by save.
    connect(x_slider, &QSlider::valueChanged, this, [this](int v) {
        Value& fl = *field();
        // The coordinate can only be set inside an object, so a missing or malformed position is
        // replaced by an empty one first. The other coordinate is then absent until something sets
        // it.
        if (!fl.contains("position") || !fl["position"].is_object()) fl["position"] = Value::object();
        fl["position"]["x"] = v;
        x_entry->setText(QString::number(v));
        live_change();
    });
    connect(y_slider, &QSlider::valueChanged, this, [this](int v) {
        Value& fl = *field();
        if (!fl.contains("position") || !fl["position"].is_object()) fl["position"] = Value::object();
        fl["position"]["y"] = v;
        y_entry->setText(QString::number(v));
        live_change();
    });
    connect(font_slider, &QSlider::valueChanged, this, [this](int v) {
        (*field())["font_size"] = std::max(6, v);
        font_entry->setText(QString::number(std::max(6, v)));
        live_change();
    });

    col->addWidget(label(QStringLiteral("رنگ متن:"), content));
    auto* colour_row = new QHBoxLayout;
    color_entry = entry(content, text_of(f, "color", QStringLiteral("#000000")));
    color_entry->setObjectName(QStringLiteral("color_entry"));
    color_entry->setLayoutDirection(Qt::LeftToRight);
    color_btn = new QPushButton(QStringLiteral("🎨"), content);
    color_btn->setFixedSize(40, 28);
    color_btn->setAutoDefault(false);
    colour_row->addWidget(color_entry, 1);
    colour_row->addWidget(color_btn);
    col->addLayout(colour_row);
    // Each edit goes straight into the record, and an emptied entry is stored as black so that the
    // field keeps a colour.
    connect(color_entry, &QLineEdit::textChanged, this, [this](const QString& t) {
        (*field())["color"] = t.isEmpty() ? std::string("#000000") : t.toStdString();
        live_change();
    });
    connect(color_btn, &QPushButton::clicked, this, [this] {
        const QString current = color_entry->text().isEmpty() ? QStringLiteral("#000000") : color_entry->text();
        // The chosen colour goes in through the entry, whose textChanged handler updates the
        // record, preview and canvas just as typing does. If the chooser returns nothing, nothing
        // changes.
        if (auto c = modal_->pick_color(current, this)) color_entry->setText(*c);
    });

    bold_box = new QCheckBox(QStringLiteral("متن بولد (پررنگ)"), content);
    bold_box->setChecked(flag_key(f, "bold", false));
    col->addWidget(bold_box);
    connect(bold_box, &QCheckBox::toggled, this, [this](bool on) {
        (*field())["bold"] = on;
        live_change();
    });

    col->addWidget(label(QStringLiteral("تراز:"), content));
    align_menu = new QComboBox(content);
    align_menu->setObjectName(QStringLiteral("align_menu"));
    for (const auto& a : designer::align_choices(paragraph)) align_menu->addItem(QString::fromStdString(a));
    align_menu->setCurrentText(QString::fromStdString(designer::initial_align(f)));
    col->addWidget(align_menu);
    // These three handlers ignore their argument because live_change reads the widgets itself.
    connect(align_menu, &QComboBox::currentTextChanged, this, [this](const QString&) { live_change(); });
    connect(sample_entry, &QLineEdit::textChanged, this, [this](const QString&) { live_change(); });
    // A new label shows in the preview only while the sample text is empty, and it reaches the
    // record through save, not through live_change.
    connect(label_entry, &QLineEdit::textChanged, this, [this](const QString&) { live_change(); });

    // Each item shows the second string of its pair and carries the first as item data, which is
    // the value save stores. A current value that matches no item selects the first one. These
    // menus have no change handler, so their choice counts only on saving.
    auto add_labelled_menu = [&](const QString& caption, const std::vector<std::pair<std::string, std::string>>& items,
                                 const QString& current) {
        col->addWidget(label(caption, content));
        auto* m = new QComboBox(content);
        int chosen = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            m->addItem(QString::fromStdString(items[i].second), QString::fromStdString(items[i].first));
            if (QString::fromStdString(items[i].first) == current) chosen = static_cast<int>(i);
        }
        m->setCurrentIndex(chosen);
        col->addWidget(m);
        return m;
    };
    // The kind at opening decides this, and save checks justify_menu before reading it.
    if (paragraph)
        justify_menu = add_labelled_menu(QStringLiteral("آخرین خط در Justify:"), designer::justify_last_labels(),
                                         text_of(f, "justify_last", QStringLiteral("auto")));
    digit_menu = add_labelled_menu(QStringLiteral("نمایش اعداد در این فیلد:"), designer::digit_mode_labels(),
                                   text_of(f, "digit_mode", QStringLiteral("auto")));
    // With one main image or none there is nothing to choose between.
    if (slots_ > 1) {
        col->addWidget(label(QStringLiteral("این فیلد مربوط به کدام تصویر باشد؟"), content));
        slot_menu = new QComboBox(content);
        slot_menu->setObjectName(QStringLiteral("slot_menu"));
        slot_menu->addItem(QStringLiteral("خودکار (وابسته به تصویر اصلی صفحه)"), -1);
        for (std::size_t k = 1; k <= slots_; ++k)
            slot_menu->addItem(QStringLiteral("تصویر ") + QString::number(k), static_cast<int>(k - 1));
        const auto slot = designer::field_image_slot(f, slots_);
        // Entry 0 is the automatic choice with data -1, and picture k sits at index k with data k
        // - 1. A stored slot of 1 therefore selects index 2, the second picture.
        slot_menu->setCurrentIndex(slot ? *slot + 1 : 0);
        col->addWidget(slot_menu);
    }

    col->addWidget(label(QStringLiteral("چرخش (درجه):"), content));
    auto* rot_row = new QHBoxLayout;
    rotation_entry = entry(content, text_of(f, "rotation", QStringLiteral("0")));
    rotation_entry->setObjectName(QStringLiteral("rotation_entry"));
    auto* apply_btn = new QPushButton(QStringLiteral("اعمال"), content);
    apply_btn->setFixedSize(70, 28);
    apply_btn->setAutoDefault(false);
    rot_row->addWidget(rotation_entry, 1);
    rot_row->addWidget(apply_btn);
    col->addLayout(rot_row);
    // Typing a rotation does nothing by itself. It takes this button, Return or save to bring the
    // number into the record.
    connect(apply_btn, &QPushButton::clicked, this, [this] { apply_rotation(); });
    connect(rotation_entry, &QLineEdit::returnPressed, this, [this] { apply_rotation(); });
    auto* quick = new QHBoxLayout;
    for (const auto& [text, value] : std::vector<std::pair<QString, int>>{
             {QStringLiteral("90°"), 90}, {QStringLiteral("180°"), 180}, {QStringLiteral("270°"), 270}, {QStringLiteral("صفر"), 0}}) {
        auto* b = new QPushButton(text, content);
        b->setFixedSize(60, 25);
        b->setAutoDefault(false);
        // The loop's values belong to a temporary vector that is gone when the button is clicked,
        // so the lambda needs its own copy.
        const int v = value;
        connect(b, &QPushButton::clicked, this, [this, v] {
            rotation_entry->setText(QString::number(v));
            apply_rotation();
        });
        quick->addWidget(b);
    }
    col->addLayout(quick);
    col->addStretch(1);
    update_preview();
    // Brings the record and canvas in line with what the dialog shows at the start: the sample
    // text, possibly taken from the label, and the alignment are written even before the first
    // edit.
    live_change();
}

// The lookup is repeated on each call, so no pointer into the document is kept between events. The
// result is never null, which lets callers dereference it directly. The scratch value is emptied
// on each use, so nothing written there is seen by the next caller.
Value* FieldEditorDialog::field() {
    Value* f = modal_->editor().document().find(field_);
    static Value scratch;
    if (!f) {
        // The field is gone (it cannot be while the editor is modal); edits go nowhere.
        scratch = Value::object();
        return &scratch;
    }
    return f;
}

// The text shown is the first that is not empty among sample, label and id. With an empty sample
// and the label "Price" the preview reads "Price". Texts, alignment and colour come from the
// widgets, while font size and boldness come from the record, so their handlers must store the
// value before calling this.
void FieldEditorDialog::update_preview() {
    if (!preview_label) return;
    Value& f = *field();
    QString shown = sample_entry ? sample_entry->text() : QString();
    if (shown.isEmpty() && label_entry) shown = label_entry->text();
    if (shown.isEmpty() && id_entry) shown = id_entry->text();
    preview_label->setText(shown);
    // The size is held to at least 1 before the fraction is dropped, so 24.9 gives 24 and 0 gives
    // 1.
    const int size = static_cast<int>(std::max(1.0, number_of(f, "font_size", 24)));
    preview_label->setFont(get_font(size, flag_key(f, "bold", false) ? FontWeight::Bold : FontWeight::Normal));
    const QString align = align_menu ? align_menu->currentText() : QStringLiteral("left");
    Qt::Alignment a = Qt::AlignLeft;
    // One line cannot show justification, so justify appears centred here. Any other unknown value
    // stays left.
    if (align == QStringLiteral("center") || align == QStringLiteral("justify")) a = Qt::AlignHCenter;
    else if (align == QStringLiteral("right")) a = Qt::AlignRight;
    preview_label->setAlignment(a | Qt::AlignAbsolute | Qt::AlignVCenter);
    const QColor c(color_entry ? color_entry->text() : QStringLiteral("#000000"));
    // Only QColor's own "#rrggbb" form goes into the style sheet, so half-typed text cannot break
    // it. "red" becomes "#ff0000", and an invalid text shows as black.
    preview_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                     .arg(c.isValid() ? c.name() : QStringLiteral("#000000")));
}

// The common last step of the live handlers. Sample text and alignment are copied into the record
// first, because the preview and the editor's change report should both see the finished state.
void FieldEditorDialog::live_change() {
    if (sample_entry) (*field())["sample_text"] = sample_entry->text().toStdString();
    if (align_menu) (*field())["align"] = align_menu->currentText().toStdString();
    update_preview();
    modal_->apply(modal_->editor().field_changed());
}

void FieldEditorDialog::apply_rotation() {
    // Text that gives no rotation leaves the record and the entry as they are. Otherwise the
    // normalized number goes into both, so the entry shows exactly what was stored.
    if (auto r = designer::normalize_rotation(rotation_entry->text().toStdString())) {
        (*field())["rotation"] = *r;
        rotation_entry->setText(QString::number(*r));
        live_change();
    }
}

// Numbers are handed over as the text typed, so reading them is left to apply_field_editor. This
// is also where values without a live handler, such as the id and the form field's width and
// height, leave the dialog.
void FieldEditorDialog::save() {
    designer::FieldEditorInput in;
    in.id = id_entry->text().toStdString();
    in.label = label_entry->text().toStdString();
    in.sample_text = sample_entry->text().toStdString();
    in.x_text = x_entry->text().toStdString();
    in.y_text = y_entry->text().toStdString();
    in.font_size_text = font_entry->text().toStdString();
    in.color = color_entry->text().toStdString();
    in.align = align_menu->currentText().toStdString();
    in.bold = bold_box->isChecked();
    // The item data is the stored key, whereas currentText would give the translated caption.
    if (justify_menu) in.justify_last = justify_menu->currentData().toString().toStdString();
    in.digit_mode = digit_menu->currentData().toString().toStdString();
    in.rotation_text = rotation_entry->text().toStdString();
    if (kind_menu) {
        in.kind = kind_menu->currentText().toStdString();
        in.field_type = form_type_menu->currentText().toStdString();
        in.width_text = width_entry->text().toStdString();
        in.height_text = height_entry->text().toStdString();
        in.default_value = default_entry->text().toStdString();
        in.border = border_box->isChecked();
        in.readonly = readonly_box->isChecked();
        in.required = required_box->isChecked();
        in.options_text = options_box->toPlainText().toStdString();
    }
    in.main_image_count = slots_;
    // The automatic entry carries -1, so image_slot stays unset for it, just as it does when there
    // is no slot menu.
    if (slot_menu && slot_menu->currentData().toInt() >= 0) in.image_slot = slot_menu->currentData().toInt();
    app_logger().debug("💾 FieldManager.save: ذخیره فیلد " + in.id);
    try {
        designer::apply_field_editor(*field(), in);
    } catch (const std::exception& e) {
        // A failure is only logged. The editor is still told about the save and the dialog still
        // closes, with the record as apply_field_editor left it.
        app_logger().warning(std::string("خطا در ذخیره تنظیمات فیلد فرم: ") + e.what());
    }
    // The editor hears of the save before accept ends the modal loop, so this is done by the time
    // exec returns in _edit_field.
    modal_->apply(modal_->editor().fields_saved());
    accept();
}

}  // namespace mirvalto
