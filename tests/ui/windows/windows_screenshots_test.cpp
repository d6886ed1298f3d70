// Pictures of the main window's other windows for a person to look at:
// written only when MIRVALTO_SHOT_DIR names a folder (run under xvfb-run for
// real fonts and a real window system, at each screen size to look at).
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QMainWindow>

#include "core/logging/logger.h"
#include "ui/shell/wizard_app.h"
#include "ui/windows/announcement_modal.h"
#include "ui/windows/error_report_modal.h"
#include "ui/windows/help_support_modal.h"
#include "ui/windows/tutorial_modal.h"
#include "support/test_support.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;

TEST(WindowsScreenshots, EachWindow) {
    const char* dir = std::getenv("MIRVALTO_SHOT_DIR");
    if (!dir || !*dir) GTEST_SKIP() << "MIRVALTO_SHOT_DIR not set";
    const QDir out(QString::fromLocal8Bit(dir));
    ASSERT_TRUE(out.exists());
    // Waits before grabbing so that the window has been laid out and painted. The name is read as
    // Latin-1 and becomes the file name, so each call needs a name of its own.
    auto shoot = [&](QWidget* w, const char* name) {
        test::spin(150);
        w->grab().save(out.filePath(QString::fromLatin1(name) + ".png"));
    };

    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    root->show();
    test::spin(200);
    shoot(root.get(), "main_window");

    wizard->_open_help_support_modal();
    test::spin(100);
    // The call above does not hand back the window it opens, so it is looked up among the
    // top-level widgets. The visibility check passes over a window that is closed but not yet
    // deleted.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* help = qobject_cast<HelpSupportModal*>(w); help && help->isVisible()) {
            shoot(help, "help_support");
            help->close();
        }
    test::TempDir tmp;
    // Nothing has been written to the fresh temporary folder, so this path names no file and the
    // window shows its state without a picture.
    auto* no_qr = new HelpSupportModal(root.get(), tmp / "missing.jpg");
    shoot(no_qr, "help_support_no_qr");
    no_qr->close();

    auto* tutorial = new TutorialModal(root.get());
    // The number of rows comes from the shipped data, so the second is toggled only if it exists.
    if (tutorial->items.size() > 1) tutorial->items[1]->toggle();
    shoot(tutorial, "tutorial_shipped");
    tutorial->close();

    // The three rows differ on purpose: an embedded player address, a plain address with a
    // description long enough to wrap, and a row with neither address nor description that starts
    // closed.
    test::write_file(tmp / "tutorials.json", R"({"sections": [
        {"title": "شروع کار با Mirvalto", "order": 1, "expanded": true,
         "description": "آموزش اولیه و نحوه شروع کار با برنامه Mirvalto", "video_url": "https://www.aparat.com/video/video/embed/videohash/abc"},
        {"title": "مرحله ۲: انتخاب یا ساخت قالب", "order": 2, "expanded": true, "video_url": "https://www.aparat.com/v/abc",
         "description": "یکی از قالب‌های آماده را انتخاب کنید، یا در قالب‌ساز قالب خودتان را بسازید: اندازه صفحه، جای عکس محصول، لوگو، شکل‌ها و فیلدهای متنی. قالب‌ها را می‌توانید به صورت فایل بسته قالب ذخیره کنید و در رایانه دیگری وارد کنید."},
        {"title": "مرحله ۳: تنظیمات کاتالوگ", "order": 3}
    ]})");
    tutorial = new TutorialModal(root.get(), std::vector<std::filesystem::path>{tmp / "tutorials.json"});
    shoot(tutorial, "tutorial_videos");
    tutorial->close();
    // An empty list is valid data and gives the window with its empty note, not the built-in row
    // that unreadable data falls back to.
    test::write_file(tmp / "empty.json", R"({"sections": []})");
    tutorial = new TutorialModal(root.get(), std::vector<std::filesystem::path>{tmp / "empty.json"});
    shoot(tutorial, "tutorial_empty");
    tutorial->close();

    // Captured while the sample records are written, so that anything the logger prints stays out
    // of the test's output. The captured text is dropped below.
    testing::internal::CaptureStderr();
    auto log = AppLogger::with_private_sinks(tmp / "logs", false);
    log->info("ساخت کاتالوگ آغاز شد");
    log->debug("پیش‌نمایش صفحه 3 آماده شد");
    // An info record with the word Error in its text, to show how the list treats a message that
    // only sounds like a failure.
    log->info("Export Error in step 5 was retried");
    log->warning("فونت B Nazanin پیدا نشد؛ از Vazir استفاده شد");
    log->log_exception("خطا در ذخیره پروژه", std::runtime_error("No space left on device: /home/user/catalog.pdf"));
    testing::internal::GetCapturedStderr();
    auto* report = new ErrorReportModal(root.get(), log.get(), tmp / "logs");
    shoot(report, "error_report");
    report->close();
    auto empty_log = AppLogger::with_private_sinks(tmp / "empty_logs", false);
    report = new ErrorReportModal(root.get(), empty_log.get(), tmp / "nowhere");
    // Building the window writes a record of its own, so the ring can be emptied only afterwards.
    // The list is then loaded again, written out and counted, in that order, since the window was
    // filled while that record was still there.
    empty_log->clear_recent_logs();
    report->_load_logs();
    report->_populate_logs();
    report->_update_stats();
    shoot(report, "error_report_empty");
    report->close();

    // The text carries a line break and a pair of tags; the tags should be visible in the picture
    // as typed characters, because the announcement is shown as plain text.
    auto* note = new AnnouncementModal(
        root.get(),
        QStringLiteral("نسخه ۵.۷ برنامه منتشر شد.\nدر این نسخه ساخت فایل PDF سریع‌تر شده است و قالب‌های تازه‌ای "
                       "اضافه شده‌اند. برای دریافت به سایت mirvalto.ir بروید. <b>این متن ساده است</b>"),
        1790000000, nullptr);
    shoot(note, "announcement");
    note->close();
    test::spin(50);
}
