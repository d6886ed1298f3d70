/*
 * Builds and runs the themed message and confirmation windows. The public functions pass through
 * run_guarded, which turns a std::exception into a log record and a false result, to run_dialog,
 * which shapes the texts, fills one card, sizes it, centres it and blocks in exec(). Keys, buttons
 * and the hook's answer all close the dialog through done(), and only a Confirm dialog that ends
 * Accepted gives true. The hook is one slot shared by the whole process; it is tested before a
 * dialog runs and again when its timer fires.
 */
#include "ui/shell/dialogs.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "ui/shell/ui_font.h"
#include "core/wizard/shell_geometry.h"
#include "ui/shell/theme_manager.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Holds the only copy of the hook. Being a function-local static, it is built on first use and
// does not depend on the start-up order of other files. It starts empty, and the reference lets
// set_dialog_hook move the old value out and assign the new one.
DialogHook& dialog_hook() {
    static DialogHook hook;
    return hook;
}

QString shaped(const QString& s) { return QString::fromStdString(shape_text(s.toStdString())); }

// The usable part of the widget's screen, without task bars and docks. A null widget, or one with
// no screen, falls back to the primary screen, and with no screen at all a 1280x720 area at the
// origin still gives the height limit and the centring numbers to work with.
QRect screen_area_for(const QWidget* w) {
    const QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
}

// Gets the keys that the focused child leaves unhandled and maps Return, keypad Enter and Escape
// to a result; other keys keep QDialog's behaviour.
class ThemedDialog : public QDialog {
public:
    ThemedDialog(QWidget* owner, bool confirm) : QDialog(owner), confirm_(confirm) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // In a message dialog Return gives Rejected, the same as its button; run_dialog
            // reports false for those kinds anyway.
            done(confirm_ ? QDialog::Accepted : QDialog::Rejected);
            return;
        }
        if (e->key() == Qt::Key_Escape) {
            done(QDialog::Rejected);
            return;
        }
        QDialog::keyPressEvent(e);
    }

private:
    bool confirm_;
};

// The accent is a theme colour key for ThemeManager::get_color, the glyph is UTF-8 text. Both
// point at string literals, so a Level is copied freely and owns nothing.
struct Level {
    const char* accent;
    const char* glyph;
};

// Confirm leaves the switch for the last return. Its empty glyph is not drawn, since run_dialog
// makes an icon only for the other kinds.
Level level_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::Error: return {"accent_error", "✕"};
        case DialogKind::Warning: return {"accent_warning", "!"};
        case DialogKind::Info: return {"accent_info", "●"};
        case DialogKind::Confirm: break;
    }
    return {"accent_primary", ""};
}

