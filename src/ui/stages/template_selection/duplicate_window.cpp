/*
 * Builds a fixed-size modal form with two prefilled entries and passes their texts, just as typed,
 * to the callback given at construction. The save button and the Enter key both lead to submit(),
 * which runs one attempt at a time and closes the window when the callback returns true. After
 * false the form stays open with its texts, ready for another try. Cancel closes it without
 * calling the callback.
 */
#include "ui/stages/template_selection/duplicate_window.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QLabel* caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(13));
    // AlignAbsolute pins the text to the right edge; without it Qt would swap right and left in a
    // right-to-left label.
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    return l;
}

}  // namespace

// The child widgets are created in the order they appear, which also gives the tab order: id,
// name, cancel, save. All of them are owned by the window through Qt's parent link, so the public
// pointers die with it.
DuplicateTemplateWindow::DuplicateTemplateWindow(QWidget* owner, const QString& proposed_id,
                                                 const QString& proposed_name, const UiFonts& fonts, Submit on_submit)
    : QDialog(owner), on_submit_(std::move(on_submit)) {
    setObjectName(QStringLiteral("duplicate_window"));
    // Places below are given from the left, whatever the application's direction.
    setLayoutDirection(Qt::LeftToRight);
    // Closing deletes the object, so it has to be created with new and not touched after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("کپی از قالب"));
    // The id selector keeps the fill on the dialog itself; a bare background rule would pass down
    // to the child widgets.
    setStyleSheet(QStringLiteral("QDialog#duplicate_window { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(15, 15, 15, 12);
    col->setSpacing(0);

    auto* header = new QLabel(QStringLiteral("کپی قالب فعلی"), this);
    header->setFont(fonts.title);
    header->setAlignment(Qt::AlignCenter);
    header->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(ThemeManager::get_color("text_primary")));
    col->addWidget(header);
    col->addSpacing(5);

    auto* note = new QLabel(
        QStringLiteral("برای قالب جدید یک شناسه و نام جدید وارد کنید. داراییها و پیشنمایشها کپی میشوند."), this);
    note->setFont(fonts.body);
    // Wrapping makes the height of this label depend on its width, which is why the window height
    // is worked out for a width of 420 at the end.
    note->setWordWrap(true);
    note->setMaximumWidth(380);
    note->setContentsMargins(3, 0, 3, 0);
    note->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                            .arg(ThemeManager::get_color("text_secondary")));
    col->addWidget(note);
    col->addSpacing(10);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("duplicate_line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame#duplicate_line { background-color: #E0E0E0; border: none; }"));
    col->addWidget(line);
    col->addSpacing(8);

    const shell::WidgetStyle entry_style{.font_size = 12, .height = 32};
    col->addWidget(caption(this, QStringLiteral("شناسه جدید (id):")));
    col->addSpacing(4);
    id_entry = UIHelpers::create_entry(this, entry_style);
    id_entry->setObjectName(QStringLiteral("id_entry"));
    id_entry->setText(proposed_id);
    col->addWidget(id_entry);
    col->addSpacing(10);

    col->addWidget(caption(this, QStringLiteral("نام قالب:")));
    col->addSpacing(4);
    name_entry = UIHelpers::create_entry(this, entry_style);
    name_entry->setObjectName(QStringLiteral("name_entry"));
    name_entry->setText(proposed_name);
    style_persian_entry(name_entry);
    col->addWidget(name_entry);
    col->addSpacing(10);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 12, 0, 0);
    row->setSpacing(6);
    // This stretch and the one after the buttons share the spare width, so the pair sits in the
    // middle.
    row->addStretch(1);
    cancel_btn = ThemeManager::create_button_secondary(this, QStringLiteral("انصراف"),
                                                       shell::WidgetStyle{.font_size = 12, .width = 120, .height = 36});
    cancel_btn->setObjectName(QStringLiteral("cancel_btn"));
    save_btn = ThemeManager::create_button_primary(
        this, QStringLiteral("ذخیره کپی"),
        shell::WidgetStyle{.fg_color = "#4CAF50", .hover_color = "#388E3C", .font_size = 13, .bold = true,
                           .width = 150, .height = 36});
    save_btn->setObjectName(QStringLiteral("save_btn"));
    // Enter belongs to the window, not to whichever button has the focus.
    cancel_btn->setAutoDefault(false);
    save_btn->setAutoDefault(false);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::close);
    connect(save_btn, &QPushButton::clicked, this, &DuplicateTemplateWindow::submit);
    row->addWidget(cancel_btn);
    row->addWidget(save_btn);
    row->addStretch(1);
    col->addLayout(row);
    col->addStretch(1);

    // 420 x 320 unless the texts need more (larger fonts): nothing is cut off.
    const int needed = col->hasHeightForWidth() ? col->totalHeightForWidth(420) : col->totalSizeHint().height();
    // A needed height of 290 gives 320, one of 355 gives 355. Every row must be in the layout
    // before this point, as one added later would not be counted in the fixed size.
    setFixedSize(420, std::max(320, needed));
    id_entry->setFocus();
}

void DuplicateTemplateWindow::submit() {
    // A message box of a failed attempt runs its own loop; a second Enter
    // there must not start another attempt.
    if (submitting_ || !on_submit_) return;
    submitting_ = true;
    // The callback may run an event loop in which this window is deleted. The guarded pointer then
    // turns null, and the members below must not be touched.
    QPointer<DuplicateTemplateWindow> self(this);
    const bool done = on_submit_(id_entry->text(), name_entry->text());
    if (!self) return;
    // Cleared before the result is looked at, so that a failed attempt can be repeated.
    submitting_ = false;
    if (done) close();
}

// Receives Enter when the focused child leaves the key unhandled, as a line edit does. Key_Enter
// is the one on the keypad. Returning without the base call keeps QDialog from also pressing a
// default button; other keys go on to it, so Escape still dismisses the form.
void DuplicateTemplateWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        submit();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace mirvalto
