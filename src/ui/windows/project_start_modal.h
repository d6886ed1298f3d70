#pragma once
// The project window of the main window: start a new project, open a saved
// package or save the work in hand, each as a card with its button. A
// card's button closes the window first (grab released, the dismiss
// callback called) and only then runs its command, so the command's own
// dialogs never open over this window.
#include <functional>

#include <QPointer>
#include <QPushButton>

#include "ui/windows/window_parts.h"

namespace mirvalto {

class ProjectStartModal : public windows::ModalWindow {
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    ProjectStartModal(QWidget* master, Callback on_new, Callback on_open, Callback on_save, Callback on_dismiss,
                      bool show_save = true);

    QPointer<QPushButton> new_button, open_button, save_button, close_button;

    // Closes the window once: releases the grab, calls on_dismiss (its
    // errors are logged), then the window goes. Later calls do nothing.
    void close_modal();
    bool closed() const { return _closed; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPushButton* add_card(QWidget* parent, const QString& title, const QString& subtitle, const QString& name,
                          Callback command);

    Callback on_dismiss_;
    bool _closed = false;
};

}  // namespace mirvalto
