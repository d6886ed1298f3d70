/*
 * Builds the dialogs that sit over the main window and the styled pieces inside them.
 * place_modal() sets a dialog's modality, size and position, and present() then puts it on screen,
 * so the placing has to come first: Qt applies a change of modality only at the next show. The
 * label, frame and button makers return widgets owned by the given parent, each styled from the
 * colours passed in.
 */
#include "ui/windows/window_parts.h"

#include <atomic>

#include <QGuiApplication>
#include <QScreen>

#include "core/logging/logger.h"
#include "core/wizard/shell_geometry.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto::windows {

// A nested widget may be passed as `master`, since its top-level window becomes the parent. `log_`
// is never null, because the application's logger stands in for a missing one.
ModalWindow::ModalWindow(QWidget* master, std::string closed_message, AppLogger* log)
    : QDialog(master ? master->window() : nullptr), closed_message_(std::move(closed_message)),
      log_(log ? log : &app_logger()) {}

void ModalWindow::present() {
    show();
    raise();
    activateWindow();
}

void ModalWindow::closeEvent(QCloseEvent* event) {
    // A window can receive more than one close event, so the flag is set with the first message.
    // An empty message logs nothing.
    if (!closed_logged_ && !closed_message_.empty()) {
        closed_logged_ = true;
        log_->info(closed_message_);
    }
    QDialog::closeEvent(event);
}

QRect screen_area(const QWidget* master) {
    const QScreen* screen = master && master->screen() ? master->screen() : QGuiApplication::primaryScreen();
    // The available area may start away from 0,0, for example beside a second monitor. The fixed
    // rectangle serves only when there is no screen at all.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
}

void place_modal(QDialog* dialog, QWidget* master, QSize size, bool resizable, std::optional<QSize> minimum) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    // Places below are given from the left, whatever the application's direction.
    dialog->setLayoutDirection(Qt::LeftToRight);
    if (resizable) {
        if (minimum) dialog->setMinimumSize(*minimum);
        // The size grows to the minimum before centring, so the position fits the real size:
        // 400x300 with a minimum of 500x200 becomes 500x300.
        size = size.expandedTo(dialog->minimumSize());
        dialog->resize(size);
    } else {
        dialog->setFixedSize(size);
    }
    const QRect a = screen_area(master);
    const shell::Rect g = shell::centered_in(shell::Rect{a.x(), a.y(), a.width(), a.height()},
                                             shell::Size{size.width(), size.height()});
    dialog->move(g.x, g.y);
}

QLabel* plain_label(QWidget* parent, const QString& text, int size, bool bold, const QString& color,
                    Qt::Alignment align) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setAlignment(align);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; border: none; }").arg(color));
    return l;
}

QFrame* filled_frame(QWidget* parent, const QString& name, const QString& fill, int radius,
                     const QString& border_color, int border_width) {
    auto* f = new QFrame(parent);
    f->setObjectName(name);
    const QString border = border_color.isEmpty()
                               ? QStringLiteral("border: none;")
                               : QStringLiteral("border: %1px solid %2;").arg(border_width).arg(border_color);
    // The selector names this one frame, because a plain QFrame rule would also restyle child
    // labels, which are QFrames too. The first arg() call fills %1 to %3 together and leaves %4
    // for the radius.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background-color: %2; %3 border-radius: %4px; }")
                         .arg(name, fill, border)
                         .arg(radius));
    return f;
}

QFrame* accent_strip(QWidget* parent, const QString& color, int height) {
    // Numbering gives each strip its own object name, so one strip's style rule cannot match
    // another.
    static std::atomic<int> counter{0};
    auto* strip = filled_frame(parent, QStringLiteral("accent_strip_%1").arg(++counter), color, 0);
    strip->setFixedHeight(height);
    return strip;
}

QPushButton* colored_button(QWidget* parent, const QString& text, const ButtonLook& look) {
    shell::WidgetStyle s;
    s.fg_color = look.fill.toStdString();
    s.hover_color = look.hover.toStdString();
    s.text_color = look.text_color.toStdString();
    s.corner_radius = look.radius;
    s.font_size = look.font_size;
    s.bold = look.bold;
    s.border_width = look.border_color.isEmpty() ? 0 : 1;
    if (!look.border_color.isEmpty()) s.border_color = look.border_color.toStdString();
    // A width or height of 0 is not passed on, which leaves the WidgetStyle default in place.
    if (look.width > 0) s.width = look.width;
    if (look.height > 0) s.height = look.height;
    auto* b = new QPushButton(text, parent);
    ThemeManager::style_button(b, s);
    return b;
}

}  // namespace mirvalto::windows
