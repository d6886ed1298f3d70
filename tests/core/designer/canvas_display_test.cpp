/*
 * Checks the designer's canvas by building a display list from a small JSON template record and
 * inspecting its items or the pixels they paint. The fixture holds a manual clock, an editor and a
 * picture cache. Tests change the editor through zoom, selection, pointer input, toggles or undo,
 * then build a new list, because a list is a snapshot that does not follow later changes. Geometry
 * is checked on items looked up by role and element id, while colours, tiling and agreement with
 * the print are checked on a painted image. Expected numbers rest on one mapping: a page point
 * lands at 50 plus the point times the zoom.
 */
#include <QPainter>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/compose/page_compositor.h"
#include "core/designer/canvas_display.h"
#include "core/designer/canvas_geometry.h"
#include "core/templates/template_record.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::designer;
using mirvalto::test::TempDir;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

// The canvas over one record, as a window would show it.
struct Shown {
    explicit Shown(const Value& record) : e(DesignerDocument(record), clock) {}
    explicit Shown(DesignerDocument doc) : e(std::move(doc), clock) {}

    // Builds a fresh list from the editor's present state on every call, while res lives as long
    // as the fixture, so pictures loaded for one list can serve the next. The default view is
    // unscrolled, which makes canvas coordinates and image pixels the same.
    DisplayList list(CanvasView view = {QSize(1400, 1200), QPoint(0, 0)}) { return build_canvas_display(e, view, res); }
    static QImage paint(const DisplayList& l, CanvasView view = {QSize(1400, 1200), QPoint(0, 0)}) {
        QImage img(view.viewport, QImage::Format_RGB32);
        img.fill(QColor("#E0E0E0"));
        QPainter p(&img);
        // Items are placed in canvas coordinates, so shifting by the scroll brings the visible
        // part to the image's origin. The rectangle handed to paint_canvas is that same visible
        // part, again in canvas coordinates.
        p.translate(-view.scroll);
        paint_canvas(p, l, QRect(view.scroll, view.viewport));
        return img;
    }
    // Only the page's own content, as the canvas paints it.
    QImage page_content() {
        DisplayList l = list();
        // Items in this layer are painted over the page and have no counterpart in print, so they
        // must go before a comparison. Cropping by l.page works directly because the default view
        // has no scroll.
        l.above.clear();
        return paint(l).copy(l.page);
    }

    // Must stay declared before e: members are initialised in declaration order, and both
    // constructors pass the clock to the editor.
    ManualClock clock;
    DesignerEditor e;
    CanvasResources res;
};

// Wraps a bare config in the record shape the designer opens; the id and name are fillers.
Value record_of(const std::string& config) { return Value{{"id", "t"}, {"name", "t"}, {"config", Value::parse(config)}}; }

std::string png(const TempDir& dir, const std::string& name, QSize size, QRgb colour) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(colour);
    const fs::path p = dir / name;
    // EXPECT rather than ASSERT, since a gtest ASSERT can't be used in a function that returns a
    // value. The path is therefore returned even when saving failed.
    EXPECT_TRUE(img.save(QString::fromStdString(p.string())));
    return p.string();
}

// Largest difference in any one colour channel, ignoring alpha: (10, 20, 30) against (12, 20, 25)
// gives 5. A sum would let several tiny rounding differences look like one real one.
int channel_gap(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Keeps the order in which the list holds the items, so callers can compare the whole vector.
std::vector<std::string> texts(const DisplayList& l, DisplayRole role) {
    std::vector<std::string> out;
    for (const auto* item : l.all(role)) out.push_back(item->text);
    return out;
}

}  // namespace

