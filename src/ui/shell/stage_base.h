#pragma once
// What the main window asks of a wizard stage, and the pieces every stage
// shares: wheel scrolling for its scroll areas and the navigation bar. A
// stage keeps what the project holds in the project state of the context
// (core/project/project_state.h); its members are its own. The main window
// resets and loads every stage through this base, never by name.
#include <functional>

#include <QAbstractScrollArea>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core/records/app_context.h"
#include "ui/shell/wizard_navigator.h"

namespace mirvalto {

struct NavBarOptions {
    std::function<void()> on_prev;  // none: the navigator's previous_stage
    std::function<void()> on_next;  // none: the navigator's next_stage
    QString prev_text = QStringLiteral("⬅️ قبلی");
    QString next_text = QStringLiteral("➡️ بعدی");
    bool show_prev = true;
    bool show_next = true;
    bool show_monitor = false;  // the error-report button (needs a navigator)
    bool prev_enabled = true;
    bool next_enabled = true;
    std::function<void()> on_reset;  // given: a start-over button
};

class StageBase : public QObject {
    Q_OBJECT
public:
    // Stores all three (the navigator may be null: a stage on its own);
    // builds no widgets (subclasses build none in theirs either).
    StageBase(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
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

    // A new project: the stage stops its background work, forgets what it
    // cached and takes the project state afresh. The main window destroys
    // the frame after it; the next show builds the screen again.
    virtual void reset_project_state() {}
    // The project state was replaced (a project was opened): the stage takes
    // it afresh. The screen is rebuilt on the next show.
    virtual void load_project_state() { reset_project_state(); }

    // Destroys the frame without any stage-specific work (project commands).
    void destroy_frame();

    // The stage's screen, or null before it is built and after it was destroyed.
    QFrame* frame() const { return stage_frame; }
    WizardNavigator* navigator() const { return navigator_; }

    // One wheel notch scrolls one unit; up for a positive delta.
    void _apply_smooth_scroll(QAbstractScrollArea* scrollable, double speed = 0.18);
    // The standard bar, unplaced, inside `parent`; buttons share its width.
    QFrame* _create_nav_bar(QWidget* parent, const NavBarOptions& options = {});

protected:
    // A new stage_frame as a child of parent_frame, not placed.
    QFrame* make_stage_frame();
    // A theme-styled title label for a stage screen.
    QWidget* make_stage_title(QWidget* parent, const QString& text);
    // The project this stage works on.
    ProjectState& project() const { return app_context.project; }
    // The main window when there is a navigator, else the window of the stage's frame.
    QWidget* main_window() const;

    QPointer<QWidget> parent_frame;
    AppContext& app_context;
    QPointer<QFrame> stage_frame;

private:
    WizardNavigator* navigator_;
};

}  // namespace mirvalto
