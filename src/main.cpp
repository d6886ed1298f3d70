/*
 * Starts the program: it creates a hidden main window, shows a splash while WizardApp is built,
 * then shows the window and runs the event loop. The application object comes first, because Qt
 * widgets need it, and the message filter and theme are set up before any window exists. A
 * standard exception that escapes a start-up step or the loop is logged, shown and turned into
 * exit code 1. Success and failure share the same teardown at the end.
 */
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>

#include "core/logging/logger.h"
#include "core/platform/app_paths.h"
#include "ui/platform/console_interrupt.h"
#include "ui/platform/global_shortcuts.h"
#include "ui/shell/error_filters.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/graphics_config.h"
#include "ui/shell/splash.h"
#include "ui/shell/startup_probe.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/image_info/image_list_builder_modal.h"
#include "core/wizard/wizard_rules.h"

using namespace mirvalto;

namespace {

QString log_hint() {
    return QStringLiteral("لطفاً فایل لاگ را بررسی کنید:\n") + QString::fromStdString(app_logger().get_log_file_path());
}

void show_window(QMainWindow& root) {
    // On top for the first half second, so it is not lost behind other windows.
    root.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    root.show();
    root.raise();
    root.activateWindow();
    // With `root` as the context object, Qt drops the timer if the window is destroyed within the
    // half second, so the captured reference is not used after that.
    QTimer::singleShot(500, &root, [&root] {
        // Read before the flag changes, since changing a window flag hides the window. Focus is
        // then given back only if the window had it, so a user who has moved to another program is
        // not interrupted.
        const bool was_active = root.isActiveWindow();
        root.setWindowFlag(Qt::WindowStaysOnTopHint, false);
        // Qt hides a window when its flags change, so it has to be shown again.
        root.show();
        if (was_active) root.activateWindow();
    });
    const std::string state = shell::window_state_text(root.isVisible(), root.isMinimized(), root.isMaximized());
    app_logger().info("وضعیت پنجره پس از deiconify: " + state);
    app_logger().info("پنجره اصلی نمایش داده شد");
}

}  // namespace

int main(int argc, char** argv) {
    MirvaltoApplication app(argc, argv);
    get_app_data_dir();
    get_logs_dir();
    get_templates_dir();
    get_user_assets_dir();
    get_user_previews_dir();
    app_logger().info("برنامه شروع شد");
    // The toolkit's own dialogs (files, folders, message boxes) in Persian.
    install_toolkit_translations();
    // Step 3 builds image-list catalogues in their own window.
    install_image_list_builder_dialog();

    std::unique_ptr<QMainWindow> root;
    std::unique_ptr<SplashScreen> splash;
    int rc = 0;
    try {
        install_message_filter();
        ThemeManager::apply_theme();

        root = std::make_unique<QMainWindow>();
        root->hide();
        // Errors raised in event handlers are caught by the application
        // object itself (MirvaltoApplication::notify).

        try {
            // A graphics setting that fails is only logged as a warning; the start goes on without
            // it.
            GraphicsConfig::configure_graphics(root.get());
            GraphicsConfig::configure_smooth_animations(root.get());
        } catch (const std::exception& e) {
            app_logger().warning(std::string("خطا در اعمال تنظیمات گرافیکی: ") + e.what());
        }

        try {
            // A failed probe does not stop the start either and is noted at debug level only.
            probe_system_resources_once();
        } catch (const std::exception& e) {
            app_logger().debug(std::string("تشخیص منابع سیستم: ") + e.what());
        }

        platform::install_console_interrupt([] {
            app_logger().info("برنامه توسط کاربر متوقف شد");
            QCoreApplication::quit();
        });

        app_logger().info("پنجره اصلی ایجاد شد و مخفی گردید");
        splash = std::make_unique<SplashScreen>(root.get());
        splash->show();
        // The event loop is not running yet, so pending events are handled by hand to let the
        // splash paint before the long construction below blocks this thread.
        QCoreApplication::processEvents();
        app_logger().info("اسپلشاسکرین نمایش داده شد");
        app_logger().info("در حال ایجاد WizardApp ...");

        WizardApp* wizard = nullptr;
        try {
            // The callback gets a plain pointer; `splash` keeps ownership, so the object outlives
            // the constructor that reports to it.
            SplashScreen* s = splash.get();
            wizard = new WizardApp(root.get(), [s](double f, const QString& m) { s->update_progress(f, m); });
        } catch (const std::exception& e) {
            app_logger().log_exception("خطا در ایجاد WizardApp", e);
            splash->close();
            if (root) {
                QMessageBox::critical(nullptr, QStringLiteral("خطای بحرانی"),
                                      QStringLiteral("خطا در راهاندازی برنامه:\n%1\n\n").arg(QString::fromUtf8(e.what())) +
                                          log_hint());
            }
            // Rethrowing skips the rest of the start, including show_window and the event loop,
            // and passes control to the outer handler, which sets the exit code.
            throw;
        }
        (void)wizard;  // owned by the main window

        app_logger().info("رابط کاربری آماده شد");
        splash->close();
        app_logger().info("اسپلشاسکرین بسته شد");
        QCoreApplication::processEvents();

        platform::_install_global_shortcuts();

        // quit() has no effect before exec() runs, so an interrupt during start-up has to be
        // checked here; otherwise the loop would start anyway.
        if (platform::console_interrupted()) {
            app_logger().info("برنامه توسط کاربر متوقف شد");
        } else {
            show_window(*root);
            try {
                rc = app.exec();
            } catch (const std::exception& e) {
                app_logger().log_exception("خطا در mainloop", e);
                throw;
            }
        }
    } catch (const std::exception& e) {
        app_logger().log_exception("خطای بحرانی در اجرای برنامه", e);
        if (root) {
            QMessageBox::critical(nullptr, QStringLiteral("خطای بحرانی"),
                                  QStringLiteral("برنامه با خطا مواجه شد:\n%1\n\n").arg(QString::fromUtf8(e.what())) +
                                      log_hint());
        }
        const ErrorInfo info = describe_exception(e);
        std::cerr << "خطای بحرانی: " << info.text << "\n" << info.trace << std::endl;
        rc = 1;
    }
    // Null when the failure came before the splash was created.
    if (splash) splash->close();
    // The window goes while the message filter is still installed, so messages raised during its
    // destruction pass through it. It must also go before `app` leaves scope, as widgets may not
    // outlive the application object.
    root.reset();
    remove_message_filter();
    app_logger().info("برنامه بسته شد");
    return rc;
}
