/*
 * Builds a bare 1200 by 700 main window that shows only a centred label, with the version from the
 * config in its title.
 */
#include "shell/placeholder_window.h"

#include <QLabel>

#include "config/config.h"

namespace mirvalto {

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Mirvalto %1").arg(QString::fromUtf8(config::APP_VERSION)));
    auto* label = new QLabel(QStringLiteral("میرولتو"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(1200, 700);
}

}  // namespace mirvalto
