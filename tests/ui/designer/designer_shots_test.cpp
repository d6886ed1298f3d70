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

#include "core/templates/template_manager.h"
#include "ui/designer/color_picker_dialog.h"
#include "ui/designer/field_manager.h"
#include "ui/designer/page_settings_section.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/designer/template_info_dialog.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"
#include "ui/designer/designer_test_util.h"

using namespace mirvalto;
namespace fs = std::filesystem;

TEST(Screenshots, TemplateDesigner) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(out.exists());
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString tag = QString::number(screen.width()) + "x" + QString::number(screen.height());
    auto shot_screen = [&](const QString& name) {
        test::spin(150);
        QGuiApplication::primaryScreen()->grabWindow(0).save(out.filePath(name + "_" + tag + ".png"));
    };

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
