/*
 * Exercises the property panel without any widgets. property_model turns the selected element into
 * rows with captions, shown texts and choices, while edit_property takes a row's key and the typed
 * text, applies that key's rule, writes the record and returns what must be redrawn. An accepted
 * change becomes one undo step, and a refused one returns an empty Redraw and leaves record and
 * history alone. Tests therefore read three things after an edit: the record, the history and a
 * freshly built model. Logo and product image placement rows write to shared blocks and move the
 * first box of their kind, whichever box was selected.
 */
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>

#include "core/designer/property_model.h"
#include "core/templates/field_text_renderer.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::designer;
namespace fs = std::filesystem;

namespace {

// An editor over a document, past its opening snapshot.
struct Fixture {
    // Declared before the editor so that it is destroyed after it; the editor is built on this
    // clock.
    ManualClock clock;
    std::unique_ptr<DesignerEditor> editor;

    explicit Fixture(DesignerDocument doc) {
        editor = std::make_unique<DesignerEditor>(std::move(doc), clock);
        // Time has to pass before tick runs. The starting state is then in the history, and undo
        // can return to it after the first edit.
        clock.advance(INITIAL_SNAPSHOT_DELAY);
        editor->tick();
    }
    DesignerEditor& e() { return *editor; }
    // Looks the element up anew on each call, so it shows the record after the latest edit or
    // undo. The id must exist, because the result of find is dereferenced unchecked.
    const Value& at(ElementId id) { return *editor->document().find(id); }
    Redraw edit(ElementId id, const std::string& key, const std::string& value) {
        return edit_property(*editor, id, key, value);
    }
    // Rows without a caption are left out, so the lists compared below can be shorter than the
    // model.
    std::vector<std::string> captions(ElementId id) {
        std::vector<std::string> out;
        for (const auto& r : property_model(editor->document(), id).rows)
            if (!r.caption.empty()) out.push_back(r.caption);
        return out;
    }
    // The returned reference points into a static model that the next call replaces, in this
    // fixture or another. Use it before calling row again, or copy what is needed. A missing key
    // throws, which fails the test with the key's name instead of dereferencing null.
    const PropertyRow& row(ElementId id, const std::string& key) {
        static PropertyModel keep;
        keep = property_model(editor->document(), id);
        const PropertyRow* r = find_row(keep, key);
        if (!r) throw std::runtime_error("no row " + key);
        return *r;
    }
};

}  // namespace

TEST(PropertyModel, EachKindGetsItsEditorsAndShowsDefaults) {
    DesignerDocument doc;
    const ElementId rect = doc.add_decoration(Value{{"type", "rect"}});
    const ElementId ellipse = doc.add_decoration(Value{{"type", "ellipse"}});
    const ElementId line = doc.add_decoration(Value{{"type", "line"}});
    const ElementId image = doc.add_decoration(Value{{"type", "image"}});
    const ElementId polygon = doc.add_decoration(Value{{"type", "polygon"}});
    const ElementId form = doc.add_field(Value{{"id", "f"}, {"type", "form_field"}});
    Fixture f(std::move(doc));
    using C = std::vector<std::string>;
    // Only the rectangle adds a corner radius to the shared shape rows; a line has no position,
    // size or layer rows at all.
    EXPECT_EQ(f.captions(rect), (C{"X:", "Y:", "عرض:", "ارتفاع:", "رنگ:", "لایه:", "شعاع گوشه:"}));
    EXPECT_EQ(f.captions(ellipse), (C{"X:", "Y:", "عرض:", "ارتفاع:", "رنگ:", "لایه:"}));
    EXPECT_EQ(f.captions(line), (C{"رنگ:", "ضخامت:"}));
    EXPECT_EQ(f.captions(image), (C{"مسیر:", "X:", "Y:", "عرض:", "ارتفاع:", "لایه:", "چرخش (درجه):", "شفافیت:",
                                    "حذف بکگراند:", "حساسیت حذف (Tolerance):"}));
    // A kind the panel has no editors for still yields a model, with kind Other and no rows, just
    // as having no element selected yields no rows.
    EXPECT_EQ(property_model(f.e().document(), polygon).kind, PropertyKind::Other);
    EXPECT_TRUE(property_model(f.e().document(), polygon).rows.empty());
    EXPECT_TRUE(property_model(f.e().document(), no_element).rows.empty());
    // A form field: position, font size, three alignments, colour, bold and the quick placements.
    EXPECT_EQ(f.captions(form), (C{"X:", "Y:", "اندازه فونت:", "ترازبندی افقی:", "رنگ:", "Bold:", "موقعیت سریع:"}));
    EXPECT_EQ(f.row(form, "align").choices.size(), 3u);

    EXPECT_EQ(f.row(rect, "size.width").shown, "100");
    EXPECT_EQ(f.row(rect, "fill").shown, "#000000");
    // The default layer depends on the kind: shapes start behind, pictures on top.
    EXPECT_EQ(f.row(rect, "layer").shown, "background");
    EXPECT_EQ(f.row(image, "layer").shown, "overlay");
    EXPECT_EQ(f.row(image, "path").shown, "بدون تصویر");
    EXPECT_EQ(f.row(image, "opacity").value_label, "100%");
    // The field list's normaliser stores 24 for a missing size; a record
    // seen before it ran shows the panel's own 12.
    EXPECT_EQ(f.row(form, "font_size").shown, "24");
    DesignerDocument raw;
    const ElementId bare = raw.add_field(Value{{"id", "f"}});
    // No editor was built over this document, so the size is still missing. The row is read within
    // one expression because the model is a temporary that dies at its end.
    EXPECT_EQ(find_row(property_model(raw, bare), "font_size")->shown, "12");
}

