#include "stages/stage3_template_selection.h"

#include <QVBoxLayout>

#include "shell/dialogs.h"
#include "shell/font_utils.h"
#include "shell/theme_manager.h"
#include "shell/wizard_app.h"

namespace mirvalto {

Stage3TemplateSelection::Stage3TemplateSelection(QWidget* parent_frame, AppContext& ctx)
    : StageBase(parent_frame, ctx) {
    take_from_config();
}

void Stage3TemplateSelection::take_from_config() {
    selected_template_id = app_context.catalog_config ? app_context.catalog_config->template_id : std::nullopt;
}

void Stage3TemplateSelection::create_ui() {
    take_from_config();
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("انتخاب قالب")));

    auto* label = new QLabel(frame);
    label->setObjectName(QStringLiteral("selection_label"));
    label->setFont(get_font(14));
    label->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_secondary")));
    label->setText(selected_template_id ? QStringLiteral("قالب انتخاب شده: %1")
                                              .arg(QString::fromStdString(*selected_template_id))
                                        : QStringLiteral("هنوز قالبی انتخاب نشده است"));
    selection_label = label;
    col->addWidget(label, 1);

    NavBarOptions nav;
    nav.on_next = [this] { _handle_next_stage(); };
    col->addWidget(_create_nav_bar(frame, nav));
}

bool Stage3TemplateSelection::validate() {
    if (!selected_template_id) {
        show_warning(QStringLiteral("لطفاً یک قالب انتخاب کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

StageData Stage3TemplateSelection::get_data() {
    StageData data;
    data.has_template_id = true;
    data.template_id = selected_template_id;
    return data;
}

void Stage3TemplateSelection::_handle_next_stage() {
    if (!validate()) return;
    if (WizardApp* w = wizard()) w->_next_stage();
}

}  // namespace mirvalto
