// The designer's page driven with the pointer and the keys as a person
// would, down to the saved template drawn by the page compositor.
#include <cmath>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include "core/compose/page_compositor.h"
#include "core/designer/canvas_geometry.h"
#include "core/templates/template_manager.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/tools_panel.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"
#include "ui/designer/designer_test_util.h"

using namespace mirvalto;
using namespace mirvalto::designer;
namespace fs = std::filesystem;

namespace {

// The pointer and the keys on the canvas.
class Hand {
public:
    explicit Hand(TemplateBuilderModal* m) : m_(m), c_(m->canvas) {}

    // The viewport point of a page point, the view scrolled so it shows.
    QPoint at(double x, double y) {
        const double s = zoom();
        const QPointF canvas_point(PAGE_ORIGIN + x * s, PAGE_ORIGIN + y * s);
        QPoint v = c_->to_view(canvas_point);
        const QSize vp = c_->viewport()->size();
        if (v.x() < 40 || v.y() < 40 || v.x() > vp.width() - 10 || v.y() > vp.height() - 10) {
            c_->horizontalScrollBar()->setValue(static_cast<int>(canvas_point.x()) - vp.width() / 2);
            c_->verticalScrollBar()->setValue(static_cast<int>(canvas_point.y()) - vp.height() / 2);
            v = c_->to_view(canvas_point);
        }
        return v;
    }
    void send(QEvent::Type type, QPoint v, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(v), c_->viewport()->mapToGlobal(QPointF(v)), button, buttons, mods);
        QApplication::sendEvent(c_->viewport(), &e);
    }
    void click(QPoint v, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseButtonPress, v, Qt::LeftButton, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, v, Qt::LeftButton, Qt::NoButton, mods);
    }
    // A drag in view points, in small steps.
    void drag_view(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        for (int i = 1; i <= 8; ++i) send(QEvent::MouseMove, from + (to - from) * i / 8, Qt::NoButton, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
    }
    void drag(double x0, double y0, double x1, double y1, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPoint from = at(x0, y0);
        const QPoint to = from + QPoint(static_cast<int>(std::lround((x1 - x0) * zoom())),
                                        static_cast<int>(std::lround((y1 - y0) * zoom())));
        drag_view(from, to, mods);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(c_, &press);
    }

private:
    double zoom() const { return m_->editor().view().zoom; }
    TemplateBuilderModal* m_;
    TemplateCanvas* c_;
};

struct Designer {
    explicit Designer(const fs::path& dir) : store(dir), m(std::make_unique<TemplateBuilderModal>(nullptr, store)) {
        m->show();
        test::spin(150);  // the opening snapshot
    }
    DesignerEditor& editor() { return m->editor(); }
    const Value& last_decoration() { return editor().document().decorations().back(); }

    TemplateManager store;
    std::unique_ptr<TemplateBuilderModal> m;
};

// The pixels of a composed page that are not the page colour.
QRect ink_box(const QImage& page, QRgb background) {
    QRect box;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if ((page.pixel(x, y) & 0xffffff) != (background & 0xffffff)) box |= QRect(x, y, 1, 1);
    return box;
}

// The canvas pixels a picture item covers.
QRectF picture_pixels(const DisplayItem& item) {
    QRect box;
    for (int y = 0; y < item.picture.height(); ++y)
        for (int x = 0; x < item.picture.width(); ++x)
            if (qAlpha(item.picture.pixel(x, y)) > 0) box |= QRect(x, y, 1, 1);
    return QRectF(box.translated(item.box.topLeft().toPoint()));
}