TEST(PropertyModel, ShapeEntriesFollowTheNumberRulesAndEachChangeIsOneUndoStep) {
    DesignerDocument doc;
    const ElementId rect = doc.add_decoration(Value{{"type", "rect"}, {"position", {{"x", 5}, {"y", 5}}},
                                                    {"size", {{"width", 50}, {"height", 60}}}});
    Fixture f(std::move(doc));
    // Positions take a comma as decimal point, but sizes do not, so the same text is refused for
    // the width below.
    EXPECT_TRUE(f.edit(rect, "position.x", "12,5").has(RedrawCanvas));
    EXPECT_EQ(f.at(rect)["position"]["x"], 12.5);
    EXPECT_EQ(f.e().history().entries().back().action, "modify_position");
    EXPECT_FALSE(f.edit(rect, "size.width", "12,5").any());
    EXPECT_FALSE(f.edit(rect, "size.width", "0").any());
    EXPECT_FALSE(f.edit(rect, "size.width", "-5").any());
    // Still the integer from the start: none of the three refused entries reached the record.
    EXPECT_EQ(f.at(rect)["size"]["width"], 50);
    f.edit(rect, "size.width", "۱۲۰");
    // Whole numbers are stored as integers, so typing 120 does not turn the record's value into
    // 120.0.
    EXPECT_TRUE(f.at(rect)["size"]["width"].is_number_integer());
    EXPECT_EQ(f.at(rect)["size"]["width"], 120);
    EXPECT_EQ(f.e().history().entries().back().action, "modify_size");

    // Without a leading # the letters keep their case; with one they are put in capitals. Text
    // that is no colour becomes black instead of being refused.
    f.edit(rect, "fill", "abc123");
    EXPECT_EQ(f.at(rect)["fill"], "#abc123");
    f.edit(rect, "fill", "#abc123");
    EXPECT_EQ(f.at(rect)["fill"], "#ABC123");
    f.edit(rect, "fill", "red");
    EXPECT_EQ(f.at(rect)["fill"], "#000000");
    const std::size_t steps = f.e().history().size();
    // Leaving the colour entry without a change adds no undo step.
    EXPECT_FALSE(f.edit(rect, "fill", "#000000").any());
    EXPECT_EQ(f.e().history().size(), steps);
    EXPECT_FALSE(f.edit(rect, "layer", "middle").any());  // not a word the menu offers
    f.edit(rect, "layer", "overlay");
    f.edit(rect, "radius", "12.9");
    // Cut toward zero, not rounded to 13.
    EXPECT_EQ(f.at(rect)["radius"], 12);
    // Only the layer and the radius count; the unchanged colour and the refused word added
    // nothing.
    EXPECT_EQ(f.e().history().size(), steps + 2);

    // Undo walks back through every step.
    for (int i = 0; i < 7; ++i) f.e().undo();
    // Seven undos match seven stored changes: x, width, three colours, layer and radius. The
    // colour key is gone afterwards, because undo restores its absence and not the default black.
    EXPECT_EQ(f.at(rect)["position"]["x"], 5);
    EXPECT_EQ(f.at(rect)["size"]["width"], 50);
    EXPECT_FALSE(f.at(rect).contains("fill"));
}

