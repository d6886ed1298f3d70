/*
 * Checks the rules behind the wizard's shell: where windows, dialogs and tooltips go, what a wheel
 * turn or a step state yields, which theme fallbacks apply, which messages count as harmless and
 * which folders may be deleted. Sizes and states are passed in as arguments, so no window has to
 * be opened. Tests that walk a table stream part of the input, so a failure names its row. The
 * last test works on real files, and there the order of calls matters.
 */
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "core/wizard/harmless_errors.h"
#include "core/wizard/project_work_dir.h"
#include "core/wizard/shell_geometry.h"
#include "core/wizard/theme_tables.h"
#include "core/wizard/wizard_rules.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::shell;

TEST(ShellGeometry, MainWindowIsSizedFromTheScreenThenCentredOnItsFinalSize) {
    struct Case {
        Rect screen;
        Rect expected;
    };
    // The expected sizes are 90 % of the width and 85 % of the height, raised to 1200 x 700 but
    // kept within the screen. For 1366 x 768 that is 1229 wide, 652 raised to 700, and x = (1366 -
    // 1229) / 2, cut to 68.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {96, 81, 1728, 918}},
        // 1152 x 612 is raised to the minimum before centring.
        {{0, 0, 1280, 720}, {40, 10, 1200, 700}},
        // A second monitor to the right keeps its offset.
        {{1920, 0, 2560, 1440}, {1920 + 128, 108, 2304, 1224}},
        // A screen smaller than the minimum: the window never outgrows it.
        {{0, 0, 1024, 600}, {0, 0, 1024, 600}},
        {{0, 0, 1366, 768}, {68, 34, 1229, 700}},
    };
    for (const auto& c : cases) EXPECT_EQ(main_window_geometry(c.screen), c.expected) << c.screen.width;

    // With a panel (the area is smaller than the screen) and the window's
    // frame, the minimum gives way so that the whole window can be seen.
    struct Fit {
        Rect area;
        FrameExtent frame;
        Size minimum;
        Rect geometry;
    };
    // The frame is taken off before centring: the first row has x = (1920 - 1728 - 2) / 2 = 95 and
    // y = (1052 - 894 - 30) / 2 = 64. In the 728 high area the minimum height gives way to 728 -
    // 30 = 698.
    const Fit fits[] = {
        {{0, 0, 1920, 1052}, {2, 30}, {1200, 700}, {95, 64, 1728, 894}},
        {{0, 28, 1366, 740}, {2, 30}, {1200, 700}, {67, 33, 1229, 700}},
        {{0, 0, 1366, 728}, {2, 30}, {1200, 698}, {67, 0, 1229, 698}},
        {{0, 0, 1024, 560}, {0, 0}, {1024, 560}, {0, 0, 1024, 560}},
        {{0, 0, 0, 0}, {0, 0}, {1200, 700}, {-600, -350, 1200, 700}},
    };
    for (const auto& f : fits) {
        EXPECT_EQ(main_window_minimum(f.area, f.frame), f.minimum) << f.area.width << "x" << f.area.height;
        const Rect g = main_window_geometry(f.area, f.frame);
        EXPECT_EQ(g, f.geometry) << f.area.width << "x" << f.area.height;
        // An empty area keeps the full minimum, centred on the origin, so the bounds below could
        // not hold for that row.
        if (f.area.width > 0) {
            EXPECT_LE(g.y + g.height + f.frame.height, f.area.y + f.area.height);
            EXPECT_LE(g.x + g.width + f.frame.width, f.area.x + f.area.width);
        }
    }
}

