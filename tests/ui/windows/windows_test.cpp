/*
 * Drives the help, tutorial, error report and announcement windows through clicks and a running
 * event loop, and checks what they show, log, open and store. Windows that a button or the
 * start-up opens are found by polling the top-level widgets; the others are built directly over
 * temporary files. Closing is completed by the event loop, so the tests spin after a close before
 * they look at what is left. Where links, message boxes or announcement replies are involved, a
 * recording opener, a recorder with a set answer or a local server stands in for the real thing.
 * The announcement tests share one state file on disk, and both remove it before they begin.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>

#include "core/announcement/announcement.h"
#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "ui/shell/stage_base.h"
#include "ui/shell/ui_helpers.h"
#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/windows/announcement_modal.h"
#include "ui/windows/error_report_modal.h"
#include "ui/windows/help_support_modal.h"
#include "ui/windows/tutorial_modal.h"
#include "support/local_http_server.h"
#include "support/recording_link_opener.h"
#include "ui/shell/ui_test_util.h"
#include "ui/stages/stage_test_util.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Collects the visible windows of one type. A closed window may stay among the top-level widgets
// until it is deleted, so without the visibility check it would still count as open.
template <class T>
std::vector<T*> open_windows() {
    std::vector<T*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) out.push_back(t);
    return out;
}

// Looks first and then waits 20 ms at a time, so a window that is already open is returned at
// once; 500 ms makes 25 looks. A timeout gives nullptr, which callers have to check before using
// the result.
template <class T>
T* wait_for_window(int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (auto found = open_windows<T>(); !found.empty()) return found.front();
        test::spin(20);
    }
    return nullptr;
}

std::vector<std::string> log_messages(const AppLogger& log, const char* level) {
    std::vector<std::string> out;
    for (const auto& e : log.get_recent_logs(level, 200)) out.push_back(e.message);
    return out;
}

// Compares whole messages, not parts of them, and looks in the program's own logger, so records
// written to the private loggers of the error report tests are not found here.
bool logged(const char* level, const std::string& message) {
    const auto all = log_messages(app_logger(), level);
    return std::find(all.begin(), all.end(), message) != all.end();
}

// Labels have no click method, so a press and a release at the centre are sent by hand. sendEvent
// delivers at once and does not take ownership, so the events can live on the stack and the effect
// is there on return.
void click_label(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The release names the left button as its cause but reports no button as held, since that is
    // the state after letting go.
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<QMainWindow>();
        // The main window is given as the parent, so the fixture keeps only a plain pointer, which
        // must not be used once root is reset.
        wizard = new WizardApp(root.get());
        root->show();
        test::spin(20);
    }
    void TearDown() override {
        root.reset();
        // Lets pending events and deferred deletions run out here, so that they do not reach into
        // the next test.
        test::spin(10);
    }
    std::unique_ptr<QMainWindow> root;
    WizardApp* wizard = nullptr;
};

}  // namespace

TEST_F(WindowsTest, HelpWindowOpensFromTheHeaderAndLeadsToSupport) {
    // The shell is set to refuse links, which forces the fallback to the browser; with the default
    // opener only the shell call would be recorded.
    test::ScopedLinkOpener opener(/*shell_takes=*/false);
    wizard->tutorial_button->click();
    HelpSupportModal* help = wait_for_window<HelpSupportModal>(500);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(help->size(), QSize(560, 680));
    // The parent is the main window, as it is for the tutorial further down, so the tutorial does
    // not go away with the help window it replaces.
    EXPECT_EQ(help->parentWidget(), root.get());
    EXPECT_TRUE(logged("INFO", "باز کردن مودال آموزش + پشتیبانی"));
    EXPECT_TRUE(help->qr_available);
    EXPECT_FALSE(help->qr_label->pixmap().isNull());
    EXPECT_EQ(help->account_button->text(), QStringLiteral("@mirvalto_support"));

    const std::string deep = "tg://resolve?domain=mirvalto_support";
    // No messenger registered: the browser gets the deep link.
    help->chat_button->click();
    EXPECT_EQ(opener.calls, (std::vector<test::OpenCall>{{"shell", deep}, {"browser", deep}}));
    opener.calls.clear();
    click_label(help->qr_label);
    help->account_button->click();
    // The picture and the account button lead to the same place as the chat button, and each tries
    // the shell and then the browser: two clicks, four calls.
    EXPECT_EQ(opener.calls.size(), 4u);
    opener.calls.clear();
    help->web_button->click();
    // A web address goes straight to the browser without asking the shell first.
    EXPECT_EQ(opener.calls, (std::vector<test::OpenCall>{{"browser", "https://mirvalto.ir/support"}}));
    EXPECT_EQ(open_windows<HelpSupportModal>().size(), 1u);

    // The tutorial replaces the help window.
    help->tutorial_button->click();
    test::spin(30);
    EXPECT_TRUE(open_windows<HelpSupportModal>().empty());
    TutorialModal* tutorial = wait_for_window<TutorialModal>(500);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_EQ(tutorial->parentWidget(), root.get());
    ASSERT_NE(tutorial->close_button, nullptr);
    tutorial->close_button->click();
    test::spin(30);
    EXPECT_TRUE(open_windows<TutorialModal>().empty());
    // A modal window left behind would keep blocking input to the main window, even unseen.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(logged("INFO", "مودال آموزش + پشتیبانی بسته شد"));
    EXPECT_TRUE(logged("INFO", "مودال آموزش بسته شد"));
}