TEST(PropertyModel, OverlayImageRotationOpacitySlidersAndBackgroundRemoval) {
    DesignerDocument doc;
    const ElementId image = doc.add_decoration(
        Value{{"type", "image"}, {"remove_bg_tolerance", 120}, {"remove_bg", "YES"}});
    // Has no remove_bg, which reads as mode none, and a tolerance that is not a number, which
    // shows as 28.
    const ElementId plain = doc.add_decoration(Value{{"type", "image"}, {"remove_bg_tolerance", "abc"}});
    Fixture f(std::move(doc));
    // The number is cut to a whole degree and then wrapped into one turn: -90 + 360 = 270 and 450
    // - 360 = 90. An emptied entry means 0 here, while other number entries refuse it.
    for (const auto& [typed, stored] : {std::pair{"-90", 270}, {"450", 90}, {"45.9", 45}, {"", 0}}) {
        f.edit(image, "rotation", typed);
        EXPECT_EQ(f.at(image)["rotation"], stored) << typed;
    }
    EXPECT_EQ(f.row(image, "rotation").shown, "0");

    EXPECT_EQ(f.row(image, "remove_bg").shown, "auto");  // "YES" reads as auto
    // 120 is capped to the slider's upper end of 80 for display only.
    EXPECT_EQ(f.row(image, "remove_bg_tolerance").shown, "80");
    EXPECT_TRUE(f.row(image, "remove_bg_tolerance").enabled);
    EXPECT_EQ(f.at(image)["remove_bg_tolerance"], 120);  // showing it changes nothing
    EXPECT_EQ(f.row(plain, "remove_bg_tolerance").shown, "28");
    EXPECT_FALSE(f.row(plain, "remove_bg_tolerance").enabled);  // mode none
    // The mode decides whether the tolerance row is enabled, so the panel has to be rebuilt after
    // this change.
    EXPECT_TRUE(f.edit(plain, "remove_bg", "white").has(RedrawProperties));
    EXPECT_TRUE(f.row(plain, "remove_bg_tolerance").enabled);

    // A slider drag writes as it goes and is one undo step when it ends.
    const std::size_t steps = f.e().history().size();
    for (const char* v : {"0.9", "0.6", "0.37"}) edit_property(f.e(), image, "opacity", v, EditMode::Live);
    // Live edits reach the record at once but not the history. Without the finishing call below,
    // the drag would leave no step to undo.
    EXPECT_EQ(f.e().history().size(), steps);
    EXPECT_EQ(f.row(image, "opacity").value_label, "37%");
    finish_live_edit(f.e(), image, "opacity");
    EXPECT_EQ(f.e().history().size(), steps + 1);
    EXPECT_EQ(f.e().history().entries().back().action, "modify_opacity");
    f.edit(image, "remove_bg_tolerance", "33");
    EXPECT_EQ(f.at(image)["remove_bg_tolerance"], 33);
    // The first undo takes back the tolerance and the second the whole drag. The opacity key
    // vanishes, so none of the values passed on the way was kept as a step.
    f.e().undo();
    f.e().undo();
    EXPECT_FALSE(f.at(image).contains("opacity"));
}