TEST(ShellGeometry, SplashAndModalsAreCentred) {
    EXPECT_EQ(splash_geometry({0, 0, 1920, 1080}), (Rect{750, 430, 420, 220}));
    EXPECT_EQ(splash_geometry({1920, 0, 1280, 1024}), (Rect{1920 + 430, 402, 420, 220}));

    const Rect screen{0, 0, 1920, 1080};
    // Over the parent's own rectangle.
    EXPECT_EQ(center_modal_geometry({460, 240}, Rect{100, 50, 1000, 800}, screen), (Rect{370, 330, 460, 240}));
    // No parent, or one without a size (gone): the screen.
    EXPECT_EQ(center_modal_geometry({460, 240}, std::nullopt, screen), (Rect{730, 420, 460, 240}));
    // Taken as a real parent, this rectangle would centre the dialog on its corner, with x = 100 -
    // 230 = -130, off the screen.
    EXPECT_EQ(center_modal_geometry({460, 240}, Rect{100, 50, 0, 0}, screen), (Rect{730, 420, 460, 240}));
}

TEST(ShellGeometry, ProgressStaysInsideZeroToOne) {
    EXPECT_EQ(clamp_progress(1.7), 1.0);
    EXPECT_EQ(clamp_progress(-3), 0.0);
    // NaN compares false with everything, so plain lower and upper bound checks would let it
    // through; it has to count as no progress.
    EXPECT_EQ(clamp_progress(std::nan("")), 0.0);
    EXPECT_EQ(clamp_progress(0.35), 0.35);
}

TEST(DialogMetrics, LinesAreCountedInCodePointsPerLineBreakPart) {
    EXPECT_EQ(dialog_chars_per_line(460), 40);
    EXPECT_EQ(dialog_chars_per_line(200), 20);  // never under 20
    struct Case {
        std::string message;
        int lines;
    };
    std::string persian40;
    for (int i = 0; i < 40; ++i) persian40 += "ک";  // 80 bytes, 40 characters
    // Each part between line breaks takes at least one line, so two bare breaks make three. The
    // last row is 1 for "a" plus 3 for 81 letters at 40 a line.
    const Case cases[] = {
        {"", 1},
        {std::string(40, 'a'), 1},
        {std::string(41, 'a'), 2},
        {"\n\n", 3},
        {"   " + std::string(40, 'a') + "   ", 1},  // surrounding blanks do not count
        {persian40, 1},
        {persian40 + "ک", 2},
        {"a\n" + std::string(81, 'b'), 4},
    };
    for (const auto& c : cases) EXPECT_EQ(dialog_line_count(c.message, 460), c.lines) << c.message;
}

TEST(DialogMetrics, EstimateAndFinalHeight) {
    EXPECT_EQ(estimate_dialog_height("x", 460, MESSAGE_BASE_HEIGHT, DIALOG_LINE_HEIGHT), 240);
    EXPECT_EQ(estimate_dialog_height("x", 460, CONFIRM_BASE_HEIGHT, DIALOG_LINE_HEIGHT), 240);  // 226 raised
    std::string forty_lines;
    for (int i = 0; i < 39; ++i) forty_lines += "line\n";
    forty_lines += "line";
    EXPECT_EQ(estimate_dialog_height(forty_lines, 460, MESSAGE_BASE_HEIGHT, DIALOG_LINE_HEIGHT), 560);

    struct Case {
        int estimate, card, screen, min_h, expected;
    };
    // The expected height is the largest of the estimate, the card plus 40 and the minimum,
    // limited to 80 % of the screen: a card of 900 asks for 940 and gets 864 of 1080.
    const Case cases[] = {
        {240, 150, 1080, MESSAGE_MIN_HEIGHT, 240},  // the estimate holds
        {240, 230, 1080, MESSAGE_MIN_HEIGHT, 270},  // grows to the card + 40
        {240, 150, 1080, CONFIRM_MIN_HEIGHT, 280},  // the confirmation's minimum
        {560, 900, 1080, MESSAGE_MIN_HEIGHT, 864},  // capped at 80 % of the screen
        {560, 900, 719, MESSAGE_MIN_HEIGHT, 575},   // rounded down
    };
    for (const auto& c : cases)
        EXPECT_EQ(final_dialog_height(c.estimate, c.card, c.screen, c.min_h), c.expected) << c.card << " " << c.screen;
}