TEST_F(WindowsTest, HelpWindowWithoutItsPicture) {
    test::TempDir dir;
    test::ScopedLinkOpener opener;
    auto* help = new HelpSupportModal(root.get(), dir / "telegram_qr.jpg");
    EXPECT_FALSE(help->qr_available);
    EXPECT_TRUE(help->qr_label->pixmap().isNull());
    EXPECT_EQ(help->qr_label->text(), QStringLiteral("QR در دسترس نیست"));
    EXPECT_TRUE(logged("WARNING", "فایل QR تلگرام یافت نشد: " + (dir / "telegram_qr.jpg").string()));
    // Without its picture the label is no link, so the click has to do nothing, while the chat
    // button keeps working.
    click_label(help->qr_label);
    EXPECT_TRUE(opener.calls.empty());
    help->chat_button->click();
    // Here the shell accepts the link, so no browser call follows.
    EXPECT_EQ(opener.calls, (std::vector<test::OpenCall>{{"shell", "tg://resolve?domain=mirvalto_support"}}));
    help->close();
    test::spin(20);
    EXPECT_TRUE(open_windows<HelpSupportModal>().empty());
}

TEST_F(WindowsTest, TutorialRowsInOrderOpenIndependently) {
    test::TempDir dir;
    const fs::path file = dir / "tutorials.json";
    // The rows are stored as 3, 1, none, 2 and have to be listed as 1, 2, 3, with the one lacking
    // an order last. The numbers shown count positions, so that last row gets 4 although its data
    // holds no number.
    test::write_file(file, R"({"version": "3", "sections": [
        {"title": "سوم", "order": 3, "description": "توضیح سوم", "video_url": "https://www.aparat.com/video/video/Embed/x"},
        {"title": "اول", "order": 1, "description": "توضیح اول", "expanded": true},
        {"title": "بی ترتیب", "video_url": "file:///etc/passwd"},
        {"title": "دوم", "order": 2, "video_url": "https://v.example/2"}
    ]})");
    test::ScopedLinkOpener opener;
    auto* tutorial = new TutorialModal(root.get(), std::vector<fs::path>{file});
    ASSERT_EQ(tutorial->items.size(), 4u);
    std::vector<QString> titles, numbers;
    for (auto* item : tutorial->items) {
        titles.push_back(item->title_label->text());
        numbers.push_back(item->number_label->text());
    }
    EXPECT_EQ(titles, (std::vector<QString>{"اول", "دوم", "سوم", "بی ترتیب"}));
    EXPECT_EQ(numbers, (std::vector<QString>{"1", "2", "3", "4"}));

    auto* first = tutorial->items[0];
    auto* second = tutorial->items[1];
    auto* third = tutorial->items[2];
    auto* unordered = tutorial->items[3];
    // Open from the start, as the data says; the others closed.
    EXPECT_TRUE(first->is_expanded);
    EXPECT_NE(first->content, nullptr);
    EXPECT_EQ(first->arrow_label->text(), QStringLiteral("▼"));
    // The content of a row exists only while the row is open; a closed row has a null pointer
    // there and not a hidden widget.
    EXPECT_EQ(second->content, nullptr);
    EXPECT_EQ(second->arrow_label->text(), QStringLiteral("▶"));
    // Without a video: the note that it is to come.
    EXPECT_NE(first->content->findChild<QLabel*>("tutorial_video_soon"), nullptr);

    // Opening another row leaves the first open; closing and reopening a row
    // shows its content once.
    click_label(second->title_label);
    click_label(third->arrow_label);
    EXPECT_TRUE(first->is_expanded && second->is_expanded && third->is_expanded);
    click_label(first->number_label);
    EXPECT_FALSE(first->is_expanded);
    EXPECT_EQ(first->content, nullptr);
    first->toggle();
    test::spin(20);
    // findChildren searches the whole row, so an old content widget left over from before the
    // closing would make these counts 2. The spin before it gives deferred deletions time to
    // happen.
    EXPECT_EQ(first->findChildren<QLabel*>("tutorial_description").size(), 1);
    EXPECT_EQ(first->findChildren<QWidget*>("tutorial_item_content").size(), 1);

    // Embedded players get the browser note; plain addresses do not.
    EXPECT_NE(third->content->findChild<QLabel*>("tutorial_browser_note"), nullptr);
    EXPECT_EQ(second->content->findChild<QLabel*>("tutorial_browser_note"), nullptr);
    ASSERT_NE(second->video_button, nullptr);
    second->video_button->click();
    EXPECT_EQ(opener.calls, (std::vector<test::OpenCall>{{"browser", "https://v.example/2"}}));

    // A file address from the user's data is never handed to the desktop.
    unordered->toggle();
    EXPECT_EQ(unordered->video_button, nullptr);
    EXPECT_NE(unordered->content->findChild<QLabel*>("tutorial_video_soon"), nullptr);
    // Still the one call of the second row's video.
    EXPECT_EQ(opener.calls.size(), 1u);

    tutorial->close_button->click();
    test::spin(20);
    EXPECT_TRUE(open_windows<TutorialModal>().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowsTest, TutorialWithBadOrEmptyData) {
    test::TempDir dir;
    const fs::path file = dir / "tutorials.json";
    // Three ways of being unusable: JSON that breaks off, a list where an object is expected, and
    // sections that are a number. Each has to fall back to the single built-in row and leave a
    // window that can be closed.
    for (const char* bad : {"{\"sections\": [", "[{\"title\": \"x\"}]", "{\"sections\": 5}"}) {
        test::write_file(file, bad);
        auto* tutorial = new TutorialModal(root.get(), std::vector<fs::path>{file});
        ASSERT_EQ(tutorial->items.size(), 1u) << bad;
        EXPECT_EQ(tutorial->items[0]->title_label->text(), QStringLiteral("شروع کار با Mirvalto"));
        ASSERT_NE(tutorial->close_button, nullptr);
        tutorial->close_button->click();
        test::spin(20);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << bad;
    }

    test::write_file(file, R"({"sections": [], "version": "2"})");
    auto* tutorial = new TutorialModal(root.get(), std::vector<fs::path>{file});
    EXPECT_TRUE(tutorial->items.empty());
    ASSERT_NE(tutorial->empty_label, nullptr);
    EXPECT_EQ(tutorial->empty_label->text(), QStringLiteral("هیچ بخش آموزشی یافت نشد"));
    // The empty state has no button at all, so the window can be closed only from outside its
    // content.
    EXPECT_EQ(tutorial->close_button, nullptr);
    EXPECT_TRUE(tutorial->findChildren<QPushButton*>().empty());
    tutorial->close();  // the title bar's close
    test::spin(20);
    EXPECT_TRUE(open_windows<TutorialModal>().empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WindowsTest, ErrorReportOpensFromTheNavigationBar) {
    NavBarOptions options;
    options.show_monitor = true;
    QFrame* bar = wizard->stage1()->_create_nav_bar(root.get(), options);
    // The button is looked up by its object name, so a change of that name has to be made here
    // too.
    auto* report_button = bar->findChild<QPushButton*>("nav_report");
    ASSERT_NE(report_button, nullptr);
    report_button->click();
    ErrorReportModal* report = wait_for_window<ErrorReportModal>(500);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowModality(), Qt::ApplicationModal);
    // Lower bounds only; the exact size is not fixed by this test.
    EXPECT_GE(report->width(), 800);
    EXPECT_GE(report->height(), 600);
    // The program's own records of the opening are in the list.
    EXPECT_TRUE(report->log_text->toPlainText().contains(QStringLiteral("باز کردن مودال ارسال گزارش خطا")));
    report->close_button->click();
    test::spin(20);
    EXPECT_TRUE(open_windows<ErrorReportModal>().empty());
    EXPECT_TRUE(logged("INFO", "مودال ارسال گزارش خطا بسته شد"));
    delete bar;
}