TEST(PropertyModel, ChangingAnOverlayPictureIsAnUndoStepThatBringsTheOldPictureBack) {
    test::TempDir dir;
    const fs::path old_pic = dir / "old.png", new_pic = dir / "new.png";
    // The stored 200 x 150 matches neither picture's pixels, so the size checks below can tell a
    // kept size from a newly read one.
    QImage a(40, 30, QImage::Format_RGB32), b(64, 16, QImage::Format_ARGB32);
    a.fill(Qt::red);
    b.fill(Qt::transparent);
    ASSERT_TRUE(a.save(QString::fromStdString(old_pic.string())));
    ASSERT_TRUE(b.save(QString::fromStdString(new_pic.string())));
    // Has a picture's extension but not its content, so the change can only fail on reading the
    // file.
    test::write_file(dir / "broken.png", "not a picture");

    DesignerDocument doc;
    const ElementId image = doc.add_decoration(Value{{"type", "image"}, {"path", old_pic.string()},
                                                     {"size", {{"width", 200}, {"height", 150}}}});
    Fixture f(std::move(doc));
    const PictureChange bad = change_overlay_picture(f.e(), image, (dir / "broken.png").string());
    EXPECT_FALSE(bad.error.empty());
    // The new picture is read before the record is touched; a failure leaves the old path in
    // place.
    EXPECT_EQ(f.at(image)["path"], old_pic.string());

    const PictureChange ok = change_overlay_picture(f.e(), image, new_pic.string());
    ASSERT_TRUE(ok.error.empty());
    EXPECT_TRUE(ok.redraw.has(RedrawProperties));
    EXPECT_EQ(f.at(image)["path"], new_pic.string());
    EXPECT_EQ(f.at(image)["size"], (Value{{"width", 64}, {"height", 16}}));  // the picture's pixel size
    EXPECT_EQ(f.e().history().entries().back().action, "change_image");
    f.e().undo();
    // Path and size were changed together and come back with a single undo. Two separate steps
    // would leave the old picture in the new picture's size.
    EXPECT_EQ(f.at(image)["path"], old_pic.string());
    EXPECT_EQ(f.at(image)["size"], (Value{{"width", 200}, {"height", 150}}));
    f.e().redo();
    EXPECT_EQ(f.at(image)["path"], new_pic.string());
}

TEST(PropertyModel, FieldEditorsBoxesDefaultsAndAFontSizeOfZeroIsNeverStored) {
    DesignerDocument doc;
    // Has no size, so the first size edit below has to create one.
    const ElementId para = doc.add_field(Value{{"id", "p"}, {"type", "paragraph"}, {"font_size", 14}});
    const ElementId text = doc.add_field(Value{{"id", "t"}, {"align", "justify"}, {"position", {{"x", 3}, {"y", 4}}}});
    Fixture f(std::move(doc));
    EXPECT_EQ(f.row(para, "align").shown, "right");
    EXPECT_EQ(f.row(para, "align").choices.size(), 4u);
    EXPECT_EQ(f.row(text, "align").shown, "left");  // justify is no choice for a text field
    EXPECT_EQ(f.at(text)["align"], "justify");      // ... and the record keeps it
    EXPECT_EQ(f.row(para, "justify_last").choices.front().label, "خودکار");

    f.edit(para, "size.width", "4");
    // 4 is raised to the smallest width of 10, and the untouched side gets the default height of
    // 140, so the record never holds half a size.
    EXPECT_EQ(f.at(para)["size"], (Value{{"width", 10.0}, {"height", 140}}));  // the box is made first
    EXPECT_FALSE(f.edit(para, "size.height", "12,5").any());
    // Line height and padding do not refuse unreadable text: they store their defaults, 1.35 and
    // 6.
    f.edit(para, "line_height", "abc");
    EXPECT_EQ(f.at(para)["line_height"], 1.35);
    f.edit(para, "padding", "abc");
    EXPECT_EQ(f.at(para)["padding"], 6.0);
    f.edit(para, "sample_text", "سلام\nدنیا");
    // The line break is kept as typed.
    EXPECT_EQ(f.at(para)["sample_text"], "سلام\nدنیا");
    EXPECT_TRUE(f.edit(para, "align", "justify").has(RedrawProperties));

    // Unlike line height, a bad font size is refused, so the 14 stays instead of falling back to a
    // default.
    for (const char* bad : {"0", "-3", "abc"}) {
        EXPECT_FALSE(f.edit(para, "font_size", bad).any()) << bad;
        EXPECT_EQ(f.at(para)["font_size"], 14) << bad;
    }
    // Persian digits and a decimal comma can stand in one entry, as in the position below.
    f.edit(para, "font_size", "۱۸,۵");
    EXPECT_EQ(f.at(para)["font_size"], 18.5);
    EXPECT_EQ(f.e().history().entries().back().action, "modify_font_size");
    f.edit(text, "position.x", "۱۲۰,۵");
    EXPECT_EQ(f.at(text)["position"]["x"], 120.5);
    EXPECT_EQ(f.e().history().entries().back().action, "modify_field_position");

    // Whatever a hand-written record holds, the renderer draws a size of 0
    // or below at one pixel instead of failing.
    for (double size : {0.0, -5.0}) {
        const Value field{{"id", "z"}, {"font_size", size}, {"position", {{"x", 10}, {"y", 10}}}};
        // The two draw calls need no assertion of their own, because an exception escaping from
        // them already fails the test.
        QImage page(100, 60, QImage::Format_RGB32);
        page.fill(Qt::white);
        draw_single_line_field(page, field, "۱۲۳", 1.0);
        const Value para_field{{"id", "z"}, {"type", "paragraph"}, {"font_size", size}};
        draw_paragraph_field(page, para_field, "متن", 1.0);
        EXPECT_NO_THROW(render_field_to_image(field, "abc", 2.0)) << size;
    }
}

