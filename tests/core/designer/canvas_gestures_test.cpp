/*
 * Drives a DesignerEditor through pointer, key and menu input as a window would, then checks the
 * document, selection, history and gesture state it leaves. Each test fills a DesignerDocument
 * first, because the Canvas fixture takes it over and the test afterwards sees it only through the
 * editor. The fixture turns page points into view pixels, with the page origin at pixel (50, 50),
 * so tests can speak in page coordinates and use raw pixels for the rulers. A gesture is a press,
 * moves and a release in that order, and its state lives in the editor between the calls.
 */
#include <gtest/gtest.h>

#include "core/designer/canvas_geometry.h"
#include "core/designer/editor_model.h"
#include "core/templates/field_text_renderer.h"
#include "core/templates/template_record.h"

using namespace mirvalto;
using namespace mirvalto::designer;
using std::chrono::milliseconds;

namespace {

// Taken from the preset table and not written as literals, so that exact comparisons against the
// page edge use the same doubles as the editor.
const double kA4W = page_preset_size("A4").first, kA4H = page_preset_size("A4").second;

// Carries no id or layer, so two calls with the same arguments give equal values that only their
// ElementId tells apart.
Value rect_at(double x, double y, double w, double h) {
    return Value{{"type", "rect"}, {"position", {{"x", x}, {"y", y}}}, {"size", {{"width", w}, {"height", h}}}};
}

// An editor over a document, driven by pointer events at page points (or
// at window points for the rulers), with the view unscrolled.
struct Canvas {
    // The document is moved in, so ElementIds must be collected while it is being filled. They
    // stay usable afterwards through the editor.
    explicit Canvas(DesignerDocument doc) : e(std::move(doc), clock) {
        // Time has to pass before the tick for the opening snapshot to be taken. Tests that count
        // history steps read their baseline after this constructor, so that entry is already
        // included.
        clock.advance(milliseconds(100));
        e.tick();  // the opening snapshot
    }

    // Coordinates are window pixels, rulers included, and are passed on without conversion. Use
    // this form for points outside the page or where a pixel distance is being tested.
    PointerInput view_at(double vx, double vy, PointerAction a, PointerButton b = PointerButton::Primary,
                         bool shift = false) const {
        PointerInput in;
        in.button = b;
        in.action = a;
        in.view_x = vx;
        in.view_y = vy;
        in.shift = shift;
        return in;
    }
    PointerInput at(double x, double y, PointerAction a, PointerButton b = PointerButton::Primary, bool shift = false) const {
        // The zoom is read at each call, so the mapping follows a zoom change. At zoom 1, page
        // point (120, 120) becomes pixel (170, 170).
        const double s = e.view().zoom;
        return view_at(50 + x * s, 50 + y * s, a, b, shift);
    }
    GestureResult press(double x, double y, bool shift = false) { return e.on_pointer(at(x, y, PointerAction::Press, PointerButton::Primary, shift)); }
    GestureResult move(double x, double y, bool shift = false) { return e.on_pointer(at(x, y, PointerAction::Move, PointerButton::Primary, shift)); }
    GestureResult release(double x, double y, bool shift = false) { return e.on_pointer(at(x, y, PointerAction::Release, PointerButton::Primary, shift)); }
    // Goes through the midpoint first, so the editor gets one move on the way and one at the end,
    // and the release repeats the end point. Shift is held from press to release, since it is
    // passed with each event.
    void drag(double x0, double y0, double x1, double y1, bool shift = false) {
        press(x0, y0, shift);
        move((x0 + x1) / 2, (y0 + y1) / 2, shift);
        move(x1, y1, shift);
        release(x1, y1, shift);
    }
    // Makes a single move straight to the end point, so the travel of that one step decides
    // whether a drag has begun.
    void view_drag(double vx0, double vy0, double vx1, double vy1) {
        e.on_pointer(view_at(vx0, vy0, PointerAction::Press));
        e.on_pointer(view_at(vx1, vy1, PointerAction::Move));
        e.on_pointer(view_at(vx1, vy1, PointerAction::Release));
    }
    // Dereferences the lookup without a check, so call it only while an element is selected. Fetch
    // it again after an edit instead of keeping the reference.
    const Value& selected() const { return *e.document().find(e.selection()); }
    // Needs at least one history entry, which the constructor's opening snapshot provides.
    std::string last_action() const { return e.history().entries().back().action; }