// The print of one element of a saved template alone. The product-image
// slots stay in their order (photos go into slots by it) but, except the
// element itself, lie outside the page, so that no fallback photo is drawn.
QImage print_alone(const Value& saved, const std::string& list, std::size_t index, const std::vector<ImageModel>& photos,
                   const Value& values) {
    Value record = saved;
    Value& config = record["config"];
    const Value& decorations = saved["config"]["decorations"];
    Value kept = Value::array();
    for (std::size_t i = 0; i < decorations.size(); ++i) {
        const Value& deco = decorations[i];
        const bool self = list == "decorations" && i == index;
        if (self) kept.push_back(deco);
        else if (deco.value("type", std::string()) == "main_image")
            kept.push_back(Value{{"type", "main_image"}, {"id", deco["id"]}, {"position", {{"x", -5000}, {"y", -5000}}},
                                 {"size", {{"width", 1}, {"height", 1}}}});
    }
    config["decorations"] = kept;
    config["fields"] = Value::array();
    if (list == "fields") config["fields"].push_back(saved["config"]["fields"][index]);
    ImageModel first = photos.front();
    first.meta() = values;
    std::vector<ImageModel> page = photos;
    page[0] = first;
    ComposeRequest r;
    r.mode = ComposeMode::Preview;
    r.scale = 1.0;
    r.template_record = &record;
    r.first_record = &page[0];
    r.page_images = page;
    r.filter = ResampleFilter::Lanczos;
    return compose_page(r);
}

}  // namespace

class CanvasWindowTest : public ::testing::Test {
protected:
    test::TempDir tmp;
};

