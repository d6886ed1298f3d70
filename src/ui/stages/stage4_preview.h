#pragma once
// Wizard step 4 (list index 3): the preview of every catalogue page. The
// pages are the page plan's (core/plan/page_plan.h), the same list the PDF
// generator writes.
#include <memory>

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "core/plan/page_plan.h"
#include "ui/shell/stage_base.h"

namespace mirvalto {

class TemplateManager;

class Stage4Preview : public StageBase {
    Q_OBJECT
public:
    struct Screen {
        QPointer<QLabel> summary_label;
    };

    Stage4Preview(QWidget* parent_frame, AppContext& app_context, WizardNavigator* navigator = nullptr);
    ~Stage4Preview() override;

    void create_ui() override;
    // Needs images and a chosen template.
    bool validate() override;
    // `preview_settings`: an empty map (the main window ignores it).
    StageData get_data() override;
    // Prepares the preview from page 1.
    void show() override;
    // Stops the preview work first.
    void hide() override;
    void cleanup() override;
    // Stops the preview work and empties the page cache.
    void reset_project_state() override;

    // Stops the preview workers; results in flight are dropped.
    void _stop_preview_worker();
    // The catalogue's pages as the preview counts them: the plan of the
    // images, the chosen template (read afresh) and the order form, or the
    // built image-list tables alone.
    PagePlan _build_page_plan() const;

    const Screen& screen() const { return screen_; }
    int current_index() const { return current_index_; }

private:
    void refresh_summary();
    void _go_prev_stage();

    Screen screen_;
    mutable std::unique_ptr<TemplateManager> templates_;  // made on first use
    QHash<QString, QImage> preview_cache_;
    double cache_size_mb_ = 0;
    int current_index_ = 0;  // the display page on show, 0-based
};

}  // namespace mirvalto
