/*
 * Answers the wizard's fixed questions from constant tables and plain flags, without touching a
 * widget or keeping changeable state.
 */
#include "core/wizard/wizard_rules.h"

namespace mirvalto::shell {

const std::array<std::string, STAGE_COUNT>& step_label_texts() {
    // The array length is tied to STAGE_COUNT: too many texts fail to compile, while too few leave
    // empty labels at the end.
    static const std::array<std::string, STAGE_COUNT> texts = {"1. عکس", "2. قالب", "3. تنظیمات", "4. پیشنمایش",
                                                               "5. تولید"};
    return texts;
}

// The indices are only compared with each other, so both must count from the same base. The
// appearance flag matters only for steps after the current one.
LabelColors step_label_colors(int index, int current_index, bool dark_appearance) {
    if (index < current_index) return {"#4CAF50", "#FFFFFF"};
    if (index == current_index) return {"#2196F3", "#FFFFFF"};
    return dark_appearance ? LabelColors{"#4D4D4D", "#E5E5E5"} : LabelColors{"#CCCCCC", "#1A1A1A"};
}

const std::vector<StartupStep>& startup_progress_steps() {
    static const std::vector<StartupStep> steps = {
        {0.05, "در حال آمادهسازی پنجره اصلی..."},
        {0.2, "در حال بارگذاری تنظیمات و فونتها..."},
        {0.35, "در حال ساخت رابط کاربری..."},
        {0.55, "در حال آمادهسازی مراحل برنامه..."},
        {0.8, "در حال آمادهسازی مرحله اول..."},
        {1.0, "برنامه آماده است"},
    };
    return steps;
}

std::vector<NavButton> nav_bar_buttons(bool show_prev, bool show_monitor, bool has_controller, bool has_reset,
                                       bool show_next) {
    std::vector<NavButton> out;
    if (show_prev) out.push_back(NavButton::Previous);
    // The report button needs both flags; either one alone leaves it out.
    if (show_monitor && has_controller) out.push_back(NavButton::ErrorReport);
    if (has_reset) out.push_back(NavButton::StartOver);
    if (show_next) out.push_back(NavButton::Next);
    return out;
}

// The order decides when several flags hold: hidden beats minimized, and minimized beats
// maximized, so a minimized window that is also maximized reads "iconic".
std::string window_state_text(bool visible, bool minimized, bool maximized) {
    if (!visible) return "withdrawn";
    if (minimized) return "iconic";
    if (maximized) return "zoomed";
    return "normal";
}

}  // namespace mirvalto::shell
