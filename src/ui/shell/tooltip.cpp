/*
 * Shows a small frameless window with a help text once the pointer has stayed on a widget for the
 * delay. The object filters the widget's events: Enter starts a single-shot timer whose timeout
 * builds and places the window, while Leave, a mouse press or Hide stops the timer and closes it.
 * The window is built anew for each showing.
 */
#include "ui/shell/tooltip.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>

#include "ui/shell/ui_font.h"
#include "core/wizard/shell_geometry.h"
#include "core/text/text_utils.h"

namespace mirvalto {

Tooltip::Tooltip(QWidget* w, const QString& t, int d)
    : QObject(w), widget(w), text(QString::fromStdString(shape_text(t.toStdString()))), delay(d) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &Tooltip::show_tooltip);
    if (w) w->installEventFilter(this);
}

// The window is a child of the widget's top-level window, not of this object, so it would stay on
// screen if it were not closed here.
Tooltip::~Tooltip() { hide_tooltip(); }

bool Tooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == widget) {
        switch (event->type()) {
            case QEvent::Enter:
                timer_.start(delay);
                break;
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::Hide:
                timer_.stop();
                hide_tooltip();
                break;
            default:
                break;
        }
    }
    return false;  // the widget still gets every event
}

void Tooltip::show_tooltip() {
    // At most one window is up at a time, and the guarded pointer reads null once the widget is
    // gone.
    if (tooltip_window || !widget) return;
    auto* win = new QWidget(widget->window(), Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->setAttribute(Qt::WA_ShowWithoutActivating);
    win->setObjectName(QStringLiteral("tooltip_window"));
    win->setStyleSheet(QStringLiteral("QWidget#tooltip_window { background-color: #2B2B2B; }"));
    auto* layout = new QHBoxLayout(win);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, win);
    label->setFont(get_font(11));
    label->setStyleSheet(QStringLiteral("QLabel { color: #FFFFFF; background-color: #2B2B2B; border-radius: 6px; "
                                        "padding: 6px 10px; }"));
    layout->addWidget(label);
    win->adjustSize();
    tooltip_window = win;

    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 720);
    const QSize size = win->sizeHint().expandedTo(win->size());
    // Screen coordinates relative to the widget's screen.
    const shell::Point p = shell::tooltip_position(
        shell::Rect{origin.x() - area.x(), origin.y() - area.y(), widget->width(), widget->height()},
        shell::Size{size.width(), size.height()}, shell::Size{area.width(), area.height()});
    // The screen's origin, taken off above, is added back: on a screen starting at x = 1920, a
    // widget at global x 2000 is passed as 80.
    win->move(area.x() + p.x, area.y() + p.y);
    win->show();
}

void Tooltip::hide_tooltip() {
    if (tooltip_window) tooltip_window->close();
    tooltip_window = nullptr;
}

Tooltip* add_tooltip(QWidget* widget, const QString& text, int delay) { return new Tooltip(widget, text, delay); }

}  // namespace mirvalto