// Drawing every kind, editing with the pointer and the keys, guides, undo
// of each step, saving; the compositor then puts every element where the
// canvas showed it.
TEST_F(CanvasWindowTest, WhatIsDrawnOnTheCanvasPrintsWhereItWasShown) {
    test::MessageBoxRecorder boxes(true);
    Designer d(tmp / "templates");
    TemplateCanvas* canvas = d.m->canvas;
    ToolsPanel* tools = d.m->tools_panel;
    ASSERT_NE(canvas, nullptr);
    ASSERT_NE(tools, nullptr);
    Hand hand(d.m.get());
    auto& editor = d.editor();
    std::vector<std::size_t> steps{editor.history().size()};
    auto step_taken = [&](const char* action) {
        EXPECT_EQ(editor.history().entries().back().action, action);
        steps.push_back(editor.history().size());
    };

    tools->tool_buttons.at(Tool::Rect)->click();
    EXPECT_EQ(tools->current_tool, Tool::Rect);
    hand.drag(60, 60, 200, 140);
    ASSERT_EQ(editor.document().decorations().size(), 1u);
    EXPECT_EQ(tools->current_tool, Tool::Select);  // the bar follows the canvas
    step_taken("add_shape");
    tools->tool_buttons.at(Tool::Ellipse)->click();
    hand.drag(250, 60, 380, 150);
    step_taken("add_shape");
    tools->tool_buttons.at(Tool::Line)->click();
    hand.drag(60, 200, 300, 230);
    step_taken("add_line");
    tools->tool_buttons.at(Tool::Field)->click();
    hand.click(hand.at(420, 320));
    step_taken("add_field");
    tools->tool_buttons.at(Tool::Paragraph)->click();
    hand.click(hand.at(60, 420));
    step_taken("add_paragraph");
    // The first slot from the tools bar, the second drawn with its tool.
    tools->add_slot_btn->click();
    step_taken("add_main_image");
    tools->tool_buttons.at(Tool::MainImage)->click();
    hand.click(hand.at(400, 600));
    step_taken("add_main_image");
    ASSERT_EQ(editor.document().decorations().size(), 5u);
    EXPECT_EQ(editor.document().decorations()[4]["id"], "main_image_1");

    // Move the rectangle.
    const ElementId rect = editor.document().decoration_at(0);
    hand.drag(100, 100, 130, 120);
    EXPECT_EQ(editor.selection(), rect);
    EXPECT_DOUBLE_EQ((*editor.document().find(rect))["position"]["x"].get<double>(), 90);
    step_taken("move");
    // Resize the ellipse by its south-east handle with Shift.
    const ElementId oval = editor.document().decoration_at(1);
    hand.click(hand.at(315, 105));
    ASSERT_EQ(editor.selection(), oval);
    hand.drag(380, 150, 406, 150, Qt::ShiftModifier);
    const Value& ov = *editor.document().find(oval);
    EXPECT_DOUBLE_EQ(ov["size"]["width"].get<double>(), 156);
    EXPECT_DOUBLE_EQ(ov["size"]["height"].get<double>(), 156 * 90.0 / 130.0);
    step_taken("resize");
    // Nudge it: three keys, one step 400 ms after the last.
    for (int i = 0; i < 3; ++i) hand.key(Qt::Key_Right);
    hand.key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ((*editor.document().find(oval))["position"]["x"].get<double>(), 253);
    EXPECT_DOUBLE_EQ((*editor.document().find(oval))["position"]["y"].get<double>(), 70);
    test::spin(500);
    step_taken("nudge");
    // Copy and paste the line.
    const ElementId line = editor.document().decoration_at(2);
    editor.select(line);
    hand.key(Qt::Key_C, Qt::ControlModifier);
    hand.key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(editor.document().decorations().size(), 6u);
    EXPECT_EQ(d.last_decoration()["points"][0], (Value{{"x", 80.0}, {"y", 220.0}}));
    step_taken("paste");

    // Two guides from the rulers.
    hand.at(300, 300);
    QPoint v = hand.at(300, 300);
    hand.drag_view(QPoint(v.x(), 10), v);
    ASSERT_EQ(editor.guides().size(), 1u);
    EXPECT_NEAR(editor.guides()[0].position, 300, 1e-9);
    step_taken("guides");
    v = hand.at(450, 300);
    hand.drag_view(QPoint(10, v.y()), v);
    ASSERT_EQ(editor.guides().size(), 2u);
    EXPECT_NEAR(editor.guides()[1].position, 450, 1e-9);
    step_taken("guides");
    // Snap to them: the text field's anchor onto the vertical guide, the
    // rectangle's bottom edge onto the horizontal one.
    const ElementId text = editor.document().field_at(0);
    editor.select(text);
    const FieldBounds tb = estimate_text_field_bounds(*editor.document().find(text));
    hand.drag(tb.x + 5, tb.y + 5, tb.x + 5 + 26, tb.y + 5);
    EXPECT_DOUBLE_EQ((*editor.document().find(text))["position"]["x"].get<double>(), 450);
    step_taken("move");
    hand.drag(150, 110, 150, 248);
    const Value& moved = *editor.document().find(rect);
    EXPECT_DOUBLE_EQ(moved["position"]["y"].get<double>() + moved["size"]["height"].get<double>(), 300);
    step_taken("move");

    // Every step undoes one by one, back to the empty page, and comes back.
    const Value edited = editor.collect();
    for (std::size_t i = steps.size() - 1; i > 0; --i) {
        hand.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(static_cast<std::size_t>(editor.history().current_index() + 1), steps[i - 1]) << i;
    }
    EXPECT_TRUE(editor.document().decorations().empty());
    EXPECT_TRUE(editor.document().fields().empty());
    EXPECT_TRUE(editor.guides().empty());
    for (std::size_t i = 1; i < steps.size(); ++i) hand.key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(editor.collect()["config"], edited["config"]);

    // What the canvas shows at zoom 1, element by element.
    editor.clear_selection();
    test::spin(5);
    const DisplayList shown = canvas->display();
    const Value saved_state = editor.collect();
    editor.document().set_text("id", "drawn");
    editor.document().set_text("name", "کشیده");
    d.m->save_btn->click();
    ASSERT_EQ(boxes.last().title, "موفقیت") << boxes.last().text.toStdString();
    const Value saved = *d.store.get_template("drawn");
    EXPECT_EQ(saved["config"]["decorations"], saved_state["config"]["decorations"]);
    EXPECT_EQ(saved["config"]["editor"]["guides"].size(), 2u);

    // Photos for the two slots, and the sample texts as the page's values.
    std::vector<ImageModel> photos;
    for (const char* colour : {"#2E86C1", "#28B463"}) {
        QImage photo(300, 400, QImage::Format_RGB32);
        photo.fill(QColor(colour));
        const fs::path p = tmp / (std::string("photo_") + (colour + 1) + ".png");
        ASSERT_TRUE(photo.save(QString::fromStdString(p.string())));
        photos.emplace_back(p.string());
    }
    Value values = Value::object();
    for (const auto& f : saved["config"]["fields"]) values[f["id"].get<std::string>()] = f["sample_text"];

    const QRect page = shown.page;
    if (const char* dir = std::getenv("MIRVALTO_SHOT_DIR"); dir && *dir) {
        // For a person to look at: the page as the canvas showed it and as it prints.
        QImage canvas_page(page.size(), QImage::Format_RGB32);
        DisplayList content = shown;
        content.above.clear();
        render_canvas(canvas_page, page.topLeft(), content);
        canvas_page.save(QString::fromLocal8Bit(dir) + "/canvas_drawn_page.png");
        std::vector<ImageModel> page_images = photos;
        page_images[0].meta() = values;
        ComposeRequest r;
        r.mode = ComposeMode::Preview;
        r.template_record = &saved;
        r.first_record = &page_images[0];
        r.page_images = page_images;
        compose_page(r).save(QString::fromLocal8Bit(dir) + "/canvas_drawn_printed.png");
    }
    auto compare = [&](const QRectF& canvas_box, const QImage& printed, const std::string& what) {
        const QRect want = ink_box(printed, qRgb(255, 255, 255));
        ASSERT_FALSE(want.isEmpty()) << what;
        // The canvas box in page pixels, cut to the page like the print.
        const QRectF got = canvas_box.translated(-page.topLeft()) & QRectF(0, 0, printed.width(), printed.height());
        EXPECT_NEAR(got.left(), want.left(), 1.0) << what;
        EXPECT_NEAR(got.top(), want.top(), 1.0) << what;
        EXPECT_NEAR(got.right(), want.right() + 1, 1.0) << what;
        EXPECT_NEAR(got.bottom(), want.bottom() + 1, 1.0) << what;
    };
    const auto& ids = editor.document().decoration_ids();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string type = saved["config"]["decorations"][i]["type"];
        const DisplayItem* item = shown.first(type == "main_image" ? DisplayRole::SlotBox : DisplayRole::Shape, ids[i]);
        ASSERT_NE(item, nullptr) << type;
        compare(item->box, print_alone(saved, "decorations", i, photos, values), type + " " + std::to_string(i));
    }
    const auto& fids = editor.document().field_ids();
    for (std::size_t i = 0; i < fids.size(); ++i) {
        const DisplayItem* item = shown.first(DisplayRole::FieldText, fids[i]);
        ASSERT_NE(item, nullptr);
        compare(picture_pixels(*item), print_alone(saved, "fields", i, photos, values), "field " + std::to_string(i));
    }
}

