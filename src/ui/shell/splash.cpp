/*
 * Builds a fixed-size, borderless start-up window once, in the constructor, and leaves it hidden.
 * After that, show() places it on the screen of the main window, update_progress() moves the bar
 * and swaps the status text, and close() destroys it. The widgets are held through guarded
 * pointers, so a call that comes after one of them is gone skips it. Painting is forced by hand,
 * because a caller busy with start-up work gives the event loop no turn to draw.
 */
#include "ui/shell/splash.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "core/config/config.h"
#include "core/logging/logger.h"
#include "ui/shell/ui_font.h"
#include "core/wizard/shell_geometry.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {
QString shaped(const QString& s) { return QString::fromStdString(shape_text(s.toStdString())); }

QLabel* splash_label(QWidget* parent, const QString& text, int size, bool bold, const char* color) {
    auto* l = new QLabel(shaped(text), parent);
    l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(QLatin1String(color)));
    return l;
}
}  // namespace

SplashScreen::SplashScreen(QWidget* r) : root(r) {
    const QString version = QString::fromUtf8(config::APP_VERSION);
    // No parent is given, so no other widget owns this window: close() has to delete it. With
    // WA_DeleteOnClose off, a close from the window system only hides it.
    auto* w = new QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    w->setObjectName(QStringLiteral("splash"));
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setStyleSheet(QStringLiteral("QWidget#splash { background-color: #0F172A; }"));
    w->setFixedSize(width, height);
    w->setLayoutDirection(Qt::LeftToRight);
    window = w;

    auto* outer = new QVBoxLayout(w);
    outer->setContentsMargins(12, 12, 12, 12);
    auto* card = new QFrame(w);
    card->setObjectName(QStringLiteral("splash_card"));
    card->setStyleSheet(QStringLiteral("QFrame#splash_card { background-color: #111827; border-radius: 20px; }"));
    outer->addWidget(card);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addSpacing(12);
    col->addWidget(splash_label(card, QStringLiteral("Mirvalto"), 28, true, "#F8FAFC"));
    col->addSpacing(2);
    col->addWidget(splash_label(card, QStringLiteral("Mirvalto v%1").arg(version), 14, false, "#CBD5F5"));
    col->addSpacing(10);
    auto* status = splash_label(card, QStringLiteral("در حال بارگذاری..."), 13, false, "#E2E8F0");
    status->setObjectName(QStringLiteral("splash_status"));
    status_label = status;
    col->addWidget(status);
    col->addSpacing(8);

    auto* bar = new QProgressBar(card);
    bar->setObjectName(QStringLiteral("splash_progress"));
    // The range must match the factor of 1000 in update_progress.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background-color: #1F2937; border: none; border-radius: 4px; }"
                                      " QProgressBar::chunk { background-color: #38BDF8; border-radius: 4px; }"));
    progress = bar;
    auto* bar_row = new QHBoxLayout();
    // The window is 420 px wide; 12 px on either side leave a card of 396, and 50 px more on
    // either side leave a bar of 296.
    bar_row->setContentsMargins(50, 0, 50, 0);
    bar_row->addWidget(bar);
    col->addLayout(bar_row);

    col->addSpacing(12);
    // The stretch takes the spare height and so pushes the two footer labels to the bottom of the
    // card.
    col->addStretch(1);
    col->addWidget(splash_label(card, QStringLiteral("Mirvalto"), 14, true, "#9BA0A8"));
    col->addWidget(splash_label(card, QStringLiteral("v%1").arg(version), 10, false, "#6C757D"));
    col->addSpacing(8);
    w->hide();
}

SplashScreen::~SplashScreen() { close(); }

void SplashScreen::center() {
    if (!window) return;
    try {
        // On the screen the main window is on, else the primary one.
        const QScreen* screen = root && root->screen() ? root->screen() : QGuiApplication::primaryScreen();
        if (!screen) return;
        const QRect a = screen->availableGeometry();
        const shell::Rect r = shell::splash_geometry(shell::Rect{a.x(), a.y(), a.width(), a.height()});
        window->move(r.x, r.y);
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در وسط چین کردن اسپلش: ") + e.what());
    }
}

void SplashScreen::show() {
    if (!window) return;
    try {
        window->setFixedSize(width, height);
        center();
        window->show();
        window->raise();
        window->activateWindow();
        window->repaint();
        // Lets the window system's show and paint events through now. User input is held back, so
        // that no click or key can start a command in the middle of start-up.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        center();
        if (progress) progress->setValue(0);
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در نمایش اسپلش: ") + e.what());
        center();
        window->show();
    }
}

void SplashScreen::update_progress(double fraction, const std::optional<QString>& message) {
    _current_progress = shell::clamp_progress(fraction);
    // Adding 0.5 before the cast rounds to the nearest step: 0.4567 gives 456.7, then 457.2, and
    // the bar shows 457.
    if (progress) progress->setValue(static_cast<int>(_current_progress * 1000.0 + 0.5));
    // Without a message the previous status text stays.
    if (message && status_label) status_label->setText(shaped(*message));
    // repaint() draws at once, whereas update() would wait for the event loop.
    if (window && window->isVisible()) window->repaint();
}

void SplashScreen::close() {
    if (!window) return;
    QWidget* w = window;
    // Cleared before the widget is taken down, so a nested or second close() returns at its first
    // line. The label and the bar are children of the window; their guarded pointers become null
    // when it is deleted.
    window = nullptr;
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber == w) w->releaseMouse();
    w->hide();
    delete w;
    if (root && root->isVisible()) root->repaint();
}

}  // namespace mirvalto
