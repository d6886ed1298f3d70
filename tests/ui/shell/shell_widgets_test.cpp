/*
 * Exercises the shell's widget helpers on real Qt widgets: tooltips, stage frames and navigation
 * bars, global shortcuts, fonts and styled factories, window fading, message filtering and the
 * splash window. Input is made by sending Qt events straight to a widget, which handles them
 * before the call returns. Timers fire only while test::spin runs the event loop, so a check
 * placed before a spin sees the state ahead of a delay. The clipboard, the Qt message handler and
 * the recent log records belong to the whole process, so the cases that use them set, clear or
 * restore what they depend on.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/logging/logger.h"
#include "ui/platform/global_shortcuts.h"
#include "ui/shell/error_filters.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/graphics_config.h"
#include "ui/shell/splash.h"
#include "ui/shell/stage_base.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/tooltip.h"
#include "ui/shell/ui_helpers.h"
#include "ui/shell/ui_test_util.h"

using namespace mirvalto;

namespace {

// The real pointer does not move; the widget handles the event before this returns. A delay that
// the event starts still needs test::spin to run out.
void enter(QWidget* w) {
    QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}
// Sends a press without a release, so a button gets no click from it. The tooltip test needs only
// the press to dismiss its window.
void press(QWidget* w) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// The smallest concrete stage: a bare frame, validation that passes and empty data. It lets the
// base class be tested without a real wizard step.
class PlainStage : public StageBase {
public:
    using StageBase::StageBase;
    void create_ui() override { make_stage_frame(); }
    bool validate() override { return true; }
    StageData get_data() override { return {}; }
};

}  // namespace

TEST(Tooltip, ShowsAfterTheDelayAndHidesOnLeaveOrClick) {
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    auto* button = new QPushButton("?", &window);
    button->setGeometry(150, 100, 100, 30);
    window.show();
    test::spin(10);
    Tooltip* tip = add_tooltip(button, "راهنما", 50);

    enter(button);
    // Leaving after about 20 ms of a 50 ms delay has to cancel the wait. The next 60 ms carry the
    // total past the delay, so a timer still running would have opened the window by the check.
    test::spin(20);
    leave(button);  // before the delay
    test::spin(60);
    EXPECT_FALSE(tip->tooltip_window);

    enter(button);
    test::spin(90);
    ASSERT_TRUE(tip->tooltip_window);
    EXPECT_TRUE(tip->tooltip_window->isVisible());
    const QPoint b = button->mapToGlobal(QPoint(0, 0));
    // The tip sits 4 pixels below the button, whose height is 30.
    EXPECT_EQ(tip->tooltip_window->y(), b.y() + 30 + 4);
    // Both centres are compared: 50 is half the button's width of 100. The tolerance of 1 absorbs
    // the integer halving when the tip's width is odd.
    EXPECT_NEAR(tip->tooltip_window->x() + tip->tooltip_window->width() / 2, b.x() + 50, 1);

    // A new text shows at the next showing only.
    tip->text = "متن تازه";
    EXPECT_NE(tip->tooltip_window->findChild<QLabel*>()->text(), "متن تازه");
    press(button);
    EXPECT_FALSE(tip->tooltip_window);
    test::spin(90);
    EXPECT_FALSE(tip->tooltip_window);  // only a new entry starts the wait
    enter(button);
    test::spin(90);
    ASSERT_TRUE(tip->tooltip_window);
    EXPECT_EQ(tip->tooltip_window->findChild<QLabel*>()->text(), "متن تازه");
    leave(button);
    EXPECT_FALSE(tip->tooltip_window);

    // A widget destroyed while the timer runs shows nothing.
    auto* other = new QPushButton("x", &window);
    Tooltip* t2 = add_tooltip(other, "x", 30);
    // QPointer becomes null when its object is destroyed, so the tooltip's lifetime can be checked
    // without touching freed memory.
    QPointer<Tooltip> guard(t2);
    enter(other);
    // The 30 ms wait is still pending here; the 60 ms spin then gives a leftover timer time to act
    // on the deleted button.
    delete other;
    test::spin(60);
    EXPECT_FALSE(guard);  // it went with its widget
}

TEST(StageBase, WheelScrollsByWholeUnits) {
    QWidget window;
    AppContext ctx;
    PlainStage stage(&window, ctx);
    auto* area = new QScrollArea(&window);
    auto* content = new QWidget();
    content->setMinimumSize(100, 5000);
    area->setWidget(content);
    area->resize(200, 200);
    window.show();
    stage._apply_smooth_scroll(area, 0.15);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setSingleStep(20);
    // The content is 5000 high in an area 200 high, so 1000 leaves room both ways. The cases take
    // the bar through 980, 1000, 960 and 980, and none is cut short at an end of the range.
    bar->setValue(1000);

    struct Case {
        int delta;
        int moved;
    };
    // A positive delta lowers the value. The distance is not proportional to the delta: with a
    // single step of 20, a delta of 120 moves one step, 240 still moves one and 1600 moves only
    // two.
    const Case cases[] = {{120, -20}, {-120, 20}, {1600, -40}, {-240, 20}};
    for (const auto& c : cases) {
        const int before = bar->value();
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, c.delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        // A scroll area receives wheel events through its viewport, so the event goes there and
        // not to the area itself.
        QCoreApplication::sendEvent(area->viewport(), &e);
        EXPECT_EQ(bar->value() - before, c.moved) << c.delta;
    }
}

TEST(StageBase, NavBarColumnsAndCommands) {
    QWidget window;
    AppContext ctx;  // no main window
    PlainStage stage(&window, ctx);

    NavBarOptions none;
    none.show_prev = none.show_next = false;
    QFrame* empty = stage._create_nav_bar(&window, none);
    EXPECT_TRUE(empty->findChildren<QPushButton*>().isEmpty());
    // QGridLayout reports at least one column even when it holds nothing, so 1 means an empty bar
    // here.
    EXPECT_EQ(static_cast<QGridLayout*>(empty->layout())->columnCount(), 1);

    int prev = 0, reset = 0;
    NavBarOptions five;
    five.show_next = false;
    five.show_monitor = true;  // ignored without a main window
    five.on_prev = [&] { ++prev; };
    // No flag is set for the reset button: with this command supplied it appears next to Previous,
    // which makes the two buttons and two columns checked below.
    five.on_reset = [&] { ++reset; };
    QFrame* bar = stage._create_nav_bar(&window, five);
    const auto buttons = bar->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(static_cast<QGridLayout*>(bar->layout())->columnCount(), 2);
    auto* p = bar->findChild<QPushButton*>("nav_prev");
    auto* r = bar->findChild<QPushButton*>("nav_reset");
    ASSERT_TRUE(p && r);
    EXPECT_EQ(p->text(), "⬅️ قبلی");
    EXPECT_EQ(r->text(), "🔄 شروع از نو");
    EXPECT_EQ(p->height(), 42);
    EXPECT_NE(r->styleSheet().indexOf("#FFB900"), -1);
    p->click();
    r->click();
    EXPECT_EQ(prev, 1);
    EXPECT_EQ(reset, 1);

    // Without a main window and without commands the buttons do nothing.
    QFrame* plain = stage._create_nav_bar(&window);
    plain->findChild<QPushButton*>("nav_next")->click();
    NavBarOptions off;
    off.prev_enabled = false;
    EXPECT_FALSE(stage._create_nav_bar(&window, off)->findChild<QPushButton*>("nav_prev")->isEnabled());
}

namespace {
// Records what a stage asks of the main window.
struct RecordingNavigator : WizardNavigator {
    std::vector<std::string> calls;
    void next_stage() override { calls.push_back("next"); }
    void previous_stage() override { calls.push_back("previous"); }
    void reset_project() override { calls.push_back("reset"); }
    void open_project_modal(bool) override { calls.push_back("open"); }
    void save_project(const std::optional<std::string>&) override { calls.push_back("save"); }
    void show_error_report() override { calls.push_back("report"); }
    // The monitor button still appears in the next test although this returns null, so its
    // presence must not depend on the returned window.
    QWidget* main_window() const override { return nullptr; }
};
}  // namespace

TEST(StageBase, TheNavBarReachesTheMainWindowThroughTheNavigator) {
    QWidget window;
    AppContext ctx;
    RecordingNavigator navigator;
    // The navigator is declared before the stage, so it is destroyed after the stage that was
    // given its address.
    PlainStage stage(&window, ctx, &navigator);
    // No command callbacks are set, so the clicks have to fall back to the navigator. The calls
    // are recorded in click order.
    NavBarOptions all;
    all.show_monitor = true;
    QFrame* bar = stage._create_nav_bar(&window, all);
    for (const char* name : {"nav_prev", "nav_report", "nav_next"}) {
        auto* b = bar->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }
    EXPECT_EQ(navigator.calls, (std::vector<std::string>{"previous", "report", "next"}));
}

TEST(StageBase, ShowBuildsOncePlacesOnceAndCleanupDestroys) {
    QWidget content;
    AppContext ctx;
    PlainStage stage(&content, ctx);
    EXPECT_EQ(stage.frame(), nullptr);
    stage.show();
    QFrame* frame = stage.frame();
    ASSERT_NE(frame, nullptr);
    // A second show must reuse the frame: the pointer stays the same and the layout still holds
    // one item, not two.
    stage.show();
    EXPECT_EQ(stage.frame(), frame);
    EXPECT_EQ(content.layout()->count(), 1);
    EXPECT_EQ(content.layout()->contentsMargins(), QMargins(20, 20, 20, 20));
    stage.hide();
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(stage.frame(), frame);
    QPointer<QFrame> guard(frame);
    stage.cleanup();
    EXPECT_EQ(stage.frame(), nullptr);
    // An object released with deleteLater dies only when its DeferredDelete event is handled.
    // Flushing those events here lets the guard show that the frame is really destroyed, not just
    // forgotten by the stage.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_EQ(content.layout()->count(), 0);
}

TEST(GlobalShortcuts, PersianLayoutControlKeysActOnceOnTheFocusedEntry) {
    // Static, so the installation runs once in the process even when the test is repeated.
    static platform::GlobalShortcuts* handler = platform::_install_global_shortcuts();
    ASSERT_NE(handler, nullptr);
    QWidget window;
    auto* entry = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(entry);
    window.show();
    window.activateWindow();
    entry->setFocus();
    test::spin(10);
    // The shortcuts act on the focused entry, so without focus the checks below would prove
    // nothing; the test stops here instead.
    ASSERT_EQ(QApplication::focusWidget(), entry);

    // The scan code stands for the physical key and qt_key for the letter the active layout puts
    // on it. Scan code 55 is sent with a Persian letter and with Key_V, and both must paste.
    auto key = [&](int qt_key, quint32 scan, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
        QKeyEvent e(QEvent::KeyPress, qt_key, mods, scan, 0, 0, QString());
        QApplication::sendEvent(entry, &e);
        return e.isAccepted();
    };
    QApplication::clipboard()->setText("کالا");
    key(0x0631, 55);  // Control + the V position, Persian layout
    EXPECT_EQ(entry->text(), "کالا");

    key(0x0634, 38);  // A: select all
    EXPECT_EQ(entry->selectedText(), "کالا");
    // The clipboard still holds the word from the paste. It is overwritten first, because
    // otherwise the check after the copy would pass without any copy.
    QApplication::clipboard()->setText("");
    key(0x0632, 54);  // C: copy
    EXPECT_EQ(QApplication::clipboard()->text(), "کالا");

    // The Latin layout pastes exactly once too.
    entry->clear();
    // The line edit has a paste of its own for this key. If the handler pasted as well, the word
    // would stand there twice and the exact comparison would fail.
    key(Qt::Key_V, 55);
    EXPECT_EQ(entry->text(), "کالا");

    // AltGr (Control + Alt) and keys without Control are typing.
    entry->clear();
    key(0x0631, 55, Qt::ControlModifier | Qt::AltModifier);
    key(0x0631, 55, Qt::NoModifier);
    EXPECT_EQ(entry->text().contains("کالا"), false);
}

TEST(WidgetHelpers, FontsAlignmentAndThemedFactories) {
    const QFont f = get_font(14, FontWeight::Bold);
    EXPECT_EQ(f.family(), "Vazir");  // from the program's resources
    EXPECT_EQ(f.pixelSize(), 14);
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(get_font().pixelSize(), 13);
    EXPECT_TRUE(get_font(12, FontWeight::Normal, FontSlant::Italic).italic());

    QLineEdit entry;
    style_persian_entry(&entry);
    // The mask removes the vertical flags. AlignAbsolute fixes the physical side: without it Qt
    // swaps left and right in a right-to-left widget.
    EXPECT_EQ(entry.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight | Qt::AlignAbsolute);
    entry.setLayoutDirection(Qt::RightToLeft);  // right stays right
    EXPECT_TRUE(entry.alignment() & Qt::AlignAbsolute);
    style_persian_entry(&entry, "left");
    EXPECT_EQ(entry.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft | Qt::AlignAbsolute);

    QComboBox menu;
    menu.addItems({"یک", "دو"});
    style_persian_option_menu(&menu);
    EXPECT_EQ(menu.font().family(), ui_font_family());
    EXPECT_EQ(menu.font().pixelSize(), 13);
    // The drop-down list is a separate widget, so its font is checked apart from the closed
    // menu's.
    EXPECT_EQ(menu.view()->font().pixelSize(), 13);
    EXPECT_EQ(menu.layoutDirection(), Qt::RightToLeft);

    QWidget parent;
    shell::WidgetStyle warn;
    // Only the fill is overridden, so the merge must take the hover colour from the secondary
    // style.
    warn.fg_color = "#FFB900";
    QPushButton* b = ThemeManager::create_button_secondary(&parent, "x", warn);
    EXPECT_NE(b->styleSheet().indexOf("background-color: #FFB900"), -1);
    EXPECT_NE(b->styleSheet().indexOf("#3E4550"), -1);  // the secondary hover stays
    EXPECT_FALSE(b->font().bold());
    EXPECT_TRUE(ThemeManager::create_button_primary(&parent, "x")->font().bold());
    // An unknown colour name gives a fallback colour instead of failing.
    EXPECT_EQ(ThemeManager::get_color("nope"), "#E0E0E0");
    EXPECT_EQ(UIHelpers::create_separator(&parent)->height(), 1);
    EXPECT_EQ(UIHelpers::create_separator(&parent, "vertical")->width(), 1);
    EXPECT_EQ(UIHelpers::apply_padding("xl"), 24);
}

TEST(GraphicsConfig, FadeOutCallsBackOnce) {
    int calls = 0;
    QWidget top;
    QWidget* child = new QWidget(&top);
    GraphicsConfig::smooth_fade_out(child, 150, 15, [&] { ++calls; });
    EXPECT_EQ(calls, 1);  // a frame has no opacity: at once
    GraphicsConfig::smooth_fade_out(nullptr, 150, 15, [&] { ++calls; });
    EXPECT_EQ(calls, 2);

    top.show();
    GraphicsConfig::smooth_fade_out(&top, 150, 15, [&] { ++calls; });
    // For a top-level window the callback has to wait for the event loop, so the count has not
    // moved yet.
    EXPECT_EQ(calls, 2);
    test::spin(400);
    EXPECT_EQ(calls, 3);
    EXPECT_DOUBLE_EQ(top.windowOpacity(), 0.0);

    // The window destroyed halfway still calls back, once.
    auto* gone = new QWidget();
    gone->show();
    GraphicsConfig::smooth_fade_out(gone, 150, 15, [&] { ++calls; });
    test::spin(30);
    delete gone;
    // The extra time lets a leftover timer call back again; a total of 4 and not 5 shows that the
    // deletion led to a single call.
    test::spin(60);
    EXPECT_EQ(calls, 4);
}

namespace {
// Kept at namespace scope because a Qt message handler is a plain function pointer and cannot
// capture a local.
std::vector<QString> passed_on;
void capture(QtMsgType, const QMessageLogContext&, const QString& m) { passed_on.push_back(m); }
}  // namespace

TEST(ErrorFilters, OnlyDestroyedWindowMessagesAreDropped) {
    // The recorder goes in before the filter, since what the filter lets through is passed to the
    // handler that was there before it. They are taken down in the reverse order.
    QtMessageHandler original = qInstallMessageHandler(capture);
    install_message_filter();
    app_logger().clear_recent_logs();

    qWarning("QCoreApplication::postEvent: Unexpected null receiver");
    // Begins like a Qt widget warning but concerns no destroyed window, so it must get through.
    qWarning("QWidget::update: the preview did not update");
    qCritical("XCB error: 3 (BadWindow), sequence: 1");

    remove_message_filter();
    qInstallMessageHandler(original);
    ASSERT_EQ(passed_on.size(), 1u);
    EXPECT_EQ(passed_on[0], "QWidget::update: the preview did not update");
    // Dropped messages are not lost: they are written to the log at DEBUG level, where both must
    // be found.
    const auto debug = app_logger().get_recent_logs(std::string("DEBUG"));
    int dropped = 0;
    for (const auto& e : debug)
        if (e.message.find("Unexpected null receiver") != std::string::npos ||
            e.message.find("BadWindow") != std::string::npos)
            ++dropped;
    EXPECT_EQ(dropped, 2);
}

TEST(SplashScreen, ShowsClampedProgressAndClosesOnce) {
    QWidget root;
    SplashScreen splash(&root);
    splash.show();
    ASSERT_TRUE(splash.window);
    EXPECT_EQ(splash.window->size(), QSize(420, 220));
    EXPECT_TRUE(splash.window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash.window->windowFlags() & Qt::WindowStaysOnTopHint);
    const QRect area = splash.window->screen()->availableGeometry();
    EXPECT_EQ(splash.window->pos(), QPoint(area.x() + (area.width() - 420) / 2, area.y() + (area.height() - 220) / 2));

    // The bar runs from 0 to 1000, so 0.55 becomes 550, while 1.7 and -3 stop at the ends. NaN
    // fails ordered comparisons, so a clamp built from those alone could let it through; it has to
    // end at 0.
    const std::pair<double, int> cases[] = {{0.55, 550}, {1.7, 1000}, {-3, 0}, {std::nan(""), 0}};
    for (const auto& [fraction, bar] : cases) {
        splash.update_progress(fraction);
        EXPECT_EQ(splash.progress->value(), bar) << fraction;
    }
    // The updates above gave no text, so the status label keeps its first message.
    EXPECT_EQ(splash.status_label->text(), "در حال بارگذاری...");
    splash.update_progress(0.8, QStringLiteral("در حال آمادهسازی مرحله اول..."));
    EXPECT_DOUBLE_EQ(splash._current_progress, 0.8);
    EXPECT_EQ(splash.status_label->text(), "در حال آمادهسازی مرحله اول...");

    splash.close();
    EXPECT_FALSE(splash.window);
    splash.close();  // again: nothing
    // Nothing is asserted after this: the check is that an update arriving after the close returns
    // without using the destroyed widgets.
    splash.update_progress(0.5);
}
