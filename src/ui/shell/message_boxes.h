#pragma once
// The toolkit's own message boxes with Persian buttons, right to left, and a
// hook through which tests see and answer them.
#include <functional>
#include <optional>

#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace mirvalto {

enum class MessageBoxKind { Information, Warning, Critical, Question };

struct ShownMessageBox {
    MessageBoxKind kind;
    QString title;
    QString text;
    QMessageBox* box;
};
// Called once each box is on screen. Returning an answer closes the box with
// it (true = yes / ok); returning none leaves it to the user. Returns the
// previous hook.
using MessageBoxHook = std::function<std::optional<bool>(const ShownMessageBox&)>;
MessageBoxHook set_message_box_hook(MessageBoxHook hook);

// A box with one button; returns once it is closed.
void show_message_box(MessageBoxKind kind, const QString& title, const QString& text, QWidget* parent);
// A yes/no question; true for yes.
bool ask_yes_no(const QString& title, const QString& text, QWidget* parent);

}  // namespace mirvalto
