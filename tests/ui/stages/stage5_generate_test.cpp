/*
 * Drives step 5 of the wizard from its generate button to the written PDF and the window that
 * reports it. The fixture builds a real main window with five photos and a two-slot template,
 * walks it to the step, and replaces the save dialog, the message boxes and the file opener with
 * hooks that record into its vectors. The tests that start a run set `answer` first, click the
 * button, then turn the event loop until run_pending() is false, because the click returns before
 * the run has ended. The summary test feeds progress items into a queue by hand instead, with no
 * worker behind it.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>

#include "core/input/display_text.h"
#include "core/pdf/generation_rules.h"
#include "core/platform/app_paths.h"
#include "core/records/value.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage5_generate.h"
#include "support/test_support.h"
#include "ui/shell/ui_test_util.h"

using namespace mirvalto;

namespace {

// One message box as the step asked for it. The message box hook fills it by position, so the
// order of the fields matters.
struct Box {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// A two-slot template with a form field, in the user's template store.
void write_two_slot_template(const std::string& id) {
    // The two main_image entries are what put two photos on a page, so five photos need three
    // pages. The page counts in the tests rest on this.
    Value t = Value::object();
    t["id"] = id;
    t["name"] = "Two";
    Value cfg = Value::object();
    cfg["page"] = Value{{"size", "A5"}, {"orientation", "portrait"}, {"background_color", "#F4EEDD"}};
    cfg["image"] = Value{{"margin", 30}};
    // The slots stand side by side without touching: the first spans x 20 to 200, the second
    // starts at 220.
    cfg["decorations"] = Value::array(
        {Value{{"type", "main_image"}, {"id", "main_image_0"}, {"position", {{"x", 20}, {"y", 40}}},
               {"size", {{"width", 180}, {"height", 200}}}, {"resize_image", false}},
         Value{{"type", "main_image"}, {"id", "main_image_1"}, {"position", {{"x", 220}, {"y", 40}}},
               {"size", {{"width", 180}, {"height", 200}}}, {"resize_image", false}}});
    cfg["fields"] = Value::array(
        {Value{{"id", "title"}, {"type", "text"}, {"position", {{"x", 40}, {"y", 300}}}, {"font_size", 20}},
         Value{{"id", "qty"}, {"type", "form_field"}, {"field_type", "text"}, {"position", {{"x", 40}, {"y", 500}}},
               {"size", {{"width", 120}, {"height", 24}}}}});
    t["config"] = cfg;
    // The file is named after the id, and the tests later choose the template by that same id.
    test::write_file(get_templates_dir() / (id + ".json"), t.dump(2));
}

// A coloured picture with a white block in its middle, half as wide and half as high. For 300x240
// the block starts at (75, 60) and measures 150x120.
QImage photo(int w, int h, QColor c) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    QPainter p(&img);
    p.fillRect(w / 4, h / 4, w / 2, h / 2, Qt::white);
    return img;
}

// Holds a wizard already standing at step 5. SetUp stops at its first failed ASSERT, in which case
// the test body does not run but TearDown still does.
class Stage5Flow : public ::testing::Test {
protected:
    void SetUp() override {
        write_two_slot_template("ui_two");
        const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow, Qt::magenta};
        QStringList paths;
        // The widths grow by 40 from 300 to 460 at a fixed height, so no two photos share a shape
        // or a colour.
        for (int i = 0; i < 5; ++i) {
            const auto p = dir / ("item_" + std::to_string(i) + ".jpg");
            photo(300 + 40 * i, 240, colours[i]).save(QString::fromStdString(p.string()), "JPEG", 90);
            paths << QString::fromStdString(p.string());
        }
        root = std::make_unique<QMainWindow>();
        wizard = new WizardApp(root.get());
        root->show();
        test::spin(20);

        // Step 1 gets its photos, step 2 its template through the shared settings.
        wizard->stage1()->add_image_paths(paths);
        // Settings are written straight into the shared project before the walk, so the steps
        // passed on the way find a template and a name in place.
        auto& cfg = *wizard->app_context.project.catalog_config;
        cfg.template_id = "ui_two";
        cfg.catalog_name = "Spring Sale 2024!";
        // Four moves take the wizard from index 0 to index 4, which is step 5. The short spin
        // after each lets pending events run before the next move.
        for (int step = 0; step < 4; ++step) {
            wizard->_next_stage();
            test::spin(5);
        }
        ASSERT_EQ(wizard->current_stage_index, 4) << "the wizard did not reach step 5";
        stage = wizard->stage5();
        ASSERT_NE(stage, nullptr);
        ASSERT_TRUE(stage->screen().generate_btn);
        // Takes the place of the save dialog. It notes the file name the step proposes and returns
        // nothing while `answer` is empty, which is how a test plays a cancelled dialog.
        stage->set_output_path_chooser([this](const QString& initial) -> std::optional<QString> {
            offered_names.push_back(initial);
            if (!answer) return std::nullopt;
            return *answer;
        });
        // Boxes are recorded instead of shown, so a failed run cannot leave the test waiting for
        // someone to press a button.
        stage->set_message_box_hook([this](QMessageBox::Icon icon, const QString& title, const QString& text) {
            boxes.push_back({icon, title, text});
        });
        // Returning true reports that the file was opened, while no PDF viewer is started.
        stage->set_system_opener([this](const QString& p) {
            opened.push_back(p);
            return true;
        });
    }
    void TearDown() override {
        // `stage` is still null when SetUp gave up early. The success window is closed while the
        // main window still exists.
        if (stage) stage->_close_success_modal();
        root.reset();
    }

    // Text of the k-th line in the success window, or an empty string when there is no such label.
    // The window must be open, since it is used here without a check.
    QString success_line(int k) {
        auto* l = stage->screen().success_modal->findChild<QLabel*>(QStringLiteral("success_line_%1").arg(k));
        return l ? l->text() : QString();
    }

    // Members are destroyed in reverse order, so the folder and its photos outlast the window.
    // TearDown drops the window earlier still, while the vectors its hooks write to are alive.
    test::TempDir dir;
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
    Stage5Generate* stage = nullptr;
    // Empty means the user cancels; a value is the path the run writes to. It must be set before
    // the click.
    std::optional<QString> answer;
    std::vector<QString> offered_names;
    std::vector<Box> boxes;
    std::vector<QString> opened;
};

}  // namespace

// Three runs in a row on one wizard, so each also shows that the run before it left the step ready
// for another.
TEST_F(Stage5Flow, GeneratesTheCatalogueInEachQuality) {
    auto& cfg = *wizard->app_context.project.catalog_config;
    struct Case {
        const char* quality;
        int run_quality;
    };
    // From a stored quality of 95 the run uses 100 for print, 95 for standard and 88 for
    // compressed. The stored number itself must stay 95.
    for (const Case c : {Case{"print", 100}, Case{"standard", 95}, Case{"compressed", 88}}) {
        SCOPED_TRACE(c.quality);
        cfg.output_quality = output_quality_from_key(c.quality);
        cfg.image_quality = 95;
        EXPECT_EQ(cfg.quality().run_jpeg_quality(cfg.image_quality), c.run_quality);
        const auto out = dir / (std::string(c.quality) + ".pdf");
        answer = QString::fromStdString(out.string());
        // A full copy to compare with twice: straight after the click and again when the run has
        // ended.
        const CatalogConfig before = cfg;
        stage->screen().generate_btn->click();
        // The run works on its own copy: the live settings never change.
        EXPECT_EQ(cfg, before);
        // The wait ends when the run does or after 120 seconds, so a hung run becomes a failed
        // ASSERT below and not an endless test.
        QElapsedTimer t;
        t.start();
        while (stage->run_pending() && t.elapsed() < 120000) test::spin(20);
        ASSERT_FALSE(stage->run_pending()) << "the run did not end";
        EXPECT_EQ(cfg, before);
        // GoogleTest evaluates the streamed text only when the assertion fails, so front() is not
        // called on an empty vector.
        ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
        ASSERT_TRUE(stage->screen().success_modal);
        // The proposed name comes from the catalogue name "Spring Sale 2024!": each space and the
        // exclamation mark become an underscore.
        EXPECT_EQ(offered_names.back(), "Spring_Sale_2024_.pdf");
        EXPECT_EQ(generation::pdf_page_count(out), 3);  // five photos, two per page
        // U+2066 and U+2069 open and close a left-to-right isolate, which keeps the path in
        // reading order inside the Persian line.
        EXPECT_EQ(success_line(0), QStringLiteral("مسیر فایل: ") + QChar(0x2066) + *answer + QChar(0x2069));
        EXPECT_EQ(success_line(1), QStringLiteral("تعداد صفحات: 3"));
        // The size reads "0.01 MB", not "MB 0.01".
        EXPECT_TRUE(success_line(2).contains(QRegularExpression(QStringLiteral("^حجم فایل: \u2066[0-9.]+ MB\u2069$"))))
            << success_line(2).toStdString();
        EXPECT_EQ(stage->screen().progress_bar->value(), Stage5Generate::PROGRESS_STEPS);
        EXPECT_EQ(stage->screen().status_label->text(), QStringLiteral("کاتالوگ با موفقیت تولید شد!"));

        // Pictures for a person to look at, when asked for.
        if (const char* shots = std::getenv("MIRVALTO_SHOT_DIR"); shots && *shots) {
            test::spin(50);
            root->grab().save(QString::fromLocal8Bit(shots) + "/stage5_" + c.quality + ".png");
            // This name does not carry the quality, so each round replaces the picture and the
            // compressed one remains.
            stage->screen().success_modal->grab().save(QString::fromLocal8Bit(shots) + "/stage5_success.png");
            // Without overwrite_existing the copy would throw when the folder still holds the PDF
            // of an earlier test run.
            std::filesystem::copy_file(out, std::filesystem::path(shots) / ("stage5_" + std::string(c.quality) + ".pdf"),
                                       std::filesystem::copy_options::overwrite_existing);
        }

        auto* open = stage->screen().success_modal->findChild<QPushButton*>(QStringLiteral("open_pdf_btn"));
        ASSERT_NE(open, nullptr);
        open->click();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), *answer);
        EXPECT_TRUE(stage->screen().success_modal);  // opening leaves the window open
        stage->screen().success_modal->findChild<QPushButton*>(QStringLiteral("close_success_btn"))->click();
        // Events get a turn before the check. The window has to be gone here, or the next round
        // could read its lines from the old one.
        test::spin(5);
        EXPECT_FALSE(stage->screen().success_modal);
    }
}

// Changes the project while a run is under way. Three pages in the PDF show that the run kept the
// photos and template it had at the click.
TEST_F(Stage5Flow, BackAndClearingDuringARunDoNotChangeWhatItWrites) {
    const auto out = dir / "snapshot.pdf";
    answer = QString::fromStdString(out.string());
    wizard->app_context.project.catalog_config->output_quality = OutputQuality::Print;
    stage->screen().generate_btn->click();
    // If the run were already over, the refused click and the changes below would prove nothing,
    // so the test stops here.
    ASSERT_TRUE(stage->_is_worker_busy());
    // A second request while the first one runs is refused.
    {
        // The refusal arrives through the application's own dialogs, not through the message box
        // hook, which is why `boxes` can still be expected empty at the end.
        test::DialogRecorder recorder;
        stage->screen().generate_btn->click();
        ASSERT_EQ(recorder.dialogs.size(), 1u);
        EXPECT_EQ(recorder.dialogs[0].message, QStringLiteral("در حال تولید کاتالوگ هستیم، لطفاً صبر کنید."));
    }
    // Three changes, each of which would spoil a run reading live state: the step is left, the
    // photo list is emptied and the chosen template is unset.
    wizard->_previous_stage();
    wizard->app_context.project.images->clear();
    wizard->app_context.project.catalog_config->template_id.reset();
    QElapsedTimer t;
    t.start();
    while (stage->run_pending() && t.elapsed() < 120000) test::spin(20);
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    EXPECT_EQ(generation::pdf_page_count(out), 3);
}

// Two ways to end without a catalogue. Neither may alter the stored image quality, here 70 so that
// it differs from the 95 used elsewhere.
TEST_F(Stage5Flow, CancelledDialogAndFailedRun) {
    auto& cfg = *wizard->app_context.project.catalog_config;
    cfg.image_quality = 70;
    // With no answer the chooser returns nothing, so no run starts and the progress bar stays at
    // 0.
    answer.reset();
    stage->screen().generate_btn->click();
    EXPECT_EQ(stage->screen().status_label->text(), QStringLiteral("لغو شد"));
    EXPECT_EQ(cfg.image_quality, 70);
    EXPECT_EQ(stage->screen().progress_bar->value(), 0);
    EXPECT_FALSE(stage->run_pending());

    // A folder that does not exist: the run fails and says so; the quality is untouched.
    const auto existing = dir / "keep.pdf";
    test::write_file(existing, "earlier file");
    // The folder is missing, so the failure comes from the run itself, after the path has been
    // accepted.
    answer = QString::fromStdString((dir / "no_such_folder" / "out.pdf").string());
    stage->screen().generate_btn->click();
    QElapsedTimer t;
    t.start();
    while (stage->run_pending() && t.elapsed() < 60000) test::spin(20);
    // Exactly one box also proves that the cancelled attempt before it showed none.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("خطا"));
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("خطا در ایجاد PDF. لطفاً دوباره تلاش کنید."))) << boxes[0].text.toStdString();
    EXPECT_EQ(stage->screen().status_label->text(), QStringLiteral("خطا در تولید کاتالوگ"));
    EXPECT_EQ(stage->screen().progress_bar->value(), 0);
    EXPECT_EQ(cfg.image_quality, 70);
    EXPECT_FALSE(stage->screen().success_modal);
    // A file next to the failed target keeps its content.
    EXPECT_EQ(test::read_file(existing), "earlier file");

    // Opening a file that is gone warns.
    stage->_open_generated_pdf(QString::fromStdString((dir / "gone.pdf").string()));
    // The first box is still in the list, so the warning about the missing file is the second.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, QStringLiteral("فایل خروجی یافت نشد"));
}

// Checks the texts of the step without generating anything: first the summary, then what queue
// items do to the bar and the status line.
TEST_F(Stage5Flow, SummaryAndProgressItems) {
    // Latin words, sizes and names are each one left-to-right run in the Persian lines.
    const QString summary = stage->screen().summary_text->toPlainText();
    const QChar lri(0x2066), pdi(0x2069);
    // The isolate closes after "2024", so the exclamation mark stands outside it and follows the
    // direction of the Persian line.
    EXPECT_TRUE(summary.startsWith(QStringLiteral("نام کاتالوگ: ") + lri + "Spring Sale 2024" + pdi +
                                   QStringLiteral("!\nتعداد عکسها: 5\n")))
        << summary.toStdString();
    EXPECT_TRUE(summary.contains(QRegularExpression(QStringLiteral("حجم کل عکسها: \u2066[0-9.]+ MB\u2069"))))
        << summary.toStdString();
    // The summary shows the template's id, ui_two, and not the name "Two" stored in its file.
    EXPECT_TRUE(summary.endsWith(QStringLiteral("قالب: ") + lri + "ui_two" + pdi));

    // Progress items as the pump shows them; the run's end always comes through.
    auto queue = std::make_shared<GenerateQueue>();
    // The step is told to watch a queue that no worker fills, for a PDF that does not exist. Each
    // direct call to _process_generate_queue() below then handles what was just put in.
    stage->_watch_generate_queue(queue, QString::fromStdString((dir / "none.pdf").string()));
    GenerateQueueItem item;
    // A total of 0 is shown as 1 and leaves the bar at 0, so an empty total is harmless to the
    // display.
    item.current = 0;
    item.total = 0;
    queue->put(item);
    stage->_process_generate_queue();
    EXPECT_EQ(stage->screen().progress_bar->value(), 0);
    EXPECT_EQ(stage->screen().status_label->text(), QStringLiteral("در حال پردازش صفحه 0 از 1"));
    // Page 9 of 4 would run past the end: the bar stops at its maximum while the text repeats the
    // numbers as given.
    item.current = 9;
    item.total = 4;
    queue->put(item);
    stage->_process_generate_queue();
    EXPECT_EQ(stage->screen().progress_bar->value(), Stage5Generate::PROGRESS_STEPS);
    EXPECT_EQ(stage->screen().status_label->text(), QStringLiteral("در حال پردازش صفحه 9 از 4"));
    // A writer that claims success without a readable file is a failure.
    GenerateQueueItem done;
    done.kind = GenerateQueueItem::Kind::Done;
    done.success = true;
    queue->put(done);
    stage->_process_generate_queue();
    // The end item closes the run even though it turned out a failure; otherwise the step would go
    // on counting as busy.
    EXPECT_FALSE(stage->run_pending());
    EXPECT_FALSE(stage->screen().success_modal);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.startsWith(QStringLiteral("خطا در ایجاد PDF. لطفاً دوباره تلاش کنید.")));
}

TEST_F(Stage5Flow, ARunThatLeavesPagesOutSaysHowManyOfThePlannedPagesItWrote) {
    // The first photo of the second page cannot be read; the order form at
    // the end is written all the same.
    test::write_file(dir / "item_2.jpg", "not a picture");
    auto& cfg = *wizard->app_context.project.catalog_config;
    // The order form is a fourth planned page after the three photo pages. With page 2 left out,
    // three of four are written, as the success window says.
    cfg.order_form_config = OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "end"}});
    const auto out = dir / "partial.pdf";
    answer = QString::fromStdString(out.string());
    stage->screen().generate_btn->click();
    QElapsedTimer t;
    t.start();
    while (stage->run_pending() && t.elapsed() < 120000) test::spin(20);
    ASSERT_TRUE(boxes.empty()) << boxes.front().text.toStdString();
    ASSERT_TRUE(stage->screen().success_modal);
    EXPECT_EQ(generation::pdf_page_count(out), 3);
    EXPECT_EQ(success_line(1), QStringLiteral("تعداد صفحات: 3 از 4"));
    // Names are bidi-isolated where they are shown; compare without the marks.
    const QString skipped = QString::fromStdString(strip_bidi_isolates(success_line(3).toStdString()));
    EXPECT_TRUE(skipped.startsWith(QStringLiteral("صفحات ساخته نشده:"))) << skipped.toStdString();
    // item_2.jpg is the third photo, and with two per page it opens page 2. The line names both
    // the page and the photo at fault.
    EXPECT_TRUE(skipped.contains(QStringLiteral("صفحه 2 - item_2.jpg: "))) << skipped.toStdString();
    EXPECT_FALSE(skipped.contains(QStringLiteral("فرم سفارش"))) << skipped.toStdString();
    // A partial result still opens the success window, but the status line must not claim the full
    // success of a complete run.
    EXPECT_NE(stage->screen().status_label->text(), QStringLiteral("کاتالوگ با موفقیت تولید شد!"));
    if (const char* shots = std::getenv("MIRVALTO_SHOT_DIR"); shots && *shots) {
        test::spin(50);
        stage->screen().success_modal->grab().save(QString::fromLocal8Bit(shots) + "/stage5_partial.png");
    }
}

// The template is swapped for an unknown id after the step was reached, so the run has to find out
// for itself. It must name the id and stop, not fall back to another template.
TEST_F(Stage5Flow, AChosenTemplateThatIsGoneFailsTheRunWithItsReason) {
    wizard->app_context.project.catalog_config->template_id = "ui_gone";
    const auto out = dir / "never.pdf";
    answer = QString::fromStdString(out.string());
    stage->screen().generate_btn->click();
    QElapsedTimer t;
    t.start();
    while (stage->run_pending() && t.elapsed() < 60000) test::spin(20);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("ui_gone"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("یافت نشد"))) << boxes[0].text.toStdString();
    // A run that fails for want of a template leaves no file behind at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(stage->screen().success_modal);
}
