/*
 * Checks that DesignerDocument keeps a template record intact while its elements are edited
 * through ids. A document is built from a parsed record, changed through find, block, restack, add
 * and remove, and then read back with to_record or record. Ids name elements independently of
 * their place in the lists, and a snapshot brings back both the elements and the ids they had.
 */
#include <gtest/gtest.h>

#include "core/designer/designer_document.h"
#include "core/designer/editor_model.h"
#include "core/templates/template_files.h"

using namespace mirvalto;
using namespace mirvalto::designer;

namespace {

// A stored record with keys the designer does not know, in an unusual order,
// at every level it touches.
const char* kStored = R"({
  "zz_first": {"kept": [1, 2.5, "x"]},
  "name": "منو",
  "id": "menu",
  "config": {
    "fields": [
      {"label": "قیمت", "id": "price", "x_custom": true, "type": "text", "position": {"y": 20, "x": 10}}
    ],
    "page": {"orientation": "portrait", "size": "A5", "vendor_key": "v"},
    "decorations": [
      {"type": "rect", "position": {"x": 1, "y": 2}, "size": {"width": 30, "height": 40}, "fill": "#FF0000", "my_tag": 7},
      {"type": "line", "points": [{"x": 0, "y": 0}, {"x": 5, "y": 9}], "future": null}
    ],
    "plugin_block": {"a": 1}
  },
  "trailing": "end"
})";

}  // namespace

// The record type has to keep insertion order for this to hold; a map that sorts its keys would
// move "config" to the front and "zz_first" to the end.
TEST(DesignerDocument, UnknownKeysAndTheirOrderSurviveLoadEditAndSave) {
    const Value stored = Value::parse(kStored);
    DesignerDocument doc(stored);
    // An edit through the document's own operations.
    doc.find(doc.decoration_at(0))->operator[]("fill") = "#00FF00";
    doc.block("page")["background_color"] = "#123456";

    const Value out = doc.to_record();
    std::vector<std::string> top;
    for (auto it = out.begin(); it != out.end(); ++it) top.push_back(it.key());
    EXPECT_EQ(top, (std::vector<std::string>{"zz_first", "name", "id", "config", "trailing"}));
    std::vector<std::string> config_keys;
    for (auto it = out["config"].begin(); it != out["config"].end(); ++it) config_keys.push_back(it.key());
    EXPECT_EQ(config_keys, (std::vector<std::string>{"fields", "page", "decorations", "plugin_block"}));
    EXPECT_EQ(out["zz_first"], stored["zz_first"]);
    EXPECT_EQ(out["config"]["decorations"][0]["my_tag"], 7);
    // The value of "future" is null, so the presence of the key is what shows that it was kept.
    EXPECT_TRUE(out["config"]["decorations"][1].contains("future"));
    EXPECT_EQ(out["config"]["page"]["vendor_key"], "v");
    // The edit added background_color to the page block. A new key goes behind the stored ones, so
    // "orientation" is still the first.
    EXPECT_EQ(out["config"]["page"].items().begin().key(), "orientation");
    // The written text keeps the order and the Persian letters as they are.
    const std::string text = template_files::dump_record(out);
    EXPECT_LT(text.find("zz_first"), text.find("trailing"));
    EXPECT_NE(text.find("قیمت"), std::string::npos);
    // The stored record was copied, not shared.
    EXPECT_EQ(stored["config"]["decorations"][0]["fill"], "#FF0000");
}

TEST(DesignerDocument, ElementIdsStayWithTheirElementsThroughRestackRemoveAndUndo) {
    DesignerDocument doc(Value::parse(kStored));
    const ElementId rect = doc.decoration_at(0), line = doc.decoration_at(1), price = doc.field_at(0);
    EXPECT_NE(rect, line);
    EXPECT_EQ(doc.kind_of(price), ElementKind::Field);
    EXPECT_EQ(doc.kind_of(rect), ElementKind::Decoration);
    EXPECT_EQ(doc.kind_of(no_element), std::nullopt);

    // A positive step moves the element to a higher index, here from 0 to 1, and its id moves with
    // it.
    EXPECT_TRUE(doc.restack(rect, +1));
    EXPECT_EQ(doc.index_of(rect), 1u);
    EXPECT_EQ((*doc.find(rect))["type"], "rect");
    EXPECT_FALSE(doc.restack(rect, +1));  // held at the end
    EXPECT_TRUE(doc.set_decoration_order({rect, line}));
    // The new order must name the decorations once each. This list repeats rect and leaves out
    // line, so it is refused, and the line can still be found afterwards.
    EXPECT_FALSE(doc.set_decoration_order({rect, rect}));
    EXPECT_EQ((*doc.find(line))["type"], "line");

    // The snapshot is taken before the add and the remove, so restoring it has to undo both: the
    // added field's id becomes unknown and the line is found again under its old id.
    const DocumentSnapshot before = doc.snapshot();
    const ElementId added = doc.add_field(Value{{"id", "code"}});
    EXPECT_TRUE(doc.remove(line));
    EXPECT_EQ(doc.find(line), nullptr);
    doc.restore(before);
    EXPECT_EQ(doc.kind_of(added), std::nullopt);
    EXPECT_EQ((*doc.find(line))["type"], "line");
    EXPECT_EQ((*doc.find(price))["id"], "price");
    // A new element after a restore never reuses an id.
    const ElementId again = doc.add_decoration(Value{{"type", "ellipse"}});
    // The id of the dropped field counts as used as well. If it were given out again, an id held
    // from before the restore would suddenly point at a different element.
    EXPECT_NE(again, rect);
    EXPECT_NE(again, line);
    EXPECT_NE(again, added);
}

TEST(DesignerDocument, MissingOrBrokenListsAreMadeAndNonObjectsRefused) {
    // One list is a string and the other is absent; both must come out as arrays so that code
    // walking them needs no check of its own.
    DesignerDocument doc(Value{{"id", "x"}, {"config", {{"decorations", "junk"}}}});
    EXPECT_TRUE(doc.decorations().is_array());
    EXPECT_TRUE(doc.fields().is_array());
    EXPECT_THROW(DesignerDocument{Value::array()}, std::invalid_argument);
    DesignerDocument blank;
    EXPECT_EQ(blank.text("id"), "");
    EXPECT_EQ(blank.record()["config"]["page"]["size"], "A4");
}

TEST(DesignerDocument, DeletingByFieldIdRemovesEveryFieldOfThatId) {
    DesignerDocument doc;
    doc.add_field(Value{{"id", "a"}});
    const ElementId b = doc.add_field(Value{{"id", "b"}});
    doc.add_field(Value{{"id", "a"}});
    // The return value is the number of fields removed. The field between the two keeps its id
    // although its index falls from 1 to 0.
    EXPECT_EQ(doc.delete_fields_with_id("a"), 2u);
    EXPECT_EQ(doc.field_ids(), (std::vector<ElementId>{b}));
}