    // Must stay declared before the editor: members are constructed in declaration order, and the
    // editor's initialiser is given this clock.
    ManualClock clock;
    DesignerEditor e;
};

}  // namespace

TEST(CanvasCreation, ClickedElementsTakeTheirDefaultsAndFreeIds) {
    DesignerDocument doc;
    const ElementId f1 = doc.add_field(Value{{"id", "field_1"}});
    doc.add_field(Value{{"id", "field_2"}});
    Canvas c(std::move(doc));
    // Leaves one field, called field_2. Numbering from the count would give 2 again, which makes
    // this the case where a taken id has to be skipped.
    c.e.delete_element(f1);

    c.e.set_tool(Tool::Field);
    // Fractions and a negative y show which way the position is rounded: 12.9 becomes 12 and -3.7
    // becomes -3, so it is truncated towards zero and not floored to -4. The press alone creates
    // the element.
    const GestureResult r = c.press(12.9, -3.7);
    EXPECT_EQ(r.edit_field, no_element);  // one slot or none: no editor opens
    const Value& f = c.selected();
    EXPECT_EQ(f["id"], "field_3");  // n = 2 is taken
    EXPECT_EQ(f["label"], "فیلد 3");
    EXPECT_EQ(f["position"], (Value{{"x", 12}, {"y", -3}}));
    EXPECT_EQ(f["font_size"], 24);
    EXPECT_EQ(f["align"], "right");
    EXPECT_EQ(f["description"], "فیلد متنی جدید");
    EXPECT_EQ(f["sample_text"], "فیلد 3");  // completed by the field list's normaliser
    // A tool makes one element and then gives way to Select, which is why the test sets a tool
    // again before each further press.
    EXPECT_EQ(c.e.tool(), Tool::Select);
    EXPECT_EQ(c.last_action(), "add_field");

    c.e.set_tool(Tool::Paragraph);
    c.press(100, 200);
    const Value& p = c.selected();
    // Two fields exist at this point, so the number is 3 although this is the first paragraph. The
    // form field that follows gets 4 in the same way.
    EXPECT_EQ(p["id"], "paragraph_3");
    EXPECT_EQ(p["size"]["width"], 320.0);
    EXPECT_EQ(p["line_height"], 1.35);
    EXPECT_EQ(p["justify_last"], "auto");
    EXPECT_EQ(c.last_action(), "add_paragraph");

    c.e.set_tool(Tool::FormField);
    c.press(10, 10);
    EXPECT_EQ(c.selected()["id"], "form_field_4");
    EXPECT_EQ(c.selected()["size"], (Value{{"width", 200}, {"height", 30}}));
    EXPECT_EQ(c.selected()["align"], "left");

    c.e.set_tool(Tool::Logo);
    c.press(30, 40);
    // Compares the whole value, so an extra or missing key fails as well. A logo gets no id.
    EXPECT_EQ(c.selected(), (Value{{"type", "logo"}, {"layer", "overlay"}, {"position", {{"x", 30}, {"y", 40}}},
                                   {"size", {{"width", 180}, {"height", 120}}}, {"opacity", 1.0}}));

    // An overlay picture is a box of one point per pixel at (100, 100).
    c.e.add_overlay_image("/pictures/wide.png", 2000, 1500);
    EXPECT_EQ(c.selected()["position"], (Value{{"x", 100}, {"y", 100}}));
    EXPECT_EQ(c.selected()["size"], (Value{{"width", 2000}, {"height", 1500}}));
    EXPECT_EQ(c.last_action(), "add_image");
}