QLabel* text_label(QWidget* parent, const QString& text, int size, bool bold) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The dialog lives on the stack for the length of exec(), and the widgets made with new are its
// children, so they are deleted with it. The order matters: the contents must be complete before
// the card is measured, and the size must be set before the window is centred.
bool run_dialog(DialogKind kind, const QString& message_in, const QString& title_in, QWidget* parent) {
    const bool confirm = kind == DialogKind::Confirm;
    // The shaped texts feed the labels, the height estimate and the hook, so a hook receives these
    // and not the strings the caller passed.
    const QString title = shaped(title_in);
    const QString message = shaped(message_in);
    const Level level = level_of(kind);
    const QString accent = ThemeManager::get_color(level.accent);

    // Reads as null once the parent is destroyed; center_modal then uses the screen instead.
    QPointer<QWidget> parent_guard(parent);
    QWidget* owner = parent ? parent->window() : nullptr;
    ThemedDialog dialog(owner, confirm);
    dialog.setObjectName(QStringLiteral("themed_dialog"));
    dialog.setWindowTitle(title);
    dialog.setWindowModality(Qt::ApplicationModal);
    // Fixed here so that column 0 of the button row, the confirm button, is at the left whatever
    // direction the application has.
    dialog.setLayoutDirection(Qt::LeftToRight);
    // Qt passes style sheets down to child widgets. The object name in the selector keeps this
    // background to the dialog itself; the card and the bar do the same.
    dialog.setStyleSheet(QStringLiteral("QDialog#themed_dialog { background-color: %1; }")
                             .arg(ThemeManager::get_color("bg_secondary")));

    auto* outer = new QVBoxLayout(&dialog);
    // The 14 px on the left and right are the 28 px taken off for card_width below; change the two
    // together.
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(0);

    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("dialog_card"));
    card->setStyleSheet(QStringLiteral("QFrame#dialog_card { background-color: %1; border: 1px solid %2; "
                                       "border-radius: 16px; }")
                            .arg(ThemeManager::get_color("bg_card"), ThemeManager::get_color("bg_tertiary")));
    outer->addWidget(card);
    auto* card_layout = new QVBoxLayout(card);
    // The accent bar keeps clear of the rounded corners.
    card_layout->setContentsMargins(16, 1, 16, 0);
    card_layout->setSpacing(0);

    auto* bar = new QFrame(card);
    bar->setObjectName(QStringLiteral("dialog_accent"));
    bar->setFixedHeight(3);
    bar->setStyleSheet(QStringLiteral("QFrame#dialog_accent { background-color: %1; border: none; }").arg(accent));
    card_layout->addWidget(bar);

    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("dialog_body"));
    body->setAttribute(Qt::WA_TranslucentBackground);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(4, 14, 4, 14);  // with the card's 16 px: 20 px at the sides
    col->setSpacing(0);
    // This stretch and the one added after the buttons share the spare height, which keeps the
    // contents in the vertical middle when the minimum height is more than they need.
    col->addStretch(1);
    card_layout->addWidget(body, 1);

    if (!confirm) {
        auto* icon = new QLabel(QString::fromUtf8(level.glyph), body);
        icon->setObjectName(QStringLiteral("dialog_icon"));
        // A radius of 20 px on a 40 px square makes the background a disc.
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        icon->setFont(get_font(16, FontWeight::Bold));
        icon->setStyleSheet(QStringLiteral("QLabel#dialog_icon { background-color: %1; color: %2; "
                                           "border-radius: 20px; }")
                                .arg(ThemeManager::get_color("bg_tertiary"), accent));
        col->addWidget(icon, 0, Qt::AlignHCenter);
        col->addSpacing(8);
    }

    auto* title_label = text_label(body, title, confirm ? 16 : 15, true);
    title_label->setObjectName(QStringLiteral("dialog_title"));
    title_label->setWordWrap(true);
    col->addWidget(title_label);
    col->addSpacing(10);

    // Width left for the message text. The label is 12 px wider to make up for its 6 px margins,
    // so for a dialog of width W it takes W - 98 of the W - 68 px inside the body, about 15 px
    // free at each side.
    const int wrap = shell::DIALOG_WIDTH - 110;
    // Paths, file names, sizes and Latin words keep their own order inside the Persian lines.
    auto* message_label = text_label(body, QString::fromStdString(isolate_latin_runs(message.toStdString())), 13, false);
    message_label->setObjectName(QStringLiteral("dialog_message"));
    message_label->setWordWrap(true);
    message_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A fixed width, so that the wrapped height is asked for the real width.
    message_label->setContentsMargins(6, 0, 6, 0);
    message_label->setFixedWidth(wrap + 12);
    col->addWidget(message_label, 0, Qt::AlignHCenter);
    col->addSpacing(16);

    if (!confirm) {
        auto* ok = ThemeManager::create_button_primary(body, QStringLiteral("باشه"),
                                                       shell::WidgetStyle{.width = 140, .height = 36});
        ok->setObjectName(QStringLiteral("dialog_ok"));
        // The dialog is also the context of the connection, so the lambda cannot run after the
        // dialog it refers to is gone.
        QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(QDialog::Rejected); });
        col->addWidget(ok, 0, Qt::AlignHCenter);
        col->addSpacing(6);
        // Asked for before the window is shown, the focus is kept until it becomes active; the
        // space bar then presses this button.
        ok->setFocus();
    } else {
        auto* row = new QWidget(body);
        row->setAttribute(Qt::WA_TranslucentBackground);
        auto* grid = new QGridLayout(row);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(12);
        // Equal stretch shares the row's width between the two buttons, whose styles give only a
        // height.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        auto* yes = ThemeManager::create_button_primary(row, QStringLiteral("تأیید"), shell::WidgetStyle{.height = 38});
        auto* no = ThemeManager::create_button_secondary(row, QStringLiteral("انصراف"), shell::WidgetStyle{.height = 38});
        yes->setObjectName(QStringLiteral("dialog_yes"));
        no->setObjectName(QStringLiteral("dialog_no"));
        grid->addWidget(yes, 0, 0);
        grid->addWidget(no, 0, 1);
        QObject::connect(yes, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(QDialog::Accepted); });
        QObject::connect(no, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(QDialog::Rejected); });
        col->addWidget(row);
        col->addSpacing(4);
        yes->setFocus();
    }
    col->addStretch(1);

    // Size: the estimate from the text, grown to what the card asks for,
    // capped at 80 % of the screen.
    const int base = confirm ? shell::CONFIRM_BASE_HEIGHT : shell::MESSAGE_BASE_HEIGHT;
    const int min_h = confirm ? shell::CONFIRM_MIN_HEIGHT : shell::MESSAGE_MIN_HEIGHT;
    const int estimate = shell::estimate_dialog_height(message.toStdString(), shell::DIALOG_WIDTH, base,
                                                       shell::DIALOG_LINE_HEIGHT);
    // The height limit comes from the screen the owner is on, which need not be the primary one.
    const QRect screen = screen_area_for(owner ? owner : parent);
    const int card_width = shell::DIALOG_WIDTH - 28;
    // The window is not shown yet, so the layout has to be activated by hand before it is
    // measured. Word-wrapped labels make its height depend on its width, hence the question for
    // card_width; the plain size hint serves a layout without that dependence.
    auto card_height = [&] {
        card->layout()->activate();
        return card->layout()->hasHeightForWidth() ? card->layout()->totalHeightForWidth(card_width)
                                                   : card->sizeHint().height();
    };
    int wanted = card_height();
    int height = shell::final_dialog_height(estimate, wanted, screen.height(), min_h);
    // The dialog needs the card's height plus 40 px, which covers the 28 px of outer margins with
    // 12 to spare. A card that wants 500 needs 540: at a final height of 560 the label stays as it
    // is, at 520 it moves into the scroll area.
    if (wanted + 40 > height) {
        // Longer than the screen allows: the message scrolls inside the card.
        auto* scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        scroll->viewport()->setAutoFillBackground(false);
        // Must be read before the label is removed. Afterwards indexOf gives -1, and insertWidget
        // would put the scroll area at the very end, below the buttons.
        const int index = col->indexOf(message_label);
        col->removeWidget(message_label);
        // Lifts the fixed width set above, so that the resizable scroll area can fit the label to
        // its viewport, which narrows when the vertical bar appears.
        message_label->setMinimumWidth(0);
        message_label->setMaximumWidth(QWIDGETSIZE_MAX);
        // The scroll area takes over ownership of the label.
        scroll->setWidget(message_label);
        col->insertWidget(index, scroll, 1);
    }
    dialog.setMinimumSize(shell::DIALOG_MIN_WIDTH, min_h);
    dialog.setFixedSize(shell::DIALOG_WIDTH, height);
    center_modal(&dialog, parent_guard);

    if (dialog_hook()) {
        // A zero timer runs only once exec() has started its event loop, so the hook meets a
        // dialog that is already open. The dialog is the context, which drops the call if the
        // dialog goes first.
        QTimer::singleShot(0, &dialog, [&dialog, kind, title, message] {
            // The hook can be swapped or cleared between the start of the timer and this call.
            if (!dialog_hook()) return;
            const auto answer = dialog_hook()(ShownDialog{kind, title, message, &dialog});
            // No answer leaves the dialog open. For a message dialog even true changes only the
            // dialog's result code, not what run_dialog returns.
            if (answer) dialog.done(*answer ? QDialog::Accepted : QDialog::Rejected);
        });
    }
    const int result = dialog.exec();
    return confirm && result == QDialog::Accepted;
}

