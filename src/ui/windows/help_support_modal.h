#pragma once
// The help and support window: the messenger support account (QR picture,
// account button, chat button), the tutorial and the web support page.
#include <filesystem>
#include <optional>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "core/help/support_links.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

class HelpSupportModal : public windows::ModalWindow {
    Q_OBJECT
public:
    // Builds and shows the window over `master` and returns at once; the
    // window is modal and deletes itself when closed. `qr_path` replaces the
    // shipped QR picture (tests).
    explicit HelpSupportModal(QWidget* master, std::optional<std::filesystem::path> qr_path = std::nullopt);

    QPointer<QWidget> master;
    help::SupportSettings settings;
    std::string account_name;
    bool qr_available = false;

    QLabel* qr_label = nullptr;
    QPushButton* account_button = nullptr;
    QPushButton* chat_button = nullptr;
    QPushButton* tutorial_button = nullptr;
    QPushButton* web_button = nullptr;
    QPushButton* close_button = nullptr;

    void _open_telegram();
    void _open_web_support();
    // Closes this window, then opens the tutorial over the same main window.
    void _open_tutorial();
    void _on_close();

private:
    void _create_ui();
    void _load_qr();
    std::filesystem::path qr_path_;
};

}  // namespace mirvalto