TEST(CanvasCreation, SlotsGetTheNextFreeIdAndThePageLessItsMargin) {
    DesignerDocument doc;
    const ElementId s0 = doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_0"}});
    doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_1"}});
    Canvas c(std::move(doc));
    // Opens a gap at number 0 while main_image_1 stays, so the next ids show where each way of
    // adding starts to search.
    c.e.delete_element(s0);
    // The tools bar's button: the top-left corner at the page centre.
    c.e.add_main_image_at({kA4W / 2, kA4H / 2});
    // One slot is left, so the search starts at 1, finds it taken and ends at 2. The free 0 is not
    // reused here.
    EXPECT_EQ(c.selected()["id"], "main_image_2");
    // Half the page is about (297.6, 420.9), truncated to whole points. The size is the page less
    // 100 points each way, 495.28 by 741.89, truncated too.
    EXPECT_EQ(c.selected()["position"], (Value{{"x", 297}, {"y", 420}}));
    EXPECT_EQ(c.selected()["size"], (Value{{"width", 495}, {"height", 741}}));
    c.e.duplicate_selected();
    // A copy searches from 0 upwards, so it fills the gap that the button passed over. With 0, 1
    // and 2 in use, the paste below then gets 3.
    EXPECT_EQ(c.selected()["id"], "main_image_0");
    c.e.copy_selected();
    c.e.paste();
    EXPECT_EQ(c.selected()["id"], "main_image_3");
}

TEST(CanvasCreation, ShapesAndLinesFromADragOnlyWhenLargeEnough) {
    struct Case {
        Tool tool;
        PagePoint from, to;
        bool made;
    };
    // A box needs both sides large enough: the first fails on its width of 8, the second on its
    // height of 9.9. The third is dragged up and to the left, so its corners have to be put in
    // order. The two lines differ only in height, 4 by 4 being refused and 4 by 6 made.
    const Case cases[] = {
        {Tool::Rect, {100, 100}, {108, 130}, false},  // 8 x 30
        {Tool::Ellipse, {100, 100}, {130, 109.9}, false},
        {Tool::Rect, {150.7, 160.2}, {100.2, 100.9}, true},
        {Tool::Line, {10, 10}, {14, 14}, false},
        {Tool::Line, {10, 10}, {14, 16}, true},
    };
    for (const Case& k : cases) {
        // A new canvas for each case keeps the decoration count at 0 or 1.
        Canvas c{DesignerDocument()};
        c.e.set_tool(k.tool);
        c.drag(k.from.x, k.from.y, k.to.x, k.to.y);
        EXPECT_EQ(c.e.document().decorations().size(), k.made ? 1u : 0u) << tool_key(k.tool);
        // Checked for refused drags too: a drag that is too small still uses up the tool.
        EXPECT_EQ(c.e.tool(), Tool::Select) << tool_key(k.tool);
    }
    Canvas c{DesignerDocument()};
    c.e.set_tool(Tool::Rect);
    c.drag(150.7, 160.2, 100.2, 100.9);
    // The size is truncated from the real difference, not from truncated corners: 160.2 - 100.9 =
    // 59.3 gives 59, whereas 160 - 100 would give 60.
    EXPECT_EQ(c.selected(), (Value{{"type", "rect"}, {"layer", "background"}, {"position", {{"x", 100}, {"y", 100}}},
                                   {"size", {{"width", 50}, {"height", 59}}}, {"fill", "#3B82F6"}, {"opacity", 0.8},
                                   {"radius", 0}, {"outline", ""}, {"width", 0}}));
    EXPECT_EQ(c.last_action(), "add_shape");
    c.e.set_tool(Tool::Line);
    c.drag(10.5, 10, 14.2, 16.9);
    // Each end point is truncated by itself, so 16.9 becomes 16. Points keep the order of the
    // drag, start first.
    EXPECT_EQ(c.selected()["points"], (Value::array({{{"x", 10}, {"y", 10}}, {{"x", 14}, {"y", 16}}})));
    EXPECT_EQ(c.selected()["color"], "#EF4444");
}

