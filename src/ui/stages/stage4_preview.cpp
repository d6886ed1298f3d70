#include "ui/stages/stage4_preview.h"

#include <QVBoxLayout>

#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/wizard_app.h"

namespace mirvalto {

Stage4Preview::Stage4Preview(QWidget* parent_frame, AppContext& ctx)
    : StageBase(parent_frame, ctx), wizard_ref(ctx.wizard_ref) {}

void Stage4Preview::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("پیشنمایش کاتالوگ")));

    auto* summary = new QLabel(frame);
    summary->setObjectName(QStringLiteral("preview_summary"));
    summary->setFont(get_font(14));
    summary->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    summary->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(ThemeManager::get_color("text_secondary")));
    summary_label = summary;
    col->addWidget(summary, 1);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.on_next = [this] {
        if (wizard_ref) wizard_ref->_next_stage();
    };
    nav.next_text = QStringLiteral("➡️ رفتن به تولید");
    col->addWidget(_create_nav_bar(frame, nav));
}

void Stage4Preview::refresh_summary() {
    if (!summary_label) return;
    const auto count = app_context.images ? app_context.images->size() : 0;
    const auto& tid = app_context.catalog_config ? app_context.catalog_config->template_id : std::nullopt;
    summary_label->setText(QStringLiteral("تعداد عکسها: %1\nقالب: %2")
                               .arg(count)
                               .arg(tid ? QString::fromStdString(*tid) : QStringLiteral("-")));
}

void Stage4Preview::show() {
    StageBase::show();
    current_page = 0;
    refresh_summary();
}

void Stage4Preview::hide() {
    _stop_preview_worker();
    StageBase::hide();
}

void Stage4Preview::cleanup() {
    _stop_preview_worker();
    preview_cache.clear();
    cache_size_mb = 0;
    StageBase::cleanup();
}

void Stage4Preview::_stop_preview_worker() {}

bool Stage4Preview::validate() {
    if (!app_context.images || app_context.images->empty()) {
        show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    if (!app_context.catalog_config || !app_context.catalog_config->template_id) {
        show_warning(QStringLiteral("لطفاً یک قالب انتخاب کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

StageData Stage4Preview::get_data() {
    StageData data;
    data.extra["preview_settings"] = Value::object();
    return data;
}

void Stage4Preview::_go_prev_stage() {
    app_context.image_list_table_builder.reset();
    app_context.image_list_config.reset();
    app_context.image_list_font_path.reset();
    if (wizard_ref) wizard_ref->_previous_stage();
}

}  // namespace mirvalto