TEST(TooltipPlacement, StaysOnScreen) {
    const Size screen{1920, 1080};
    const Size tip{200, 30};
    struct Case {
        Rect widget;
        Point expected;
    };
    // The first x is 500 + 100 / 2 - 200 / 2 = 450. At the right edge that sum gives 1800, held
    // back to 1920 - 200 - 5 = 1715. In the last row a tip below would end at 1114, past 1080.
    const Case cases[] = {
        {{500, 300, 100, 40}, {450, 344}},   // centred 4 px below
        {{1880, 300, 40, 40}, {1715, 344}},  // right edge: 5 px inside
        {{0, 300, 40, 40}, {5, 344}},        // left edge
        {{500, 1050, 100, 30}, {450, 1016}}, // bottom: 4 px above the widget
    };
    for (const auto& c : cases) EXPECT_EQ(tooltip_position(c.widget, tip, screen), c.expected) << c.widget.x;
}

TEST(WheelScroll, OneNotchIsOneUnit) {
    struct Case {
        int delta;
        std::optional<int> button;
        double speed;
        int step;
    };
    // The rows fit abs(delta) * speed / 120 with the fraction dropped, at least 1, and the sign
    // reversed: 1334 * 0.18 / 120 is just over 2, 1333 just under. With a delta of 0 the button
    // decides, and without a button the step is 1.
    const Case cases[] = {
        {120, std::nullopt, 0.18, -1}, {240, std::nullopt, 0.18, -1}, {-120, std::nullopt, 0.18, 1},
        {0, 5, 0.18, 1},               {0, 4, 0.18, -1},              {1334, std::nullopt, 0.18, -2},
        {1333, std::nullopt, 0.18, -1}, {1600, std::nullopt, 0.15, -2}, {1599, std::nullopt, 0.15, -1},
        {-1600, std::nullopt, 0.15, 2}, {0, std::nullopt, 0.18, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(wheel_scroll_step(c.delta, c.button, c.speed), c.step) << c.delta;
}

TEST(WizardRules, StepLabelColours) {
    // The first argument is the label's position, the second the current step: lower positions are
    // green, the current one blue, later ones grey.
    EXPECT_EQ(step_label_colors(0, 2), (LabelColors{"#4CAF50", "#FFFFFF"}));
    EXPECT_EQ(step_label_colors(2, 2), (LabelColors{"#2196F3", "#FFFFFF"}));
    EXPECT_EQ(step_label_colors(3, 2), (LabelColors{"#4D4D4D", "#E5E5E5"}));
    EXPECT_EQ(step_label_colors(3, 2, false), (LabelColors{"#CCCCCC", "#1A1A1A"}));
    EXPECT_EQ(step_label_texts()[3], "4. پیشنمایش");
}

TEST(WizardRules, NavBarButtonsLeftToRight) {
    using B = NavButton;
    EXPECT_TRUE(nav_bar_buttons(false, false, true, false, false).empty());
    // Vectors compare in order, so a button in the wrong place fails just like a missing one.
    EXPECT_EQ(nav_bar_buttons(true, false, true, true, false), (std::vector<B>{B::Previous, B::StartOver}));
    EXPECT_EQ(nav_bar_buttons(true, true, true, true, true),
              (std::vector<B>{B::Previous, B::ErrorReport, B::StartOver, B::Next}));
    // No error report without a main window to show it.
    EXPECT_EQ(nav_bar_buttons(true, true, false, false, true), (std::vector<B>{B::Previous, B::Next}));
}

TEST(ThemeTables, ColoursAndSizes) {
    const auto& colors = theme_colors();
    EXPECT_EQ(colors.size(), 35u);
    const std::regex rgb("#[0-9A-F]{6}"), rgba("#[0-9A-F]{8}");
    for (const auto& [role, value] : colors) {
        if (role == "overlay") EXPECT_TRUE(std::regex_match(value, rgba)) << role;
        else EXPECT_TRUE(std::regex_match(value, rgb)) << role << " " << value;
    }
    EXPECT_EQ(theme_color("bg_card"), "#272B33");
    EXPECT_EQ(theme_color("button_primary_hover"), "#1565C0");
    // The role is misspelt on purpose: an unknown name yields a fallback value, not an error, as
    // for the radius, spacing and font size below.
    EXPECT_EQ(theme_color("bg_crad"), "#E0E0E0");
    EXPECT_EQ(theme_radius("huge"), 8);
    EXPECT_EQ(theme_radius("full"), 9999);
    EXPECT_EQ(theme_spacing("nope"), 12);
    EXPECT_EQ(theme_font_size("nope"), 14);
    EXPECT_EQ(theme_font_size("display"), 28);
}

TEST(ThemeTables, CallerOptionsReplaceOnlyTheirOwnDefaults) {
    // Only fg_color is set; the fields left unset must not wipe out the secondary button's own
    // values.
    WidgetStyle over;
    over.fg_color = theme_color("button_warning");
    const WidgetStyle s = WidgetStyle::merged(button_secondary_style(), over);
    EXPECT_EQ(s.fg_color, theme_color("button_warning"));
    EXPECT_EQ(s.hover_color, theme_color("button_secondary_hover"));
    EXPECT_EQ(s.corner_radius, 12);
    EXPECT_EQ(s.border_color, theme_color("border_default"));
}

TEST(HarmlessErrors, OnlyDestroyedWindowMessagesAreRecognised) {
    // The X error decides between otherwise similar rows: BadWindow and BadDrawable count,
    // BadMatch does not. Too wide a match would hide real errors.
    const std::pair<std::string, bool> cases[] = {
        {"QCoreApplication::postEvent: Unexpected null receiver", true},
        {"QCoreApplication::sendEvent: Unexpected null receiver", true},
        {"QBackingStore::flush() called for QWidgetWindow(0x55, name=\"x\") which does not have a handle.", true},
        {"qt.qpa.xcb: XCB error: 3 (BadWindow), sequence: 1234, resource id: 56, major code: 18", true},
        {"qt.qpa.xcb: XCB error: 9 (BadDrawable), sequence: 1", true},
        {"the widget was destroyed before the timer fired", true},
        // "update" alone says nothing about a destroyed window.
        {"update", false},
        {"QWidget::update: something", false},
        {"failed to update the preview", false},
        {"invalid command name \".!frame\"", false},
        {"qt.qpa.xcb: XCB error: 8 (BadMatch)", false},
        {"QPainter::begin: Paint device returned engine == 0, type: 1", false},
        {"", false},
    };
    for (const auto& [message, expected] : cases) EXPECT_EQ(is_destroyed_window_message(message), expected) << message;
}

TEST(ProjectWorkDir, OnlyFoldersInsideTheOpenProjectsFolderAreRemoved) {
    namespace fs = std::filesystem;
    test::TempDir tmp;
    const fs::path root = tmp / "projects" / "open";
    const fs::path inside = root / "proj_1";
    const fs::path outside = tmp / "keep";
    test::write_file(inside / "a" / "b.txt", "x");
    test::write_file(outside / "c.txt", "y");
    // By its path the link lies inside root but it leads outside, so comparing path text alone
    // would accept it.
    fs::create_symlink(outside, root / "proj_link");

    EXPECT_FALSE(remove_project_work_dir(root, root));                   // the root itself
    EXPECT_FALSE(remove_project_work_dir(outside, root));                // outside
    // Begins with root as text, yet resolves to the keep folder.
    EXPECT_FALSE(remove_project_work_dir(root / ".." / ".." / "keep", root));
    EXPECT_FALSE(remove_project_work_dir(root / "proj_link", root));     // a link out
    EXPECT_FALSE(remove_project_work_dir(root / "missing", root));
    EXPECT_FALSE(remove_project_work_dir(fs::path(), root));
    // Returning false is not enough: the refused calls must also have left the outside file alone.
    EXPECT_TRUE(fs::exists(outside / "c.txt"));

    // A trailing slash on root must not upset the comparison.
    EXPECT_TRUE(remove_project_work_dir(inside, root.string() + "/"));
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_TRUE(fs::exists(root));
}
