#pragma once
// Geometry of the shell's windows, worked out from plain numbers so that the
// widgets only apply it: the main window, the splash, the themed dialogs, the
// tooltip, modal centring and wheel steps.
#include <optional>
#include <string>

namespace mirvalto::shell {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

inline constexpr int MAIN_WINDOW_MIN_WIDTH = 1200;
inline constexpr int MAIN_WINDOW_MIN_HEIGHT = 700;
inline constexpr int SPLASH_WIDTH = 420;
inline constexpr int SPLASH_HEIGHT = 220;

// A window of `size` centred in `area` (whole pixels, halves rounded down).
Rect centered_in(const Rect& area, Size size);

// What the window manager adds around a window (title bar, borders); 0 x 0
// until the window has been shown once.
struct FrameExtent {
    int width = 0, height = 0;
};

// The main window's minimum size: 1200 x 700, but never more than the
// screen area (less the frame) can show, so every step fits on small screens
// and scrolls where it must.
Size main_window_minimum(const Rect& screen_area, FrameExtent frame = {});

// 90 % x 85 % of the screen area, raised to the minimum, kept within the area
// (frame included), then centred on that final size within the area.
Rect main_window_geometry(const Rect& screen_area, FrameExtent frame = {});

// The splash centred on the screen area the main window is on.
Rect splash_geometry(const Rect& screen_area);

// Where a window of `size` goes over its parent, or over the screen area when
// there is no parent.
Rect center_modal_geometry(Size size, const std::optional<Rect>& parent, const Rect& screen_area);

// A start-up progress fraction kept inside 0..1; no number (NaN) is 0.
double clamp_progress(double fraction);

// --- themed dialogs ---
inline constexpr int DIALOG_WIDTH = 460;
inline constexpr int DIALOG_MIN_WIDTH = 420;
inline constexpr int MESSAGE_MIN_HEIGHT = 240;
inline constexpr int CONFIRM_MIN_HEIGHT = 280;
inline constexpr int MESSAGE_BASE_HEIGHT = 170;
inline constexpr int CONFIRM_BASE_HEIGHT = 200;
inline constexpr int DIALOG_LINE_HEIGHT = 26;

int dialog_chars_per_line(int width);
// Lines the message takes at `width`: every line-break part counts at least one.
int dialog_line_count(const std::string& message, int width);
// min(560, max(240, base + lines x line_height)).
int estimate_dialog_height(const std::string& message, int width, int base, int line_height);
// The height once the card's wanted height is known: the larger of the
// estimate and card + 40, at most 80 % of the screen, never under the minimum.
int final_dialog_height(int estimate, int card_height, int screen_height, int min_height);

// --- tooltip ---
// Centred 4 px under the widget, kept 5 px inside the screen's sides, and put
// above the widget when it would leave the bottom.
struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
Point tooltip_position(const Rect& widget, Size tooltip, Size screen);

// --- mouse wheel ---
inline constexpr double DEFAULT_SCROLL_SPEED = 0.18;
inline constexpr double STAGE_SCROLL_SPEED = 0.15;
// Units to scroll for one wheel event: -(delta / 120 x speed) truncated, never
// 0. A delta of 0 with a button number (4 = up, other = down) counts +-120.
int wheel_scroll_step(int delta, std::optional<int> button, double speed = DEFAULT_SCROLL_SPEED);

}  // namespace mirvalto::shell
