/*
 * Gives every wizard stage its frame, title, navigation bar and wheel scrolling, and runs the life
 * of that frame. show() has the subclass build the screen through create_ui() when there is none,
 * places it in the content area and fades it in; hide() keeps the widgets, while destroy_frame()
 * drops them so that the next show() builds afresh. The guarded stage_frame pointer is the state
 * these share: null means that the screen must be built. Navigation buttons run the stage's own
 * callbacks, or else go to the navigator.
 */
#include "ui/shell/stage_base.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include "core/logging/logger.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/graphics_config.h"
#include "core/wizard/shell_geometry.h"
#include "ui/shell/theme_manager.h"
#include "core/wizard/wizard_rules.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

QString shaped(const QString& s) { return QString::fromStdString(shape_text(s.toStdString())); }

// Scrolls its scroll area by whole units for every wheel event on it.
class WheelScroller : public QObject {
public:
    // The scroll area is the parent, so it deletes the filter together with itself.
    WheelScroller(QAbstractScrollArea* area, double speed) : QObject(area), area_(area), speed_(speed) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel || !area_) return false;
        try {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const int delta = wheel->angleDelta().y();
            if (delta == 0) return false;  // a purely horizontal wheel goes on
            const int step = shell::wheel_scroll_step(delta, std::nullopt, speed_);
            QScrollBar* bar = area_->verticalScrollBar();
            // The step counts units, not pixels: a step of -1 with a singleStep of 20 takes the
            // bar from 100 to 80. setValue() keeps the result inside the bar's range.
            bar->setValue(bar->value() + step * bar->singleStep());
        } catch (...) {
        }
        // Consumes the event; otherwise the area would scroll a second time by its own rule.
        return true;
    }

private:
    QPointer<QAbstractScrollArea> area_;
    double speed_;
};

}  // namespace

StageBase::StageBase(QWidget* pf, AppContext& ctx, WizardNavigator* navigator)
    : parent_frame(pf), app_context(ctx), navigator_(navigator) {}

StageBase::~StageBase() = default;

// Subclasses call this from create_ui(). It sets stage_frame without destroying an earlier frame,
// and show() gives up if the pointer is still null after create_ui(). The selector names the
// frame, so its children keep their own look.
QFrame* StageBase::make_stage_frame() {
    auto* frame = new QFrame(parent_frame);
    frame->setObjectName(QStringLiteral("stage_frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#stage_frame { background: transparent; border: none; }"));
    frame->hide();
    stage_frame = frame;
    return frame;
}

QWidget* StageBase::main_window() const {
    if (navigator_ && navigator_->main_window()) return navigator_->main_window();
    if (stage_frame) return stage_frame->window();
    return parent_frame ? parent_frame->window() : nullptr;
}

QWidget* StageBase::make_stage_title(QWidget* parent, const QString& text) {
    auto* l = new QLabel(shaped(text), parent);
    l->setFont(get_font(22, FontWeight::Bold));
    // AlignAbsolute keeps the title on the right; without it Qt swaps left and right in a
    // right-to-left layout.
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    return l;
}

void StageBase::show() {
    if (!stage_frame) create_ui();
    if (!stage_frame) return;
    if (parent_frame) {
        QLayout* layout = parent_frame->layout();
        if (!layout) {
            layout = new QVBoxLayout(parent_frame);
            layout->setContentsMargins(20, 20, 20, 20);
        }
        // A frame that was only hidden is still in the layout and must not be added twice. Hidden
        // frames take no room there, so stages can share one content area.
        if (layout->indexOf(stage_frame) < 0) layout->addWidget(stage_frame);
    }
    stage_frame->show();
    try {
        if (parent_frame) parent_frame->update();
        // Lets the new screen be laid out and painted before the fade starts, with user input held
        // back meanwhile.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } catch (...) {
    }
    GraphicsConfig::smooth_fade_in(stage_frame, 200, 20);
}

void StageBase::hide() {
    if (stage_frame) stage_frame->hide();
}