TEST(PropertyModel, ImageSlotRowsAndQuickPlacementsOnA4) {
    DesignerDocument doc;
    doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_0"}, {"position", {{"x", 0}, {"y", 0}}},
                             {"size", {{"width", 200}, {"height", 200}}}});
    const ElementId one_slot_field = doc.add_field(Value{{"id", "a"}, {"image_slot", 5}});
    Fixture single(std::move(doc));
    // With a single slot there is nothing to choose, so the row is left out even though the field
    // stores a slot number.
    EXPECT_EQ(find_row(property_model(single.e().document(), one_slot_field), "image_slot"), nullptr);

    DesignerDocument doc3;
    // The boxes cover x 0 to 180, 200 to 380 and 400 to 580, with gaps of 20, so a point lies in
    // one box at most.
    for (int k = 0; k < 3; ++k)
        doc3.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_" + std::to_string(k)},
                                  {"position", {{"x", 200 * k}, {"y", 0}}}, {"size", {{"width", 180}, {"height", 180}}}});
    const ElementId field = doc3.add_field(Value{{"id", "price"}, {"image_slot", 5}, {"position", {{"x", 410}, {"y", 90}}}});
    const ElementId form = doc3.add_field(Value{{"id", "q"}, {"type", "form_field"}});
    Fixture f(std::move(doc3));
    const PropertyRow& slot = f.row(field, "image_slot");
    // The automatic entry plus one for each of the three boxes.
    ASSERT_EQ(slot.choices.size(), 4u);
    EXPECT_EQ(slot.choices[0].label, "خودکار (تصویر اصلی صفحه)");
    // Labels count from 1, but the stored slot counts from 0: this label stands for slot 2.
    EXPECT_EQ(slot.choices[3].label, "تصویر 3");
    EXPECT_EQ(slot.shown, "");  // a stored slot of 5 shows as the automatic entry
    EXPECT_EQ(find_row(property_model(f.e().document(), form), "image_slot"), nullptr);

    EXPECT_TRUE(f.edit(field, "image_slot", "1").has(RedrawFieldList));
    EXPECT_EQ(f.at(field)["image_slot"], 1);
    // Only slots 0 to 2 exist, so 7 is refused and the stored 1 stays.
    EXPECT_FALSE(f.edit(field, "image_slot", "7").any());
    f.edit(field, "image_slot", "");
    // Automatic is stored as a missing key, not as an empty value.
    EXPECT_FALSE(f.at(field).contains("image_slot"));
    // This key acts as a button: the text is empty and the slot comes from the field's position.
    // 410 lies between 400 and 580 and 90 between 0 and 180, which is the third box.
    f.edit(field, "infer_image_slot", "");
    EXPECT_EQ(f.at(field)["image_slot"], 2);  // the box that holds (410, 90)

    struct Case {
        const char* button;
        const char* axis;
        long long value;
    };
    // Each button writes one axis, so x stays at 555 through the last three. Bottom takes off the
    // margin and the field's font size: 841.89 - 40 - 24 = 777.
    for (const Case& c : {Case{"left", "x", 40}, Case{"center_x", "x", 297}, Case{"right", "x", 555},
                          Case{"top", "y", 40}, Case{"center_y", "y", 420}, Case{"bottom", "y", 777}}) {
        EXPECT_TRUE(f.edit(field, "quick_place", c.button).has(RedrawProperties)) << c.button;
        EXPECT_EQ(f.at(field)["position"][c.axis], c.value) << c.button;
    }
    EXPECT_EQ(f.row(field, "position.y").shown, "777");  // the rebuilt panel shows it
    f.e().undo();
    // One undo takes back only the last button and returns to center_y.
    EXPECT_EQ(f.at(field)["position"]["y"], 420);
}

