/*
 * Works out positions and sizes as pure functions that share no state. main_window_geometry takes
 * its lower bound from main_window_minimum and its position from centered_in. A dialog's height
 * comes in two passes: estimate_dialog_height turns the wrapped line count into a first guess, and
 * final_dialog_height corrects it once the card's height is known.
 */
#include "core/wizard/shell_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/text/text_utils.h"
#include "core/util/numbers.h"

namespace mirvalto::shell {

// floor_div rounds down for negative differences too: a window 3 px wider than its area starts 2
// px before it, where plain division would give 1.
Rect centered_in(const Rect& area, Size size) {
    return Rect{area.x + floor_div(area.width - size.width, 2), area.y + floor_div(area.height - size.height, 2),
                size.width, size.height};
}

Size main_window_minimum(const Rect& screen_area, FrameExtent frame) {
    // A screen of no size (none found) keeps the usual minimum.
    if (screen_area.width <= 0 || screen_area.height <= 0) return Size{MAIN_WINDOW_MIN_WIDTH, MAIN_WINDOW_MIN_HEIGHT};
    // The outer max keeps the size at 1 or more even when the frame is larger than the screen
    // area.
    return Size{std::max(1, std::min(MAIN_WINDOW_MIN_WIDTH, screen_area.width - frame.width)),
                std::max(1, std::min(MAIN_WINDOW_MIN_HEIGHT, screen_area.height - frame.height))};
}

Rect main_window_geometry(const Rect& screen_area, FrameExtent frame) {
    const Size min = main_window_minimum(screen_area, frame);
    // With a frame 16 wide, a 1920 screen gives 1728; a 1280 screen gives 1152, raised to 1200.
    // The cap is itself raised to the minimum, so a screen of no size still yields 1200.
    const int w = std::min(std::max(static_cast<int>(screen_area.width * 0.9), min.width),
                           std::max(min.width, screen_area.width - frame.width));
    const int h = std::min(std::max(static_cast<int>(screen_area.height * 0.85), min.height),
                           std::max(min.height, screen_area.height - frame.height));
    // Centred with its frame; the size is the window's own.
    const Rect outer = centered_in(screen_area, Size{w + frame.width, h + frame.height});
    // x and y are the corner of the framed window, while w and h leave the frame out.
    return Rect{outer.x, outer.y, w, h};
}

Rect splash_geometry(const Rect& screen_area) { return centered_in(screen_area, Size{SPLASH_WIDTH, SPLASH_HEIGHT}); }

// Each half is truncated on its own, so the result can differ by a pixel from centered_in: a 401
// wide window over an 800 wide parent at 0 lands at 200, not 199.
Rect center_modal_geometry(Size size, const std::optional<Rect>& parent, const Rect& screen_area) {
    if (parent && parent->width > 0 && parent->height > 0) {
        return Rect{parent->x + parent->width / 2 - size.width / 2, parent->y + parent->height / 2 - size.height / 2,
                    size.width, size.height};
    }
    return Rect{screen_area.x + screen_area.width / 2 - size.width / 2,
                screen_area.y + screen_area.height / 2 - size.height / 2, size.width, size.height};
}

double clamp_progress(double fraction) {
    // std::clamp would hand NaN back, because every comparison with it is false.
    if (std::isnan(fraction)) return 0.0;
    return std::clamp(fraction, 0.0, 1.0);
}

// A width of 460 gives 360 / 9 = 40 characters. The lower bound of 20 also keeps the divisor in
// dialog_line_count above zero.
int dialog_chars_per_line(int width) { return std::max(20, floor_div(width - 100, 9)); }

namespace {
bool is_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0xA0 || c == 0x200F ||
           c == 0x200E || (c >= 0x2000 && c <= 0x200A) || c == 0x3000;
}
}  // namespace

int dialog_line_count(const std::string& message, int width) {
    const int per_line = dialog_chars_per_line(width);
    const std::u32string text = utf8_to_u32(message);
    int lines = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(U'\n', start);
        std::u32string part = text.substr(start, end == std::u32string::npos ? std::u32string::npos : end - start);
        std::size_t a = 0, b = part.size();
        while (a < b && is_blank(part[a])) ++a;
        while (b > a && is_blank(part[b - 1])) --b;
        const int n = std::max<int>(1, static_cast<int>(b - a));
        // Rounds up: at 40 per line, 41 characters take (41 + 39) / 40 = 2 lines.
        lines += std::max(1, (n + per_line - 1) / per_line);
        if (end == std::u32string::npos) break;
        start = end + 1;
    }
    return lines;
}

int estimate_dialog_height(const std::string& message, int width, int base, int line_height) {
    return std::min(560, std::max(240, base + dialog_line_count(message, width) * line_height));
}

int final_dialog_height(int estimate, int card_height, int screen_height, int min_height) {
    const int cap = static_cast<int>(std::floor(screen_height * 0.8));
    // The minimum is applied last and beats the cap: on a 300 high screen the cap is 240, yet a
    // minimum of 280 gives 280.
    return std::max(min_height, std::min(std::max(estimate, card_height + 40), cap));
}

Point tooltip_position(const Rect& widget, Size tooltip, Size screen) {
    int x = widget.x + widget.width / 2 - tooltip.width / 2;
    int y = widget.y + widget.height + 4;
    if (x < 5) x = 5;
    else if (x + tooltip.width > screen.width - 5) x = screen.width - tooltip.width - 5;
    if (y + tooltip.height > screen.height - 5) y = widget.y - tooltip.height - 4;
    return Point{x, y};
}

int wheel_scroll_step(int delta, std::optional<int> button, double speed) {
    if (delta == 0 && button) delta = (*button == 4) ? 120 : -120;
    int step = static_cast<int>(std::trunc(-(delta / 120.0 * speed)));
    // Small speeds truncate to nothing: 120 at 0.18 is -0.18, so the step becomes -1.
    if (step == 0) step = delta > 0 ? -1 : 1;
    return step;
}

}  // namespace mirvalto::shell