TEST(CanvasDisplay, ThePageAndItsBoxesLieWhereTheTransformPutsThem) {
    Shown a4(record_of(R"({"page": {"size": "A4"}, "decorations": [], "fields": []})"));
    DisplayList l = a4.list();
    // At zoom 1 the page starts 50 pixels in from the top and left. The scroll region is 70 larger
    // than the page both ways, which leaves 20 beyond the far edges, and the shadow is the page
    // box moved by 3.
    EXPECT_EQ(l.page, QRect(50, 50, 595, 841));
    EXPECT_EQ(l.scroll_region, QSize(665, 911));
    EXPECT_EQ(l.first(DisplayRole::Shadow)->box, QRectF(53, 53, 595, 841));

    Shown s(record_of(R"({"page": {"size": "A4"},
        "decorations": [{"type": "logo", "position": {"x": 10.8, "y": 20}, "size": {"width": 100, "height": 50}},
                        {"type": "rect", "position": {"x": 10.8, "y": 100}, "size": {"width": 20, "height": 10},
                         "fill": "#FF0000"}],
        "fields": [{"id": "a", "type": "text", "position": {"x": 10.8, "y": 200}, "align": "left",
                    "sample_text": "abc"}]})"));
    s.e.set_zoom(2.0);
    l = s.list();
    const ElementId logo = s.e.document().decoration_at(0), rect = s.e.document().decoration_at(1);
    // The logo box is cut down to whole pixels: 50 + 10.8 * 2 = 71.6 becomes 71. The rect below
    // has the same x but is rounded to 72, and its 20 by 10 points become 41 by 21 pixels instead
    // of 40 by 20.
    EXPECT_EQ(l.first(DisplayRole::LogoBox, logo)->box, QRectF(71, 90, 200, 100));
    // Shapes are drawn by the page's own drawing: corners rounded as they print.
    EXPECT_EQ(l.first(DisplayRole::Shape, rect)->box, QRectF(72, 250, 41, 21));
    const ElementId field = s.e.document().field_at(0);
    const FieldBounds b = estimate_text_field_bounds(s.e.document().fields()[0]);
    // The estimate is in page points, so it goes through the same transform at zoom 2 before it is
    // compared.
    EXPECT_EQ(l.first(DisplayRole::TextBounds, field)->box, QRectF(CanvasTransform{2.0}.box(b.x, b.y, b.width, b.height)));
    // A left-aligned text begins at its anchor (fields keep whole points).
    EXPECT_EQ(s.e.document().fields()[0]["position"]["x"], 10);
    // The stored x is 10 after opening, not 10.8, so the ink starts at 50 + 10 * 2 = 70.
    EXPECT_NEAR(l.first(DisplayRole::FieldText, field)->ink.left(), 70, 1e-9);
}

