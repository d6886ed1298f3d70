/*
 * Runs standard message boxes with Persian button texts, right to left. show_message_box and
 * ask_yes_no both go through run_box and log a std::exception instead of passing it on. A hook
 * held in one process-wide slot can answer a box by clicking its button, so its answers take the
 * same path as a user's.
 */
#include "ui/shell/message_boxes.h"

#include "core/input/display_text.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTimer>

#include "core/logging/logger.h"

namespace mirvalto {

namespace {

MessageBoxHook& message_box_hook() {
    static MessageBoxHook hook;
    return hook;
}

QMessageBox::Icon icon_of(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Information: return QMessageBox::Information;
        case MessageBoxKind::Warning: return QMessageBox::Warning;
        case MessageBoxKind::Critical: return QMessageBox::Critical;
        case MessageBoxKind::Question: return QMessageBox::Question;
    }
    // Reached only by a value outside the enum.
    return QMessageBox::NoIcon;
}

// True when the box was answered with yes (or closed with its only button).
bool run_box(MessageBoxKind kind, const QString& title, const QString& text, QWidget* parent) {
    const bool question = kind == MessageBoxKind::Question;
    // Paths, file names, sizes and Latin words keep their own order inside the Persian lines.
    QMessageBox box(icon_of(kind), title, QString::fromStdString(isolate_latin_runs(text.toStdString())),
                    question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    // The toolkit ships no Persian button texts.
    if (question) {
        // button() finds these because the constructor was given the same standard buttons; a
        // question has no Ok button, and the other kinds have only Ok.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("بله"));
        box.button(QMessageBox::No)->setText(QStringLiteral("خیر"));
        box.setDefaultButton(QMessageBox::Yes);
        // Escape, or closing the window, therefore counts as no.
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("باشه"));
    }
    if (message_box_hook()) {
        QPointer<QMessageBox> guard(&box);
        // Runs inside exec(). The hook gets the caller's own title and text, without the marks
        // added for display.
        QTimer::singleShot(0, &box, [guard, kind, title, text, question] {
            if (!guard || !message_box_hook()) return;
            const auto answer = message_box_hook()(ShownMessageBox{kind, title, text, guard.data()});
            // Tested again because the box may be gone by the time the hook returns.
            if (!answer || !guard) return;
            // A box with only an Ok button is closed by either answer, true or false.
            const auto which = question ? (*answer ? QMessageBox::Yes : QMessageBox::No) : QMessageBox::Ok;
            if (QAbstractButton* b = guard->button(which)) b->click();
        });
    }
    box.exec();
    return box.clickedButton() == box.button(question ? QMessageBox::Yes : QMessageBox::Ok);
}

}  // namespace

// Returns the old hook so that the caller can restore it; an empty function turns the hook off.
MessageBoxHook set_message_box_hook(MessageBoxHook hook) {
    MessageBoxHook previous = std::move(message_box_hook());
    message_box_hook() = std::move(hook);
    return previous;
}

void show_message_box(MessageBoxKind kind, const QString& title, const QString& text, QWidget* parent) {
    try {
        run_box(kind, title, text, parent);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در نمایش پیام", e);
    }
}

bool ask_yes_no(const QString& title, const QString& text, QWidget* parent) {
    try {
        return run_box(MessageBoxKind::Question, title, text, parent);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در نمایش پیام", e);
        // A box that could not be shown counts as no.
        return false;
    }
}

}  // namespace mirvalto
