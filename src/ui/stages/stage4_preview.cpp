#include "ui/stages/stage4_preview.h"

#include <QVBoxLayout>

#include "core/imagelist/image_list_table_builder.h"
#include "core/templates/template_manager.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"

namespace mirvalto {

Stage4Preview::Stage4Preview(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator) {}

Stage4Preview::~Stage4Preview() = default;

void Stage4Preview::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("پیشنمایش کاتالوگ")));

    auto* summary = new QLabel(frame);
    summary->setObjectName(QStringLiteral("preview_summary"));
    summary->setFont(get_font(14));
    summary->setWordWrap(true);
    summary->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignTop);
    summary->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                               .arg(ThemeManager::get_color("text_secondary")));
    screen_.summary_label = summary;
    col->addWidget(summary, 1);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.next_text = QStringLiteral("➡️ رفتن به تولید");
    col->addWidget(_create_nav_bar(frame, nav));
}

PagePlan Stage4Preview::_build_page_plan() const {
    const ProjectState& p = project();
    if (!p.images || !p.catalog_config) return {};
    std::optional<Value> record;
    if (p.catalog_config->template_id && !p.catalog_config->template_id->empty()) {
        if (!templates_) templates_ = std::make_unique<TemplateManager>();
        // Read afresh: the template may have changed since the last look.
        record = templates_->get_template(*p.catalog_config->template_id);
    }
    const Value* config = record && record->is_object() && record->contains("config") ? &(*record)["config"] : nullptr;
    // Built image-list tables are the catalogue's only pages, as in the PDF.
    const int table_pages = p.image_list_table_builder ? p.image_list_table_builder->page_count() : 0;
    return build_page_plan(*p.images, config, p.catalog_config->order_form_config, table_pages);
}

void Stage4Preview::refresh_summary() {
    if (!screen_.summary_label) return;
    const ProjectState& p = project();
    const auto count = p.images ? p.images->size() : 0;
    const auto& tid = p.catalog_config ? p.catalog_config->template_id : std::nullopt;
    const PagePlan plan = _build_page_plan();
    QString text = QStringLiteral("تعداد عکسها: %1\nقالب: %2\nتعداد صفحات کاتالوگ: %3")
                       .arg(count)
                       .arg(tid ? QString::fromStdString(*tid) : QStringLiteral("-"))
                       .arg(plan.size());
    if (plan.form_pages > 0) text += QStringLiteral("\nفرم سفارش: %1 صفحه").arg(plan.form_pages);
    if (p.image_list_mode() && !plan.image_list_mode)
        text += QStringLiteral("\n⚠️ جدولهای لیست تصویری هیچ صفحهای ندارند؛ کاتالوگ با صفحات عکس ساخته میشود.");
    screen_.summary_label->setText(text);
}

void Stage4Preview::show() {
    StageBase::show();
    current_index_ = 0;
    refresh_summary();
}

void Stage4Preview::hide() {
    _stop_preview_worker();
    StageBase::hide();
}

void Stage4Preview::cleanup() {
    reset_project_state();
    StageBase::cleanup();
}

void Stage4Preview::reset_project_state() {
    _stop_preview_worker();
    preview_cache_.clear();
    cache_size_mb_ = 0;
    current_index_ = 0;
}

void Stage4Preview::_stop_preview_worker() {}

bool Stage4Preview::validate() {
    const ProjectState& p = project();
    if (!p.images || p.images->empty()) {
        show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    if (!p.catalog_config || !p.catalog_config->template_id) {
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
    project().clear_image_list();
    if (WizardNavigator* w = navigator()) w->previous_stage();
}

}  // namespace mirvalto
