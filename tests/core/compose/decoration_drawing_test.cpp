/*
 * Exercises the decoration drawing functions one at a time on small blank pages and reads single
 * pixels back. Most tests follow one path: page_of makes a filled page, a ShapeCanvas in an inner
 * block draws JSON decorations on it, and ink_of or pixel probes check the geometry once the
 * canvas is gone. Logo and image overlays skip the canvas and take a DecorationSettings with mode,
 * scale and filter. Positions are given in points and multiplied by the scale, so the expected
 * boxes can be worked out by hand. Log checks go through app_logger(), whose entries the tests
 * share.
 */
#include <QImage>

#include <gtest/gtest.h>

#include "core/compose/decoration_drawing.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "support/test_support.h"
#include "core/templates/template_manager.h"

using namespace mirvalto;
using mirvalto::test::TempDir;
namespace fs = std::filesystem;

namespace {

const QRgb kRed = qRgb(255, 0, 0), kWhite = qRgb(255, 255, 255);

// ARGB32 keeps an alpha value per pixel, which the opacity test needs to read back 127 from the
// page.
QImage page_of(int w, int h, QRgb colour = kWhite) {
    QImage page(w, h, QImage::Format_ARGB32);
    page.fill(colour);
    return page;
}

Value deco(const std::string& json) { return Value::parse(json); }

// The box of pixels that differ from `background`.
QRect ink_of(const QImage& img, QRgb background) {
    // The box starts inside out, left and top at the far edge and right and bottom at -1, so the
    // first differing pixel sets all four sides.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // The whole ARGB value is compared, so a pixel that differs from the background only
            // in alpha counts as ink too.
            if (img.pixel(x, y) == background) continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    // An untouched page leaves r at -1 and gives a null rectangle. Otherwise both corner pixels
    // belong to the box, so its width is r - l + 1.
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

// Looks for a piece of text in up to 100 recent entries of one level. Entries of earlier calls
// count as well, so a test that must prove a fresh message clears the log first.
bool logged(const std::string& level, const std::string& text) {
    for (const auto& e : app_logger().get_recent_logs(level, 100))
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

// EXPECT_TRUE is used because ASSERT_TRUE returns from the function without a value, which does
// not compile in a function returning a string. A failed write therefore still returns the path.
std::string save(const QImage& img, const fs::path& path) {
    EXPECT_TRUE(img.save(QString::fromStdString(path.string())));
    return path.string();
}

}  // namespace

TEST(DecorationDrawing, Colours) {
    struct Case {
        Value colour, opacity;
        RgbaColour expected;
    };
    // Alpha is opacity x 255, truncated: 0.5 gives 127.5 and so 127, 0.2 gives 51. Opacity is held
    // between 0 and 1, may be a numeric string, and counts as 1 when the string is not a number.
    // Colours need "#" and six hex digits of either case; surrounding spaces are ignored, and
    // other values give black while the opacity still applies.
    const std::vector<Case> cases = {
        {"#FF8000", 1.0, {255, 128, 0, 255}},
        {"  #0a0B0c ", 0.5, {10, 11, 12, 127}},
        {"ff8000", 1.0, {0, 0, 0, 255}},      // no "#"
        {"#fff", 1.0, {0, 0, 0, 255}},        // another length
        {"#FF000080", 1.0, {0, 0, 0, 255}},
        {Value(), 0.2, {0, 0, 0, 51}},
        {"#GG0000", 1.0, {0, 0, 0, 255}},     // malformed: black, logged
        {"#102030", 2.0, {16, 32, 48, 255}},
        {"#102030", -1.0, {16, 32, 48, 0}},
        {"#102030", "0.5", {16, 32, 48, 127}},
        {"#102030", "half", {16, 32, 48, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(colour_with_opacity(c.colour, c.opacity), c.expected) << c.colour.dump();
    // A value of the right shape with bad digits has to leave a warning that quotes it.
    EXPECT_TRUE(logged("WARNING", "#GG0000"));
}

TEST(DecorationDrawing, RectGeometryAndOpacity) {
    QImage page = page_of(200, 200, kRed);
    {
        // The inner block destroys the canvas before the page is read, so the checks do not depend
        // on when the canvas finishes its drawing. The other canvas tests use the same pattern.
        ShapeCanvas canvas(page);
        // Corners rounded half to even (20.5 -> 20, 21.5 -> 22), the size
        // truncated, both corners inclusive.
        draw_rect(canvas, deco(R"({"position": {"x": 10.25, "y": 10.75}, "size": {"width": 30.4, "height": 40.9},
                                   "fill": "#0000FF", "opacity": 0.5})"),
                  2.0);
    }
    // At scale 2 the corner is (20, 22). The size 60.8 x 81.8 truncates to 60 x 81, and adding it
    // to the corner gives the far pixel (80, 103).
    EXPECT_EQ(ink_of(page, kRed), QRect(QPoint(20, 22), QPoint(80, 103)));
    // The shape's alpha replaces the page's: laid on white, the fill shows
    // mixed with white, not with the red below.
    EXPECT_EQ(page.pixel(50, 50), qRgba(0, 0, 255, 127));
    // With alpha 127, white contributes 255 - 127 = 128 to red and green, while blue stays at 255.
    const QImage rgb = ImageProcessor::to_rgb(page);
    EXPECT_EQ(rgb.pixel(50, 50), qRgb(128, 128, 255));
}

TEST(DecorationDrawing, RectFillAndOutlineRules) {
    struct Case {
        std::string json;
        QRgb centre, edge;
    };
    // Without fill and outline the box is solid black. With an outline 3 wide the line grows
    // inwards from the box's edge, covering columns 10, 11 and 12.
    const std::vector<Case> cases = {
        {R"({"position": {"x": 10, "y": 10}, "size": {"width": 40, "height": 40}})", qRgb(0, 0, 0), qRgb(0, 0, 0)},
        {R"({"position": {"x": 10, "y": 10}, "size": {"width": 40, "height": 40}, "fill": "#00FF00",
             "outline": "", "width": 5})",
         qRgb(0, 255, 0), qRgb(0, 255, 0)},
        {R"({"position": {"x": 10, "y": 10}, "size": {"width": 40, "height": 40}, "fill": "#00FF00",
             "outline": "#0000FF", "width": 3})",
         qRgb(0, 255, 0), qRgb(0, 0, 255)},
    };
    // The box runs from 10 to 10 + 40 = 50 with both ends included, which makes it 41 pixels wide.
    // The probes sit on either side of the outline's inner border (12 and 13) and of the box's far
    // border (50 and 51).
    for (const auto& c : cases) {
        QImage page = page_of(100, 100);
        {
            ShapeCanvas canvas(page);
            draw_rect(canvas, deco(c.json));
        }
        EXPECT_EQ(page.pixel(30, 30), c.centre) << c.json;
        EXPECT_EQ(page.pixel(10, 30), c.edge) << c.json;
        EXPECT_EQ(page.pixel(12, 30), c.edge) << c.json;   // three pixels in from the edge
        EXPECT_EQ(page.pixel(13, 30), c.centre) << c.json;
        EXPECT_EQ(page.pixel(50, 50), c.edge) << c.json;   // the far corner belongs to the box
        EXPECT_EQ(page.pixel(51, 50), kWhite) << c.json;
    }
}