TEST(PropertyModel, LogoEditorsPlaceTheFirstLogoBox) {
    DesignerDocument doc;
    const ElementId first = doc.add_decoration(Value{{"type", "logo"}, {"position", {{"x", 1}, {"y", 2}}}});
    const ElementId second = doc.add_decoration(Value{{"type", "logo"}});
    // Gives neither anchor, offsets nor maximum size, so the rows below show the defaults the
    // placements also use.
    doc.block("logo") = Value{{"enabled", true}};
    Fixture f(std::move(doc));
    EXPECT_EQ(f.row(first, "position").shown, "top_left");
    EXPECT_EQ(f.row(first, "size.width").shown, "180");
    EXPECT_EQ(f.row(first, "offset_x").shown, "40");

    struct Case {
        const char* anchor;
        long long x, y;
    };
    // The first pass edits through the second logo; the later ones go through the first, which the
    // edit has selected.
    f.e().select(second);
    // Each anchor differs from the one before, beginning with the default top_left, so each pass
    // is a real change and gets its own step.
    for (const Case& c : {Case{"top_center", 207, 40}, Case{"top_right", 375, 40}, Case{"bottom_right", 375, 681},
                          Case{"center", 207, 360}, Case{"bottom_left", 40, 681}, Case{"bottom_center", 207, 681},
                          Case{"top_left", 40, 40}}) {
        EXPECT_TRUE(f.edit(f.e().selection(), "position", c.anchor).has(RedrawProperties)) << c.anchor;
        EXPECT_EQ(f.at(first)["position"], (Value{{"x", c.x}, {"y", c.y}})) << c.anchor;
        EXPECT_EQ(f.at(first)["size"], (Value{{"width", 180}, {"height", 120}}));
        EXPECT_EQ(f.e().selection(), first);  // the selection moves to the placed box
        EXPECT_EQ(f.e().history().entries().back().action, "logo_position");
    }
    EXPECT_FALSE(f.at(second).contains("position"));

    // The box's own width changes only the box; an offset puts it back to the maximum size.
    f.edit(first, "size.width", "90");
    // This row writes to the box's own record and not to the logo block, so the next placement
    // overwrites it with the block's maximum size.
    EXPECT_EQ(f.at(first)["size"]["width"], 90);
    f.edit(first, "position", "top_right");
    f.edit(first, "max_width", "700");
    // 595.28 - 40 - 700 is negative, so the corner is raised to 0.
    EXPECT_EQ(f.at(first)["position"]["x"], 0);
    f.edit(first, "offset_y", "12,5");  // no comma for whole numbers: ignored
    // A null fallback shows that the key was never written, not even with a default.
    EXPECT_EQ(f.e().document().find_block("logo")->value("offset_y", Value()), Value());
    f.edit(first, "max_width", "180");
    f.edit(first, "offset_x", "10");
    // 595.28 - 10 - 180 = 405.28, with the maximum width back at 180.
    EXPECT_EQ(f.at(first)["position"]["x"], 405);
    EXPECT_EQ(f.at(first)["size"]["width"], 180);
    f.edit(first, "enabled", "0");
    // The entry's "0" is stored as a boolean.
    EXPECT_EQ(f.e().document().find_block("logo")->at("enabled"), false);
    // Every placement was an undo step.
    for (int i = 0; i < 3; ++i) f.e().undo();
    // The three undos take back enabled, offset_x and the maximum of 180. That returns to the
    // maximum of 700, whose corner was 0; the ignored offset_y left no step in between.
    EXPECT_EQ(f.at(first)["position"]["x"], 0);
}