// What the page shows is what the page compositor prints: shapes with their
// colour rule, clamped corners and translucency, overlay pictures, and the
// field texts, pixel for pixel at zoom 1.
TEST(CanvasDisplay, PageContentMatchesThePrintedPage) {
    TempDir dir;
    const std::string picture = png(dir, "overlay.png", QSize(40, 30), qRgba(20, 160, 60, 200));
    const Value record = record_of(R"({"page": {"size": "Custom", "custom_size": {"width": 400, "height": 300},
                                               "background_color": "#F0E8D8"},
        "decorations": [
          {"type": "rect", "position": {"x": 10, "y": 10}, "size": {"width": 120, "height": 60}, "fill": "#3B82F6",
           "opacity": 0.5},
          {"type": "rect", "position": {"x": 30, "y": 30}, "size": {"width": 40, "height": 40}, "fill": "#C0392B",
           "radius": 100},
          {"type": "rect", "position": {"x": 150, "y": 20}, "size": {"width": 30, "height": 30}, "fill": "#12G456"},
          {"type": "rect", "position": {"x": 190, "y": 20}, "size": {"width": 30, "height": 30}, "fill": "red",
           "outline": "#00FF00", "width": 3},
          {"type": "ellipse", "position": {"x": 240.4, "y": 15.6}, "size": {"width": 50.5, "height": 30}, "fill": "#8B5CF6"},
          {"type": "line", "points": [{"x": 10, "y": 120}, {"x": 200, "y": 140}, {"x": 210, "y": 200}], "color": "#EF4444",
           "width": 3},
          {"type": "polygon", "points": [{"x": 300, "y": 100}, {"x": 380, "y": 120}, {"x": 330, "y": 180}],
           "fill": "#FFC107", "outline": "#333333"},
          {"type": "image", "path": ")" + picture + R"(", "position": {"x": 250, "y": 200}, "size": {"width": 80, "height": 60},
           "opacity": 0.5, "rotation": 15}],
        "fields": [
          {"id": "title", "type": "text", "position": {"x": 380, "y": 230}, "font_size": 20, "bold": true,
           "color": "#22313F", "align": "right", "sample_text": "کفش چرم مدل ۱۲۰۰"},
          {"id": "note", "type": "paragraph", "position": {"x": 20, "y": 215}, "size": {"width": 200, "height": 70},
           "font_size": 11, "align": "justify", "color": "#555555",
           "sample_text": "چرم طبیعی، زیره لاستیکی ضد لغزش و دوخت دستی برای راحتی در تمام روز."}]})");
    Shown s(record);
    const QImage canvas = s.page_content();

    // The canvas draws each field's sample text, whereas the print takes its values from the
    // image's metadata. The keys match the field ids and the strings repeat the samples, so both
    // sides draw the same words.
    const Value values{{"title", "کفش چرم مدل ۱۲۰۰"},
                       {"note", "چرم طبیعی، زیره لاستیکی ضد لغزش و دوخت دستی برای راحتی در تمام روز."}};
    // The path need not exist: the template has no main_image box, and this record is here to
    // carry the metadata.
    ImageModel page("/nowhere/photo.jpg");
    page.meta() = values;
    // The record as the designer saves it (its fields completed on opening).
    const Value saved = s.e.collect();
    ComposeRequest r;
    r.mode = ComposeMode::Preview;
    // One pixel per point, matching the canvas at zoom 1, so both images are 400 by 300.
    r.scale = 1.0;
    // The request holds addresses, so saved and page must outlive the compose_page call.
    r.template_record = &saved;
    r.first_record = &page;
    r.filter = ResampleFilter::Lanczos;  // as the PDF writer resamples
    const QImage printed = compose_page(r).convertToFormat(QImage::Format_RGB32);
    // Has to stop the test on a mismatch, because the loop reads printed at the canvas's
    // coordinates.
    ASSERT_EQ(canvas.size(), printed.size());
    // A pixel counts as different when a channel is off by more than 2, which leaves room for
    // rounding between the two painting paths but not for a shifted edge or another colour.
    int differing = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (channel_gap(canvas.pixel(x, y), printed.pixel(x, y)) > 2) ++differing;
    EXPECT_EQ(differing, 0);
    // Setting this variable to a directory saves both images for comparison by eye. A failed
    // EXPECT above does not end the test, so they are written in that case too.
    if (const char* dump = std::getenv("MIRVALTO_DUMP_DIR")) {
        canvas.save(QString::fromLocal8Bit(dump) + "/canvas.png");
        printed.save(QString::fromLocal8Bit(dump) + "/printed.png");
    }
    // The colour the print cannot read is black there and here; the radius
    // above half a side makes a round corner, not a star.
    EXPECT_EQ(canvas.pixel(165, 35), qRgb(0, 0, 0));
    // Pixel (31, 31) lies just inside the 40 by 40 box at (30, 30) but outside its rounded corner.
    // Both it and (12, 12) therefore show the half-transparent blue rect over the page colour.
    EXPECT_EQ(canvas.pixel(31, 31), canvas.pixel(12, 12));  // the round box's corner shows what lies under it
    EXPECT_EQ(canvas.pixel(50, 50), qRgb(0xC0, 0x39, 0x2B));
}