void StageBase::destroy_frame() {
    if (!stage_frame) return;
    QFrame* frame = stage_frame;
    // Cleared first, so that a show() coming before the deferred deletion builds a new frame
    // instead of reviving this one. Leaving the layout at once keeps the old frame from sharing
    // the space with its successor.
    stage_frame = nullptr;
    frame->hide();
    if (parent_frame && parent_frame->layout()) parent_frame->layout()->removeWidget(frame);
    // Later, not now: the command that asked may be a button inside this frame.
    frame->deleteLater();
}

void StageBase::cleanup() { destroy_frame(); }

void StageBase::_apply_smooth_scroll(QAbstractScrollArea* scrollable, double speed) {
    if (!scrollable) return;
    try {
        auto* scroller = new WheelScroller(scrollable, speed);
        // Wheel events arrive at the viewport, not at the scroll area itself, so the filter has to
        // sit there.
        scrollable->viewport()->installEventFilter(scroller);
    } catch (...) {
    }
}

// Settles the two commands, asks nav_bar_buttons which buttons to show and in which order, then
// makes them from left to right. The default commands hold the bare navigator pointer, so the
// navigator must outlive the bar.
QFrame* StageBase::_create_nav_bar(QWidget* parent, const NavBarOptions& o) {
    WizardNavigator* w = navigator_;
    std::function<void()> on_prev = o.on_prev;
    std::function<void()> on_next = o.on_next;
    if (!on_prev && w) on_prev = [w] { w->previous_stage(); };
    if (!on_next && w) on_next = [w] { w->next_stage(); };

    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("nav_bar"));
    bar->setStyleSheet(QStringLiteral("QFrame#nav_bar { background: transparent; border: none; }"));
    QFont font = get_font(14, FontWeight::Bold);

    const auto buttons = shell::nav_bar_buttons(o.show_prev, o.show_monitor, w != nullptr, bool(o.on_reset), o.show_next);
    auto* grid = new QGridLayout(bar);
    // 8 px on each side of every button.
    grid->setContentsMargins(8, 0, 8, 0);
    // Two neighbours with 8 px each make 16. Three buttons in a bar of 800 px share 800 - 16 - 32
    // = 752 px, about 250 each.
    grid->setHorizontalSpacing(16);
    const int columns = std::max<int>(1, static_cast<int>(buttons.size()));
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);

    int column = 0;
    for (const auto kind : buttons) {
        QPushButton* b = nullptr;
        std::function<void()> command;
        shell::WidgetStyle size;
        size.height = 42;
        switch (kind) {
            case shell::NavButton::Previous:
                b = ThemeManager::create_button_secondary(bar, shaped(o.prev_text), size);
                b->setObjectName(QStringLiteral("nav_prev"));
                b->setEnabled(o.prev_enabled);
                command = on_prev;
                break;
            case shell::NavButton::ErrorReport:
                b = ThemeManager::create_button_secondary(bar, shaped(QStringLiteral("📋 ارسال گزارش خطا")), size);
                b->setObjectName(QStringLiteral("nav_report"));
                // Calls the navigator without a null check, so nav_bar_buttons may return this
                // kind only when told that there is a navigator.
                command = [w] { w->show_error_report(); };
                break;
            case shell::NavButton::StartOver: {
                shell::WidgetStyle warn = size;
                warn.fg_color = shell::theme_color("button_warning");
                warn.hover_color = shell::theme_color("button_warning_hover");
                warn.text_color = shell::theme_color("text_accent");
                b = ThemeManager::create_button_secondary(bar, shaped(QStringLiteral("🔄 شروع از نو")), warn);
                b->setObjectName(QStringLiteral("nav_reset"));
                command = o.on_reset;
                break;
            }
            case shell::NavButton::Next:
                b = ThemeManager::create_button_primary(bar, shaped(o.next_text), size);
                b->setObjectName(QStringLiteral("nav_next"));
                b->setEnabled(o.next_enabled);
                command = on_next;
                break;
        }
        // Must follow the factory call, which has already set a font from the button's style.
        b->setFont(font);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The lambda keeps its own copy of the command, so the options may go away once the bar is
        // built. With neither a callback nor a navigator the button stays without a command.
        if (command) QObject::connect(b, &QPushButton::clicked, b, [command] { command(); });
        grid->addWidget(b, 0, column++);
    }
    return bar;
}

}  // namespace mirvalto
