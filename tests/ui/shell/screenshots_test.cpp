// Pictures of the shell for a person to look at: written only when
// MIRVALTO_SHOT_DIR names a folder (run under xvfb-run for real fonts and a
// real window system).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QDir>
#include <QMainWindow>
#include <QFileDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/shell/dialogs.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/splash.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage2_image_info.h"
#include "ui/stages/stage3_template_selection.h"
#include "ui/stages/stage5_generate.h"
#include "ui/shell/ui_test_util.h"

using namespace mirvalto;

// Leads the shell through the splash, the five steps, the success window and the file and message
// dialogs, and saves a picture of each. The pictures are the result: beyond the folder being
// there, nothing is asserted. Message dialogs are caught by a hook that saves them under next_name
// and answers yes, so the name has to be set before the call that raises the dialog. Without a
// folder the test is skipped.
TEST(Screenshots, WizardStepsAndDialogs) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    // The folder is not created here, so a mistyped name fails at once instead of giving a run
    // without pictures.
    ASSERT_TRUE(out.exists());

    // Every themed dialog is photographed, then answered.
    QString next_name = "dialog";
    auto previous = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
        test::spin(50);
        d.window->grab().save(out.filePath(next_name + ".png"));
        return true;
    });

    auto root = std::make_unique<QMainWindow>();
    {
        // The block ends the splash before the wizard is built on the same window.
        SplashScreen splash(root.get());
        splash.show();
        splash.update_progress(0.55, QStringLiteral("در حال آمادهسازی مراحل برنامه..."));
        test::spin(100);
        splash.window->grab().save(out.filePath("splash.png"));
    }
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::spin(300);
    root->grab().save(out.filePath("step1_empty.png"));

    next_name = "dialog_warning";
    // Step 1 has no photos yet, so going on raises the warning, which the hook saves as
    // dialog_warning.png. The wizard stays at step 1, where the photos are added next.
    wizard->_next_stage();
    // The test does not create these files; their names are enough to fill the grid.
    wizard->stage1()->add_image_paths({"/photos/shoe-red-41.jpg", "/photos/shoe-blue-42.jpg", "/photos/bag-01.png"});
    test::spin(50);
    root->grab().save(out.filePath("step1_images.png"));
    wizard->_next_stage();
    // Chosen directly in the context, so that the wizard can go on to step 3 without a click on a
    // template.
    wizard->app_context.project.template_choice.selected_template_id = "rudod1";
    wizard->_next_stage();
    test::spin(50);
    wizard->stage3()->screen().catalog_name_entry->setText("کاتالوگ بهار ۱۴۰۳");
    root->grab().save(out.filePath("step3_settings.png"));
    // The rest of the step is reached by scrolling.
    if (QScrollArea* area = wizard->stage3()->screen().scroll_area) {
        // The maximum of the scroll bar is the bottom of the page, whatever its height; the wait
        // lets it be drawn before the grab.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        test::spin(50);
        root->grab().save(out.filePath("step3_scrolled.png"));
    }
    wizard->_previous_stage();
    test::spin(50);
    if (QScrollArea* area = wizard->stage2()->screen().scrollable_frame) {
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        test::spin(50);
        root->grab().save(out.filePath("step2_scrolled.png"));
    }
    // The wizard went back from step 3 to step 2, so it takes two moves to reach the preview at
    // step 4.
    wizard->_next_stage();
    wizard->_next_stage();
    test::spin(50);
    root->grab().save(out.filePath("step4_preview.png"));
    wizard->_next_stage();
    test::spin(50);
    root->grab().save(out.filePath("step5_generate.png"));

    // The success window, its path and size each in their own order.
    PdfRunResult complete;
    // Filled in by hand, so the success window can be shown without generating a PDF.
    complete.written = true;
    complete.pages_planned = complete.pages_written = 12;
    wizard->stage5()->_show_success_modal(QStringLiteral("/home/user/کاتالوگ بهار ۱۴۰۳.pdf"), complete, 12, 94.03);
    test::spin(100);
    // The pointer may be null when no window is up, so it is checked before the grab. The window
    // is closed again to keep it out of the later pictures.
    if (wizard->stage5()->screen().success_modal) {
        wizard->stage5()->screen().success_modal->grab().save(out.filePath("success_window.png"));
        wizard->stage5()->_close_success_modal();
    }

    // The toolkit's own file dialogs, in Persian and right to left.
    install_toolkit_translations();
    for (const bool save : {true, false}) {
        QFileDialog dialog(root.get(), save ? QStringLiteral("ذخیره PDF") : QStringLiteral("انتخاب عکسها و فایلهای PDF"));
        prepare_file_dialog(dialog);
        dialog.setDirectory(QDir::tempPath());
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setNameFilters({QStringLiteral("فایل PDF (*.pdf)"), QStringLiteral("همه فایلها (*.*)")});
            dialog.selectFile(QStringLiteral("کاتالوگ_بهار_۱۴۰۳.pdf"));
        } else {
            dialog.setFileMode(QFileDialog::ExistingFiles);
        }
        dialog.resize(900, 560);
        // Shown with show() and not exec(), which would block here until somebody answered the
        // dialog.
        dialog.show();
        test::spin(300);
        dialog.grab().save(out.filePath(save ? "dialog_save_file.png" : "dialog_open_files.png"));
        dialog.close();
    }

    next_name = "dialog_confirm";
    // The answer is ignored: the question is raised for its picture, and no project is cleared.
    ask_confirm(
        "آیا مطمئن هستید که میخواهید پروژه فعلی را پاک کنید و از ابتدا شروع کنید؟\n\n"
        "تمام عکسها، تنظیمات و دادههای وارد شده پاک خواهند شد.",
        "شروع از نو", root.get());
    next_name = "dialog_error";
    show_error("فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید.", "خطا", root.get());
    next_name = "dialog_info";
    show_info("ذخیره و باز کردن بسته پروژه هنوز در این نسخه فراهم نیست.", "پروژه", root.get());
    // The hook refers to out and next_name, so the former one is put back before they are
    // destroyed.
    set_dialog_hook(std::move(previous));
}