TEST(CanvasDisplay, PlaceholdersCaptionsAndFormFieldsSayWhatTheyAre) {
    Shown s(record_of(R"({"page": {"size": "A4"},
        "decorations": [
          {"type": "main_image", "id": "main_image_2", "position": {"x": 0, "y": 0}, "size": {"width": 100, "height": 100}},
          {"type": "main_image", "id": "hero", "position": {"x": 100, "y": 0}, "size": {"width": 100, "height": 100}}],
        "fields": [
          {"id": "p0", "type": "paragraph", "image_slot": 0, "position": {"x": 10, "y": 300}},
          {"id": "p1", "type": "paragraph", "position": {"x": 10, "y": 500}},
          {"id": "f0", "type": "form_field", "label": "نام", "border": false, "position": {"x": 300, "y": 300},
           "size": {"width": 200, "height": 30}},
          {"id": "f1", "type": "form_field", "label": "تلفن", "field_type": "number", "position": {"x": 300, "y": 400},
           "size": {"width": 200, "height": 30}}]})"));
    DisplayList l = s.list();
    // The number shown is the id's trailing index plus one, so main_image_2 reads 3, and an id
    // without an index gets no number. Paragraph captions count alike: image_slot 0 reads 1, and a
    // field with no slot gets the plain caption.
    EXPECT_EQ(texts(l, DisplayRole::SlotLabel), (std::vector<std::string>{"عکس محصول 3", "عکس محصول"}));
    EXPECT_EQ(texts(l, DisplayRole::ParagraphCaption), (std::vector<std::string>{"¶ پاراگراف · تصویر 1", "¶ پاراگراف"}));
    // Field indexes follow the record's order, so the two paragraphs come first and the form
    // fields are 2 and 3.
    const ElementId f0 = s.e.document().field_at(2), f1 = s.e.document().field_at(3);
    EXPECT_EQ(l.first(DisplayRole::FormBox, f0), nullptr);  // no border: no box
    EXPECT_EQ(l.first(DisplayRole::FormIcon, f0)->text, "T");
    EXPECT_EQ(l.first(DisplayRole::FormText, f1)->text, "[تلفن]");
    EXPECT_EQ(l.first(DisplayRole::FormIcon, f1)->text, "#");
    EXPECT_EQ(l.first(DisplayRole::FormKind, f1)->text, "number");
    // 30 points at zoom 0.5 are 15 pixels: the icon alone.
    s.e.set_zoom(0.5);
    l = s.list();
    EXPECT_NE(l.first(DisplayRole::FormIcon, f1), nullptr);
    EXPECT_EQ(l.first(DisplayRole::FormText, f1), nullptr);
    EXPECT_EQ(l.first(DisplayRole::FormKind, f1), nullptr);
}

TEST(CanvasDisplay, TheSelectionIsMarkedByItsKind) {
    Shown s(record_of(R"({"page": {"size": "A4"},
        "decorations": [
          {"type": "rect", "position": {"x": 100, "y": 100}, "size": {"width": 100, "height": 50}},
          {"type": "line", "points": [{"x": 10, "y": 10}, {"x": 60, "y": 20}, {"x": 90, "y": 90}]},
          {"type": "polygon", "points": [{"x": 0, "y": 0}, {"x": 9, "y": 0}, {"x": 9, "y": 9}]}],
        "fields": [
          {"id": "t", "type": "text", "position": {"x": 300, "y": 300}, "sample_text": "قیمت"},
          {"id": "p", "type": "paragraph", "position": {"x": 100, "y": 500}, "size": {"width": 200, "height": 80}}]})"));
    const auto& doc = s.e.document();
    const ElementId rect = doc.decoration_at(0), line = doc.decoration_at(1), polygon = doc.decoration_at(2);
    const ElementId text = doc.field_at(0), para = doc.field_at(1);

    s.e.select(rect);
    DisplayList l = s.list();
    // The rect covers (150, 150) to (250, 200) on the canvas and the frame stands 2 pixels outside
    // it on every side. The first handle is an 8 pixel square centred on the corner, hence 150 - 4
    // = 146.
    EXPECT_EQ(l.first(DisplayRole::SelectionFrame, rect)->box, QRectF(148, 148, 104, 54));
    EXPECT_EQ(l.all(DisplayRole::Handle, rect).size(), 8u);
    EXPECT_EQ(l.first(DisplayRole::Handle, rect)->box, QRectF(146, 146, 8, 8));
    EXPECT_EQ(l.first(DisplayRole::SelectionFrame, rect)->pen->colour, QColor("#4CAF50"));

    s.e.select(text);
    l = s.list();
    const FieldBounds b = estimate_text_field_bounds(doc.fields()[0]);
    const QRectF frame = l.first(DisplayRole::SelectionFrame, text)->box;
    // The estimated left edge is rounded to a whole pixel before the 50 offset and the 2 pixel
    // margin are applied.
    EXPECT_DOUBLE_EQ(frame.left(), 50 + std::nearbyint(b.x) - 2);
    EXPECT_EQ(l.all(DisplayRole::Handle).size(), 0u);            // text fields have no handles
    EXPECT_EQ(l.first(DisplayRole::TextBounds, text), nullptr);  // nor their dotted outline
    EXPECT_EQ(l.all(DisplayRole::FieldText, text).size(), 1u);   // drawn once, over the guides

    s.e.select(para);
    l = s.list();
    EXPECT_EQ(l.all(DisplayRole::Handle, para).size(), 8u);
    EXPECT_EQ(l.first(DisplayRole::ParagraphBox, para)->pen->colour, QColor("#FF9800"));

    s.e.select(line);
    l = s.list();
    // The line has three points but gets two handles. The first is a 12 pixel square centred on
    // the first point, (10, 10), which lies at (60, 60) on the canvas.
    EXPECT_EQ(l.all(DisplayRole::LineHandle, line).size(), 2u);
    EXPECT_EQ(l.first(DisplayRole::LineHandle, line)->box, QRectF(54, 54, 12, 12));
    EXPECT_TRUE(l.all(DisplayRole::Handle).empty());

    s.e.select(polygon);
    l = s.list();
    EXPECT_EQ(l.first(DisplayRole::SelectionFrame), nullptr);
}

