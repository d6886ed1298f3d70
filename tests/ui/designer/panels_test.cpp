// The layers list and the properties panel driven as a person would: rows
// and buttons clicked, numbers typed key by key (Persian digits too), and
// Control+Z after each change.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QSlider>

#include "core/designer/canvas_geometry.h"
#include "core/designer/editor_model.h"
#include "core/templates/template_manager.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/designer_test_util.h"
#include "ui/designer/layers_panel.h"
#include "ui/designer/properties_panel.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;
using designer::ElementId;
using designer::no_element;
namespace fs = std::filesystem;

namespace {

// Types `text` into an entry key by key, as the keyboard would, then Return.
void type_and_enter(QLineEdit* entry, const QString& text, bool enter = true) {
    // ASSERT_NE returns from this helper alone. When the row has no entry, the failure is recorded
    // but the calling test goes on to its next line.
    ASSERT_NE(entry, nullptr);
    // A message box shown before may have left no window active.
    QApplication::setActiveWindow(entry->window());
    entry->setFocus();
    // With the old text selected, the first typed character replaces it. Without this "-8" would
    // be added to the number already shown.
    entry->selectAll();
    // The key code is 0 and the character travels as the event's text, which is what QLineEdit
    // inserts. Persian and Arabic-Indic digits therefore need no key code of their own.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(entry, &press);
    }
    // With `enter` false the typed text stays in the entry, not confirmed, and the entry keeps the
    // focus. The caller then moves the focus away to test what leaving does.
    if (enter) {
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(entry, &ret);
    }
}

// A builder window on its own temporary store, opened on a given record. Members are destroyed in
// reverse order, so the window goes first, then the store it was given, then the directory under
// both. The accessors go through `modal` at each call, so a test sees the panels and the document
// as they are now.
struct Window {
    test::TempDir tmp;
    std::unique_ptr<TemplateManager> store;
    std::unique_ptr<TemplateBuilderModal> modal;

    explicit Window(const Value& record) {
        store = std::make_unique<TemplateManager>(tmp / "templates");
        modal = std::make_unique<TemplateBuilderModal>(nullptr, *store, record);
        modal->show();
        // Focus moves (and leaving an entry) only happen in the active window.
        modal->activateWindow();
        QApplication::setActiveWindow(modal.get());
        // That snapshot is the state undo() can go back to, so a test must not change anything
        // before this wait is over.
        test::spin(150);  // the first undo snapshot
    }
    // The destructor body runs before the members are destroyed, so the window is closed while it
    // and its store still exist.
    ~Window() { modal->_on_close(); }
    designer::DesignerEditor& editor() { return modal->editor(); }
    PropertiesPanel& panel() { return *modal->properties_panel; }
    LayersPanel& layers() { return *modal->layers_panel; }
    // Looks the element up at each call, so a check after an undo reads the current value. The id
    // must be in the document, because the result is dereferenced directly.
    const Value& at(ElementId id) { return *editor().document().find(id); }
    // Control+Z with the page focused (an entry keeps the key to itself).
    void undo() {
        test::spin(5);
        modal->canvas->setFocus();
        test::spin(5);
        // The key is sent to the window itself, not to the canvas. The window decides by which
        // widget has the focus whether to act on it, hence the setFocus() before.
        test::press_ctrl(modal.get(), Qt::Key_Z);
        test::spin(5);
    }
    // Selects a decoration through its "انتخاب" button.
    void pick(ElementId id) {
        for (const auto& row : layers().rows)
            if (row.id == id) {
                row.select->click();
                test::spin(5);
                // Leaves the loop at once, since the click may have changed the rows it runs over.
                return;
            }
        // Not fatal: the test goes on with whatever was selected before, so later failures may
        // follow from this one.
        ADD_FAILURE() << "no layer row";
    }
    QColor canvas_pixel_at_page(double x, double y) {
        // Page units become display units by scale and the page's corner, then viewport pixels by
        // to_view(). At a scale of 0.5 with the page's left edge at 20, a page x of 150 becomes 20
        // + 150 * 0.5 = 95. grab() paints the viewport for the picture, so the pixel shows the
        // current state.
        const designer::DisplayList list = modal->canvas->display();
        const QPoint at = modal->canvas->to_view(
            QPointF(list.page.left() + x * list.scale, list.page.top() + y * list.scale));
        const QImage shot = modal->canvas->viewport()->grab().toImage();
        return shot.pixelColor(at);
    }
};

