#include "stages/stage5_generate.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shell/dialogs.h"
#include "shell/font_utils.h"
#include "shell/theme_manager.h"
#include "shell/wizard_app.h"

namespace mirvalto {

Stage5Generate::Stage5Generate(QWidget* parent_frame, AppContext& ctx) : StageBase(parent_frame, ctx) {}

void Stage5Generate::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("تولید کاتالوگ")));

    auto* summary = new QLabel(frame);
    summary->setObjectName(QStringLiteral("generate_summary"));
    summary->setFont(get_font(14));
    summary->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    summary->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(ThemeManager::get_color("text_secondary")));
    summary_label = summary;
    col->addWidget(summary, 1);

    auto* row = new QHBoxLayout();
    auto* save = ThemeManager::create_button_secondary(
        frame, QStringLiteral("💾 ذخیره پروژه"), shell::WidgetStyle{.font_size = 16, .bold = true, .width = 200, .height = 54});
    save->setObjectName(QStringLiteral("save_project_btn"));
    connect(save, &QPushButton::clicked, this, [this] { _save_project(); });
    row->addStretch(1);
    row->addWidget(save);
    row->addStretch(1);
    col->addLayout(row);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.show_next = false;
    nav.on_reset = [this] { _reset_project(); };
    col->addSpacing(20);
    col->addWidget(_create_nav_bar(frame, nav));
}

void Stage5Generate::refresh_summary() {
    if (!summary_label) return;
    const auto count = app_context.images ? app_context.images->size() : 0;
    const auto& cfg = app_context.catalog_config;
    summary_label->setText(QStringLiteral("نام کاتالوگ: %1\nتعداد عکسها: %2\nقالب: %3")
                               .arg(cfg ? QString::fromStdString(cfg->catalog_name) : QString())
                               .arg(count)
                               .arg(cfg && cfg->template_id ? QString::fromStdString(*cfg->template_id)
                                                            : QStringLiteral("-")));
}

void Stage5Generate::show() {
    StageBase::show();
    refresh_summary();
}

bool Stage5Generate::validate() {
    if (!app_context.images || app_context.images->empty()) {
        show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

StageData Stage5Generate::get_data() { return StageData{}; }

void Stage5Generate::_go_prev_stage() {
    if (WizardApp* w = wizard()) w->_previous_stage();
}

void Stage5Generate::_reset_project() {
    const QString question = QStringLiteral(
        "آیا مطمئن هستید که میخواهید پروژه فعلی را پاک کنید و از ابتدا شروع کنید؟\n\n"
        "تمام عکسها، تنظیمات و دادههای وارد شده پاک خواهند شد.");
    if (!ask_confirm(question, QStringLiteral("شروع از نو"), stage_frame)) return;
    if (WizardApp* w = wizard()) w->reset_project();
}

void Stage5Generate::_save_project() {
    if (WizardApp* w = wizard()) {
        w->save_project();
        return;
    }
    show_error(QStringLiteral("امکان ذخیره پروژه در حال حاضر وجود ندارد."), QStringLiteral("خطا"), stage_frame);
}

}  // namespace mirvalto