TEST_F(WindowsTest, ErrorReportListsCopiesAndClears) {
    test::TempDir dir;
    // Keeps the sample error and warning out of the test's output; the records still reach the
    // ring and the file.
    testing::internal::CaptureStderr();
    auto log = AppLogger::with_private_sinks(dir / "logs", false);
    log->info("ساخت کاتالوگ آغاز شد");
    log->warning("فونت پیدا نشد");
    log->log_exception("خطا در ذخیره پروژه", std::runtime_error("disk full"));
    testing::internal::GetCapturedStderr();

    test::MessageBoxRecorder boxes(true);
    auto* report = new ErrorReportModal(root.get(), log.get(), dir / "logs");
    // Three records and the window's own opening record ("... گزارش خطا ...",
    // important by its word), each from the ring and from the file.
    EXPECT_EQ(report->logs_data.size(), 8u);
    // Counted over both sources: one error, one warning and three important records (the error,
    // the warning and the opening record), each listed twice. The plain info record counts
    // nowhere.
    EXPECT_EQ(report->stats_label->text(), QStringLiteral("خطاها: 2 | هشدارها: 2 | لاگهای مهم: 6"));
    // The list puts isolating marks around Latin runs, which would break up the searched text, so
    // they are taken out first.
    const QString text = qs(strip_bidi_isolates(report->log_text->toPlainText().toStdString()));
    EXPECT_TRUE(text.contains(QStringLiteral("❌ [خطا] خطا در ذخیره پروژه: std::runtime_error")));
    EXPECT_TRUE(text.contains(QStringLiteral("  └─ Exception: disk full")));
    EXPECT_TRUE(text.contains(QStringLiteral("⚠️ [هشدار] فونت پیدا نشد")));
    // Each class in its colour.
    bool error_red = false;
    // Colour belongs to a fragment and not to a block, hence the two loops. The flag starts false,
    // so a list without any error line fails as well.
    for (QTextBlock b = report->log_text->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().startsWith(QStringLiteral("❌ [خطا]")))
                error_red = it.fragment().charFormat().foreground().color() == QColor("#FF5252");
    EXPECT_TRUE(error_red);

    report->copy_button->click();
    // What is copied is the list's text, without the marks that keep Latin
    // runs in order on screen.
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, qs(strip_bidi_isolates(report->log_text->toPlainText().toStdString())));
    EXPECT_TRUE(copied.contains(QStringLiteral("❌ [خطا] خطا در ذخیره پروژه: std::runtime_error\n")));
    // Shows that the marks really are in the list; otherwise the comparison above would hold even
    // if nothing were stripped.
    EXPECT_NE(copied, report->log_text->toPlainText());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.last().title, QStringLiteral("موفق"));

    // "No" keeps the ring.
    boxes.answer = false;
    report->clear_button->click();
    // Three sample records, the opening and the copy make 5. The list stays at 8 because it was
    // not loaded again after the copy.
    EXPECT_EQ(log->get_stats().total_logs, 5);  // with the record of the copy
    EXPECT_EQ(report->logs_data.size(), 8u);

    boxes.answer = true;
    report->clear_button->click();
    EXPECT_EQ(boxes.boxes.back().text,
              QStringLiteral("لاگهای حافظه با موفقیت پاک شدند.\nاکنون فقط لاگهای جدید نمایش داده میشوند."));
    // Only the file's lines are listed now, each with its date.
    EXPECT_EQ(log->get_recent_logs().size(), 1u);  // the record of the clearing
    // The file keeps what the ring has lost: the three sample records, the opening, the copy and
    // the clearing.
    ASSERT_EQ(report->logs_data.size(), 6u);
    for (const auto& e : report->logs_data) EXPECT_EQ(e.source, log_report::LogSource::File);
    // Half of the earlier counts, since each record is now listed from the file alone; the records
    // of the copy and the clearing add nothing.
    EXPECT_EQ(report->stats_label->text(), QStringLiteral("خطاها: 1 | هشدارها: 1 | لاگهای مهم: 3"));
    report->close();
    test::spin(20);
}

