/*
 * Checks the layers list, a view of a document's decorations with the top-most first, and the
 * actions on its rows. The rows are computed from the document on request, so a test reads them
 * again after a change. Selecting, moving and deleting go through the DesignerEditor, which keeps
 * the selection, the tool and the undo history in step; an action that changes nothing returns an
 * empty Redraw.
 */
#include <gtest/gtest.h>

#include "core/designer/layers_model.h"

using namespace mirvalto;
using namespace mirvalto::designer;

TEST(LayersModel, NamesOfEveryKind) {
    struct Case {
        Value decoration;
        const char* name;
    };
    // A product image shows the number from its id plus one, so main_image_0 reads as 1 and a
    // Persian digit 2 reads as 3. A suffix that is not a whole number, or an empty id, leaves the
    // bare name. An unlisted type is shown as it is stored.
    const Case cases[] = {
        {Value{{"type", "rect"}}, "مستطیل"},
        {Value{{"type", "ellipse"}}, "بیضی"},
        {Value{{"type", "line"}}, "خط"},
        {Value{{"type", "polygon"}}, "چندضلعی"},
        {Value{{"type", "image"}}, "تصویر"},
        {Value{{"type", "logo"}}, "لوگو"},
        {Value{{"type", "field"}}, "فیلد متنی"},
        {Value{{"type", "paragraph"}}, "پاراگراف"},
        {Value{{"type", "main_image"}}, "عکس محصول"},
        {Value{{"type", "main_image"}, {"id", "main_image_0"}}, "عکس محصول 1"},
        {Value{{"type", "main_image"}, {"id", "main_image_12"}}, "عکس محصول 13"},
        {Value{{"type", "main_image"}, {"id", "main_image_۲"}}, "عکس محصول 3"},
        {Value{{"type", "main_image"}, {"id", "main_image_x"}}, "عکس محصول"},
        {Value{{"type", "main_image"}, {"id", "main_image_1.5"}}, "عکس محصول"},
        {Value{{"type", "main_image"}, {"id", ""}}, "عکس محصول"},
        {Value{{"type", "star"}}, "star"},
        {Value{{"fill", "#FF0000"}}, "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(layer_name(c.decoration), c.name) << c.decoration.dump();
}

TEST(LayersModel, RowsTopFirstAndMovesThatChangeWhichSlotGetsWhichImage) {
    ManualClock clock;
    DesignerDocument doc;
    for (int k = 0; k < 3; ++k)
        doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_" + std::to_string(k)}});
    doc.add_field(Value{{"id", "price"}});
    DesignerEditor e(std::move(doc), clock);
    // Takes the opening snapshot now, so the history starts at one entry and the moves below can
    // be counted from there.
    clock.advance(INITIAL_SNAPSHOT_DELAY);
    e.tick();
    // Pairs a row's number with its name. The number is the place in drawing order counted from 1
    // at the bottom, so the first row has the highest.
    const auto names = [&] {
        std::vector<std::pair<std::size_t, std::string>> out;
        for (const auto& r : layer_rows(e.document())) out.emplace_back(r.number, r.name);
        return out;
    };
    using Rows = std::vector<std::pair<std::size_t, std::string>>;
    EXPECT_EQ(names(), (Rows{{3, "عکس محصول 3"}, {2, "عکس محصول 2"}, {1, "عکس محصول 1"}}));

    const ElementId top = layer_rows(e.document()).front().id;
    EXPECT_FALSE(move_layer(e, top, +1).any());  // already the top-most
    EXPECT_FALSE(move_layer(e, layer_rows(e.document()).back().id, -1).any());
    // The two refused moves, one at each end of the list, must not leave an undo step that does
    // nothing.
    EXPECT_EQ(e.history().size(), 1u);

    e.select(top);
    EXPECT_TRUE(move_layer(e, top, -1).has(RedrawLayers));
    // The drawing order goes from 0, 1, 2 to 0, 2, 1 and then to 2, 0, 1. Names come from the ids
    // and travel with the element, while row numbers stay with the position.
    move_layer(e, top, -1);
    // main_image_2 is now first in drawing order: the slot that gets each page's first image.
    EXPECT_EQ(names(), (Rows{{3, "عکس محصول 2"}, {2, "عکس محصول 1"}, {1, "عکس محصول 3"}}));
    EXPECT_EQ(e.document().decorations()[0]["id"], "main_image_2");
    EXPECT_EQ(e.selection(), top);  // the selection stays
    EXPECT_EQ(e.history().entries().back().action, "reorder");

    // Each move is one undo step.
    e.undo();
    // One undo gives back the order 0, 2, 1, with main_image_2 in the middle; the second gives
    // back the opening order, with it last.
    EXPECT_EQ(e.document().decorations()[1]["id"], "main_image_2");
    e.undo();
    EXPECT_EQ(e.document().decorations()[2]["id"], "main_image_2");
    e.redo();
    EXPECT_EQ(e.document().decorations()[1]["id"], "main_image_2");
}

TEST(LayersModel, SelectChoosesTheSelectToolAndDeleteIsAnUndoStep) {
    ManualClock clock;
    DesignerDocument doc;
    const ElementId rect = doc.add_decoration(Value{{"type", "rect"}});
    const ElementId polygon = doc.add_decoration(Value{{"type", "polygon"}, {"points", Value::array()}});
    const ElementId field = doc.add_field(Value{{"id", "a"}});
    DesignerEditor e(std::move(doc), clock);
    e.set_tool(Tool::Rect);
    const Redraw r = select_layer(e, polygon);
    EXPECT_TRUE(r.has(RedrawProperties));
    EXPECT_EQ(e.selection(), polygon);
    EXPECT_EQ(e.tool(), Tool::Select);
    // The id is valid in the document but belongs to a field, so the call changes nothing that
    // needs a redraw.
    EXPECT_FALSE(select_layer(e, field).any());  // fields are no layers

    EXPECT_TRUE(delete_layer(e, polygon).has(RedrawLayers));
    EXPECT_EQ(e.selection(), no_element);
    ASSERT_EQ(layer_rows(e.document()).size(), 1u);
    // The clock has not moved, so no timed snapshot was taken before the delete. Undo still finds
    // the polygon, because the opening state is put into the history ahead of the first edit.
    e.undo();
    ASSERT_EQ(layer_rows(e.document()).size(), 2u);
    EXPECT_EQ(layer_rows(e.document()).front().name, "چندضلعی");
    // The rectangle has kept both its id and its place at the bottom through the delete and the
    // undo.
    EXPECT_EQ(e.document().decoration_at(0), rect);

    // Without decorations the list has no rows, also when there are fields.
    DesignerDocument fields_only;
    fields_only.add_field(Value{{"id", "a"}});
    EXPECT_TRUE(layer_rows(fields_only).empty());
}
