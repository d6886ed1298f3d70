// The main window's commands that open its other windows: help and support,
// the error report, and the announcement check started after start-up.
#include <QMainWindow>

#include "core/announcement/announcement_check.h"
#include "core/logging/logger.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/wizard_app.h"
#include "ui/windows/announcement_modal.h"
#include "ui/windows/error_report_modal.h"
#include "ui/windows/help_support_modal.h"

namespace mirvalto {

void WizardApp::_open_help_support_modal() {
    app_logger().info("باز کردن مودال آموزش + پشتیبانی");
    try {
        new HelpSupportModal(root);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن مودال آموزش + پشتیبانی: ") + e.what());
        app_logger().log_exception("خطا در باز کردن مودال آموزش + پشتیبانی", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در باز کردن مودال آموزش + پشتیبانی"), root);
    }
}

void WizardApp::_show_error_report() {
    app_logger().info("باز کردن مودال ارسال گزارش خطا");
    try {
        new ErrorReportModal(root);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در باز کردن مودال گزارش خطا: ") + e.what());
        app_logger().log_exception("خطا در باز کردن مودال گزارش خطا", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), QStringLiteral("خطا در باز کردن مودال گزارش خطا"),
                         root);
    }
}

void WizardApp::_check_announcement_async() {
    // One check per start.
    if (_announcement_check) return;
    announcement::AnnouncementCheck::Options options;
    options.url = QUrl(QString::fromStdString(announcement_url));
    options.state_file = _announcement_state_path();
    // The check belongs to the main window's controller: when the window goes
    // first, the request is dropped and nothing is shown.
    auto* check = new announcement::AnnouncementCheck(std::move(options), app_logger(), this);
    _announcement_check = check;
    connect(check, &announcement::AnnouncementCheck::announcement_found, this,
            [this](const QString& text, qint64 updated) {
                schedule(0, [this, text, updated] {
                    if (root) _show_announcement_modal(text, updated);
                });
            });
    connect(check, &announcement::AnnouncementCheck::finished, check, &QObject::deleteLater);
    check->start();
}

std::filesystem::path WizardApp::_announcement_state_path() const {
    try {
        return announcement::state_path();
    } catch (const std::exception&) {
        // Without a data folder nothing is remembered: the file cannot be read or written.
        return {};
    }
}

bool WizardApp::_is_announcement_seen(std::int64_t updated_unix) const {
    return announcement::is_seen(_announcement_state_path(), updated_unix);
}

void WizardApp::_mark_announcement_seen(std::int64_t updated_unix) const {
    announcement::mark_seen(_announcement_state_path(), updated_unix);
}

void WizardApp::_show_announcement_modal(const QString& message_text, std::int64_t updated_unix) {
    try {
        new AnnouncementModal(root, message_text, updated_unix,
                              [this](std::int64_t t) { _mark_announcement_seen(t); });
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در نمایش مودال اعلان: ") + e.what());
    }
}

}  // namespace mirvalto