TEST_F(CanvasWindowTest, OnlyControlMakesALetterACommand) {
    Designer d(tmp / "templates");
    TemplateCanvas* canvas = d.m->canvas;
    Hand hand(d.m.get());
    d.m->tools_panel->tool_buttons.at(Tool::Logo)->click();
    hand.click(hand.at(100, 100));
    ASSERT_EQ(d.editor().document().decorations().size(), 1u);
    canvas->setFocus();
    hand.key(Qt::Key_Z, Qt::AltModifier, QStringLiteral("z"));
    EXPECT_EQ(d.editor().document().decorations().size(), 1u);
    // A Persian layout: the key of "ز" with Control still undoes.
    hand.key(Qt::Key_unknown, Qt::ControlModifier, QStringLiteral("ز"));
    EXPECT_TRUE(d.editor().document().decorations().empty());
    d.m->_on_close();
}

TEST_F(CanvasWindowTest, ToolsBarImagesSlotsGuidesAndTheContextMenu) {
    test::MessageBoxRecorder boxes(true);
    Designer d(tmp / "templates");
    TemplateCanvas* canvas = d.m->canvas;
    ToolsPanel* tools = d.m->tools_panel;
    Hand hand(d.m.get());
    auto& editor = d.editor();
    // The rulers start on, and their button shows it.
    EXPECT_EQ(tools->rulers_btn->property("fill").toString(), "#4CAF50");
    EXPECT_EQ(tools->grid_btn->property("fill").toString(), "#1F6AA5");
    EXPECT_TRUE(tools->tool_buttons.count(Tool::FormField));

    // Cancelling the picture dialog keeps the image tool; a click then places nothing.
    QString answer;
    canvas->choose_overlay_image = [&](QWidget*) { return answer; };
    tools->tool_buttons.at(Tool::Image)->click();
    EXPECT_EQ(tools->current_tool, Tool::Image);
    hand.click(hand.at(200, 200));
    EXPECT_TRUE(editor.document().decorations().empty());
    // A file that is no picture: an error and nothing added.
    test::write_file(tmp / "notes.png", "not a picture");
    answer = QString::fromStdString((tmp / "notes.png").string());
    tools->tool_buttons.at(Tool::Image)->click();
    EXPECT_EQ(boxes.last().title, "خطا");
    EXPECT_EQ(boxes.last().text, "خطا در بارگذاری تصویر:\nفایل «\u2066notes.png\u2069» به‌صورت تصویر باز نشد.");
    EXPECT_TRUE(editor.document().decorations().empty());
    // A picture: added at its pixel size and shown; the bar is back on select.
    QImage pic(120, 80, QImage::Format_ARGB32);
    pic.fill(qRgba(200, 30, 30, 255));
    ASSERT_TRUE(pic.save(QString::fromStdString((tmp / "pic.png").string())));
    answer = QString::fromStdString((tmp / "pic.png").string());
    tools->tool_buttons.at(Tool::Image)->click();
    ASSERT_EQ(editor.document().decorations().size(), 1u);
    EXPECT_EQ(editor.document().decorations()[0]["size"], (Value{{"width", 120}, {"height", 80}}));
    EXPECT_EQ(tools->current_tool, Tool::Select);
    const DisplayList shown = canvas->display();
    EXPECT_NE(shown.first(DisplayRole::Overlay), nullptr);

    // The add button twice: two slots with their corner at the page centre.
    tools->add_slot_btn->click();
    tools->add_slot_btn->click();
    ASSERT_EQ(editor.document().decorations().size(), 3u);
    EXPECT_EQ(editor.document().decorations()[1]["position"], editor.document().decorations()[2]["position"]);
    EXPECT_EQ(editor.document().decorations()[2]["position"], (Value{{"x", 297}, {"y", 420}}));

    // Removing guides when there are none takes no step.
    const std::size_t steps = editor.history().size();
    tools->clear_guides_btn->click();
    EXPECT_EQ(editor.history().size(), steps);
    tools->grid_btn->click();
    EXPECT_TRUE(editor.view().show_grid);
    EXPECT_EQ(tools->grid_btn->property("fill").toString(), "#4CAF50");

    // The context menu on empty page space keeps the selection; its paste
    // puts the copied picture where the menu was opened.
    canvas->show_context_menus = false;
    const ElementId picture = editor.document().decoration_at(0);
    editor.select(picture);
    editor.copy_selected();
    const QPoint spot = hand.at(40, 700);
    hand.send(QEvent::MouseButtonPress, spot, Qt::RightButton, Qt::RightButton);
    ASSERT_TRUE(canvas->context_menu);
    EXPECT_EQ(editor.selection(), picture);
    QAction* paste = nullptr;
    for (QAction* a : canvas->context_menu->actions())
        if (a->text().startsWith(QStringLiteral("چسباندن"))) paste = a;
    ASSERT_NE(paste, nullptr);
    EXPECT_EQ(paste->text(), QStringLiteral("چسباندن\tCtrl+V"));
    EXPECT_TRUE(paste->isEnabled());
    paste->trigger();
    ASSERT_EQ(editor.document().decorations().size(), 4u);
    EXPECT_NEAR(editor.document().decorations()[3]["position"]["x"].get<double>(), 40, 1.0);
    EXPECT_NEAR(editor.document().decorations()[3]["position"]["y"].get<double>(), 700, 1.0);
    d.m->_on_close();
}