TEST(CanvasDisplay, GridGuidesAndRulers) {
    Value record = record_of(R"({"page": {"size": "A4"}, "decorations": [], "fields": []})");
    record["config"]["editor"]["guides"] = Value::array({Value{{"id", 1}, {"orientation", "h"}, {"position", 100}}});
    Shown s(record);
    s.e.toggle_grid();
    DisplayList l = s.list();
    // The two roles are disjoint, so the 51 lines split into 11 major and 40 minor ones.
    EXPECT_EQ(l.all(DisplayRole::GridMinor).size() + l.all(DisplayRole::GridMajor).size(), 51u);
    EXPECT_EQ(l.all(DisplayRole::GridMajor).size(), 11u);
    ASSERT_EQ(l.all(DisplayRole::Guide).size(), 1u);
    EXPECT_EQ(l.first(DisplayRole::Guide)->line, QLineF(50, 150, 50 + page_preset_size("A4").first, 150));
    std::vector<std::string> top;
    for (const auto* item : l.all(DisplayRole::RulerLabel))
        if (item->box.top() < 30 && item->text != "mm") top.push_back(item->text);
    EXPECT_EQ(top, (std::vector<std::string>{"0", "20", "40", "60", "80", "100", "120", "140", "160", "180", "200"}));

    // Pulling a new guide: its pink line across the page and a mark on the
    // left ruler; with guides hidden only the mark.
    PointerInput press;
    // At y = 10 the press falls inside the 30 pixel top ruler, which starts pulling a horizontal
    // guide. The move copies the press so that just the action and y differ.
    press.view_x = 300;
    press.view_y = 10;
    s.e.on_pointer(press);
    PointerInput move = press;
    move.action = PointerAction::Move;
    move.view_y = 350;
    s.e.on_pointer(move);
    l = s.list();
    EXPECT_EQ(l.first(DisplayRole::GuidePreview)->line.y1(), 350);
    EXPECT_EQ(l.first(DisplayRole::RulerMarker)->line, QLineF(0, 350, 30, 350));
    // No release has been sent, so the pull is still under way here, which is why the ruler mark
    // is expected to remain.
    s.e.toggle_guides();
    l = s.list();
    EXPECT_EQ(l.first(DisplayRole::GuidePreview), nullptr);
    EXPECT_TRUE(l.all(DisplayRole::Guide).empty());
    EXPECT_NE(l.first(DisplayRole::RulerMarker), nullptr);

    // The rulers stay at the view's edges while it scrolls.
    l = s.list(CanvasView{QSize(600, 500), QPoint(120, 200)});
    // Boxes are in canvas coordinates, so staying at the view's corner means starting at the
    // scroll offset (120, 200) and spanning the viewport's width of 600.
    EXPECT_EQ(l.first(DisplayRole::RulerStrip)->box, QRectF(120, 200, 600, 30));
    EXPECT_EQ(l.first(DisplayRole::RulerCorner)->box, QRectF(120, 200, 30, 30));
}