TEST(CanvasGestures, AMoveStartsAfterThreePointsAndLeavesOneSnapshot) {
    DesignerDocument doc;
    const ElementId box = doc.add_decoration(rect_at(100, 100, 50, 50));
    doc.add_decoration(Value{{"type", "line"}, {"points", {{{"x", 0}, {"y", 300}}, {{"x", 100}, {"y", 300}}}}});
    Canvas c(std::move(doc));
    // Baseline for the step counts below. It is read after the fixture has taken the opening
    // snapshot.
    const std::size_t steps = c.e.history().size();

    c.press(120, 120);
    // About 1.4 points of travel, under the threshold: the press still selects the box, but the
    // box stays and no history step is added.
    c.move(121, 121);
    c.release(121, 121);
    EXPECT_EQ(c.e.selection(), box);
    EXPECT_EQ(c.selected()["position"]["x"], 100);
    EXPECT_EQ(c.e.history().size(), steps);

    c.press(120, 120);
    c.move(125, 124);
    // The first move past the threshold applies the full distance from the press, 5 points, and
    // not only the part beyond the threshold.
    EXPECT_DOUBLE_EQ(c.selected()["position"]["x"].get<double>(), 105);
    c.move(140, 130);
    c.release(140, 130);
    EXPECT_DOUBLE_EQ(c.selected()["position"]["x"].get<double>(), 120);
    EXPECT_DOUBLE_EQ(c.selected()["position"]["y"].get<double>(), 110);
    // Two moves and a release add one step, so a single undo entry covers the whole drag.
    EXPECT_EQ(c.e.history().size(), steps + 1);
    EXPECT_EQ(c.last_action(), "move");

    // Lines are never hit: a press on one clears the selection.
    c.press(50, 300);
    EXPECT_EQ(c.e.selection(), no_element);
}

TEST(CanvasGestures, AFieldDraggedIntoAnotherSlotShowsThatSlotsValues) {
    DesignerDocument doc;
    doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_0"}, {"position", {{"x", 0}, {"y", 0}}},
                             {"size", {{"width", 200}, {"height", 200}}}});
    doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_1"}, {"position", {{"x", 300}, {"y", 0}}},
                             {"size", {{"width", 200}, {"height", 200}}}});
    Canvas c(std::move(doc));
    c.e.set_tool(Tool::Field);
    const GestureResult made = c.press(100, 100);
    EXPECT_NE(made.edit_field, no_element);  // several slots: the editor opens on it
    EXPECT_EQ(c.selected()["image_slot"], 0);
    // The field's position is the anchor of its text and not its middle, so the point to grab
    // comes from the estimated bounds.
    const FieldBounds b = estimate_text_field_bounds(c.selected());
    // Shifts the field by 300 points, the distance between the two slots, so it lands in the
    // second one at the same relative place.
    c.drag(b.x + b.width / 2, b.y + b.height / 2, b.x + b.width / 2 + 300, b.y + b.height / 2);
    // The slot number is updated by the drag itself; nothing here sets it.
    EXPECT_EQ(c.selected()["image_slot"], 1);
}

TEST(CanvasGestures, ResizeByHandleKeepsTheAspectWithShift) {
    DesignerDocument doc;
    const ElementId box = doc.add_decoration(rect_at(100, 100, 200, 100));
    doc.add_decoration(Value{{"type", "line"}, {"points", {{{"x", 0}, {"y", 0}}, {{"x", 100}, {"y", 0}}}}});
    Canvas c(std::move(doc));
    c.e.select(box);
    // Taken after the selection, so both the press without travel and the later drag are measured
    // against the same count.
    const std::size_t steps = c.e.history().size();
    // A press on a handle without moving changes nothing and takes no step.
    c.press(300, 150);
    c.release(300, 150);
    EXPECT_EQ(c.e.history().size(), steps);
    // The east handle, 6 pixels off its point, dragged 50 points with Shift.
    c.press(306, 144, true);
    c.move(330, 144, true);
    c.move(356, 144, true);
    c.release(356, 144, true);
    const Value& r = c.selected();
    // The pointer went from 306 to 356, so the width grows by 50. The 6 pixels between the press
    // and the handle's point are not added, because the change is measured from the press.
    EXPECT_DOUBLE_EQ(r["size"]["width"].get<double>(), 250);
    EXPECT_DOUBLE_EQ(r["size"]["height"].get<double>(), 125);
    // With Shift the height follows the 2:1 shape to 125 and the extra 25 is split evenly around
    // the centre: 100 - 12.5 = 87.5.
    EXPECT_DOUBLE_EQ(r["position"]["y"].get<double>(), 87.5);
    EXPECT_EQ(c.last_action(), "resize");
    // A selected line has no handles: a press at its end selects nothing.
    c.e.select(c.e.document().decoration_at(1));
    EXPECT_EQ(resize_box_on_canvas(c.e), std::nullopt);
    // This is the line's first point. Since lines are neither hit nor given handles, the press
    // counts as empty space and clears the selection.
    c.press(0, 0);
    EXPECT_EQ(c.e.selection(), no_element);
}

