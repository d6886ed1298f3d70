#pragma once
// The window that gives one photo a new display name. Return or the apply
// button apply; Escape, the cancel button or the close box leave the name
// as it was.
#include <functional>
#include <optional>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace mirvalto {

class RenameDialog : public QDialog {
    Q_OBJECT
public:
    // `apply` receives the typed text and returns the message to show when it
    // refuses it (the window then stays open), or none when the name was taken.
    using Apply = std::function<std::optional<QString>(const QString& text)>;

    RenameDialog(QWidget* parent, const QString& initial_text, Apply apply);

    // Shows it over the main window, with the whole text selected.
    void open_over(QWidget* main_window);
    // What Return and the apply button do.
    void apply();

    QLineEdit* entry = nullptr;
    QPushButton* apply_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    Apply apply_;
};

}  // namespace mirvalto