TEST(CanvasBackground, ReadOnceTiledInOneFillAndRescaledFromMemory) {
    TempDir dir;
    QImage tile(2, 1, QImage::Format_RGB32);
    tile.setPixel(0, 0, qRgb(255, 0, 0));
    tile.setPixel(1, 0, qRgb(0, 0, 255));
    const fs::path file = dir / "tile.png";
    ASSERT_TRUE(tile.save(QString::fromStdString(file.string())));
    Value record = record_of(R"({"page": {"size": "A4", "background_image_fit": "repeat"}, "decorations": [], "fields": []})");
    // Set on the parsed value rather than written into the JSON text, so the path needs no
    // escaping.
    record["config"]["page"]["background_image"] = file.string();
    Shown s(record);
    s.e.toggle_rulers();
    for (double zoom : {1.0, 2.0}) {
        s.e.set_zoom(zoom);
        const DisplayList l = s.list();
        // One item has to cover the whole page; an item per tile would mean hundreds for a picture
        // two pixels wide.
        ASSERT_EQ(l.all(DisplayRole::Background).size(), 1u);
        const QImage shown = Shown::paint(l);
        // The tile keeps its pixel size at every zoom: twice as many across at 2.
        for (int x : {0, 1, 2, 3, 500, 501})
            EXPECT_EQ(shown.pixel(50 + x, 60), x % 2 ? qRgb(0, 0, 255) : qRgb(255, 0, 0)) << zoom << " " << x;
        // Builds the list again at the same zoom. With four builds over two zooms, the single read
        // expected below shows that the picture is kept in memory.
        s.list();
    }
    EXPECT_EQ(s.res.files_read(), 1u);
}

TEST(CanvasOverlays, PicturesAreReadByPathSoUndoShowsTheOldOne) {
    TempDir dir;
    const std::string red = png(dir, "red.png", QSize(20, 20), qRgb(255, 0, 0));
    const std::string green = png(dir, "green.png", QSize(20, 20), qRgb(0, 255, 0));
    Value record = record_of(R"({"page": {"size": "A4"}, "fields": [],
        "decorations": [{"type": "image", "position": {"x": 100, "y": 100}, "size": {"width": 20, "height": 20}}]})");
    record["config"]["decorations"][0]["path"] = red;
    Shown s(record);
    // The editor's time comes from the manual clock, so tick sees 100 ms pass without any waiting.
    s.clock.advance(milliseconds(100));
    s.e.tick();
    // The box spans 150 to 170 on the canvas, so (160, 160) is its middle. Each call builds a new
    // list and so reflects the document as it is at that moment.
    auto shown_at_box = [&] { return Shown::paint(s.list()).pixel(160, 160); };
    EXPECT_EQ(shown_at_box(), qRgb(255, 0, 0));  // never opened by anyone: read when first drawn
    const ElementId id = s.e.document().decoration_at(0);
    (*s.e.document().find(id))["path"] = green;
    // The path was changed directly in the document, so this call is what records the change as a
    // step for undo to take back.
    s.e.save_state("change");
    EXPECT_EQ(shown_at_box(), qRgb(0, 255, 0));
    s.e.undo();
    EXPECT_EQ(shown_at_box(), qRgb(255, 0, 0));
    // One read each for red and green: going back to red by undo used the picture already held
    // under that path.
    EXPECT_EQ(s.res.files_read(), 2u);
    // A picture that cannot be read leaves its place empty and is tried once.
    (*s.e.document().find(id))["path"] = (dir / "missing.png").string();
    // White is the bare page, since this record sets no background. No saved state is needed
    // first, because the list is built from the document itself.
    EXPECT_EQ(shown_at_box(), qRgb(255, 255, 255));
    shown_at_box();
    EXPECT_EQ(s.res.files_read(), 2u);
}
