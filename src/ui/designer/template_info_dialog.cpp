/*
 * Lets the user enter a template's id, name, description and preview colour in modal dialogs and
 * writes the accepted values into the editor's document. Both dialogs work alike: the entries are
 * filled from the document on opening, submit() hands the typed text to a check in the designer
 * core, and a reported problem is shown while the dialog stays open. accept() follows only a true
 * answer from submit(), so an accepted dialog means that the document already holds the values.
 * Nothing is saved to the store here; it is only asked whether an id exists.
 */
#include "ui/designer/template_info_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/templates/template_manager.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/designer_widgets.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QLabel* caption(const QString& text, QWidget* parent, int size = 12, bool bold = false) {
    return designer_label(text, parent, size, bold);
}

// Builds a button with white text and a fixed style height of 35; the caller chooses the fill, the
// hover colour and the width.
QPushButton* coloured_button(const QString& text, QWidget* parent, const char* fill, const char* hover, int width,
                             bool bold) {
    auto* b = new QPushButton(text, parent);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text entry
    // would then click one of them.
    b->setAutoDefault(false);
    ThemeManager::style_button(b, shell::WidgetStyle{.fg_color = fill, .hover_color = hover, .text_color = "#FFFFFF",
                                                     .font_size = 12, .bold = bold, .width = width, .height = 35});
    return b;
}

QLineEdit* entry(QWidget* parent, const QString& text, int width) {
    auto* e = new QLineEdit(parent);
    e->setFont(get_font(11));
    e->setText(text);
    e->setFixedWidth(width);
    e->setFixedHeight(30);
    return e;
}

// A missing key and a value that is not a string both give an empty text, so callers can fill an
// entry without checking the record first.
QString record_text(const Value& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

MessageBoxKind kind_of(designer::MessageLevel level) {
    switch (level) {
        case designer::MessageLevel::Information: return MessageBoxKind::Information;
        case designer::MessageLevel::Warning: return MessageBoxKind::Warning;
        case designer::MessageLevel::Critical: return MessageBoxKind::Critical;
    }
    // Reached only when `level` holds a value outside the cases above; the message then appears as
    // plain information.
    return MessageBoxKind::Information;
}

}  // namespace

// Translates a message from the designer core, which knows nothing of widgets, into a message box
// over `parent`.
void show_designer_message(const designer::Message& m, QWidget* parent) {
    show_message_box(kind_of(m.level), qs(m.title), qs(m.text), parent);
}

