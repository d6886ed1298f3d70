#include <gtest/gtest.h>

#include <cmath>

#include "core/designer/canvas_geometry.h"

using namespace mirvalto;
using namespace mirvalto::designer;

namespace {

constexpr double kA4W = 595.2756, kA4H = 841.8898;

std::vector<long long> labels(const std::vector<RulerMark>& marks) {
    std::vector<long long> out;
    for (const auto& m : marks) out.push_back(m.label_mm);
    return out;
}

}  // namespace

TEST(CanvasTransform, PagePointsLieFromTheOriginAtTheZoom) {
    EXPECT_EQ(page_rect_on_canvas(kA4W, kA4H, 1.0), QRect(50, 50, 595, 841));
    EXPECT_EQ(scroll_region(kA4W, kA4H, 1.0), QSize(665, 911));
    // Boxes are truncated, field anchors rounded.
    const CanvasTransform zoom2{2.0};
    EXPECT_EQ(zoom2.box(10.8, 0, 10, 10).x(), 71);
    EXPECT_EQ(zoom2.anchor(10.8, 0).x(), 72);
    EXPECT_EQ(zoom2.box(10.8, 3.3, 20.3, 7.7), QRect(71, 56, 40, 15));
    const PagePoint back = zoom2.to_page(71.6, 50);
    EXPECT_NEAR(back.x, 10.8, 1e-9);
    EXPECT_NEAR(back.y, 0, 1e-9);
}

TEST(CanvasRulers, MajorStepsAndTicksFollowTheZoom) {
    struct Case {
        double zoom;
        double major_mm;
        int divisions;
    };
    for (const Case& c : {Case{1.0, 20, 5}, Case{3.0, 5, 5}, Case{0.3, 50, 5}, Case{7.0, 2, 2}}) {
        EXPECT_EQ(pick_major_step_mm(c.zoom), c.major_mm) << c.zoom;
        EXPECT_EQ(minor_divisions(c.major_mm), c.divisions) << c.zoom;
    }
    EXPECT_EQ(pick_major_step_mm(0.01), 100);

    // An A4 top ruler at zoom 1: 0, 20 ... 200 mm, a minor tick every 4 mm,
    // the second after each major tick the longer one.
    const auto marks = ruler_marks(kA4W, 1.0);
    EXPECT_EQ(labels(marks), (std::vector<long long>{0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200}));
    ASSERT_EQ(marks[0].minor.size(), 4u);
    EXPECT_NEAR(marks[0].minor[0].at - marks[0].at, 4 / MM_PER_POINT, 1e-9);
    EXPECT_EQ(marks[0].minor[1].length, 13.5);
    EXPECT_EQ(marks[0].minor[0].length, 9);
    EXPECT_EQ(marks[0].at, 50);
    // At zoom 3 a tick every millimetre.
    const auto fine = ruler_marks(kA4W, 3.0);
    EXPECT_NEAR(fine[0].minor[0].at - fine[0].at, 3 / MM_PER_POINT, 1e-9);
    EXPECT_EQ(fine.back().label_mm, 210);
    // Scrolled by 100 pixels: marks under the ruler corner are left out.
    const auto scrolled = ruler_marks(kA4W, 1.0, 100);
    EXPECT_EQ(scrolled.front().label_mm, 40);
}

TEST(CanvasGrid, LinesOfAnA4PageAndSnapping) {
    for (double zoom : {0.3, 1.0, 3.0}) {
        const auto v = grid_lines(kA4W, zoom);
        const auto h = grid_lines(kA4H, zoom);
        ASSERT_EQ(v.size(), 21u) << zoom;
        ASSERT_EQ(h.size(), 30u) << zoom;
        std::vector<double> majors;
        for (const auto& l : v)
            if (l.major) majors.push_back((l.at - 50) / zoom);
        ASSERT_EQ(majors.size(), 5u);
        for (std::size_t i = 0; i < majors.size(); ++i) EXPECT_NEAR(majors[i], 141.75 * static_cast<double>(i), 1e-6);
        EXPECT_TRUE(h[25].major);
        EXPECT_NEAR((h[25].at - 50) / zoom, 708.75, 1e-6);
    }
    EXPECT_DOUBLE_EQ(snap_to_grid_point({40, 43}, true).x, 28.35);
    EXPECT_DOUBLE_EQ(snap_to_grid_point({40, 43}, true).y, 56.7);
    EXPECT_EQ(snap_to_grid_point({40, 43}, false), (PagePoint{40, 43}));
}