// A dialog that fails with a std::exception reads as "not confirmed", so the action behind
// ask_confirm does not go ahead.
bool run_guarded(DialogKind kind, const QString& message, const QString& title, QWidget* parent) {
    try {
        return run_dialog(kind, message, title, parent);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در نمایش پیام", e);
        return false;
    }
}

}  // namespace

// The caller can hand the returned hook back later to restore it; an empty function turns the hook
// off.
DialogHook set_dialog_hook(DialogHook hook) {
    DialogHook previous = std::move(dialog_hook());
    dialog_hook() = std::move(hook);
    return previous;
}

void show_error(const QString& message, const QString& title, QWidget* parent) {
    run_guarded(DialogKind::Error, message, title, parent);
}
void show_warning(const QString& message, const QString& title, QWidget* parent) {
    run_guarded(DialogKind::Warning, message, title, parent);
}
void show_info(const QString& message, const QString& title, QWidget* parent) {
    run_guarded(DialogKind::Info, message, title, parent);
}
bool ask_confirm(const QString& message, const QString& title, QWidget* parent) {
    return run_guarded(DialogKind::Confirm, message, title, parent);
}

void center_modal(QWidget* window, const QPointer<QWidget>& parent) {
    if (!window) return;
    try {
        // Delivers layout requests still waiting in the event queue, so that the width and height
        // read next are current.
        QCoreApplication::sendPostedEvents(window, QEvent::LayoutRequest);
        const shell::Size size{window->width(), window->height()};
        std::optional<shell::Rect> parent_rect;
        if (parent) {
            // Global coordinates, because move() on a top-level window takes them; this also makes
            // a parent nested inside another window work.
            const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
            parent_rect = shell::Rect{origin.x(), origin.y(), parent->width(), parent->height()};
        }
        // The parent's screen counts, since the window itself may not have been placed yet.
        const QRect area = screen_area_for(parent ? parent.data() : window);
        const shell::Rect r = shell::center_modal_geometry(
            size, parent_rect, shell::Rect{area.x(), area.y(), area.width(), area.height()});
        window->move(r.x, r.y);
    } catch (const std::exception& e) {
        // A failure here only leaves the window where it was, so it is a DEBUG record and the
        // caller goes on.
        app_logger().debug(std::string("خطا در وسط چین کردن پنجره: ") + e.what());
    }
}

}  // namespace mirvalto