// Puts the given decorations and fields in place of the sample's own. Without a second argument
// the fields become an empty array, so a test meets no elements it did not ask for.
Value record_with(Value decorations, Value fields = Value::array()) {
    Value r = test::sample_record("panels", "پنل‌ها");
    r["config"]["decorations"] = std::move(decorations);
    r["config"]["fields"] = std::move(fields);
    return r;
}

}  // namespace

TEST(LayersPanel, RowsTopFirstMovesSelectAndDelete) {
    {
        // The record has a field but no decoration, and the list still counts as empty: rows stand
        // for decorations, and fields get none. The inner block closes this window before the next
        // one opens.
        Window empty(record_with(Value::array(), Value::array({Value{{"id", "a"}}})));
        ASSERT_NE(empty.layers().empty_label, nullptr);
        EXPECT_EQ(empty.layers().empty_label->text(), "هیچ لایهای وجود ندارد");
        EXPECT_NE(empty.panel().nothing_label, nullptr);
        EXPECT_EQ(empty.panel().nothing_label->text(), "آیتمی انتخاب نشده است");
    }
    Window w(record_with(Value::array({Value{{"type", "polygon"}, {"points", Value::array()}},
                                       Value{{"type", "main_image"}, {"id", "main_image_0"}},
                                       Value{{"type", "main_image"}, {"id", "main_image_1"}},
                                       Value{{"type", "main_image"}, {"id", "main_image_2"}}})));
    auto texts = [&] {
        std::vector<QString> out;
        for (const auto& r : w.layers().rows) out.push_back(r.label->text());
        return out;
    };
    using T = std::vector<QString>;
    // The record holds the bottom layer first and the list shows the top one first. The leading
    // number is the place in the record counted from 1, and the product number is the one in the
    // id plus 1: main_image_2 at index 3 reads "4." and product 3.
    EXPECT_EQ(texts(), (T{"4. عکس محصول 3", "3. عکس محصول 2", "2. عکس محصول 1", "1. چندضلعی"}));
    w.layers().rows.front().up->click();    // already on top
    w.layers().rows.back().down->click();   // already at the bottom
    EXPECT_EQ(texts().front(), "4. عکس محصول 3");
    // Product 3 goes down twice: 3,2,1 becomes 2,3,1 and then 2,1,3. After the first move it sits
    // in rows[1], which is why the second click uses that index; the spin in between lets the list
    // catch up.
    w.layers().rows.front().down->click();
    test::spin(5);
    w.layers().rows[1].down->click();
    test::spin(5);
    EXPECT_EQ(texts(), (T{"4. عکس محصول 2", "3. عکس محصول 1", "2. عکس محصول 3", "1. چندضلعی"}));
    // Each move is its own undo step, so one undo gives 2,3,1 and not the opening order.
    w.undo();
    EXPECT_EQ(texts(), (T{"4. عکس محصول 2", "3. عکس محصول 3", "2. عکس محصول 1", "1. چندضلعی"}));

    // Select the polygon while the rectangle tool is chosen: the select tool
    // comes back and the panel shows only its title.
    w.editor().set_tool(designer::Tool::Rect);
    // Taken as an id because row numbers and places change with each move, while the id stays with
    // the element.
    const ElementId polygon = w.layers().rows.back().id;
    w.pick(polygon);
    EXPECT_EQ(w.editor().selection(), polygon);
    EXPECT_EQ(w.editor().tool(), designer::Tool::Select);
    EXPECT_EQ(w.panel().built_for, polygon);
    EXPECT_EQ(w.panel().nothing_label, nullptr);
    EXPECT_TRUE(w.panel().content->findChildren<QWidget*>().isEmpty());

    // Delete from the list, then Control+Z brings it back.
    w.layers().rows.back().remove->click();
    test::spin(5);
    EXPECT_EQ(w.layers().rows.size(), 3u);
    // Deleting the selected element also clears the selection, so the panel falls back to its
    // "nothing selected" label.
    EXPECT_NE(w.panel().nothing_label, nullptr);
    w.undo();
    ASSERT_EQ(w.layers().rows.size(), 4u);
    // The polygon comes back at its old place at the bottom, not on top as a newly added layer
    // would be.
    EXPECT_EQ(w.layers().rows.back().label->text(), "1. چندضلعی");
}