TEST(DecorationDrawing, RoundedRectAndEllipse) {
    QImage page = page_of(200, 200);
    {
        ShapeCanvas canvas(page);
        // The box covers 10..110 by 10..70, and the top left corner's circle has its centre at
        // (25, 25).
        draw_rect(canvas, deco(R"({"position": {"x": 10, "y": 10}, "size": {"width": 100, "height": 60},
                                   "radius": 15, "fill": "#FF0000"})"));
        // The ellipse's box covers 120..160 by 120..140, so its centre is (140, 130) and the
        // middles of its sides are the four outline probes below.
        draw_ellipse(canvas, deco(R"({"position": {"x": 120, "y": 120}, "size": {"width": 40, "height": 20},
                                      "fill": "#0000FF", "outline": "#00FF00", "width": 2})"));
    }
    EXPECT_EQ(page.pixel(10, 10), kWhite);  // the corner is cut away
    // (14, 14) is 11 pixels from the corner's centre in both directions, a distance of about 15.6,
    // just beyond the radius of 15.
    EXPECT_EQ(page.pixel(14, 14), kWhite);
    EXPECT_EQ(page.pixel(25, 10), kRed);    // the straight edge starts at the corner's radius
    EXPECT_EQ(page.pixel(10, 40), kRed);
    EXPECT_EQ(page.pixel(110, 70) , kWhite);
    EXPECT_EQ(page.pixel(60, 40), kRed);
    // The ellipse touches its box's sides at their middles, not its corners.
    EXPECT_EQ(page.pixel(140, 130), qRgb(0, 0, 255));
    // The extreme columns 120 and 160 and rows 120 and 140 are all painted, which shows that both
    // ends of the box are included here as well.
    EXPECT_EQ(page.pixel(120, 130), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(160, 130), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(140, 120), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(140, 140), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(121, 130), qRgb(0, 255, 0));  // two pixels of outline
    EXPECT_EQ(page.pixel(122, 130), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(121, 121), kWhite);
    // The ellipse is the lowest and rightmost shape, so the ink of the whole page ends at its far
    // corner.
    EXPECT_EQ(ink_of(page, kWhite).bottomRight(), QPoint(160, 140));
}

