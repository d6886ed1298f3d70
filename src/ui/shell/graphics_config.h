#pragma once
// Start-up display settings and the fades the wizard runs between steps.
#include <functional>

#include <QWidget>

namespace mirvalto {

class GraphicsConfig {
public:
    GraphicsConfig() = delete;

    // Display settings on the main window; every step guards itself.
    static void configure_graphics(QWidget* root);
    static void configure_smooth_animations(QWidget* root);

    // Only a top-level window has an opacity; for any other widget these
    // just let pending layout and drawing finish (and fade_out calls back at once).
    static void smooth_fade_in(QWidget* widget, int duration_ms = 300, int steps = 30);
    static void smooth_fade_out(QWidget* widget, int duration_ms = 300, int steps = 30,
                                std::function<void()> callback = {});
};

}  // namespace mirvalto