TEST(CanvasGestures, EdgesSnapToGuidesAndHiddenGuidesDoNot) {
    Value record = DesignerDocument().record();
    // Guides are read from the record when the document is built, so they have to be in place
    // before the constructor call below.
    record["config"]["editor"]["guides"] = Value::array({Value{{"id", 1}, {"orientation", "v"}, {"position", 300}}});
    DesignerDocument doc(record);
    const ElementId box = doc.add_decoration(rect_at(100, 100, 100, 50));
    const ElementId text = doc.add_field(Value{{"id", "t"}, {"position", {{"x", 400}, {"y", 400}}}, {"align", "left"}});
    Canvas c(std::move(doc));
    // The right edge comes within 6 points of the guide: the box moves onto it.
    c.e.select(box);
    c.press(150, 120);
    // Starts the move well away from the guide, with the right edge at 210. The next move brings
    // that edge to 296.
    c.move(160, 120);
    c.move(246, 120);
    c.release(246, 120);
    // Without the guide the drag of 96 would give x = 196. The right edge at 296 is 4 short of
    // 300, so the whole box shifts by 4 and keeps its width.
    EXPECT_DOUBLE_EQ(c.selected()["position"]["x"].get<double>(), 200);
    EXPECT_DOUBLE_EQ(c.selected()["size"]["width"].get<double>(), 100);
    // A text field snaps its anchor.
    c.e.select(text);
    const FieldBounds b = estimate_text_field_bounds(c.selected());
    // Only the distance matters: 400 - 96 = 304, which is 4 past the guide, so the anchor is
    // pulled back to 300.
    c.drag(b.x + 1, b.y + 1, b.x + 1 - 96, b.y + 1);
    EXPECT_DOUBLE_EQ(c.selected()["position"]["x"].get<double>(), 300);
    // Hidden guides: nothing snaps.
    c.e.toggle_guides();
    c.e.select(box);
    c.drag(210, 120, 216, 120);
    // The box keeps the full 6 points of the drag, although its right edge ends at 306, close to
    // the hidden guide.
    EXPECT_DOUBLE_EQ((*c.e.document().find(box))["position"]["x"].get<double>(), 206);
}