TEST(PropertiesPanel, ShapesLinesAndFieldsAreEditedFromTheirPanelsAndUndone) {
    Window w(record_with(
        Value::array({Value{{"type", "rect"}, {"position", {{"x", 10}, {"y", 10}}}, {"size", {{"width", 50}, {"height", 50}}},
                            {"fill", "#336699"}},
                      Value{{"type", "line"}, {"points", {{{"x", 0}, {"y", 0}}, {{"x", 100}, {"y", 0}}}}}}),
        Value::array({Value{{"id", "title"}, {"type", "text"}, {"font_size", 20}, {"position", {{"x", 5}, {"y", 5}}}}})));
    auto& doc = w.editor().document();
    // The ids are read once and used through every edit and undo below; they do not depend on the
    // element's values.
    const ElementId rect = doc.decoration_at(0), line = doc.decoration_at(1), field = doc.field_at(0);

    w.pick(rect);
    auto& p = w.panel();
    type_and_enter(p.row_widget<QLineEdit>("size.width"), "۱۲۰");
    EXPECT_EQ(w.at(rect)["size"]["width"], 120);
    type_and_enter(p.row_widget<QLineEdit>("position.x"), "١٢,٥");  // Arabic-Indic digits and a comma
    EXPECT_EQ(w.at(rect)["position"]["x"], 12.5);
    // Typed and left without Return: a shape's X is not applied.
    type_and_enter(p.row_widget<QLineEdit>("position.y"), "99", false);
    p.row_widget<QLineEdit>("size.height")->setFocus();
    test::spin(5);
    EXPECT_EQ(w.at(rect)["position"]["y"], 10);
    // Must be set up before the click, which does not return until the dialog has closed. The
    // timer fires inside the dialog's own event loop and presses its buttons there.
    test::when_shown<ColorPickerDialog>([](ColorPickerDialog* d) {
        d->palette_buttons[0]->click();
        d->ok_btn->click();
    });
    p.row_button("fill", "pick")->click();
    test::spin(5);
    // Copied out as a string, so it can still be compared after the record changes. The test does
    // not fix which colour the first palette button holds, just that it differs from the old one.
    const std::string picked = w.at(rect)["fill"].get<std::string>();
    EXPECT_NE(picked, "#336699");
    EXPECT_EQ(p.row_widget<QLineEdit>("fill")->text().toStdString(), picked);
    p.row_widget<QComboBox>("layer")->setCurrentText("overlay");
    EXPECT_EQ(w.at(rect)["layer"], "overlay");
    // Four steps are taken back in reverse: layer, fill, X, width. The Y that was typed and left
    // made no step; had it made one, the fourth undo would stop at X and the width would still be
    // 120.
    w.undo();
    // The rectangle had no "layer" key at first, so undo has to remove the key and not write some
    // default into it.
    EXPECT_FALSE(w.at(rect).contains("layer"));
    w.undo();
    EXPECT_EQ(w.at(rect)["fill"], "#336699");
    w.undo();
    w.undo();
    EXPECT_EQ(w.at(rect)["position"]["x"], 10);
    EXPECT_EQ(w.at(rect)["size"]["width"], 50);

    w.pick(line);
    type_and_enter(w.panel().row_widget<QLineEdit>("width"), "۴");
    EXPECT_EQ(w.at(line)["width"], 4);

    // A field is selected on the page; its panel refuses a size of 0.
    w.modal->apply(w.editor().select(field));
    auto& fp = w.panel();
    type_and_enter(fp.row_widget<QLineEdit>("font_size"), "0");
    EXPECT_EQ(w.at(field)["font_size"], 20);
    type_and_enter(fp.row_widget<QLineEdit>("font_size"), "-8");
    EXPECT_EQ(w.at(field)["font_size"], 20);
    type_and_enter(fp.row_widget<QLineEdit>("font_size"), "۳۰");
    EXPECT_EQ(w.at(field)["font_size"], 30);
    fp.row_button("quick_place", "right")->click();
    test::spin(5);
    // Fits a page 595 wide with a margin of 40: 595 - 40 = 555.
    EXPECT_EQ(w.at(field)["position"]["x"], 555);
    // The panel was built again and shows the new X at once.
    EXPECT_EQ(w.panel().row_widget<QLineEdit>("position.x")->text(), "555");
    w.panel().row_button("align", "center")->click();
    test::spin(5);
    EXPECT_EQ(w.at(field)["align"], "center");
    EXPECT_EQ(w.panel().row_widget<QComboBox>("align")->currentText(), "center");
    w.undo();
    w.undo();
    EXPECT_EQ(w.at(field)["position"]["x"], 5);
    w.undo();
    EXPECT_EQ(w.at(field)["font_size"], 20);
}