TEST_F(WindowsTest, ErrorReportWithNothingToList) {
    test::TempDir dir;
    auto log = AppLogger::with_private_sinks(dir / "logs", false);
    log->clear_recent_logs();
    test::MessageBoxRecorder boxes(true);
    // A folder without today's file: the window's own record is the only one.
    auto* report = new ErrorReportModal(root.get(), log.get(), dir / "elsewhere");
    // The window's own record is already listed by now, so the ring is emptied once more and the
    // three steps are repeated: loading collects the records, and the other two show the result.
    log->clear_recent_logs();
    report->_load_logs();
    report->_populate_logs();
    report->_update_stats();
    EXPECT_EQ(report->log_text->toPlainText(), QStringLiteral("هیچ لاگی یافت نشد.\n"));
    EXPECT_EQ(report->stats_label->text(), QStringLiteral("خطاها: 0 | هشدارها: 0 | لاگهای مهم: 0"));
    report->copy_button->click();
    // Copying an empty list puts the note itself on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("هیچ لاگی یافت نشد.\n"));
    report->close();
    test::spin(20);
}

namespace {
// Spaces at both ends and markup inside: the window has to trim the spaces and show the tags and
// the ampersand as they are.
const QByteArray ANNOUNCEMENT = R"({"text": "  <b>مهم:</b> نسخه ۵.۷ & <a href='x'>پیوند</a>  ", "updated_at_unix": 1790000000})";
}