TEST(CanvasGuides, PulledFromTheRulersMovedAndRemoved) {
    Canvas c{DesignerDocument()};
    // Less than 4 pixels of travel makes no guide.
    c.view_drag(300, 10, 300, 12);
    EXPECT_TRUE(c.e.guides().empty());
    // A horizontal guide from the top ruler, 200 points down the page.
    c.e.on_pointer(c.view_at(300, 10, PointerAction::Press));
    c.e.on_pointer(c.view_at(300, 250, PointerAction::Move));
    // Both the drag and its preview position are optional, so the drag is asserted before it is
    // dereferenced.
    ASSERT_TRUE(c.e.gesture().guide_drag);
    EXPECT_DOUBLE_EQ(*c.e.gesture().guide_drag->preview_pos, 200);
    c.e.on_pointer(c.view_at(300, 250, PointerAction::Release));
    ASSERT_EQ(c.e.guides().size(), 1u);
    EXPECT_EQ(c.e.guides()[0], (Guide{1, "h", 200}));
    EXPECT_EQ(c.last_action(), "guides");
    // The guide must also reach the document's record, where the editor's settings are kept, and
    // not only the editor's own list.
    EXPECT_EQ(c.e.document().record()["config"]["editor"]["guides"][0]["position"], 200.0);

    // It is grabbed left of the page at its height and moved.
    c.view_drag(35, 252, 35, 300);
    EXPECT_DOUBLE_EQ(c.e.guides()[0].position, 250);
    // Dragged back onto its ruler it goes.
    c.view_drag(300, 300, 300, 20);
    EXPECT_TRUE(c.e.guides().empty());

    // A vertical guide pulled past the right edge is held at the page width.
    c.e.on_pointer(c.view_at(10, 300, PointerAction::Press));
    c.e.on_pointer(c.view_at(50 + 640, 300, PointerAction::Move));
    EXPECT_DOUBLE_EQ(*c.e.gesture().guide_drag->preview_pos, kA4W);
    // Let go less than one point outside the page, which is still close enough to keep the guide;
    // its position is clamped to the edge.
    c.e.on_pointer(c.view_at(50 + 596, 300, PointerAction::Release));
    ASSERT_EQ(c.e.guides().size(), 1u);
    EXPECT_DOUBLE_EQ(c.e.guides()[0].position, kA4W);
}

TEST(CanvasGuides, AGuideDroppedOnThePageEdgeStaysWithGridSnapping) {
    Canvas c{DesignerDocument()};
    // Snapping starts switched off, so one toggle turns it on for the rest of this test.
    c.e.toggle_snap();
    // The bottom edge snaps to 850.5, more than 2 points outside the page, but
    // the pointer let go on the edge: the guide stays, on the edge.
    c.e.on_pointer(c.view_at(300, 10, PointerAction::Press));
    c.e.on_pointer(c.view_at(300, 50 + kA4H, PointerAction::Move));
    c.e.on_pointer(c.view_at(300, 50 + kA4H, PointerAction::Release));
    ASSERT_EQ(c.e.guides().size(), 1u);
    // Grid lines lie 28.35 apart and the edge is nearest to the 30th, 850.5. Whether to keep the
    // guide is judged from the pointer, and the snapped position is then clamped back to the page
    // height.
    EXPECT_DOUBLE_EQ(c.e.guides()[0].position, kA4H);
    // Let go 3 points below the page, it is not made.
    c.e.on_pointer(c.view_at(300, 10, PointerAction::Press));
    c.e.on_pointer(c.view_at(300, 53 + kA4H, PointerAction::Move));
    c.e.on_pointer(c.view_at(300, 53 + kA4H, PointerAction::Release));
    // Still the one guide from before: the second drag added none.
    EXPECT_EQ(c.e.guides().size(), 1u);
    // The same for moving the existing guide there.
    c.view_drag(300, 50 + kA4H, 300, 50 + kA4H - 1);
    ASSERT_EQ(c.e.guides().size(), 1u);
    // One pixel up is 840.89, which again snaps to 850.5 and is clamped, so the guide ends where
    // it was and is not removed.
    EXPECT_DOUBLE_EQ(c.e.guides()[0].position, kA4H);
}

