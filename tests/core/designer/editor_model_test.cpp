/*
 * Exercises DesignerEditor, the layer that turns keys, wheel turns and commands into changes of a
 * DesignerDocument, together with the free rules it relies on for ids, labels and image slots.
 * Tests fill a document first, move it into the editor and from then on reach it through
 * e.document(); the element ids taken before the move stay valid. Time comes from a ManualClock,
 * so snapshots that wait for a delay are taken when a test advances the clock and calls tick. Many
 * operations return a Redraw that names the parts of the screen to refresh.
 */
#include <gtest/gtest.h>

#include "core/designer/editor_model.h"

using namespace mirvalto;
using namespace mirvalto::designer;

namespace {

// Builds a key press with Control held and the key-symbol number left at 0, so recognition has the
// virtual key and the name to go by.
KeyInput ctrl(int vk, const char* name, bool shift = false) { return KeyInput{vk, 0, name, true, shift}; }

}  // namespace

TEST(EditorKeys, CommandsAreRecognisedInAnyKeyboardLayout) {
    struct Case {
        KeyInput key;
        Command expected;
    };
    // Z with Control is Undo, and Shift turns it into Redo. The letter commands need Control,
    // while Delete, BackSpace, Left and Escape work without it. The last case has no virtual key,
    // so its name alone decides.
    const Case cases[] = {
        {ctrl(90, "z"), Command::Undo},
        {ctrl(90, "Z", true), Command::Redo},
        {ctrl(89, "y"), Command::Redo},
        {KeyInput{0, 0, "ض", true, false}, Command::Copy},     // Persian layout, no VK known
        {KeyInput{0, 0, "ر", true, false}, Command::Paste},
        {KeyInput{0, 0, "ظ", true, false}, Command::Undo},
        {KeyInput{0, 120, "", true, false}, Command::Cut},     // by key-symbol number
        {ctrl(68, "d"), Command::Duplicate},
        {KeyInput{0, 0, "c", false, false}, Command::None},    // no Control
        {KeyInput{46, 0, "Delete", false, false}, Command::Delete},
        {KeyInput{8, 0, "BackSpace", false, false}, Command::Delete},
        {KeyInput{37, 0, "Left", false, false}, Command::NudgeLeft},
        {KeyInput{0, 0, "escape", false, false}, Command::Escape},
    };
    for (const auto& c : cases) EXPECT_EQ(recognise_command(c.key), c.expected) << c.key.key_name;
}

TEST(EditorClipboard, KeyboardPastesStepOnAndGetFreshIds) {
    ManualClock clock;
    DesignerDocument doc;
    doc.add_field(Value{{"id", "field_1"}});
    doc.add_field(Value{{"id", "field_2"}});
    const ElementId f3 = doc.add_field(Value{{"id", "field_3"}, {"label", "فیلد ۳"}, {"position", {{"x", 100}, {"y", 100}}}});
    const ElementId rect = doc.add_decoration(Value{{"type", "rect"}, {"position", {{"x", 100}, {"y", 100}}}});
    DesignerEditor e(std::move(doc), clock);

    e.select(rect);
    e.on_key(KeyInput{0, 0, "ض", true, false});  // copy under a Persian layout
    // The offset grows with each paste of the same copy, 20 points at a time, so the copies land
    // at x = 120, 140 and 160 and do not cover one another. The paste also selects the new
    // element, which is how the loop finds it.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(e.on_key(ctrl(86, "v")).consumed);
        const Value& pasted = *e.document().find(e.selection());
        EXPECT_EQ(pasted["position"]["x"], 100.0 + 20 * i);
    }
    EXPECT_EQ(e.history().entries().back().action, "paste");

    e.select(f3);
    e.copy_selected();
    e.paste();
    // field_1 to field_3 are taken, so the paste gets field_4, and the duplicate made below then
    // has to step on to field_5.
    EXPECT_EQ((*e.document().find(e.selection()))["id"], "field_4");
    e.select(f3);
    e.duplicate_selected();
    const Value& dup = *e.document().find(e.selection());
    EXPECT_EQ(dup["id"], "field_5");
    // The label counts on from its own number and not from the id, so this one says 4 while the id
    // says 5. The Persian digit is read, but the new number is written in Latin digits.
    EXPECT_EQ(dup["label"], "فیلد 4");

    // A menu paste puts a line's first point on the clicked point.
    const ElementId line = e.document().add_decoration(
        Value{{"type", "line"}, {"points", {{{"x", 10}, {"y", 10}}, {{"x", 30}, {"y", 50}}}}});
    e.select(line);
    e.copy_selected();
    e.paste(PagePoint{200, 300});
    const Value& moved = *e.document().find(e.selection());
    EXPECT_EQ(moved["points"][0]["x"], 200.0);
    // The whole line shifts by the same amount: the first point goes from (10, 10) to (200, 300),
    // a shift of (190, 290), which takes the second from (30, 50) to (220, 340).
    EXPECT_EQ(moved["points"][1]["y"], 340.0);
}

