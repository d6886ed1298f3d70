#pragma once
// Wizard step 4: the preview of every catalogue page.
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QString>

#include "ui/shell/stage_base.h"

namespace mirvalto {

class Stage4Preview : public StageBase {
    Q_OBJECT
public:
    Stage4Preview(QWidget* parent_frame, AppContext& app_context);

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

    // Stops the preview workers; results in flight are dropped.
    void _stop_preview_worker();

    WizardApp* wizard_ref = nullptr;
    QHash<QString, QImage> preview_cache;
    double cache_size_mb = 0;
    int current_page = 0;
    QPointer<QLabel> summary_label;

private:
    void refresh_summary();
    void _go_prev_stage();
};

}  // namespace mirvalto
