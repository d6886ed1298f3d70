#pragma once
// Wizard step 5: generation of the catalogue PDF.
#include <QLabel>
#include <QPointer>

#include "shell/stage_base.h"

namespace mirvalto {

class Stage5Generate : public StageBase {
    Q_OBJECT
public:
    Stage5Generate(QWidget* parent_frame, AppContext& app_context);

    void create_ui() override;
    // Needs images in the context.
    bool validate() override;
    // Nothing to hand over.
    StageData get_data() override;
    void show() override;

    QPointer<QLabel> summary_label;

    void _go_prev_stage();
    // Asks for confirmation, then starts a new project.
    void _reset_project();
    void _save_project();

private:
    void refresh_summary();
};

}  // namespace mirvalto
