/*
 * Builds and shows a modal window holding one message and a single confirm button. All the work is
 * done in the constructor: it places the window, fills the read-only text box, connects the button
 * and finally calls present(). Pressing the button hands the stored time to the callback and then
 * closes the window.
 */
#include "ui/windows/announcement_modal.h"

#include <QVBoxLayout>

#include "core/text/text_utils.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

// The message is not kept as a member: the text box holds the only copy in this class. The time
// and the callback are stored, because they are needed at the later click.
AnnouncementModal::AnnouncementModal(QWidget* master, const QString& message_text, std::int64_t updated,
                                     std::function<void(std::int64_t)> on_confirm)
    : windows::ModalWindow(master, std::string()), updated_unix(updated), on_confirm_(std::move(on_confirm)) {
    setObjectName(QStringLiteral("announcement_modal"));
    setWindowTitle(qs(shape_text(std::string("پیام مهم"))));
    windows::place_modal(this, master, QSize(520, 320), false);
    // The selector relies on the object name set above and limits the colour to this dialog,
    // leaving its child widgets alone.
    setStyleSheet(QStringLiteral("QDialog#announcement_modal { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_main")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    auto* frame = windows::filled_frame(this, QStringLiteral("announcement_frame"),
                                        ThemeManager::get_color("bg_secondary"), 12);
    outer->addWidget(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 10, 0, 10);
    col->setSpacing(0);

    col->addWidget(windows::plain_label(frame, qs(shape_text(std::string("📢 پیام جدید"))), 18, true,
                                        ThemeManager::get_color("text_primary")));
    col->addSpacing(8);

    // The server's text is shown as it came: never read as markup.
    text_box = new QPlainTextEdit(frame);
    text_box->setObjectName(QStringLiteral("announcement_text"));
    // With a fixed height, a long message scrolls inside the box and does not push the button
    // down.
    text_box->setFixedHeight(180);
    text_box->setFont(get_font(13));
    text_box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A word too long for one line is broken inside, so it needs no sideways scrolling.
    text_box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_box->setPlainText(message_text);
    text_box->setReadOnly(true);
    text_box->setLayoutDirection(Qt::RightToLeft);
    text_box->setStyleSheet(QStringLiteral("QPlainTextEdit#announcement_text { background-color: %1; color: %2; "
                                           "border: 1px solid %3; border-radius: 6px; padding: 4px; }")
                                .arg(ThemeManager::get_color("bg_tertiary"), ThemeManager::get_color("text_primary"),
                                     ThemeManager::get_color("border_default")));
    auto* text_row = new QHBoxLayout();
    text_row->setContentsMargins(10, 0, 10, 0);
    text_row->addWidget(text_box);
    col->addLayout(text_row);
    col->addSpacing(10);
    col->addSpacing(4);

    windows::ButtonLook look{ThemeManager::get_color("button_primary"), ThemeManager::get_color("button_primary_hover")};
    look.width = 120;
    look.height = 36;
    ok_button = windows::colored_button(frame, qs(shape_text(std::string("باشه، بستن"))), look);
    ok_button->setObjectName(QStringLiteral("announcement_ok"));
    col->addWidget(ok_button, 0, Qt::AlignHCenter);
    col->addStretch(1);
    // An empty callback is skipped and the window still closes. The members are read before
    // close(), since closing leads to the window's deletion.
    connect(ok_button, &QPushButton::clicked, this, [this] {
        if (on_confirm_) on_confirm_(updated_unix);
        close();
    });

    present();
    // Focus starts in the text and not on the button, so the scroll keys act on the message.
    text_box->setFocus();
}

}  // namespace mirvalto