TEST(CanvasGestures, PanningMovesThePageWithThePointer) {
    Canvas c{DesignerDocument()};
    c.e.on_pointer(c.view_at(400, 400, PointerAction::Press, PointerButton::Middle));
    GestureResult r = c.e.on_pointer(c.view_at(415, 393, PointerAction::Move, PointerButton::Middle));
    ASSERT_TRUE(r.scroll_by);
    // The scroll is opposite to the pointer's travel: 15 to the right and 7 up give (-15, 7),
    // which keeps the page under the pointer.
    EXPECT_EQ(*r.scroll_by, (PagePoint{-15, 7}));
    r = c.e.on_pointer(c.view_at(420, 393, PointerAction::Move, PointerButton::Middle));
    // Measured from the previous move, not from the press, so the caller can add up the steps.
    // From the press it would be -20.
    EXPECT_EQ(*r.scroll_by, (PagePoint{-5, 0}));
    c.e.on_pointer(c.view_at(420, 393, PointerAction::Release, PointerButton::Middle));
    EXPECT_FALSE(c.e.gesture().is_panning);

    // With space held the primary button pans in any tool.
    c.e.set_tool(Tool::Rect);
    // Space stays held until the key event further down whose last argument marks a release.
    c.e.on_key(KeyInput{32, 0, "space", false, false});
    c.e.on_pointer(c.view_at(200, 200, PointerAction::Press));
    r = c.e.on_pointer(c.view_at(190, 230, PointerAction::Move));
    EXPECT_EQ(*r.scroll_by, (PagePoint{10, -30}));
    c.e.on_pointer(c.view_at(190, 230, PointerAction::Release));
    // The button is already up here; the held key alone keeps the panning cursor, and it takes
    // precedence over the Rect tool's crosshair.
    EXPECT_EQ(c.e.cursor_for(c.view_at(190, 230, PointerAction::Move, PointerButton::None)), CursorKind::Move);
    c.e.on_key(KeyInput{32, 0, "space", false, false, true});
    EXPECT_EQ(c.e.cursor_for(c.view_at(190, 230, PointerAction::Move, PointerButton::None)), CursorKind::Crosshair);
    // The pan was made with the Rect tool active, so this shows that the drag did not also draw a
    // rectangle.
    EXPECT_TRUE(c.e.document().decorations().empty());
}

TEST(CanvasEditing, DeleteRemovesTheElementOfItsIdNotAnEqualOne) {
    // Added twice below, with the same id as well, so only the ElementId can decide which of the
    // two is deleted.
    const Value price{{"id", "price"}, {"type", "text"}, {"position", {{"x", 100}, {"y", 100}}}, {"align", "left"}};
    DesignerDocument doc;
    const ElementId below = doc.add_field(price);
    const ElementId above = doc.add_field(price);
    const ElementId r1 = doc.add_decoration(rect_at(300, 300, 50, 50));
    const ElementId r2 = doc.add_decoration(rect_at(300, 300, 50, 50));
    Canvas c(std::move(doc));
    // A click finds the later field; Delete removes that one.
    const FieldBounds b = estimate_text_field_bounds(price);
    c.press(b.x + 2, b.y + 2);
    c.release(b.x + 2, b.y + 2);
    ASSERT_EQ(c.e.selection(), above);
    EXPECT_TRUE(c.e.on_key(KeyInput{46, 0, "Delete", false, false}).consumed);
    // The later of the two equal fields went. A removal that looked for the first equal value
    // would have left the other one.
    EXPECT_EQ(c.e.document().field_ids(), std::vector<ElementId>{below});
    // The first of two equal rectangles, chosen from the layers list.
    c.e.select(r1);
    c.e.delete_selected();
    // The opposite case to the fields: here the earlier of two equal elements goes, so removing
    // the last match would fail too.
    EXPECT_EQ(c.e.document().decoration_ids(), std::vector<ElementId>{r2});
    EXPECT_EQ(c.last_action(), "delete");
}

