/*
 * Builds a modal window of two or three action cards and sees to it that leaving it, by whichever
 * way, tears it down once. The card buttons, the close button and the title bar all lead to
 * close_modal(), where `_closed` lets only the first caller through. A card's click copies its
 * command, runs that teardown and then the command, so the command starts with the window hidden
 * but not yet deleted.
 */
#include "ui/windows/project_start_modal.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/text/text_utils.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"

namespace mirvalto {

namespace {

QString shaped(const std::string& text) { return qs(shape_text(text)); }
// ".mirvalto" inside a Persian line keeps its dot before the name.
std::string kind_name() { return isolate_ltr(".mirvalto"); }
QString color(const char* role) { return ThemeManager::get_color(QString::fromLatin1(role)); }

}  // namespace

// The commands are handed to the click handlers of their cards; only `on_dismiss` is kept as a
// member. With `show_save` false, `on_save` is dropped and save_button stays null, so users of
// that pointer must test it.
ProjectStartModal::ProjectStartModal(QWidget* master, Callback on_new, Callback on_open, Callback on_save,
                                     Callback on_dismiss, bool show_save)
    : windows::ModalWindow(master, std::string()), on_dismiss_(std::move(on_dismiss)) {
    setObjectName(QStringLiteral("project_start_modal"));
    setWindowTitle(shaped("مدیریت پروژه"));
    // The extra 100 px are for the third card, present only with `show_save`.
    windows::place_modal(this, master, QSize(520, show_save ? 520 : 420), false);
    setStyleSheet(QStringLiteral("QDialog#project_start_modal { background-color: %1; }").arg(color("bg_secondary")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(18, 18, 18, 18);
    auto* shell = windows::filled_frame(this, QStringLiteral("project_shell"), color("bg_card"), 18, color("bg_tertiary"));
    outer->addWidget(shell);
    auto* shell_col = new QVBoxLayout(shell);
    shell_col->setContentsMargins(1, 1, 1, 1);
    shell_col->setSpacing(0);
    shell_col->addWidget(windows::accent_strip(shell, color("accent_primary"), 4));
    auto* content = new QWidget(shell);
    content->setLayoutDirection(Qt::RightToLeft);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 20);
    col->setSpacing(0);
    shell_col->addWidget(content, 1);

    col->addWidget(windows::plain_label(content, shaped("پروژه کاتالوگ"), 22, true, color("text_primary")));
    auto* subtitle = windows::plain_label(content, shaped("پروژه جدید بسازید یا فایل " + kind_name() + " قبلی را باز کنید."), 13,
                                          false, color("text_secondary"));
    subtitle->setWordWrap(true);
    subtitle->setFixedWidth(440);
    // A wrapped label's height depends on its width, so the height for the fixed 440 px is asked
    // for and reserved; otherwise the layout could squeeze the second line.
    subtitle->setMinimumHeight(subtitle->heightForWidth(440));
    col->addWidget(subtitle, 0, Qt::AlignHCenter);
    col->addSpacing(18);

    // Spacing belongs to the whole column and not to the items added from here on, so the 12 px
    // also apply between the heading and the subtitle.
    col->setSpacing(12);
    new_button = add_card(content, shaped("ایجاد پروژه جدید"), shaped("شروع از صفر — تمام دادههای فعلی پاک میشود"),
                          QStringLiteral("project_new"), std::move(on_new));
    // add_card returns the button, but the column needs the card around it. This works because the
    // button is a direct child of its card.
    col->addWidget(new_button->parentWidget());
    open_button = add_card(content, shaped("باز کردن پروژه قبلی"), shaped("انتخاب فایل " + kind_name() + " ذخیرهشده"),
                           QStringLiteral("project_open"), std::move(on_open));
    col->addWidget(open_button->parentWidget());
    if (show_save) {
        save_button = add_card(content, shaped("ذخیره پروژه فعلی"), shaped("ذخیره تنظیمات، اکسل، فهرست و لینک تصاویر"),
                               QStringLiteral("project_save"), std::move(on_save));
        col->addWidget(save_button->parentWidget());
    }
    col->addSpacing(14);
    shell::WidgetStyle close_look;
    close_look.width = 120;
    close_look.height = 34;
    close_button = ThemeManager::create_button_secondary(content, shaped("بستن"), close_look);
    close_button->setObjectName(QStringLiteral("project_close"));
    connect(close_button, &QPushButton::clicked, this, [this] { close_modal(); });
    col->addWidget(close_button, 0, Qt::AlignHCenter);
    col->addStretch(1);

    present();
    // Centred again with the size the window manager gave it.
    QTimer::singleShot(30, this, [this, master] {
        const QRect a = windows::screen_area(master);
        // Uses the frame's size, title bar and borders included, which is known only once the
        // window is on screen; hence the delay. On a 1920 px wide area a 540 px frame starts 690
        // px from the left edge.
        move(a.x() + (a.width() - frameGeometry().width()) / 2, a.y() + (a.height() - frameGeometry().height()) / 2);
    });
}

QPushButton* ProjectStartModal::add_card(QWidget* parent, const QString& title, const QString& subtitle,
                                         const QString& name, Callback command) {
    auto* card = windows::filled_frame(parent, name + QStringLiteral("_card"), color("bg_secondary"), 12,
                                       color("border_default"));
    // Texts at the right edge, the button at the left of the same row: three
    // cards and the close button fit the window's height.
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    // The content is laid out right to left, where Qt would mirror a plain AlignRight to the left;
    // AlignAbsolute keeps it at the real right edge.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
    texts->addWidget(windows::plain_label(card, title, 15, true, color("text_primary"), right));
    auto* sub = windows::plain_label(card, subtitle, 12, false, color("text_secondary"), right);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    shell::WidgetStyle look;
    look.width = 200;
    look.height = 36;
    auto* button = ThemeManager::create_button_primary(card, title, look);
    button->setObjectName(name);
    row->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QPushButton::clicked, this, [this, command = std::move(command)] {
        // The handler and its captured command belong to the button's connection, so the copy
        // keeps the command alive even if the dismiss callback brings the window down.
        const Callback run = command;  // the window is on its way out
        close_modal();
        // An empty command is allowed: the card then just closes the window.
        if (run) run();
    });
    return button;
}

void ProjectStartModal::close_modal() {
    if (_closed) return;
    // Set before anything else, because hiding the window or the dismiss callback may lead back
    // here.
    _closed = true;
    try {
        setWindowModality(Qt::NonModal);
        // Hidden now because the deletion below waits for the event loop; a dialog opened by the
        // card's command would otherwise share the screen with this window.
        hide();
    } catch (...) {
    }
    if (on_dismiss_) {
        // An error in the callback must not stop the deletion below, nor the command that a card
        // runs after this returns.
        try {
            on_dismiss_();
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در بستن پنجره پروژه", e);
        } catch (...) {
        }
    }
    // Deferred, since this runs inside a click handler of a child button or inside closeEvent;
    // deleting at once would destroy objects still in use further up the stack.
    deleteLater();
}

// The title bar's way out. close_modal() hides the window and never calls close(), so the two do
// not call each other in a loop.
void ProjectStartModal::closeEvent(QCloseEvent* event) {
    windows::ModalWindow::closeEvent(event);
    close_modal();
}

}  // namespace mirvalto
