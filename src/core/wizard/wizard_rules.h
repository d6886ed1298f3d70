#pragma once
// The wizard's fixed rules: step labels and their colours, the start-up
// progress reports, and which buttons a stage's navigation bar holds.
#include <array>
#include <string>
#include <vector>

namespace mirvalto::shell {

inline constexpr int STAGE_COUNT = 5;

// The label texts of the five steps, in list order.
const std::array<std::string, STAGE_COUNT>& step_label_texts();

struct LabelColors {
    std::string background;
    std::string text;
    bool operator==(const LabelColors&) const = default;
};
// Done steps green, the current one blue, later ones grey (the dark pair in
// the dark appearance).
LabelColors step_label_colors(int index, int current_index, bool dark_appearance = true);

struct StartupStep {
    double fraction;
    std::string message;
};
// The progress the main window reports while it is built, in order.
const std::vector<StartupStep>& startup_progress_steps();

enum class NavButton { Previous, ErrorReport, StartOver, Next };
// The navigation bar's buttons from left to right; the bar has
// max(1, buttons) equal columns.
std::vector<NavButton> nav_bar_buttons(bool show_prev, bool show_monitor, bool has_controller, bool has_reset,
                                       bool show_next);

// "normal", "iconic", "zoomed" or "withdrawn", the way the window's state is logged.
std::string window_state_text(bool visible, bool minimized, bool maximized);

}  // namespace mirvalto::shell