TEST(PropertiesPanel, ChangingAnOverlayPictureCanBeUndoneAndTheOldPictureShowsAgain) {
    test::TempDir pics;
    const fs::path red = pics / "red.png", blue = pics / "blue.png";
    // Each picture is one plain colour, so a single pixel tells which one is drawn. The sizes
    // differ so that the size taken over from the new file can be checked as well.
    QImage a(80, 60, QImage::Format_RGB32), b(120, 90, QImage::Format_RGB32);
    a.fill(QColor("#FF0000"));
    b.fill(QColor("#0000FF"));
    ASSERT_TRUE(a.save(QString::fromStdString(red.string())));
    ASSERT_TRUE(b.save(QString::fromStdString(blue.string())));
    Window w(record_with(Value::array({Value{{"type", "image"}, {"path", red.string()}, {"layer", "overlay"},
                                             {"position", {{"x", 100}, {"y", 100}}},
                                             {"size", {{"width", 200}, {"height", 150}}}}})));
    const ElementId image = w.editor().document().decoration_at(0);
    w.pick(image);
    // The point (150, 150) lies inside the picture both before and after the change: it covers 100
    // to 300 by 100 to 250 now, and 100 to 220 by 100 to 190 with the blue file.
    EXPECT_EQ(w.canvas_pixel_at_page(150, 150), QColor("#FF0000"));

    test::MessageBoxRecorder boxes(true);
    QString next = QString::fromStdString((pics / "missing.png").string());
    // Takes the place of the file dialog, and returns whatever `next` holds at the time of the
    // click.
    w.panel().choose_picture = [&](QWidget*) { return next; };
    w.panel().row_button("change_picture", "")->click();
    EXPECT_EQ(boxes.last().title, "خطا");
    // U+2066 and U+2069 isolate the file name as left-to-right text, so that it keeps its order
    // inside the Persian sentence.
    EXPECT_EQ(boxes.last().text, QStringLiteral("خطا در بارگذاری تصویر:\nاین فایل به صورت تصویر باز نشد: \u2066missing.png\u2069"));
    EXPECT_EQ(w.at(image)["path"], red.string());

    next = QString::fromStdString(blue.string());
    w.panel().choose_picture = [&](QWidget*) { return next; };
    w.panel().row_button("change_picture", "")->click();
    test::spin(5);
    EXPECT_EQ(w.at(image)["size"], (Value{{"width", 120}, {"height", 90}}));
    EXPECT_EQ(w.panel().row_widget<QLabel>("path")->toolTip().toStdString(), blue.string());
    EXPECT_EQ(w.canvas_pixel_at_page(150, 150), QColor("#0000FF"));

    // An overlay image's X is applied on leaving the entry too.
    type_and_enter(w.panel().row_widget<QLineEdit>("position.x"), "۳۰", false);
    w.panel().row_widget<QLineEdit>("position.y")->setFocus();
    test::spin(5);
    EXPECT_EQ(w.at(image)["position"]["x"], 30.0);

    // Rotation and opacity from the panel.
    type_and_enter(w.panel().row_widget<QLineEdit>("rotation"), "-90");
    // Angles are stored from 0 up to a full turn: -90 + 360 = 270. The entry is rewritten to the
    // stored value too.
    EXPECT_EQ(w.at(image)["rotation"], 270);
    EXPECT_EQ(w.panel().row_widget<QLineEdit>("rotation")->text(), "270");
    w.panel().row_widget<QSlider>("opacity")->setValue(40);
    EXPECT_EQ(w.at(image)["opacity"], 0.4);
    EXPECT_EQ(w.panel().row_widget<QLabel>("opacity:value")->text(), "40%");
    // The tolerance has no meaning until a background colour to remove is chosen, so its slider
    // stays disabled until the menu below is set.
    EXPECT_FALSE(w.panel().row_widget<QSlider>("remove_bg_tolerance")->isEnabled());
    w.panel().row_widget<QComboBox>("remove_bg")->setCurrentIndex(2);  // "سفید"
    EXPECT_EQ(w.at(image)["remove_bg"], "white");
    EXPECT_TRUE(w.panel().row_widget<QSlider>("remove_bg_tolerance")->isEnabled());

    // Five steps were made: picture, X, rotation, opacity, background removal. Four undos take
    // back the last four, so the blue picture is still there; the fifth brings back the old path
    // and the old size together.
    for (int i = 0; i < 4; ++i) w.undo();
    EXPECT_EQ(w.at(image)["path"], blue.string());
    w.undo();
    EXPECT_EQ(w.at(image)["path"], red.string());
    EXPECT_EQ(w.at(image)["size"], (Value{{"width", 200}, {"height", 150}}));
    EXPECT_EQ(w.canvas_pixel_at_page(150, 150), QColor("#FF0000"));
}