TEST(DecorationDrawing, Lines) {
    // Pixels in `on` must be black, the default line colour, and those in `off` must still be
    // white.
    struct Case {
        std::string json;
        double scale;
        std::vector<QPoint> on, off;
    };
    // Fewer than two points draw nothing. Without `width` the line is one pixel thick at scale 1.
    // Width 3 at y 50 covers rows 49 to 51; an even width cannot be centred and takes the extra
    // row above, so width 2 covers 49 and 50. The last case is a polyline whose diagonal and
    // upright parts are both one pixel thick.
    const std::vector<Case> cases = {
        {R"({"points": [{"x": 10, "y": 50}]})", 1.0, {}, {QPoint(10, 50)}},
        {R"({"position": {"x": 10, "y": 50}})", 1.0, {}, {QPoint(10, 50)}},
        {R"({"points": [{"x": 10, "y": 50}, {"x": 90, "y": 50}]})", 1.0, {QPoint(10, 50), QPoint(90, 50)},
         {QPoint(50, 49), QPoint(50, 51), QPoint(91, 50)}},
        {R"({"points": [{"x": 10, "y": 50}, {"x": 90, "y": 50}], "width": 3})", 1.0,
         {QPoint(50, 49), QPoint(50, 50), QPoint(50, 51)}, {QPoint(50, 48), QPoint(50, 52)}},
        {R"({"points": [{"x": 10, "y": 50}, {"x": 90, "y": 50}], "width": 2})", 1.0, {QPoint(50, 49), QPoint(50, 50)},
         {QPoint(50, 48), QPoint(50, 51)}},
        // Positions truncated: 5.9 x 2 = 11.8 -> 11.
        {R"({"points": [{"x": 5.9, "y": 5.9}, {"x": 40, "y": 5.9}]})", 2.0, {QPoint(11, 11), QPoint(80, 11)},
         {QPoint(12, 12), QPoint(10, 11)}},
        {R"({"points": [{"x": 0, "y": 0}, {"x": 9, "y": 9}, {"x": 9, "y": 60}]})", 1.0,
         {QPoint(0, 0), QPoint(5, 5), QPoint(9, 30)}, {QPoint(5, 4), QPoint(10, 30)}},
    };
    for (const auto& c : cases) {
        // A new page for each case, since a leftover line would break the white probes of the next
        // one.
        QImage page = page_of(200, 100);
        {
            ShapeCanvas canvas(page);
            draw_line(canvas, deco(c.json), c.scale);
        }
        for (const auto& p : c.on) EXPECT_EQ(page.pixel(p), qRgb(0, 0, 0)) << c.json << " " << p.x() << "," << p.y();
        for (const auto& p : c.off) EXPECT_EQ(page.pixel(p), kWhite) << c.json << " " << p.x() << "," << p.y();
    }
}

TEST(DecorationDrawing, WideLineJointsAreRound) {
    QImage page = page_of(200, 200);
    {
        ShapeCanvas canvas(page);
        // The horizontal part ends and the upright part begins at (100, 100), so the outer corner
        // lies below and to the right of that point.
        draw_line(canvas, deco(R"({"points": [{"x": 20, "y": 100}, {"x": 100, "y": 100}, {"x": 100, "y": 20}],
                                   "width": 12, "color": "#FF0000"})"));
    }
    // The outer corner of the joint is filled with a disc, not a square.
    EXPECT_EQ(page.pixel(103, 103), kRed);
    // (104, 104) is about 5.7 from the joint. The line reaches 5 pixels out, as (105, 100) shows,
    // so a square corner would have covered this pixel while the disc leaves it white.
    EXPECT_EQ(page.pixel(104, 104), kWhite);
    EXPECT_EQ(page.pixel(105, 100), kRed);
    EXPECT_EQ(page.pixel(60, 95), kRed);
    EXPECT_EQ(page.pixel(60, 106), kWhite);
}

