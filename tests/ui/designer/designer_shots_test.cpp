// Pictures of the designer for a person to look at: written only when
// MIRVALTO_SHOT_DIR names a folder (run under xvfb-run with the screen size
// to check, e.g. -s "-screen 0 1366x768x24").
#include <cstdlib>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "core/templates/template_manager.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/field_manager.h"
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
namespace fs = std::filesystem;

namespace {

// Saves the whole screen as <name>_<width>x<height>.png in MIRVALTO_SHOT_DIR.
void shot_screen(const QString& name) {
    const QDir out(QString::fromLocal8Bit(std::getenv("MIRVALTO_SHOT_DIR")));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString tag = QString::number(screen.width()) + "x" + QString::number(screen.height());
    test::spin(150);
    QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "_" + tag + ".png"));
}

bool shots_wanted() {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    return dir && *dir && QDir(QString::fromLocal8Bit(dir)).exists();
}

}  // namespace

TEST(Screenshots, TemplateDesigner) {
    if (!shots_wanted()) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";

    test::TempDir tmp;
    TemplateManager store(tmp / "templates", fs::path(MIRVALTO_TEST_SOURCE_DIR) / ".." / "resources" / "templates");
    const Value record = *store.get_template("rudod1");
    test::MessageBoxRecorder boxes(true);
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
        m->editor().document().set_text("name", "");
        m->export_btn->click();
        m->close_btn->click();
    });
    open_template_builder(nullptr, store, record);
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
        auto view_of = [&](double x, double y) {
            const double s = e.view().zoom;
            return c->to_view(QPointF(PAGE_ORIGIN + x * s, PAGE_ORIGIN + y * s));
        };
        auto mouse = [&](QEvent::Type type, QPoint v, Qt::MouseButton b, Qt::MouseButtons bs) {
            QMouseEvent ev(type, QPointF(v), c->viewport()->mapToGlobal(QPointF(v)), b, bs, Qt::NoModifier);
            QApplication::sendEvent(c->viewport(), &ev);
        };
        m->tools_panel->grid_btn->click();
        e.add_guide("h", 300);
        e.add_guide("v", 420);
        e.sync_guides_to_template();
        for (ElementId id : e.document().decoration_ids())
            if (e.document().find(id)->value("type", std::string()) == "main_image") e.select(id);
        m->apply(redraw_of(RedrawCanvas));
        shot_screen("designer_canvas_grid_guides_selection");

        m->tools_panel->grid_btn->click();
        e.set_tool(Tool::Paragraph);
        e.on_pointer([&] {
            PointerInput in;
            const QPoint v = view_of(60, 560);
            in.view_x = v.x();
            in.view_y = v.y();
            in.scroll_x = c->scroll_offset().x();
            in.scroll_y = c->scroll_offset().y();
            return in;
        }());
        m->tools_panel->tool_buttons.at(Tool::FormField)->click();
        mouse(QEvent::MouseButtonPress, view_of(300, 470), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, view_of(300, 470), Qt::LeftButton, Qt::NoButton);
        e.select(e.document().field_at(0));
        m->apply(redraw_of(RedrawCanvas | RedrawToolsBar));
        shot_screen("designer_canvas_fields");

        m->tools_panel->tool_buttons.at(Tool::Ellipse)->click();
        mouse(QEvent::MouseButtonPress, view_of(380, 620), Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, view_of(520, 700), Qt::NoButton, Qt::LeftButton);
        shot_screen("designer_canvas_drawing");
        mouse(QEvent::MouseButtonRelease, view_of(520, 700), Qt::LeftButton, Qt::NoButton);

        for (int i = 0; i < 8; ++i) m->apply(e.on_wheel(WheelInput{120}));
        c->horizontalScrollBar()->setValue(300);
        c->verticalScrollBar()->setValue(900);
        shot_screen("designer_canvas_zoomed");

        for (int i = 0; i < 8; ++i) m->apply(e.on_wheel(WheelInput{-120}));
        const QPoint spot = view_of(200, 400);
        mouse(QEvent::MouseButtonPress, spot, Qt::RightButton, Qt::RightButton);
        shot_screen("designer_canvas_menu");
        if (c->context_menu) c->context_menu->close();
        m->close_btn->click();
    });
    open_template_builder(nullptr, store, record);
}