TEST(PropertiesPanel, TheLogoByEachAnchorAndASlotAt16To9) {
    Value record = record_with(Value::array({Value{{"type", "logo"}, {"position", {{"x", 3}, {"y", 3}}}},
                                             Value{{"type", "main_image"}, {"id", "main_image_0"}},
                                             Value{{"type", "main_image"}, {"id", "main_image_1"},
                                                   {"size", {{"width", 300}, {"height", 200}}}}}));
    // These offsets and this largest box, 180 by 120, are what the anchors below are worked out
    // from. The logo starts at (3, 3), which no anchor gives, so even the first case has to move
    // it.
    record["config"]["logo"] = Value{{"offset_x", 40}, {"offset_y", 40}, {"max_width", 180}, {"max_height", 120}};
    Window w(record);
    auto& doc = w.editor().document();
    const ElementId logo = doc.decoration_at(0), slot0 = doc.decoration_at(1), slot1 = doc.decoration_at(2);
    w.pick(logo);
    struct Case {
        const char* anchor;
        long long x, y;
    };
    // The numbers fit a page of 595 by 841 with fractions cut off: right is 595 - 180 - 40 = 375,
    // centre (595 - 180) / 2 = 207.5 gives 207, bottom 841 - 120 - 40 = 681, middle (841 - 120) /
    // 2 = 360.5 gives 360.
    for (const Case& c : {Case{"top_center", 207, 40}, Case{"top_right", 375, 40}, Case{"bottom_left", 40, 681},
                          Case{"bottom_center", 207, 681}, Case{"bottom_right", 375, 681}, Case{"center", 207, 360},
                          Case{"top_left", 40, 40}}) {
        // Looked up again in each round, since a change can build the panel anew and leave an
        // older pointer behind.
        auto* menu = w.panel().row_widget<QComboBox>("position");
        ASSERT_NE(menu, nullptr) << c.anchor;
        menu->setCurrentText(c.anchor);
        test::spin(2);
        EXPECT_EQ(w.at(logo)["position"], (Value{{"x", c.x}, {"y", c.y}})) << c.anchor;
        EXPECT_EQ(w.panel().row_widget<QLineEdit>("position.x")->text(), QString::number(c.x)) << c.anchor;
    }
    type_and_enter(w.panel().row_widget<QLineEdit>("offset_x"), "۱۰");
    EXPECT_EQ(w.at(logo)["position"]["x"], 10);
    w.undo();
    EXPECT_EQ(w.at(logo)["position"], (Value{{"x", 40}, {"y", 40}}));
    // Takes back the last anchor, top_left, and lands on the one before it in the table, center.
    // Changing the order of the cases changes the numbers expected here.
    w.undo();
    EXPECT_EQ(w.at(logo)["position"], (Value{{"x", 207}, {"y", 360}}));

    // The second slot at 16:9, and the page-level placement moving the first.
    w.pick(slot1);
    w.panel().row_button("aspect", "16:9")->click();
    test::spin(5);
    // The width is kept and the height follows: 300 * 9 / 16 = 168.75, cut to 168.
    EXPECT_EQ(w.at(slot1)["size"], (Value{{"width", 300}, {"height", 168}}));
    EXPECT_EQ(w.panel().row_widget<QLineEdit>("size.height")->text(), "168");
    type_and_enter(w.panel().row_widget<QLineEdit>("aspect_custom:first"), "a");
    w.panel().row_button("aspect_custom", "apply")->click();
    EXPECT_EQ(w.at(slot1)["size"]["height"], 168);
    w.panel().row_widget<QComboBox>("vertical_position")->setCurrentText("top");
    test::spin(5);
    // This menu places the page's pictures, not the selected one: slot1 was selected, but the
    // first slot is moved and becomes the selection.
    EXPECT_EQ(w.editor().selection(), slot0);
    EXPECT_EQ(w.at(slot0)["position"], (Value{{"x", 47}, {"y", 50}}));
    EXPECT_EQ(w.panel().row_widget<QComboBox>("vertical_position")->currentText(), "top");
    w.undo();
    EXPECT_FALSE(w.at(slot0).contains("position"));
    // The refused ratio "a" left no undo step, so the next undo after the placement is already the
    // one for 16:9.
    w.undo();
    EXPECT_EQ(w.at(slot1)["size"], (Value{{"width", 300}, {"height", 200}}));
}

