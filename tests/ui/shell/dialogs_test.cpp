/*
 * Checks the themed message and confirmation dialogs for size, answers, placement and colours, and
 * the toolkit's own dialogs for Persian texts. The themed dialogs are reached through a dialog
 * hook, which is handed the shown window and may return an answer. There is one current hook, and
 * setting a new one hands back the one before, so whoever sets it must put the old one back before
 * the next user. The toolkit tests need no hook, since they build the dialogs and inspect their
 * widgets directly.
 */
#include <memory>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "core/text/text_utils.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/ui_test_util.h"

using namespace mirvalto;

namespace {
int screen_height() { return QGuiApplication::primaryScreen()->availableGeometry().height(); }

// Closes the next dialog by a key or its close button instead of an answer.
class KeyCloser {
public:
    explicit KeyCloser(int key) {
        // The lambda copies the key, so it doesn't depend on the constructor's argument staying
        // alive. It returns no answer, which leaves the result to the dialog's own handling of the
        // key or the close.
        previous_ = set_dialog_hook([key](const ShownDialog& d) -> std::optional<bool> {
            if (key == 0) {
                d.window->close();
            } else {
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(d.window, &press);
            }
            return std::nullopt;
        });
    }
    ~KeyCloser() { set_dialog_hook(std::move(previous_)); }

private:
    DialogHook previous_;
};
}  // namespace

TEST(ThemedDialogs, SizeFollowsTheText) {
    test::DialogRecorder r;
    show_info("یک خط");
    ask_confirm("یک خط");
    QString forty;
    for (int i = 0; i < 40; ++i) forty += QStringLiteral("خط %1\n").arg(i);
    show_error(forty);
    QString huge;
    for (int i = 0; i < 200; ++i) huge += QStringLiteral("سطر بسیار طولانی شماره %1\n").arg(i);
    show_warning(huge);

    ASSERT_EQ(r.dialogs.size(), 4u);
    EXPECT_EQ(r.dialogs[0].size, QSize(460, 240));
    EXPECT_EQ(r.dialogs[0].title, "اطلاع");
    EXPECT_EQ(r.dialogs[1].size, QSize(460, 280));  // the confirmation's minimum
    EXPECT_EQ(r.dialogs[1].title, "تأیید");
    EXPECT_EQ(r.dialogs[2].title, "خطا");
    // The text's height is capped at 80% of the available screen. With 1000 px available the cap
    // is 800 and the height must lie in 560..800; with 600 px the cap is 480 and both bounds meet
    // at exactly 480.
    EXPECT_GE(r.dialogs[2].size.height(), std::min(560, screen_height() * 8 / 10));
    EXPECT_LE(r.dialogs[2].size.height(), screen_height() * 8 / 10);
    EXPECT_EQ(r.dialogs[3].title, "توجه");
    EXPECT_EQ(r.dialogs[3].size.height(), screen_height() * 8 / 10);
    for (const auto& d : r.dialogs) EXPECT_EQ(d.size.width(), 460);
}

TEST(ThemedDialogs, ConfirmationAnswers) {
    {
        test::DialogRecorder yes(true);
        EXPECT_TRUE(ask_confirm("؟"));
    }
    {
        test::DialogRecorder no(false);
        EXPECT_FALSE(ask_confirm("؟"));
    }
    // Key 0 stands for closing the window, which must count as a refusal just like Escape.
    const std::pair<int, bool> keys[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, false},
                                         {0, false}};
    for (const auto& [key, expected] : keys) {
        KeyCloser closer(key);
        EXPECT_EQ(ask_confirm("ادامه میدهید؟"), expected) << key;
    }
    // Return and Escape close a message too.
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        KeyCloser closer(key);
        show_info("پیام");
    }
}

TEST(ThemedDialogs, CentredOnTheParentOrTheScreenAndLeaveNoWindowBehind) {
    // Counted before any window of this test exists, so the last check compares against whatever
    // was already there.
    const int before = static_cast<int>(QApplication::topLevelWidgets().size());
    auto parent = std::make_unique<QWidget>();
    parent->setGeometry(100, 80, 1000, 600);
    parent->show();
    test::spin(10);
    {
        test::DialogRecorder r;
        show_warning("پیام", "توجه", parent.get());
        ASSERT_EQ(r.dialogs.size(), 1u);
        const QPoint origin = parent->mapToGlobal(QPoint(0, 0));
        // Half the parent's 1000x600 less half the dialog's 460x240. The origin is read back from
        // the parent because a window manager may not place it at the requested 100, 80.
        EXPECT_EQ(r.dialogs[0].pos, QPoint(origin.x() + 500 - 230, origin.y() + 300 - 120));
    }
    // A parent that is gone: the screen.
    QPointer<QWidget> gone(new QWidget());
    // The QPointer turns null here, so the centring below has no parent to go by.
    delete gone.data();
    QWidget window;
    window.resize(400, 200);
    center_modal(&window, gone);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window.pos(), QPoint(screen.x() + screen.width() / 2 - 200, screen.y() + screen.height() / 2 - 100));

    parent.reset();
    {
        test::DialogRecorder r;
        show_info("بدون والد");
        EXPECT_EQ(r.dialogs.size(), 1u);
    }
    // Objects released with deleteLater stay in the top-level list until their deferred delete is
    // delivered, and no event loop runs here to do that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), before + 1);  // only `window`
}

TEST(ThemedDialogs, LevelsHaveTheirAccentAndGlyph) {
    struct Case {
        void (*show)(const QString&, const QString&, QWidget*);
        QString glyph;
        QString accent;
    };
    const Case cases[] = {
        {show_error, "✕", "#E81123"}, {show_warning, "!", "#FFB900"}, {show_info, "●", "#0078D4"}};
    for (const auto& c : cases) {
        QString glyph, bar;
        auto prev = set_dialog_hook([&](const ShownDialog& d) -> std::optional<bool> {
            if (auto* icon = d.window->findChild<QLabel*>("dialog_icon")) glyph = icon->text();
            if (auto* accent = d.window->findChild<QFrame*>("dialog_accent")) {
                // The strip is judged by its rendered pixel, not by its style. name() gives
                // lower-case hex, hence the upper-casing to match the table.
                const QImage img = accent->grab().toImage();
                bar = img.pixelColor(img.width() / 2, 1).name().toUpper();
            }
            return false;
        });
        c.show("متن", "عنوان", nullptr);
        // The hook holds references to this round's two strings, so it must be gone before they
        // are.
        set_dialog_hook(std::move(prev));
        EXPECT_EQ(glyph, c.glyph);
        EXPECT_EQ(bar, c.accent);
    }
}

TEST(FileDialogs, TheToolkitsOwnDialogsSpeakPersianRightToLeftAndTheWindowStaysLeftToRight) {
    ASSERT_TRUE(install_toolkit_translations()) << "Qt's Persian translation (qt6-translations-l10n) is missing";
    // Qt can take the application's direction from an installed translation, so this guards the
    // main window against being mirrored.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QFileDialog dialog(nullptr, QStringLiteral("ذخیره PDF"));
    prepare_file_dialog(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A native dialog would have no Qt button box for the search below to find.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.layoutDirection(), Qt::RightToLeft);
    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* b : buttons->buttons())
        EXPECT_TRUE(contains_arabic_script(b->text().toStdString())) << b->text().toStdString();
    // The toolkit's message boxes too.
    QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(contains_arabic_script(box.button(QMessageBox::Cancel)->text().toStdString()));
}