// One layout serves both purposes. Export changes the captions and the submit button and adds a
// colour button; saving leaves `color_btn` uncreated, so code using it must know the purpose.
TemplateInfoDialog::TemplateInfoDialog(TemplateBuilderModal* modal, Purpose purpose)
    : QDialog(modal), modal_(modal), purpose_(purpose) {
    setObjectName(QStringLiteral("template_info_dialog"));
    // Set explicitly so that an application-wide right-to-left direction does not mirror the rows:
    // the submit button stays to the left of cancel.
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QStringLiteral("اطلاعات قالب"));
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(500, 500);
    // The selector names this dialog by its object name, which keeps the background off child
    // widgets. Changing the object name without the selector loses the colour.
    setStyleSheet(QStringLiteral("QDialog#template_info_dialog { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_main")));
    const bool exporting = purpose == Purpose::Export;
    const Value& record = modal->editor().document().record();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("info_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#info_frame { background-color: %1; border-radius: 10px; }")
                             .arg(ThemeManager::get_color("bg_secondary")));
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(30, 14, 30, 14);
    col->setSpacing(4);
    col->addWidget(caption(exporting ? QStringLiteral("اطلاعات پایه قالب (برای Export)") : QStringLiteral("اطلاعات پایه قالب"),
                           frame, 16, true));
    col->addSpacing(8);
    col->addWidget(caption(QStringLiteral("شناسه (فقط انگلیسی و اعداد):"), frame));
    // The entry starts with the id in the document's record, or empty when there is none.
    id_entry = entry(frame, record_text(record, "id"), 400);
    id_entry->setObjectName(QStringLiteral("id_entry"));
    id_entry->setLayoutDirection(Qt::LeftToRight);
    col->addWidget(id_entry, 0, Qt::AlignRight);
    col->addWidget(caption(QStringLiteral("نام قالب:"), frame));
    name_entry = entry(frame, record_text(record, "name"), 400);
    name_entry->setObjectName(QStringLiteral("name_entry"));
    style_persian_entry(name_entry);
    col->addWidget(name_entry, 0, Qt::AlignRight);
    col->addWidget(caption(QStringLiteral("توضیحات:"), frame));
    description_box = new QPlainTextEdit(frame);
    description_box->setObjectName(QStringLiteral("description_box"));
    description_box->setFont(get_font(11));
    description_box->setFixedSize(400, 80);
    description_box->setPlainText(record_text(record, "description"));
    style_persian_entry(description_box);
    col->addWidget(description_box, 0, Qt::AlignRight);
    col->addWidget(caption(exporting ? QStringLiteral("رنگ پیشنمایش:") : QStringLiteral("رنگ پیشنمایش (HEX):"), frame));
    const Value& preview = modal->editor().document().preview();
    QString colour = record_text(preview, "value");
    // A preview without a text value starts as white, so the entry is not empty on opening.
    if (colour.isEmpty()) colour = QStringLiteral("#FFFFFF");
    auto* colour_row = new QHBoxLayout;
    colour_row->addStretch(1);
    // The export entry is 50 narrower (350 instead of 400) to leave room for the 40 wide colour
    // button beside it.
    color_entry = entry(frame, colour, exporting ? 350 : 400);
    color_entry->setObjectName(QStringLiteral("color_entry"));
    color_entry->setLayoutDirection(Qt::LeftToRight);
    colour_row->addWidget(color_entry);
    if (exporting) {
        color_btn = new QPushButton(QStringLiteral("🎨"), frame);
        color_btn->setFixedSize(40, 28);
        color_btn->setAutoDefault(false);
        colour_row->addWidget(color_btn);
        connect(color_btn, &QPushButton::clicked, this, [this] {
            // No answer from the picker means that nothing was chosen, and both the entry and the
            // document stay as they are.
            if (auto c = modal_->pick_color(color_entry->text(), this)) {
                color_entry->setText(*c);
                // The chosen colour goes into the card preview at once.
                Value p = modal_->editor().document().preview();
                // Keys are written below, so a preview that is not an object is first replaced by
                // an empty one.
                if (!p.is_object()) p = Value::object();
                p["value"] = c->toStdString();
                // An existing type is kept. For an empty preview and a chosen #FF0000 the result
                // is value "#FF0000" with type "color".
                if (!p.contains("type")) p["type"] = "color";
                modal_->editor().document().set_preview(std::move(p));
            }
        });
    }
    col->addLayout(colour_row);
    col->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    submit_btn = exporting ? coloured_button(QStringLiteral("📦 ذخیره و Export"), frame, "#2196F3", "#1976D2", 200, true)
                           : coloured_button(QStringLiteral("💾 ذخیره قالب"), frame, "#4CAF50", "#388E3C", 200, true);
    submit_btn->setObjectName(QStringLiteral("submit_btn"));
    cancel_btn = coloured_button(QStringLiteral("✕ انصراف"), frame, "#757575", "#616161", 150, false);
    buttons->addWidget(submit_btn);
    buttons->addSpacing(10);
    buttons->addWidget(cancel_btn);
    buttons->addStretch(1);
    col->addLayout(buttons);
    col->addStretch(1);
    // A refused submit leaves the dialog open with the typed text intact, so the user can correct
    // it.
    connect(submit_btn, &QPushButton::clicked, this, [this] {
        if (submit()) accept();
    });
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks everything first and writes afterwards, so a problem leaves the document unchanged.
// Returns true once the values are in the document.
bool TemplateInfoDialog::submit() {
    auto& doc = modal_->editor().document();
    const std::string id = id_entry->text().toStdString(), name = name_entry->text().toStdString(),
                      description = description_box->toPlainText().toStdString(),
                      colour = color_entry->text().toStdString();
    const TemplateManager& store = modal_->template_manager;
    // The export check gets the four texts alone. The save check also learns whether this is a new
    // template and receives a lookup that tells if an id is already in the store.
    designer::InfoForm form =
        purpose_ == Purpose::Export
            ? designer::check_export_dialog(id, name, description, colour)
            : designer::check_save_dialog(id, name, description, colour, !modal_->is_edit_mode,
                                          [&store](const std::string& i) { return store.get_template(i).has_value(); });
    if (form.problem) {
        show_designer_message(*form.problem, this);
        return false;
    }
    // The values come from the form the check returned, not from the entries, so the document
    // receives them as the check left them.
    doc.set_text("id", form.id);
    doc.set_text("name", form.name);
    doc.set_text("description", form.description);
    // A card picture the record carries is kept; the designer itself writes colour previews only.
    doc.set_preview(designer::export_preview(doc.preview(), form.preview_color));
    return true;
}