TEST(EditorRules, UniqueIdsLabelsSlotsAndSlotInference) {
    const Value fields = Value::array({Value{{"id", "product_1"}}});
    // A number is added even when the list is empty, so "code" becomes code_1 although "code"
    // itself is free. For "product_name" the number takes the place of "name".
    EXPECT_EQ(unique_field_id("product_name", Value::array()), "product_1");
    EXPECT_EQ(unique_field_id("product_name", fields), "product_2");
    EXPECT_EQ(unique_field_id("code", Value::array()), "code_1");
    EXPECT_EQ(next_label("فیلد 9"), "فیلد 10");
    // A label without a number counts as the first of its kind, so its copy gets 2.
    EXPECT_EQ(next_label("قیمت"), "قیمت 2");
    EXPECT_EQ(next_label("فیلد ۳"), "فیلد 4");

    const Value slots = Value::array({Value{{"type", "main_image"}, {"id", "main_image_1"},
                                            {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 100}, {"height", 100}}}},
                                      Value{{"type", "main_image"}, {"id", "main_image_2"},
                                            {"position", {{"x", 300}, {"y", 0}}}, {"size", {{"width", 100}, {"height", 100}}}}});
    // The slots present use 1 and 2, so the free number 0 is given out before 3.
    EXPECT_EQ(free_slot_id(slots), "main_image_0");
    // The result is the slot's index in the list, not the number in its id: the slot at index 0 is
    // called main_image_1.
    EXPECT_EQ(infer_nearest_image_slot(slots, {50, 50}), 0);
    // The centres are (50, 50) and (350, 50), so x = 290 is 240 from one and 60 from the other.
    // The point lies outside both boxes, so being inside a slot is not required.
    EXPECT_EQ(infer_nearest_image_slot(slots, {290, 50}), 1);  // nearest centre
    // With a single slot there is nothing to choose between, so no slot is inferred even for a
    // point at its very centre.
    EXPECT_EQ(infer_nearest_image_slot(Value::array({slots[0]}), {50, 50}), std::nullopt);
}

TEST(EditorModel, ToolsZoomEscapeAndDeleteFollowTheirRules) {
    ManualClock clock;
    DesignerDocument doc;
    const ElementId rect = doc.add_decoration(Value{{"type", "rect"}});
    DesignerEditor e(std::move(doc), clock);
    e.select(rect);
    e.set_tool(Tool::Rect);
    // With a drawing tool the canvas passes Delete on.
    EXPECT_FALSE(e.on_key(KeyInput{46, 0, "Delete", false, false}).consumed);
    // Escape works in two stages: the first press goes back to the Select tool and keeps the
    // selection, the second clears the selection.
    EXPECT_TRUE(e.escape().has(RedrawToolsBar));
    EXPECT_EQ(e.tool(), Tool::Select);
    EXPECT_EQ(e.selection(), rect);
    e.escape();
    EXPECT_EQ(e.selection(), no_element);
    e.select(rect);
    EXPECT_TRUE(e.on_key(KeyInput{8, 0, "BackSpace", false, false}).consumed);
    EXPECT_TRUE(e.document().decorations().empty());

    // A wheel step up multiplies the zoom by 1.1, and 1.1 to the power of 11 is 2.853. A twelfth
    // step would give 3.138, so it is held at 3.0; the steps down end at 0.3 in the same way.
    for (int i = 0; i < 11; ++i) e.on_wheel({120});
    EXPECT_NEAR(e.view().zoom, 2.853, 0.001);
    e.on_wheel({120});
    EXPECT_DOUBLE_EQ(e.view().zoom, 3.0);
    for (int i = 0; i < 30; ++i) e.on_wheel({-120});
    EXPECT_DOUBLE_EQ(e.view().zoom, 0.3);

    EXPECT_EQ(tool_from_key("form_field"), Tool::FormField);
    EXPECT_EQ(tool_from_key("brush"), std::nullopt);
}

