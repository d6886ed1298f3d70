#include <QApplication>

#include "logging/logger.h"
#include "platform/app_paths.h"
#include "shell/placeholder_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    using namespace mirvalto;
    get_app_data_dir();
    get_logs_dir();
    get_templates_dir();
    get_user_assets_dir();
    get_user_previews_dir();
    app_logger().info("برنامه شروع شد");
    PlaceholderWindow window;
    window.show();
    const int rc = app.exec();
    app_logger().info("برنامه بسته شد");
    return rc;
}
