#pragma once
// Wizard step 2: the page template of the catalogue.
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>

#include "shell/stage_base.h"

namespace mirvalto {

class Stage3TemplateSelection : public StageBase {
    Q_OBJECT
public:
    Stage3TemplateSelection(QWidget* parent_frame, AppContext& app_context);

    void create_ui() override;
    // False, after a warning, while no template is chosen.
    bool validate() override;
    // `template_id`: the chosen id (or none).
    StageData get_data() override;

    std::optional<std::string> selected_template_id;
    QPointer<QLabel> selection_label;

private:
    void take_from_config();
    void _handle_next_stage();
};

}  // namespace mirvalto