TEST(CanvasContextMenu, EntriesFollowTheStateAndPasteGoesWhereClicked) {
    DesignerDocument doc;
    const ElementId box = doc.add_decoration(rect_at(100, 100, 50, 50));
    doc.add_decoration(Value{{"type", "line"}, {"points", {{{"x", 10}, {"y", 10}}, {{"x", 60}, {"y", 30}}}}});
    Canvas c(std::move(doc));
    // Asks for the entries anew at each call, since they depend on the current state. An action
    // without an entry counts as disabled.
    auto enabled = [&](ContextAction a) {
        for (const auto& entry : c.e.context_menu_entries())
            if (entry.action == a) return entry.enabled;
        return false;
    };
    const auto entries = c.e.context_menu_entries();
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[0].label, "کپی");
    EXPECT_EQ(entries[0].key_hint, "Ctrl+C");
    EXPECT_EQ(entries[8].label, "پاک کردن همه راهنماها");
    EXPECT_FALSE(enabled(ContextAction::Copy));
    EXPECT_FALSE(enabled(ContextAction::Paste));
    EXPECT_TRUE(enabled(ContextAction::ToggleGuides));
    EXPECT_FALSE(enabled(ContextAction::ClearGuides));

    // A right press within 30 pixels of the top does nothing.
    EXPECT_FALSE(c.e.on_pointer(c.view_at(300, 20, PointerAction::Press, PointerButton::Secondary)).context_menu);
    // On the box: it becomes the selection.
    EXPECT_TRUE(c.e.on_pointer(c.at(120, 120, PointerAction::Press, PointerButton::Secondary)).context_menu);
    EXPECT_EQ(c.e.selection(), box);
    c.e.run_context_action(ContextAction::Copy);
    // On empty space the selection stays, and the paste lands where clicked.
    c.e.on_pointer(c.at(400, 500, PointerAction::Press, PointerButton::Secondary));
    EXPECT_EQ(c.e.selection(), box);
    // Paste was disabled at the start; the copy just made is what enables it.
    EXPECT_TRUE(enabled(ContextAction::Paste));
    c.e.run_context_action(ContextAction::Paste);
    EXPECT_EQ(c.selected()["position"], (Value{{"x", 400.0}, {"y", 500.0}}));
    // The clipboard is unchanged: a keyboard paste steps from the copied box.
    c.e.paste();
    // The step is 20 points from the copied box at 100. Had the paste before it replaced the
    // clipboard, the result would start from 400.
    EXPECT_EQ(c.selected()["position"]["x"], 120.0);

    // A line's first point goes to the clicked point, the rest alike.
    c.e.select(c.e.document().decoration_at(1));
    c.e.copy_selected();
    c.e.on_pointer(c.at(200, 200, PointerAction::Press, PointerButton::Secondary));
    c.e.run_context_action(ContextAction::Paste);
    EXPECT_EQ(c.selected()["points"][0], (Value{{"x", 200.0}, {"y", 200.0}}));
    // The first point moves by 190 both ways, from (10, 10) to (200, 200), and the second by the
    // same amount, from (60, 30) to (250, 220).
    EXPECT_EQ(c.selected()["points"][1], (Value{{"x", 250.0}, {"y", 220.0}}));
}

TEST(CanvasCursor, FollowsWhatLiesUnderThePointer) {
    Value record = DesignerDocument().record();
    record["config"]["editor"]["guides"] = Value::array({Value{{"id", 1}, {"orientation", "h"}, {"position", 500}}});
    DesignerDocument doc(record);
    const ElementId box = doc.add_decoration(rect_at(100, 100, 100, 100));
    Canvas c(std::move(doc));
    // Resize handles belong to the selected element, so the two handle cases below depend on this.
    c.e.select(box);
    struct Case {
        double vx, vy;
        CursorKind expected;
    };
    // Points are view pixels: the box covers 150 to 250 both ways and the guide stands at 550.
    // Both handle points lie just outside the box, within reach of the handle.
    const Case cases[] = {
        {300, 10, CursorKind::SizeVertical},    // top ruler
        {10, 300, CursorKind::SizeHorizontal},  // left ruler
        {10, 10, CursorKind::Arrow},            // corner
        {400, 552, CursorKind::SizeVertical},   // over the guide
        {252, 252, CursorKind::BottomRight},    // the se handle
        {200, 146, CursorKind::Top},            // the n handle
        {220, 220, CursorKind::Hand},           // over the box
        {500, 400, CursorKind::Arrow},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.e.cursor_for(c.view_at(k.vx, k.vy, PointerAction::Move, PointerButton::None)), k.expected)
            << k.vx << "," << k.vy;
    c.e.set_tool(Tool::Ellipse);
    // The same empty point gave the plain arrow above, so the change comes from the tool alone.
    EXPECT_EQ(c.e.cursor_for(c.view_at(500, 400, PointerAction::Move, PointerButton::None)), CursorKind::Crosshair);
}
