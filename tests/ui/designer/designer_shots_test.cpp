// Pictures of the designer for a person to look at: written only when
// MIRVALTO_SHOT_DIR names a folder (run under xvfb-run with the screen size
// to check, e.g. -s "-screen 0 1366x768x24").
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "core/designer/record_values.h"
#include "core/pdf/pdf_generator.h"
#include "core/records/catalog_config.h"
#include "core/templates/template_manager.h"
#include "support/sample_images.h"
#include "ui/designer/color_picker_dialog.h"
#include "core/designer/editor_model.h"
#include "ui/designer/field_manager.h"
#include "ui/designer/layers_panel.h"
#include "ui/designer/properties_panel.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/template_selection/template_card.h"
#include "ui/designer/page_settings_section.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/template_info_dialog.h"
#include "ui/designer/template_canvas.h"
#include "ui/designer/tools_panel.h"
#include "core/designer/canvas_geometry.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"
#include "ui/designer/designer_test_util.h"

using namespace mirvalto;
using designer::ElementId;
using designer::text_key;
namespace fs = std::filesystem;

namespace {

// The folder named by MIRVALTO_SHOT_DIR; each picture's name carries the screen size.
struct ShotDir {
    // While this is false, out and tag stay default-made and take() must not be called; the tests
    // skip first.
    bool on = false;
    QDir out;
    QString tag;
    ShotDir() {
        const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
        // An empty variable counts as unset.
        on = dir && *dir;
        if (!on) return;
        out = QDir(QString::fromLocal8Bit(dir));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        tag = QString::number(screen.width()) + "x" + QString::number(screen.height());
    }
    // The wait comes before the grab so that pending layout and painting can finish. Window 0
    // stands for the whole screen, so dialogs and menus lying over the designer are in the picture
    // too.
    void take(const QString& name) const {
        test::spin(150);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "_" + tag + ".png"));
    }
};
// Saves the whole screen as <name>_<width>x<height>.png in MIRVALTO_SHOT_DIR.
void shot_screen(const QString& name) {
    // The variable is read again on each call and not checked here: a test must have passed
    // shots_wanted() first.
    const QDir out(QString::fromLocal8Bit(std::getenv("MIRVALTO_SHOT_DIR")));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString tag = QString::number(screen.width()) + "x" + QString::number(screen.height());
    test::spin(150);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "_" + tag + ".png"));
}

// A folder that does not exist makes the test skip here, while the tests using ShotDir fail on it.
bool shots_wanted() {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    return dir && *dir && QDir(QString::fromLocal8Bit(dir)).exists();
}

}  // namespace

TEST(Screenshots, TemplateDesigner) {
    const ShotDir shots;
    if (!shots.on) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    ASSERT_TRUE(shots.out.exists());
    // Hides the free function of the same name, so the pictures of this test go through shots.
    auto shot_screen = [&](const QString& name) { shots.take(name); };

    test::TempDir tmp;
    // The edited templates belong under the temporary folder; the built-in ones are read from the
    // source tree.
    TemplateManager store(tmp / "templates", fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates");
    const Value record = *store.get_template("rudod1");
    test::MessageBoxRecorder boxes(true);
    // Each handler is registered before the call that opens its window, and the handlers nest as
    // the windows do: designer, field editor, colour picker. Each one ends by closing its own
    // window, so that control can return to the click that opened it.
    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        shot_screen("designer_rudod1");
        m->page_settings->size_menu->setCurrentText("Custom");
        m->page_settings->color_entry->setText("#FFF3E0");
        m->page_settings->confirm_color();
        shot_screen("designer_custom_size");
        test::when_shown<FieldEditorDialog>([&](FieldEditorDialog* e) {
            e->label_entry->setText("قیمت ویژه");
            e->sample_entry->setText("۱۲٬۰۰۰ تومان");
            shot_screen("designer_field_editor");
            test::when_shown<ColorPickerDialog>([&](ColorPickerDialog* c) {
                c->palette_buttons[6]->click();
                shot_screen("designer_color_picker");
                c->ok_btn->click();
            });
            // The colour is picked while the field editor is still open, so the save that follows
            // comes after the label, the sample and the colour.
            e->color_btn->click();
            e->save();
        });
        m->field_manager->add_btn->click();
        shot_screen("designer_field_added");
        test::when_shown<IdNameDialog>([&](IdNameDialog* d) {
            shot_screen("designer_id_name");
            d->cancel_btn->click();
        });
        m->id_name_btn->click();
        test::when_shown<TemplateInfoDialog>([&](TemplateInfoDialog* d) {
            shot_screen("designer_export_dialog");
            d->cancel_btn->click();
        });
        // The name is emptied before the export click, so that the export has to ask for it in the
        // dialog awaited above.
        m->editor().document().set_text("name", "");
        m->export_btn->click();
        m->close_btn->click();
    });
    // The locals captured by reference above must outlive this call, which is why it stands last.
    open_template_builder(nullptr, store, record);
}