TEST(CanvasResize, HandlesDriveTheirSidesWithAndWithoutTheAspect) {
    struct Case {
        const char* handle;
        double dx, dy;
        QRectF start;
        bool keep, snap;
        QRectF expected;
    };
    const Case cases[] = {
        // Shift on the east edge: the height follows, the vertical centre stays.
        {"e", 50, 0, {0, 0, 200, 100}, true, false, {0, -12.5, 250, 125}},
        // The floor binds the driving side only.
        {"w", 250, 0, {0, 0, 200, 100}, true, false, {190, 47.5, 10, 5}},
        // Free north-west corner: both sides at 10, right and bottom edges kept.
        {"nw", 95, 95, {0, 0, 100, 80}, false, false, {90, 70, 10, 10}},
        // A corner with Shift: the larger movement drives.
        {"se", 10, 40, {0, 0, 100, 50}, true, false, {0, 0, 180, 90}},
        {"n", 0, -20, {10, 10, 100, 50}, true, false, {-10, -10, 140, 70}},
        // Edge handles without Shift change one side.
        {"s", 30, 25, {0, 0, 100, 100}, false, false, {0, 0, 100, 125}},
        // A zero side turns Shift off.
        {"e", 30, 0, {0, 0, 0, 50}, true, false, {0, 0, 30, 50}},
    };
    for (const Case& c : cases) {
        const QRectF r = apply_resize_delta(c.handle, c.dx, c.dy, c.start, c.keep, c.snap);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9) << c.handle << " " << c.dx;
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9) << c.handle << " " << c.dx;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9) << c.handle << " " << c.dx;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9) << c.handle << " " << c.dx;
    }
    // With grid snapping both corners lie on grid points, also under Shift.
    const QRectF snapped = apply_resize_delta("se", 37, 12, {30, 30, 100, 60}, true, true);
    for (double v : {snapped.left(), snapped.top(), snapped.right(), snapped.bottom()})
        EXPECT_NEAR(std::remainder(v, GRID_STEP), 0, 1e-9) << v;
}

TEST(CanvasHandles, EightInOrderReachingEightPixels) {
    const auto h = resize_handles(QRectF(10, 20, 100, 40));
    const char* names[] = {"nw", "n", "ne", "e", "se", "s", "sw", "w"};
    for (int i = 0; i < 8; ++i) EXPECT_STREQ(h[i].name, names[i]);
    EXPECT_EQ(h[3].at, QPointF(110, 40));
    EXPECT_TRUE(point_in_handle({118, 48}, h[3].at));
    EXPECT_FALSE(point_in_handle({118.5, 40}, h[3].at));
}

TEST(CanvasGuides, ReachBandsClampingAndSnapping) {
    const std::vector<Guide> guides{{1, "h", 100}, {2, "v", 200}, {3, "h", 112}};
    struct Reach {
        double zoom, distance;
        bool found;
    };
    for (const Reach& r : {Reach{1.0, 6, true}, Reach{1.0, 6.5, false}, Reach{3.0, 4, true}, Reach{3.0, 4.5, false},
                           Reach{0.3, 20, true}, Reach{0.3, 20.5, false}}) {
        const Guide* g = find_guide_at(guides, {-50, 100 - r.distance}, r.zoom, true);
        EXPECT_EQ(g != nullptr, r.found) << r.zoom << " " << r.distance;
        if (g) {
            EXPECT_EQ(g->id, 1);  // found left of the page too: the whole line counts
        }
    }
    // Of equal distances the later guide; hidden guides are never found.
    EXPECT_EQ(find_guide_at(guides, {0, 106}, 1.0, true)->id, 3);
    EXPECT_EQ(find_guide_at(guides, {0, 106}, 1.0, false), nullptr);

    EXPECT_EQ(ruler_zone(10, 10, true), "corner");
    EXPECT_EQ(ruler_zone(200, 29, true), "h");
    EXPECT_EQ(ruler_zone(29, 200, true), "v");
    EXPECT_EQ(ruler_zone(29, 200, false), "");
    EXPECT_EQ(clamp_guide_position("v", 900, kA4W, kA4H), kA4W);
    EXPECT_EQ(clamp_guide_position("h", -3, kA4W, kA4H), 0);

    EXPECT_EQ(nearest_guide(guides, "v", 195), 200.0);
    EXPECT_EQ(nearest_guide(guides, "v", 193.9), std::nullopt);
    // A box whose right edge comes near a guide moves until it lies on it.
    EXPECT_DOUBLE_EQ(edge_snap_shift(guides, "v", 95, 100), 5);
    // Its centre is nearer than its edge: the centre decides.
    EXPECT_DOUBLE_EQ(edge_snap_shift(guides, "v", 149, 100), 1);
    // A text field has no size: only its anchor snaps.
    EXPECT_DOUBLE_EQ(edge_snap_shift(guides, "v", 197, 0), 3);
    EXPECT_DOUBLE_EQ(edge_snap_shift(guides, "h", 300, 20), 0);
}

TEST(CanvasPage, DecorationsTouchingThePageAreDrawn) {
    auto rect = [](double x, double w) {
        return Value{{"type", "rect"}, {"position", {{"x", x}, {"y", 10}}}, {"size", {{"width", w}, {"height", 10}}}};
    };
    EXPECT_TRUE(is_decoration_in_page(rect(-10, 10), kA4W, kA4H));  // right edge at 0
    EXPECT_FALSE(is_decoration_in_page(rect(-10.5, 10), kA4W, kA4H));
    EXPECT_TRUE(is_decoration_in_page(rect(kA4W, 10), kA4W, kA4H));
    EXPECT_FALSE(is_decoration_in_page(rect(kA4W + 1, 10), kA4W, kA4H));
    const Value line{{"type", "line"}, {"points", {{{"x", -20}, {"y", 5}}, {{"x", -1}, {"y", 5}}, {{"x", 50}, {"y", 5}}}}};
    EXPECT_FALSE(is_decoration_in_page(line, kA4W, kA4H));  // only the first two points count
    const Value polygon{{"type", "polygon"}, {"points", {{{"x", -20}, {"y", 5}}, {{"x", -1}, {"y", 5}}, {{"x", 50}, {"y", 5}}}}};
    EXPECT_TRUE(is_decoration_in_page(polygon, kA4W, kA4H));
    EXPECT_TRUE(is_decoration_in_page(Value{{"type", "line"}}, kA4W, kA4H));
}