TEST(DecorationDrawing, Polygons) {
    QImage page = page_of(100, 100);
    {
        ShapeCanvas canvas(page);
        draw_polygon(canvas, deco(R"({"fill": "#FF0000"})"));
        draw_polygon(canvas, deco(R"({"points": [], "fill": "#FF0000"})"));
    }
    // Neither missing nor empty points may leave a mark, even though a fill is given.
    EXPECT_TRUE(ink_of(page, kWhite).isNull());
    {
        ShapeCanvas canvas(page);
        // A right triangle whose slanted edge is the line x + y = 70. The probes follow from that
        // sum: (20, 20) gives 40 and lies inside, (35, 35) gives 70 and lies on the edge, (40, 40)
        // gives 80 and lies outside.
        draw_polygon(canvas, deco(R"({"points": [{"x": 10, "y": 10}, {"x": 60, "y": 10}, {"x": 10, "y": 60}],
                                      "fill": "#FF0000", "outline": "#0000FF"})"));
    }
    EXPECT_EQ(page.pixel(20, 20), kRed);
    EXPECT_EQ(page.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(35, 10), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(35, 35), qRgb(0, 0, 255));  // on the slanted edge
    EXPECT_EQ(page.pixel(40, 40), kWhite);
    // The outline goes through the vertices themselves, so the ink spans 10 to 60 with both ends
    // included.
    EXPECT_EQ(ink_of(page, kWhite), QRect(QPoint(10, 10), QPoint(60, 60)));
    // Without `fill` the polygon is black.
    QImage p2 = page_of(100, 100);
    {
        ShapeCanvas canvas(p2);
        draw_polygon(canvas, deco(R"({"points": [{"x": 10, "y": 10}, {"x": 60, "y": 10}, {"x": 10, "y": 60}]})"));
    }
    EXPECT_EQ(p2.pixel(20, 20), qRgb(0, 0, 0));
}

// The logo fills its box at every scale, so the preview (1 pixel per point)
// and the print page show the same layout.
TEST(DecorationDrawing, LogoFillsItsBoxAtEveryScale) {
    TempDir dir;
    // Two shapes of logo are used: one smaller than the box that has to grow, and one larger than
    // it that has to shrink.
    QImage small(100, 60, QImage::Format_ARGB32);
    small.fill(qRgba(255, 0, 0, 255));
    const std::string small_path = save(small, dir / "logo.png");
    QImage big(400, 200, QImage::Format_ARGB32);
    big.fill(qRgba(255, 0, 0, 255));
    const std::string big_path = save(big, dir / "big.png");
    const Value logo = deco(R"({"type": "logo", "position": {"x": 10, "y": 20}})");  // box 180 x 120
    struct Case {
        std::string path;
        double scale;
        QRect expected;
    };
    // The logo keeps its proportions: 100 x 60 grows by min(180/100, 120/60) = 1.8 to 180 x 108,
    // and 400 x 200 shrinks by 0.45 to 180 x 90. It stays at the box's top left corner and is not
    // centred in the spare height. At 300/72 the corner (41.7, 83.3) rounds to (42, 83), and 180
    // points become 750 pixels.
    const std::vector<Case> cases = {
        {small_path, 1.0, QRect(10, 20, 180, 108)},
        {small_path, 300.0 / 72, QRect(42, 83, 750, 450)},  // 180 x 108 points in print as well
        {big_path, 1.0, QRect(10, 20, 180, 90)},
        {big_path, 300.0 / 72, QRect(42, 83, 750, 375)},
    };
    for (const auto& c : cases) {
        QImage page = page_of(800, 600);
        DecorationSettings settings{ComposeMode::Pdf, c.scale, ResampleFilter::Lanczos, 1, nullptr};
        draw_logo_box(page, logo, c.path, settings);
        EXPECT_EQ(ink_of(page, kWhite), c.expected) << c.path << " " << c.scale;
    }
    // No logo: nothing drawn and nothing logged.
    app_logger().clear_recent_logs();
    QImage page = page_of(300, 300);
    DecorationSettings settings{ComposeMode::Preview, 1.0, ResampleFilter::Bilinear, 1, nullptr};
    // Both ways of having no logo are covered: no path at all, and a path to a file that does not
    // exist.
    draw_logo_box(page, logo, std::nullopt, settings);
    draw_logo_box(page, logo, (dir / "none.png").string(), settings);
    EXPECT_TRUE(ink_of(page, kWhite).isNull());
    EXPECT_TRUE(app_logger().get_recent_logs(std::nullopt, 10).empty());
}

TEST(DecorationDrawing, ImageOverlay) {
    TempDir dir;
    // The store is built before the picture is saved, because QImage::save creates no folders and
    // the picture goes into the store's assets folder.
    TemplateManager store(dir / "templates");
    QImage pic(40, 20, QImage::Format_ARGB32);
    pic.fill(qRgba(255, 0, 0, 255));
    save(pic, dir / "templates/assets/pic.png");
    struct Case {
        std::string json;
        double scale;
        QRect expected;
    };
    // The position scales in each case, so (10, 10) lands on (20, 20) at scale 2. A size of 30 x
    // 15 points becomes 60 x 30 pixels. With only a width the result is 60 x 20, where 20 is the
    // file's own height, unscaled and not in proportion. A missing position means the page's
    // corner.
    const std::vector<Case> cases = {
        // Without `size`: the file's own pixels at every scale.
        {R"({"path": "assets/pic.png", "position": {"x": 10, "y": 10}})", 1.0, QRect(10, 10, 40, 20)},
        {R"({"path": "assets/pic.png", "position": {"x": 10, "y": 10}})", 2.0, QRect(20, 20, 40, 20)},
        // With `size`: points; a missing member keeps the file's pixels.
        {R"({"path": "assets/pic.png", "position": {"x": 10, "y": 10}, "size": {"width": 30, "height": 15}})", 2.0,
         QRect(20, 20, 60, 30)},
        {R"({"path": "assets/pic.png", "size": {"width": 30}})", 2.0, QRect(0, 0, 60, 20)},
    };
    for (const auto& c : cases) {
        QImage page = page_of(300, 200);
        DecorationSettings settings{ComposeMode::Preview, c.scale, ResampleFilter::Bilinear, 1, &store};
        draw_image_overlay(page, deco(c.json), settings);
        EXPECT_EQ(ink_of(page, kWhite), c.expected) << c.json;
    }

    // Half transparent, then turned: the turned corners stay transparent.
    QImage page = page_of(300, 200);
    DecorationSettings settings{ComposeMode::Pdf, 1.0, ResampleFilter::Lanczos, 1, &store};
    draw_image_overlay(page, deco(R"({"path": "assets/pic.png", "position": {"x": 50, "y": 50},
                                     "size": {"width": 80, "height": 40}, "opacity": 0.5, "rotation": 30,
                                     "remove_bg": "none"})"),
                       settings);
    const QRect ink = ink_of(page, kWhite);
    // Turning 80 x 40 by 30 degrees widens its bounding box to about 80 cos 30 + 40 sin 30 = 89
    // and raises it to about 75, so both limits must be exceeded.
    EXPECT_GT(ink.width(), 80);
    EXPECT_GT(ink.height(), 40);
    // The corner of the turned picture's bounding box lies outside the picture itself, so the page
    // has to show through.
    EXPECT_EQ(page.pixel(ink.topLeft()), kWhite);
    const QRgb centre = page.pixel(ink.center());
    EXPECT_EQ(qRed(centre), 255);
    // Half transparent red over white leaves about 128 of the green; the tolerance of 2 allows for
    // rounding in the resampling and blending.
    EXPECT_NEAR(qGreen(centre), 128, 2);

    // Earlier warnings are dropped, so the two checks at the end can be met only by the missing
    // file.
    app_logger().clear_recent_logs();
    QImage p2 = page_of(50, 50);
    draw_image_overlay(p2, deco(R"({"path": "assets/none.png"})"), settings);
    EXPECT_TRUE(ink_of(p2, kWhite).isNull());
    // The text before and after the file's name is checked in two pieces, so the test does not fix
    // how the path is written between them.
    EXPECT_TRUE(logged("WARNING", "فایل تزئینی "));
    EXPECT_TRUE(logged("WARNING", " یافت نشد"));
}

TEST(DecorationDrawing, FormFieldPlaceholders) {
    // The default value wins over the label, and the label over the id; the last two are put in
    // brackets. Text longer than 20 characters is cut to 17 plus "...": the bracketed 25 letter
    // label has 27 characters and keeps "[" and 16 letters, losing its closing bracket. The 20
    // digits just fit and stay whole.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"id": "qty", "default_value": "1"})", "1"},
        {R"({"id": "qty", "label": "تعداد"})", "[تعداد]"},
        {R"({"id": "qty"})", "[qty]"},
        {R"({"id": "q", "label": "abcdefghijklmnopqrstuvwxy"})", "[abcdefghijklmnop..."},
        {R"({"id": "q", "default_value": "12345678901234567890"})", "12345678901234567890"},
    };
    for (const auto& [json, text] : cases) EXPECT_EQ(form_field_placeholder(deco(json)), text) << json;
    EXPECT_EQ(form_field_icon("checkbox"), "☐");
    EXPECT_EQ(form_field_icon("dropdown"), "▼");
    // A type without an icon of its own gets a question mark.
    EXPECT_EQ(form_field_icon("signature"), "?");
}

TEST(DecorationDrawing, FormFieldBoxes) {
    // Two boxes that must be drawn, one too narrow for text and one wide enough, followed by two
    // entries that must not be: a form field without an id and a field without the type.
    const Value config = Value::parse(R"({"fields": [
        {"id": "narrow", "type": "form_field", "position": {"x": 10, "y": 10}, "size": {"width": 40, "height": 30},
         "color": "#0000FF", "border": false, "label": "narrow box"},
        {"id": "wide", "type": "form_field", "position": {"x": 10, "y": 60}, "size": {"width": 150, "height": 30},
         "color": "#0000FF", "label": "wide box"},
        {"type": "form_field", "position": {"x": 10, "y": 120}},
        {"id": "text", "position": {"x": 10, "y": 160}}]})");
    // The page is green so that white box interiors, blue outlines and grey icons can each be told
    // from the background.
    QImage page = page_of(200, 200, qRgb(0, 255, 0));
    draw_form_fields_preview(page, config);
    // Counts pixels that are clearly blue. Limits are used in place of an exact colour because the
    // edges of smoothed letters blend with the white behind them.
    auto blueish = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = page.pixel(x, y);
                n += qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100;
            }
        return n;
    };
    // Counts darker pixels whose three channels are nearly equal. White fails the brightness
    // limit, and the green page fails the comparison of red with green.
    auto greyish = [&](const QRect& r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = page.pixel(x, y);
                n += qRed(p) < 200 && std::abs(qRed(p) - qBlue(p)) < 10 && std::abs(qRed(p) - qGreen(p)) < 10;
            }
        return n;
    };
    // A box 40 wide: no outline (border false), white one pixel inside, the
    // icon but no placeholder text.
    EXPECT_EQ(page.pixel(10, 10), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(11, 11), kWhite);
    EXPECT_EQ(page.pixel(49, 39), kWhite);
    EXPECT_EQ(page.pixel(50, 40), qRgb(0, 255, 0));
    // The left end of the box must hold some of the icon's grey.
    EXPECT_GT(greyish(QRect(12, 12, 14, 16)), 5);
    // Text would take the field's blue, so a count of zero over the box's interior shows that the
    // placeholder was left out.
    EXPECT_EQ(blueish(QRect(11, 11, 38, 28)), 0);
    // A wide box: a one-pixel outline on the box's corners and the text.
    EXPECT_EQ(page.pixel(10, 60), qRgb(0, 0, 255));
    EXPECT_EQ(page.pixel(160, 90), qRgb(0, 0, 255));
    // The area keeps clear of the outline on all sides, so its blue pixels can come only from the
    // placeholder text.
    EXPECT_GT(blueish(QRect(40, 65, 90, 20)), 20);
    // No id, or not a form field: no box.
    EXPECT_EQ(page.pixel(12, 122), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(12, 162), qRgb(0, 255, 0));
}