// A hand-written record with values of every wrong kind: each element's
// panel is built, shows something for every row and survives its sliders.
TEST(PropertiesPanel, OddRecordsStillGetTheirPanels) {
    std::ifstream file(fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "fuzz" / "corpus" / "designer_document" /
                       "panel_kinds.json");
    ASSERT_TRUE(file);
    Window w(Value::parse(file));
    auto& doc = w.editor().document();
    // Starts as a copy of the decoration ids, so adding the field ids does not touch the
    // document's own list.
    std::vector<ElementId> all(doc.decoration_ids());
    all.insert(all.end(), doc.field_ids().begin(), doc.field_ids().end());
    for (ElementId id : all) {
        w.modal->apply(w.editor().select(id));
        ASSERT_EQ(w.panel().built_for, id);
        // The sliders are collected once, before the first is moved. Events are handled after the
        // loop, so that a rebuild of the panel does not happen while these pointers are in use.
        for (auto* s : w.panel().content->findChildren<QSlider*>()) s->setValue(s->maximum());
        test::spin(1);
    }
    EXPECT_EQ(w.layers().rows.size(), doc.decoration_ids().size());
    // Numbers run against the row order: with ten decorations, row 4 from the top is number 10 - 4
    // = 6. With no usable number in the id, the label leaves the product number out.
    EXPECT_EQ(w.layers().rows[4].label->text(), "6. عکس محصول");  // an id too long to be a number
}
