#pragma once
// Brings a wizard from step 1 to the preview the way a user does: the photos,
// the built-in template, a catalogue name, then Next on each step.
#include <QString>
#include <QStringList>

#include "ui/shell/wizard_app.h"
#include "ui/stages/stage1_image_selection.h"
#include "ui/stages/stage3_template_selection.h"

namespace mirvalto::test {

inline void walk_to_preview(WizardApp& wizard, const QStringList& photos, const QString& catalogue_name) {
    wizard.stage1()->add_image_paths(photos);
    wizard._next_stage();
    wizard.app_context.project.template_choice.selected_template_id = "rudod1";
    wizard._next_stage();
    wizard.stage3()->screen().catalog_name_entry->setText(catalogue_name);
    wizard._next_stage();
}

}  // namespace mirvalto::test
