#pragma once
// The program's own message and confirmation windows in the dark theme. Each
// is modal, sizes itself to its text and returns once it is closed.
#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace mirvalto {

enum class DialogKind { Error, Warning, Info, Confirm };

void show_error(const QString& message, const QString& title = QStringLiteral("خطا"), QWidget* parent = nullptr);
void show_warning(const QString& message, const QString& title = QStringLiteral("توجه"), QWidget* parent = nullptr);
void show_info(const QString& message, const QString& title = QStringLiteral("اطلاع"), QWidget* parent = nullptr);
// True when the user confirmed (the confirm button or Return).
bool ask_confirm(const QString& message, const QString& title = QStringLiteral("تأیید"), QWidget* parent = nullptr);

// Moves a top-level window to the centre of `parent`, or of the screen when
// there is no parent or it is gone. Its size stays.
void center_modal(QWidget* window, const QPointer<QWidget>& parent = nullptr);

// A dialog on screen with its final size, as seen by the dialog hook.
struct ShownDialog {
    DialogKind kind;
    QString title;
    QString message;
    QDialog* window;
};
// Called once each themed dialog is on screen. Returning an answer closes the
// dialog with it (true = confirmed); returning none leaves it to the user.
// Tests use it to record dialogs and answer them; returns the previous hook.
using DialogHook = std::function<std::optional<bool>(const ShownDialog&)>;
DialogHook set_dialog_hook(DialogHook hook);

}  // namespace mirvalto