// The layers list and the properties panel of each kind of element.
TEST(Screenshots, TemplateDesignerPanels) {
    const ShotDir shots;
    if (!shots.on) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    ASSERT_TRUE(shots.out.exists());
    test::TempDir tmp;
    TemplateManager store(tmp / "templates", fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates");
    Value record = *store.get_template("rudod1");
    // Goes to the end of the list and is selected below as field_at(2), which is right as long as
    // the template brings two fields of its own.
    record["config"]["fields"].push_back(Value{{"id", "about"}, {"type", "paragraph"}, {"label", "توضیح"},
                                              {"position", {{"x", 60}, {"y", 770}}}, {"size", {{"width", 300}, {"height", 40}}}});
    // Appended last as well, so the decoration indexes listed below keep their meaning.
    record["config"]["decorations"].push_back(Value{{"type", "main_image"}, {"id", "main_image_2"}});
    // Made and shown directly, not through open_template_builder, so the test can drive it from
    // outside in a straight line without a handler.
    TemplateBuilderModal m(nullptr, store, record);
    m.show();
    test::spin(150);
    auto& doc = m.editor().document();
    auto shot = [&](const QString& name, const char* scroll_to = nullptr) {
        if (scroll_to) {
            // Brings the named widget into view with a vertical margin of 400 pixels. If the
            // scroll area or the widget is not found, the picture is taken unscrolled.
            if (auto* scroll = m.findChild<QScrollArea*>("side_scroll"))
                if (auto* w = m.findChild<QWidget*>(scroll_to)) scroll->ensureWidgetVisible(w, 0, 400);
        }
        shots.take(name);
    };
    // Index in the drawing order and the name for the picture. The names are not checked against
    // the elements, so a reordered template would give wrongly named pictures.
    const std::pair<std::size_t, const char*> kinds[] = {{0, "image"}, {1, "rect"}, {2, "main_image"}, {3, "logo"},
                                                        {4, "line"}, {6, "ellipse"}};
    for (const auto& [index, name] : kinds) {
        m.editor().select(doc.decoration_at(index));
        // The result of select() is dropped above, so the redraw of the page and the panel is
        // asked for explicitly.
        m.apply(designer::redraw_of(designer::RedrawCanvas | designer::RedrawProperties));
        shot(QStringLiteral("panels_") + name, "properties_panel");
    }
    m.editor().select(doc.field_at(0));
    m.apply(designer::redraw_of(designer::RedrawCanvas | designer::RedrawProperties));
    shot("panels_text_field", "properties_panel");
    m.editor().select(doc.field_at(2));
    m.apply(designer::redraw_of(designer::RedrawCanvas | designer::RedrawProperties));
    shot("panels_paragraph", "properties_panel");
    m._on_close();
}

// The whole road for a look: the built-in template edited through the layers
// list and the properties panel, saved, shown on its step-2 card, and a
// catalogue page made from it by the PDF writer (kept as panels_catalog.pdf).
TEST(Screenshots, DesignerPanelEditsInStep2AndThePdf) {
    const ShotDir shots;
    if (!shots.on) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    ASSERT_TRUE(shots.out.exists());
    auto shot = [&](const QString& name) { shots.take(name); };
    test::TempDir tmp;
    const fs::path templates = tmp / "templates";
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    // Slot 1 is the step that stage2() returns below, whatever the number in its class name. It is
    // replaced before the wizard moves on, so that step 2 works on the temporary template folder.
    wizard->stages[1] = std::make_unique<Stage3TemplateSelection>(
        wizard->content_frame, wizard->app_context,
        TemplateManager(templates, fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates"));
    root->show();
    // The test makes no file at this path; the PDF page at the end uses a photo of its own.
    wizard->stage1()->add_image_paths({"/photos/a.jpg"});
    wizard->_next_stage();
    test::spin(10);
    auto* stage = wizard->stage2();
    // Guards the at() further down, which would throw if the card were missing.
    ASSERT_TRUE(stage->template_cards.count("rudod1"));
    test::MessageBoxRecorder boxes(true);

    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        test::spin(150);
        auto& doc = m->editor().document();
        // Selects a decoration as a user would, by clicking its row. The index is turned into an
        // id at the time of the call because moving layers changes the indexes; the row is then
        // found by id.
        auto pick = [&](std::size_t index) {
            const ElementId id = doc.decoration_at(index);
            for (const auto& row : m->layers_panel->rows)
                if (row.id == id) row.select->click();
            test::spin(5);
        };
        auto* p = m->properties_panel;
        // Types a value into a row of the properties panel. The line edit is looked up on each
        // call, since the rows depend on the selected element.
        auto enter = [&](const QString& key, const QString& text) {
            auto* e = p->row_widget<QLineEdit>(key);
            // A failed ASSERT leaves only this lambda; the failure is recorded, but the rest of
            // the session still runs.
            ASSERT_NE(e, nullptr) << key.toStdString();
            e->setText(text);
            // setText() alone does not count as finished editing; the Return key commits the
            // value.
            QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(e, &ret);
            test::spin(5);
        };
        // The card behind the photo in a light green, with rounder corners.
        pick(1);
        enter("fill", "#E8F5E9");
        enter("radius", "۳۰");
        // The big circle goes to the bottom of the drawing order, under the header.
        for (int i = 0; i < 7; ++i) {
            // Row numbers are one-based, so the circle starts as "8. " at index 7. Each click
            // lowers it by one, and seven clicks through "8. " to "2. " leave it at index 0. The
            // number is searched anew each time because the move has changed it.
            for (const auto& row : m->layers_panel->rows)
                if (row.label->text().startsWith(QString::number(8 - i) + ". ")) {
                    row.down->click();
                    break;
                }
            test::spin(5);
        }
        shot("panels_road_layers");
        // The logo at the top right, the product image at 16:9.
        pick(4);
        // The circle now lies at index 0 and has pushed the seven others up by one: the logo went
        // from 3 to 4 and the main image from 2 to 3. The type checks catch a template whose order
        // differs.
        ASSERT_EQ(text_key(*doc.find(doc.decoration_at(4)), "type"), "logo");
        p->row_widget<QComboBox>("position")->setCurrentText("top_right");
        test::spin(5);
        shot("panels_road_logo");
        pick(3);
        ASSERT_EQ(text_key(*doc.find(doc.decoration_at(3)), "type"), "main_image");
        p->row_button("aspect", "16:9")->click();
        test::spin(5);
        shot("panels_road_slot");
        // The title a little larger, typed in Persian digits.
        m->apply(m->editor().select(doc.field_at(0)));
        enter("font_size", "۳۶");
        shot("panels_road_field");
        m->save_btn->click();
    });
    // The whole session above has to be over when this click returns, as the next line already
    // expects the message for success.
    stage->template_cards.at("rudod1")->edit_btn->click();
    EXPECT_EQ(boxes.last().title, "موفقیت");
    shot("panels_road_step2");

    // Reads the template back through the manager, so the check covers what was stored and not
    // what the panel shows. "۳۶" typed in Persian digits must arrive as the number 36.
    const Value saved = *stage->template_manager.get_template("rudod1");
    EXPECT_EQ(saved["config"]["fields"][0]["font_size"], 36.0);

    // One catalogue page from the saved template.
    const fs::path photo = tmp / "bottle.jpg", logo = tmp / "logo.png";
    // 3000 x 2000 is 3:2 while the slot was set to 16:9, so the page also shows how a photo of
    // another shape is fitted.
    ASSERT_TRUE(test::product_photo(3000, 2000).save(QString::fromStdString(photo.string()), "JPEG", 90));
    // No format is given, so Qt takes PNG from the suffix, which keeps the transparent background.
    ASSERT_TRUE(test::logo_image().save(QString::fromStdString(logo.string())));
    ImageModel image(photo.string());
    image.meta()["title"] = "بطری شیشه‌ای ۷۵۰ میلی‌لیتر";
    image.meta()["price"] = "۱٬۲۵۰٬۰۰۰ تومان";
    CatalogConfig config;
    config.template_id = "rudod1";
    config.logo_path = logo.string();
    config.catalog_name = "کاتالوگ";
    PDFGenerator generator(config);
    // Points the generator at the folder the designer saved to, so the page is drawn from the
    // edited template.
    generator.set_template_store(templates);
    // Written beside the pictures and not under the temporary folder, which is deleted when the
    // test ends.
    const fs::path pdf = fs::path(shots.out.filePath("panels_catalog.pdf").toStdString());
    ASSERT_TRUE(generator.create_pdf(ImageList{image}, pdf)) << generator.last_error();
}

// The page being edited: the grid, guides, a selection with its handles,
// fields of each kind, a shape being drawn, the wheel zoom and the context
// menu.
TEST(Screenshots, DesignerCanvas) {
    if (!shots_wanted()) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    test::TempDir tmp;
    TemplateManager store(tmp / "templates", fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates");
    const Value record = *store.get_template("rudod1");
    test::MessageBoxRecorder boxes(true);
    test::when_shown<TemplateBuilderModal>([&](TemplateBuilderModal* m) {
        using namespace designer;
        auto& e = m->editor();
        TemplateCanvas* c = m->canvas;
        // Turns page coordinates into a point of the visible view. The page is scaled by the zoom
        // but its origin is not: at zoom 2, x = 60 lies at PAGE_ORIGIN + 120 before to_view() is
        // applied. The zoom is read on each call, so the helper stays right after the wheel steps
        // below.
        auto view_of = [&](double x, double y) {
            const double s = e.view().zoom;
            return c->to_view(QPointF(PAGE_ORIGIN + x * s, PAGE_ORIGIN + y * s));
        };
        // Sent to the viewport, where a scroll area receives its mouse events. b is the button
        // that caused the event and bs the buttons held after it: a press passes left and left, a
        // release left and none, a move during a drag none and left.
        auto mouse = [&](QEvent::Type type, QPoint v, Qt::MouseButton b, Qt::MouseButtons bs) {
            QMouseEvent ev(type, QPointF(v), c->viewport()->mapToGlobal(QPointF(v)), b, bs, Qt::NoModifier);
            QApplication::sendEvent(c->viewport(), &ev);
        };
        m->tools_panel->grid_btn->click();
        e.add_guide("h", 300);
        e.add_guide("v", 420);
        e.sync_guides_to_template();
        // An element without a type yields an empty string here and is passed over.
        for (ElementId id : e.document().decoration_ids())
            if (e.document().find(id)->value("type", std::string()) == "main_image") e.select(id);
        // The calls above changed only the editor; this one redraw brings the guides and the
        // selection onto the canvas.
        m->apply(redraw_of(RedrawCanvas));
        shot_screen("designer_canvas_grid_guides_selection");

        // The same button again: the grid shown in the first picture is switched off.
        m->tools_panel->grid_btn->click();
        e.set_tool(Tool::Paragraph);
        // The paragraph is placed through the editor itself, without a mouse event. The input
        // carries the view position and the scroll offset, both taken from the canvas at this
        // moment.
        e.on_pointer([&] {
            PointerInput in;
            const QPoint v = view_of(60, 560);
            in.view_x = v.x();
            in.view_y = v.y();
            in.scroll_x = c->scroll_offset().x();
            in.scroll_y = c->scroll_offset().y();
            return in;
        }());
        // The form field takes the way of a user instead: its tool button, then a press and a
        // release on one spot, which is a click without a drag.
        m->tools_panel->tool_buttons.at(Tool::FormField)->click();
        mouse(QEvent::MouseButtonPress, view_of(300, 470), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, view_of(300, 470), Qt::LeftButton, Qt::NoButton);
        e.select(e.document().field_at(0));
        // The tools bar is redrawn too, because the paragraph tool was set on the editor and not
        // through its button.
        m->apply(redraw_of(RedrawCanvas | RedrawToolsBar));
        shot_screen("designer_canvas_fields");

        m->tools_panel->tool_buttons.at(Tool::Ellipse)->click();
        mouse(QEvent::MouseButtonPress, view_of(380, 620), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, view_of(520, 700), Qt::NoButton, Qt::LeftButton);
        // Taken between the move and the release, while the button is still held, to show the
        // unfinished ellipse of 140 x 80 page units.
        shot_screen("designer_canvas_drawing");
        mouse(QEvent::MouseButtonRelease, view_of(520, 700), Qt::LeftButton, Qt::NoButton);

        // 120 is one notch of a usual mouse wheel, so this zooms in by eight notches, each applied
        // before the next.
        for (int i = 0; i < 8; ++i) m->apply(e.on_wheel(WheelInput{120}));
        // Scrolled only after zooming, since a scroll bar clamps its value to its current range
        // and the range grows with the page.
        c->horizontalScrollBar()->setValue(300);
        c->verticalScrollBar()->setValue(900);
        shot_screen("designer_canvas_zoomed");

        for (int i = 0; i < 8; ++i) m->apply(e.on_wheel(WheelInput{-120}));
        const QPoint spot = view_of(200, 400);
        mouse(QEvent::MouseButtonPress, spot, Qt::RightButton, Qt::RightButton);
        shot_screen("designer_canvas_menu");
        // The menu is closed before the designer so that no popup is left over it; the pointer is
        // empty if none was opened.
        if (c->context_menu) c->context_menu->close();
        m->close_btn->click();
    });
    open_template_builder(nullptr, store, record);
}
