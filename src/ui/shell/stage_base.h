#pragma once
// What the main window asks of a wizard stage, and the pieces every stage
// shares: wheel scrolling for its scroll areas and the navigation bar.
#include <functional>

#include <QAbstractScrollArea>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/records/app_context.h"

namespace mirvalto {

class WizardApp;

struct NavBarOptions {
    std::function<void()> on_prev;  // none: the main window's _previous_stage
    std::function<void()> on_next;  // none: the main window's _next_stage
    QString prev_text = QStringLiteral("⬅️ قبلی");
    QString next_text = QStringLiteral("➡️ بعدی");
    bool show_prev = true;
    bool show_next = true;
    bool show_monitor = false;  // the error-report button (needs a main window)
    bool prev_enabled = true;
    bool next_enabled = true;
    std::function<void()> on_reset;  // given: a start-over button
};

class StageBase : public QObject {
    Q_OBJECT
public:
    // Stores both; builds no widgets (subclasses build none in theirs either).
    StageBase(QWidget* parent_frame, AppContext& app_context);
    ~StageBase() override;

    // Makes `stage_frame` (see make_stage_frame) and the stage's widgets,
    // with its navigation bar inside. Called before the first show and again
    // after the frame was destroyed.
    virtual void create_ui() = 0;
    // False keeps the stage on screen; the stage has warned the user itself.
    virtual bool validate() = 0;
    // What the main window merges into the context on Next and Previous.
    virtual StageData get_data() = 0;

    // Builds the frame when missing and places it filling the content area.
    // Overrides call the base first.
    virtual void show();
    // Takes the frame off the screen; its widgets stay. Overrides do their
    // own work first, then call the base.
    virtual void hide();
    // Destroys the frame. Nothing in the program calls it.
    virtual void cleanup();

    // Destroys the frame without any stage-specific work (project commands).
    void destroy_frame();

    // One wheel notch scrolls one unit; up for a positive delta.
    void _apply_smooth_scroll(QAbstractScrollArea* scrollable, double speed = 0.18);
    // The standard bar, unplaced, inside `parent`; buttons share its width.
    QFrame* _create_nav_bar(QWidget* parent, const NavBarOptions& options = {});

    WizardApp* wizard() const { return app_context.wizard_ref; }

    QPointer<QWidget> parent_frame;
    AppContext& app_context;
    QPointer<QFrame> stage_frame;
    bool is_completed = false;

protected:
    // A new stage_frame as a child of parent_frame, not placed.
    QFrame* make_stage_frame();
    // A theme-styled title label for a stage screen.
    QWidget* make_stage_title(QWidget* parent, const QString& text);
};

}  // namespace mirvalto