TEST(EditorModel, FieldsWithOneIdMoveTogetherAndAreDeletedTogether) {
    ManualClock clock;
    DesignerDocument doc;
    const ElementId a = doc.add_field(Value{{"id", "p"}, {"position", {{"x", 1}, {"y", 1}}}});
    const ElementId b = doc.add_field(Value{{"id", "p"}, {"position", {{"x", 50}, {"y", 50}}}});
    doc.add_field(Value{{"id", "q"}});
    DesignerEditor e(std::move(doc), clock);
    e.move_element(a, 10, 5);
    // The other field takes over the moved field's position and is not shifted by the same amount:
    // a goes from 1 to 11, and b goes from 50 to 11, not to 60.
    EXPECT_EQ((*e.document().find(b))["position"]["x"], 11.0);
    e.select(b);
    // The call names a while b is selected. Both share the id "p", so b goes too and the selection
    // has to be cleared with it; the field "q" is the one left.
    const Redraw r = e.delete_fields_like(a);
    EXPECT_TRUE(r.has(RedrawFieldList));
    EXPECT_EQ(e.document().fields().size(), 1u);
    EXPECT_EQ(e.selection(), no_element);
}

TEST(EditorModel, GuidesLoadLenientlyAndClearingIsOneUndoStep) {
    ManualClock clock;
    Value record = DesignerDocument().record();
    // The first guide gives its direction as an axis, where y means "h", and the second has its
    // numbers as text; both are read. An unknown direction or a position that is not a number
    // drops the guide. The highest id read is 7, so the next one is 8.
    record["config"]["editor"]["guides"] = Value::array({Value{{"axis", "y"}, {"position", 10}, {"id", 3}},
                                                         Value{{"orientation", "v"}, {"position", "12.5"}, {"id", "7"}},
                                                         Value{{"orientation", "diagonal"}, {"position", 1}},
                                                         Value{{"orientation", "h"}, {"position", "far"}}});
    DesignerEditor e{DesignerDocument(record), clock};
    ASSERT_EQ(e.guides().size(), 2u);
    EXPECT_EQ(e.guides()[0], (Guide{3, "h", 10}));
    EXPECT_EQ(e.next_guide_id(), 8);
    // This takes the opening snapshot, the state that the undo after clear_guides goes back to.
    clock.advance(std::chrono::milliseconds(100));
    e.tick();
    EXPECT_TRUE(e.clear_guides().has(RedrawCanvas));
    EXPECT_TRUE(e.collect()["config"]["editor"]["guides"].empty());
    EXPECT_FALSE(e.clear_guides().any());  // nothing left: no step
    e.undo();
    EXPECT_EQ(e.guides().size(), 2u);
    // A guide made after the load takes the next id; undo can give it again.
    EXPECT_EQ(e.add_guide("v", 40).id, 8);
    ASSERT_NE(e.find_guide(8), nullptr);
    // Writing through the pointer bypasses the editor's own methods, so the guides are synced to
    // the template before the record is read.
    e.find_guide(8)->position = 44;
    e.sync_guides_to_template();
    EXPECT_EQ(e.collect()["config"]["editor"]["guides"].back()["position"], 44.0);
    EXPECT_TRUE(e.remove_guide(3));
    EXPECT_FALSE(e.remove_guide(3));
}

TEST(EditorModel, FindsTheTopMostElementUnderAPoint) {
    ManualClock clock;
    DesignerDocument doc;
    const ElementId low = doc.add_decoration(Value{{"type", "rect"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 100}, {"height", 100}}}});
    const ElementId high = doc.add_decoration(Value{{"type", "rect"}, {"position", {{"x", 50}, {"y", 50}}}, {"size", {{"width", 100}, {"height", 100}}}});
    const ElementId oval = doc.add_decoration(Value{{"type", "ellipse"}, {"position", {{"x", 200}, {"y", 0}}}, {"size", {{"width", 100}, {"height", 100}}}});
    doc.add_decoration(Value{{"type", "line"}, {"points", {{{"x", 0}, {"y", 300}}, {{"x", 100}, {"y", 300}}}}});
    const ElementId para = doc.add_field(Value{{"type", "paragraph"}, {"position", {{"x", 0}, {"y", 400}}}, {"size", {{"width", 50}, {"height", 50}}}});
    DesignerEditor e(std::move(doc), clock);
    // The point lies in both boxes, 0 to 100 and 50 to 150. Later decorations are drawn over
    // earlier ones, so the later one is hit.
    EXPECT_EQ(e.find_item_at({75, 75}), high);
    EXPECT_EQ(e.find_item_at({10, 10}), low);
    EXPECT_EQ(e.find_item_at({100, 100}), high);      // an edge counts
    EXPECT_EQ(e.find_item_at({250, 50}), oval);
    // The oval has its centre at (250, 50) and radii of 50, so this point gives 2 * (49 / 50)^2 =
    // 1.92, and anything above 1 is outside.
    EXPECT_EQ(e.find_item_at({201, 1}), no_element);  // the box's corner lies outside the oval
    EXPECT_EQ(e.find_item_at({50, 300}), no_element); // lines are never hit
    EXPECT_EQ(e.find_item_at({25, 425}), para);
}