TEST(AnnouncementWindow, ShowsOnceAndNotAgainAfterConfirming) {
    const fs::path state = announcement::state_path();
    // A state left by an earlier run could hold this very time and would keep the announcement
    // from showing.
    fs::remove(state);
    test::LocalHttpServer server;
    server.route("/app/payam/api.php", {200, ANNOUNCEMENT});
    const QString expected = QStringLiteral("<b>مهم:</b> نسخه ۵.۷ & <a href='x'>پیوند</a>");

    // Each call stands for one start of the program, and the end of the enclosing block for its
    // exit. The address is set before the event loop gets a turn, so the check after start-up asks
    // the local server.
    auto start = [&] {
        auto root = std::make_unique<QMainWindow>();
        auto* wizard = new WizardApp(root.get());
        wizard->announcement_url = server.url("/app/payam/api.php").toString().toStdString();
        root->show();
        return root;
    };

    // Shown after start-up, as plain text; closed through the title bar it is
    // not remembered.
    {
        auto root = start();
        AnnouncementModal* modal = wait_for_window<AnnouncementModal>(4000);
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->windowTitle(), QStringLiteral("پیام مهم"));
        EXPECT_EQ(modal->size(), QSize(520, 320));
        EXPECT_EQ(modal->text_box->toPlainText(), expected);
        EXPECT_TRUE(modal->text_box->isReadOnly());
        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
        modal->close();
        test::spin(20);
        EXPECT_FALSE(fs::exists(state));
    }
    // So it comes back at the next start; the button remembers it.
    {
        auto root = start();
        AnnouncementModal* modal = wait_for_window<AnnouncementModal>(4000);
        ASSERT_NE(modal, nullptr);
        modal->ok_button->click();
        test::spin(20);
        EXPECT_TRUE(open_windows<AnnouncementModal>().empty());
        // What is remembered is the announcement's own update time, not the moment of the click.
        EXPECT_EQ(test::read_file(state), R"({"last_seen":1790000000})");
    }
    // And then it is not shown again.
    {
        // The earlier starts have already made requests, so this one is recognised by the count
        // going up by one.
        const std::size_t asked = server.requests.size();
        auto root = start();
        for (int waited = 0; waited < 4000 && server.requests.size() == asked; waited += 20) test::spin(20);
        ASSERT_EQ(server.requests.size(), asked + 1);
        // The request has arrived but its reply still has to be handled; without this wait a
        // missing window would prove nothing.
        test::spin(300);
        EXPECT_TRUE(open_windows<AnnouncementModal>().empty());
    }
    fs::remove(state);
}

TEST(AnnouncementWindow, AMainWindowClosedBeforeTheReplyShowsNothing) {
    fs::remove(announcement::state_path());
    test::LocalHttpServer server;
    // The delay leaves room to close the main window while the reply is still on its way.
    server.route("/a", test::HttpResponse(200, ANNOUNCEMENT).delayed(500));
    auto root = std::make_unique<QMainWindow>();
    auto* wizard = new WizardApp(root.get());
    wizard->announcement_url = server.url("/a").toString().toStdString();
    // Called directly because the main window is never shown here and the test should not depend
    // on the start-up check.
    wizard->_check_announcement_async();
    for (int waited = 0; waited < 3000 && server.requests.empty(); waited += 20) test::spin(20);
    // The request has to be under way before the window goes, or the test would not reach the case
    // it is about.
    ASSERT_EQ(server.requests.size(), 1u);
    root.reset();
    // Twice the server's delay, so the late reply falls within the wait and finds its main window
    // gone.
    test::spin(1000);
    EXPECT_TRUE(open_windows<AnnouncementModal>().empty());
}
