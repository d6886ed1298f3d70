/*
 * Keeps messages and exceptions about destroyed windows out of the normal log. Qt's messages reach
 * filter_message through a process-wide handler, and exceptions from event handlers are caught in
 * notify; both ask shell::is_destroyed_window_message. The saved previous handler and the
 * installed flag change together, so install and remove can be repeated.
 */
#include "ui/shell/error_filters.h"

#include <exception>

#include "core/logging/logger.h"
#include "core/wizard/harmless_errors.h"

namespace mirvalto {

namespace {
QtMessageHandler previous_handler = nullptr;
bool installed = false;

void filter_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Fatal messages are not examined, so they cannot be dropped.
    if (type != QtFatalMsg) {
        try {
            const std::string text = message.toStdString();
            if (shell::is_destroyed_window_message(text)) {
                app_logger().debug("خطای بی خطر رابط کاربری نادیده گرفته شد: " + text);
                return;
            }
        } catch (...) {
            // The message goes on to the previous handler.
        }
    }
    if (previous_handler) previous_handler(type, context, message);
    else qt_message_output(type, context, message);
}
}  // namespace

void install_message_filter() {
    // A second install would get filter_message back as the previous handler, and the filter would
    // then call itself without end.
    if (installed) return;
    previous_handler = qInstallMessageHandler(filter_message);
    installed = true;
}

void remove_message_filter() {
    if (!installed) return;
    qInstallMessageHandler(previous_handler);
    previous_handler = nullptr;
    installed = false;
}

MirvaltoApplication::MirvaltoApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool MirvaltoApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        const ErrorInfo info = describe_exception(e);
        if (shell::is_destroyed_window_message(info.text)) {
            app_logger().debug("خطای بی خطر رابط کاربری نادیده گرفته شد: " + info.text);
        } else {
            app_logger().log_exception("خطا در رویداد رابط کاربری", e);
        }
    } catch (...) {
        app_logger().log_exception("خطا در رویداد رابط کاربری", std::current_exception());
    }
    // After a caught exception the event is reported as not handled, and the event loop continues.
    return false;
}

}  // namespace mirvalto