// Changes just the id and the name, with entries filled from the document as it is at this moment.
IdNameDialog::IdNameDialog(TemplateBuilderModal* modal) : QDialog(modal), modal_(modal) {
    setObjectName(QStringLiteral("id_name_dialog"));
    setLayoutDirection(Qt::LeftToRight);
    setWindowTitle(QStringLiteral("تغییر شناسه و نام قالب"));
    setWindowModality(Qt::ApplicationModal);
    resize(420, 320);
    setMinimumSize(420, 320);
    // Minimum and maximum height are both 320, so the window can grow in width alone.
    setMaximumHeight(320);
    setStyleSheet(QStringLiteral("QDialog#id_name_dialog { background-color: %1; }").arg(ThemeManager::get_color("bg_main")));
    const auto& doc = modal->editor().document();
    // Remembered because the entry's text changes while the user types; submit() passes this id to
    // the check along with the new one.
    opened_with_id_ = doc.text("id");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 15, 20, 15);
    col->setSpacing(4);
    auto* heading = caption(QStringLiteral("شناسه و نام جدید را وارد کنید"), this, 15, true);
    col->addWidget(heading);
    auto* hint = caption(QStringLiteral("شناسه باید یکتا باشد و خالی نباشد."), this, 12);
    hint->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                            .arg(ThemeManager::get_color("text_secondary")));
    col->addWidget(hint);
    col->addSpacing(8);
    col->addWidget(caption(QStringLiteral("شناسه (id):"), this));
    id_entry = new QLineEdit(QString::fromStdString(doc.text("id")), this);
    id_entry->setObjectName(QStringLiteral("id_entry"));
    id_entry->setFont(get_font(12));
    col->addWidget(id_entry);
    col->addWidget(caption(QStringLiteral("نام قالب:"), this));
    name_entry = new QLineEdit(QString::fromStdString(doc.text("name")), this);
    name_entry->setObjectName(QStringLiteral("name_entry"));
    name_entry->setFont(get_font(12));
    style_persian_entry(name_entry);
    col->addWidget(name_entry);
    col->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Added before the submit button, so cancel stands on the left here, the reverse of the order
    // in TemplateInfoDialog.
    cancel_btn = coloured_button(QStringLiteral("انصراف"), this, "#757575", "#616161", 120, false);
    submit_btn = coloured_button(QStringLiteral("ذخیره"), this, "#4CAF50", "#388E3C", 140, true);
    buttons->addWidget(cancel_btn);
    buttons->addSpacing(8);
    buttons->addWidget(submit_btn);
    buttons->addStretch(1);
    col->addLayout(buttons);
    connect(submit_btn, &QPushButton::clicked, this, [this] {
        if (submit()) accept();
    });
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    // The id can be typed at once, without a click into the entry.
    id_entry->setFocus();
}

// Submits on Enter, since neither button is auto-default and QDialog would find none to click.
// Return is the main key and Enter the one on the number pad; Qt reports them as different keys.
void IdNameDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (submit()) accept();
        return;
    }
    // Other keys keep the usual dialog behaviour, such as Escape closing it as rejected.
    QDialog::keyPressEvent(event);
}

// Differs from TemplateInfoDialog::submit() in its last step: the change goes through the editor,
// whose answer tells the modal what to redraw.
bool IdNameDialog::submit() {
    const TemplateManager& store = modal_->template_manager;
    // The lookup reports whether a given id is stored; the check also gets the id from opening, as
    // a stored template's own id is found there too.
    const designer::RenameForm form =
        designer::check_id_name_dialog(id_entry->text().toStdString(), name_entry->text().toStdString(), opened_with_id_,
                                       [&store](const std::string& i) { return store.get_template(i).has_value(); });
    if (form.problem) {
        show_designer_message(*form.problem, this);
        return false;
    }
    // Id and name are handed over in one call, after the check has passed, so a refused form
    // changes neither.
    modal_->apply(modal_->editor().set_identity(form.id, form.name));
    return true;
}

}  // namespace mirvalto
