// Pictures of the template step for a person to look at: written only when
// MIRVALTO_SHOT_DIR names a folder (run under xvfb-run for real fonts and a
// real window system).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>

#include "core/platform/app_paths.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;

TEST(Screenshots, TemplateSelectionStep) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    // A variable that is set but empty skips as well, because QDir takes an empty path for the
    // current directory and the pictures would land there.
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    // QPixmap::save reports a failure only through its return value, which is not looked at below,
    // so a missing folder has to stop the test here.
    ASSERT_TRUE(out.exists());

    // The per-user store of this test process: the built-in template plus a few.
    const auto store = get_templates_dir();
    // The records are written before the wizard is built, so its template step finds them whenever
    // it first reads the store.
    test::write_record(store, "menu", test::sample_record("menu", "منوی رستوران", 3));
    Value plain = test::sample_record("plain_no_name", "", 0);
    // The keys are removed, not just left empty, so this record has no name or description at all.
    plain.erase("name");
    plain.erase("description");
    plain["preview"] = Value{{"type", "color"}, {"value", "#263238"}};
    test::write_record(store, "plain_no_name", plain);
    Value long_text = test::sample_record("long", "قالب با توضیح بلند", 12);
    long_text["description"] =
        "این قالب برای کاتالوگهای چند صفحهای با عکس بزرگ، قیمت، کد کالا و توضیح کوتاه هر محصول ساخته شده است.";
    test::write_record(store, "long", long_text);
    test::write_record(store, "fifth", test::sample_record("fifth", "قالب پنجم", 1));

    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::spin(200);
    wizard->stage1()->add_image_paths({"/photos/a.jpg"});
    wizard->_next_stage();
    test::spin(200);
    root->grab().save(out.filePath("step2_none_selected.png"));

    Stage3TemplateSelection* s = wizard->stage2();
    s->_on_template_select("rudod1");
    test::spin(100);
    root->grab().save(out.filePath("step2_selected.png"));

    // The result of get_template is dereferenced unchecked, so the id has to be one of the records
    // written above.
    s->_show_fields_modal(*s->templates().get_template("long"));
    test::spin(200);
    ASSERT_TRUE(s->screen().fields_window);
    s->screen().fields_window->grab().save(out.filePath("step2_fields_window.png"));
    // Both fields windows are reached through the same member, so the first is closed before the
    // second is opened.
    s->screen().fields_window->close();
    s->_show_fields_modal(*s->templates().get_template("plain_no_name"));
    test::spin(100);
    s->screen().fields_window->grab().save(out.filePath("step2_fields_window_empty.png"));
    s->screen().fields_window->close();

    s->_duplicate_template("menu");
    test::spin(200);
    ASSERT_TRUE(s->screen().duplicate_window);
    s->screen().duplicate_window->grab().save(out.filePath("step2_duplicate_window.png"));

    // The recorder answers yes to each box, which is what lets the deletion further down go
    // through.
    test::MessageBoxRecorder boxes(true);
    QString next = "box";
    // The callback reads next by reference when a box appears, so next must be set before the
    // action that raises the box. The number of recorded boxes goes into the file name, which
    // keeps two boxes of one action from overwriting each other.
    boxes.on_shown = [&](const ShownMessageBox& b) {
        test::spin(50);
        b.box->grab().save(out.filePath(next + "_" + QString::number(boxes.boxes.size()) + ".png"));
    };
    next = "step2_box_id_error";
    // This id is expected to be refused, and the window has to stay open afterwards because the
    // second attempt types into the same entry.
    s->screen().duplicate_window->id_entry->setText("نام فارسی");
    s->screen().duplicate_window->submit();
    next = "step2_box_duplicated";
    s->screen().duplicate_window->id_entry->setText("menu_copy");
    s->screen().duplicate_window->submit();
    test::spin(200);
    root->grab().save(out.filePath("step2_after_duplicate.png"));
    next = "step2_box_delete_question";
    s->screen().template_cards.at("fifth")->delete_btn->click();
    test::spin(200);
    root->grab().save(out.filePath("step2_after_delete.png"));

    // A store without templates.
    test::TempDir empty;
    // The host and the context are declared before the stage so that they outlive it. The stage is
    // a child of the host but lives on the stack: destroyed first, it takes itself off the host's
    // list of children, while in the other order the host would delete it.
    QWidget host;
    host.resize(1400, 800);
    AppContext ctx;
    Stage3TemplateSelection bare(&host, ctx, TemplateManager(empty / "templates"));
    bare.show();
    host.show();
    test::spin(200);
    host.grab().save(out.filePath("step2_empty_store.png"));
}