TEST(PropertyModel, ProductImageEditorsAspectRatiosAndPlacement) {
    DesignerDocument doc;
    const ElementId first = doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_0"}});
    const ElementId second = doc.add_decoration(Value{{"type", "main_image"}, {"id", "main_image_1"},
                                                      {"size", {{"width", 300}, {"height", 300}}}});
    // Only the older single word is set, so the vertical row has to fall back to it while the
    // horizontal row shows its default.
    doc.block("image") = Value{{"position", "top"}};
    Fixture f(std::move(doc));
    EXPECT_EQ(f.row(first, "size.width").shown, "500");
    EXPECT_EQ(f.row(first, "size.height").shown, "600");
    EXPECT_EQ(f.row(first, "vertical_position").shown, "top");  // the older single word
    EXPECT_EQ(f.row(first, "horizontal_position").shown, "center");
    EXPECT_EQ(f.row(first, "fit_mode").shown, "contain");
    EXPECT_EQ(f.row(first, "resize_image").shown, "1");
    EXPECT_EQ(f.row(first, "aspect").buttons.size(), 9u);

    EXPECT_TRUE(f.edit(first, "aspect", "16:9").has(RedrawProperties));
    // 500 * 9 / 16 = 281.25, cut to 281. Storing the height alone would leave a size without a
    // width.
    EXPECT_EQ(f.at(first)["size"], (Value{{"width", 500}, {"height", 281}}));  // the missing width is written
    EXPECT_EQ(f.e().history().entries().back().action, "aspect_ratio");
    EXPECT_FALSE(f.edit(first, "aspect_custom", "0:1").any());
    EXPECT_FALSE(f.edit(first, "aspect_custom", "a:1").any());
    // Works on the slot that was passed in, not on the first one: 300 / 3 = 100.
    f.edit(second, "aspect_custom", "3:1");
    EXPECT_EQ(f.at(second)["size"]["height"], 100);
    f.e().undo();
    f.e().undo();
    // The refused ratios made no steps, so two undos are enough to remove the size again.
    EXPECT_FALSE(f.at(first).contains("size"));

    // With the second slot selected, choosing top moves the first slot and selects it.
    f.e().select(second);
    f.edit(second, "vertical_position", "bottom");
    EXPECT_EQ(f.e().selection(), first);
    // The horizontal word is still centred, giving x 47, and y is 841.89 - 50 - 600 = 191.
    EXPECT_EQ(f.at(first)["position"], (Value{{"x", 47}, {"y", 191}}));
    const Value* image = f.e().document().find_block("image");
    // The choice is written under both keys, so a reader of the older single word gets the same
    // answer.
    EXPECT_EQ(image->at("vertical_position"), "bottom");
    EXPECT_EQ(image->at("position"), "bottom");
    f.edit(first, "horizontal_position", "left");
    f.edit(first, "vertical_position", "top");
    EXPECT_EQ(f.at(first)["position"], (Value{{"x", 50}, {"y", 50}}));
    EXPECT_EQ(f.row(first, "horizontal_position").shown, "left");
    f.edit(first, "margin", "20.9");
    // The margin is cut to 20, and the slot is placed again at once on both axes.
    EXPECT_EQ(f.at(first)["position"], (Value{{"x", 20}, {"y", 20}}));
    f.edit(first, "fit_mode", "cover");
    f.edit(first, "resize_image", "0");
    // Stored on the slot's own record, unlike the placement words, which go to the image block.
    EXPECT_EQ(f.at(first)["resize_image"], false);
    // The edit was made through this slot, yet only the first one was given a position.
    EXPECT_FALSE(f.at(second).contains("position"));
}
