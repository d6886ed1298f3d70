#pragma once
// The window of a new announcement of the web site. Its button stores that
// the user has seen it; closing it through the title bar does not, so it
// comes back at the next start.
#include <cstdint>
#include <functional>

#include <QPlainTextEdit>
#include <QPushButton>

#include "ui/windows/window_parts.h"

namespace mirvalto {

class AnnouncementModal : public windows::ModalWindow {
    Q_OBJECT
public:
    // `on_confirm` runs with the announcement's time when the button is
    // pressed, before the window closes. Shows the window and returns at once;
    // the window is modal and deletes itself when closed.
    AnnouncementModal(QWidget* master, const QString& message_text, std::int64_t updated_unix,
                      std::function<void(std::int64_t)> on_confirm);

    std::int64_t updated_unix;
    QPlainTextEdit* text_box = nullptr;
    QPushButton* ok_button = nullptr;

private:
    std::function<void(std::int64_t)> on_confirm_;
};

}  // namespace mirvalto
