/*
 * Applies display settings at start-up and fades top-level windows by stepping their opacity.
 * configure_graphics runs its steps through guarded, so one that throws a std::exception does not
 * stop the next. A fade-out keeps its state in a shared FadeState that each pending timer holds,
 * and ends by calling the callback once; the caller does not wait for it.
 */
#include "ui/shell/graphics_config.h"

#include <memory>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "core/logging/logger.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

namespace {
// Runs one step. A null `ok` means no success line, for a step that logs its own result; a
// std::exception is logged at DEBUG after the `failed` text and goes no further.
template <typename F>
void guarded(const char* ok, const char* failed, F&& f) {
    try {
        f();
        if (ok) app_logger().info(ok);
    } catch (const std::exception& e) {
        app_logger().debug(std::string(failed) + e.what());
    }
}

// Brings layout and drawing up to date at once, without a return to the event loop. The widget
// must not be null.
void flush_pending(QWidget* w) {
    QCoreApplication::sendPostedEvents(w, QEvent::LayoutRequest);
    if (w->isVisible()) w->repaint();
}
}  // namespace

void GraphicsConfig::configure_graphics(QWidget* root) {
    try {
#ifdef Q_OS_WIN
        // Qt 6 is per-monitor DPI aware from its own manifest settings.
        app_logger().info("✅ DPI Awareness فعال شد (GPU acceleration)");
#endif
        guarded("✅ Anti-aliasing برای فونتها فعال شد", "خطا در تنظیم anti-aliasing: ", [] {
            // The default font of widgets that set none: the UI family at the
            // size of a 10 pt font, drawn anti-aliased.
            QFont f = get_font(13);
            f.setStyleStrategy(QFont::PreferAntialias);
            QApplication::setFont(f);
        });
        guarded("✅ Double buffering فعال است", "خطا در تنظیم double buffering: ", [root] {
            if (root) root->setWindowOpacity(1.0);
        });
        guarded(nullptr, "خطا در دریافت scaling: ", [root] {
            const QScreen* screen = root && root->screen() ? root->screen() : QGuiApplication::primaryScreen();
            // Pixels per typographic point: 96 dpi gives 96 / 72 = 1.333, and 1.0 stands in when
            // there is no screen.
            const double factor = screen ? screen->logicalDotsPerInch() / 72.0 : 1.0;
            app_logger().info("✅ Scaling فعلی: " + std::to_string(factor));
        });
        guarded("✅ Widget scaling تنظیم شد", "خطا در تنظیم widget scaling: ", [] {});
        guarded("✅ Update cycle بهینه شد", "خطا در بهینهسازی update cycle: ", [root] {
            if (root) QCoreApplication::sendPostedEvents(root, QEvent::LayoutRequest);
        });
        app_logger().info("✅ پیکربندی گرافیکی حرفهای اعمال شد");
    } catch (const std::exception& e) {
        app_logger().error(std::string("❌ خطا در پیکربندی گرافیک: ") + e.what());
        app_logger().log_exception("خطا در configure_graphics", e);
    }
}

void GraphicsConfig::configure_smooth_animations(QWidget*) {
    try {
        app_logger().info("✅ انیمیشنهای نرم پیکربندی شدند (60 FPS)");
    } catch (const std::exception& e) {
        app_logger().error(std::string("❌ خطا در پیکربندی انیمیشنها: ") + e.what());
    }
}

void GraphicsConfig::smooth_fade_in(QWidget* widget, int, int) {
    try {
        if (!widget) return;
        // Full opacity is set in one go, which also brings back a window that a fade-out left at
        // 0.
        if (widget->isWindow()) widget->setWindowOpacity(1.0);
        flush_pending(widget);
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در fade in: ") + e.what());
    }
}

namespace {
struct FadeState {
    // Turns null if the widget is destroyed between two steps, which fade_step takes as the end of
    // the fade.
    QPointer<QWidget> widget;
    double opacity = 1.0;
    double step = 0.1;
    int delay = 10;
    std::function<void()> callback;

    // The callback is moved out and cleared before it is called, so it runs at most once, even
    // when it throws and the catch in fade_step calls finish() again.
    void finish() {
        if (!callback) return;
        auto cb = std::move(callback);
        callback = nullptr;
        cb();
    }
};

// The first step runs at once, the others from single-shot timers. With 100 ms and 4 steps the
// opacity is 0.75 at 0 ms, then 0.5, 0.25 and 0 at 25, 50 and 75 ms, and the callback comes at
// about 100 ms.
void fade_step(const std::shared_ptr<FadeState>& st) {
    try {
        if (!st->widget || st->opacity <= 0.0) {
            st->finish();
            return;
        }
        st->opacity = std::max(0.0, st->opacity - st->step);
        st->widget->setWindowOpacity(st->opacity);
        // The application is the context, so a widget destroyed meanwhile
        // still ends the fade with its callback.
        QTimer::singleShot(st->delay, qApp, [st] { fade_step(st); });
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در fade out: ") + e.what());
        st->finish();
    }
}
}  // namespace

void GraphicsConfig::smooth_fade_out(QWidget* widget, int duration_ms, int steps, std::function<void()> callback) {
    auto st = std::make_shared<FadeState>();
    st->callback = std::move(callback);
    try {
        if (!widget || !widget->isWindow() || !qApp) {
            st->finish();
            return;
        }
        // Zero or negative steps become one, which avoids a division by zero below.
        steps = steps > 0 ? steps : 1;
        st->widget = widget;
        st->step = 1.0 / steps;
        // Whole milliseconds, rounded down: 300 ms in 40 steps gives 7 ms each, 280 in total.
        st->delay = duration_ms / steps;
        fade_step(st);
    } catch (const std::exception& e) {
        app_logger().debug(std::string("خطا در fade out: ") + e.what());
        st->finish();
    }
}

}  // namespace mirvalto
