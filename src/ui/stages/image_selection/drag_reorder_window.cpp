/*
 * Puts up a small modal notice with a text and an endless progress bar while longer work runs. The
 * constructor builds it hidden, then open_centered places it, shows it and paints it. Closing it
 * also deletes it, so a pointer kept by the caller is dead after close().
 */
#include "ui/stages/image_selection/drag_reorder_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "core/input/image_grid.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"

namespace mirvalto {

DragReorderWindow::DragReorderWindow(QWidget* main_window) : QDialog(main_window) {
    setObjectName(QStringLiteral("drag_reorder_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(grid_text::REORDER_TITLE));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(300, 120);
    setStyleSheet(QStringLiteral("QDialog#drag_reorder_window { background-color: %1; }")
                      .arg(ThemeManager::get_color("bg_secondary")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 18, 20, 18);
    col->setSpacing(12);
    auto* text = new QLabel(QString::fromUtf8(grid_text::REORDER_TEXT), this);
    text->setFont(get_font(13, FontWeight::Bold));
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ThemeManager::get_color("text_primary")));
    col->addWidget(text);
    bar = new QProgressBar(this);
    bar->setRange(0, 0);  // running, without an end
    bar->setTextVisible(false);
    bar->setFixedSize(250, 14);
    col->addWidget(bar, 0, Qt::AlignHCenter);
}

void DragReorderWindow::open_centered() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The screen's own offset is added because a primary screen need not start at 0,0. Without a
    // screen a 1280 x 720 area stands in: the 300 x 120 window then lands at x = 490, y = 300.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    show();
    raise();
    // Paints before returning, since a caller that goes straight on with long work would not let
    // the event loop draw the window.
    repaint();
}

}  // namespace mirvalto
