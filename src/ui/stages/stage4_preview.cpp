#include "ui/stages/stage4_preview.h"

#include "ui/stages/preview/stage4_edit_host.h"

#include <algorithm>
#include <cmath>

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include "core/catalog/catalog_category_index.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/input/display_text.h"
#include "core/logging/logger.h"
#include "core/orderform/order_form_preview.h"
#include "core/orderform/order_form_settings.h"
#include "core/performance/performance_manager.h"
#include "core/preview/page_render.h"
#include "core/tasks/task_runner.h"
#include "core/templates/template_manager.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/preview/accordion_section.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/preview/preview_panels.h"
#include "ui/windows/order_form_settings_window.h"

namespace mirvalto {

namespace {

struct SectionInfo {
    const char* key;
    const char* title;
    const char* placeholder;
};

// Titles in screen order, and what each empty section will hold.
constexpr SectionInfo SECTIONS[PREVIEW_SECTION_COUNT] = {
    {"adjustments", "تنظیم جایگاه تصویر", "جابه‌جایی و اندازهٔ عکس این صفحه در جای خود، اینجا تنظیم خواهد شد."},
    {"pages", "لیست صفحات", ""},
    {"reorder", "جابهجایی صفحات", "جابه‌جا کردن صفحهٔ فعلی به جلو یا عقب، اینجا خواهد آمد."},
    {"insert", "افزودن تصویر جدید", "افزودن عکس تازه پیش یا پس از صفحهٔ فعلی، اینجا خواهد آمد."},
    {"category_index", "فهرستبندی", "فهرست دسته‌ها و فهرست مطالب کاتالوگ، اینجا خواهد آمد."},
    {"fields", "مقادیر متغیرها", "مقدار متغیرهای قالب برای عکس این صفحه، اینجا ویرایش خواهد شد."},
    {"font", "فونت متغیرها", "انتخاب فونت متن متغیرها، اینجا خواهد آمد."},
    {"replace", "جایگزینی عکس", "جایگزین کردن عکس صفحهٔ فعلی با عکسی دیگر، اینجا خواهد آمد."},
    {"modules", "ماژولها", "تنظیمات فرم سفارش، اینجا خواهد آمد."},
};

QString button_css(const QString& fill, const QString& hover) {
    return QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 4px 10px; }"
                          "QPushButton:hover { background: %2; }"
                          "QPushButton:disabled { background: #555A60; color: #9BA0A8; }")
        .arg(fill, hover);
}

QPushButton* make_button(QWidget* parent, const QString& text, int width, const QString& fill, const QString& hover,
                         const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (width > 0) b->setMinimumWidth(width);
    b->setFixedHeight(36);
    b->setFont(get_font(13, FontWeight::Bold));
    b->setStyleSheet(button_css(fill, hover));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

QString preview_section_key(PreviewSection section) {
    return QString::fromLatin1(SECTIONS[static_cast<int>(section)].key);
}

Stage4Preview::Stage4Preview(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator) {
    try {
        PerformanceManager& perf = get_performance_manager();
        const int cap = perf.get_cache_max_size_mb();
        cache_max_size_mb_ = cap > 0 ? cap : 200;
    } catch (const std::exception& e) {
        app_logger().warning(std::string("Failed to initialize PerformanceManager: ") + e.what());
        cache_max_size_mb_ = 200;
    }
    pipeline_ = std::make_unique<PreviewPipeline>(
        [](const PageJob& job, const CancelToken& cancel) { return render_preview_page(job, cancel); },
        TaskRunner::shared(), cache_max_size_mb_);
    PreviewPipeline::Events events;
    events.page_ready = [this](const PageKey& key) {
        if (!key.empty() && key == model_.current_key()) {
            if (auto page = pipeline_->cache().peek(key); page && screen_.preview_canvas)
                screen_.preview_canvas->set_page(*page, true);
        }
    };
    events.progress = [this](double fraction) {
        if (!screen_.preview_modal) return;
        const double f = std::min(1.0, fraction);
        if (auto* bar = screen_.preview_modal->findChild<QProgressBar*>()) bar->setValue(static_cast<int>(f * 1000));
        if (auto* label = screen_.preview_modal->findChild<QLabel*>(QStringLiteral("processing_percent")))
            label->setText(QString::number(static_cast<int>(f * 100)) + QStringLiteral("%"));
    };
    events.done = [this] { close_processing_modal(); };
    pipeline_->set_events(std::move(events));
    poll_timer_.setInterval(50);
    connect(&poll_timer_, &QTimer::timeout, this, [this] { _process_preview_queue(); });
}

Stage4Preview::~Stage4Preview() {
    poll_timer_.stop();
    pipeline_.reset();  // waits for pages still being drawn
}

// ---------------------------------------------------------------------------
// Screen

void Stage4Preview::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);

    // Row 0: the title at the right, the template at its left.
    auto* header = new QWidget(frame);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(0, 0, 0, 0);
    auto* title = make_stage_title(header, QStringLiteral("مرحله 4: پیشنمایش کاتالوگ"));
    auto* tinfo = new QLabel(header);
    tinfo->setObjectName(QStringLiteral("template_info_label"));
    tinfo->setFont(get_font(13));
    tinfo->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                             .arg(ThemeManager::get_color("text_secondary")));
    // Right to left: the title at the right edge, the template to its left.
    hrow->addWidget(title);
    hrow->addStretch(1);
    hrow->addWidget(tinfo);
    screen_.template_info_label = tinfo;
    grid->addWidget(header, 0, 0, 1, 2);

    // Row 1, the wider column: the page.
    auto* left = new QFrame(frame);
    left->setObjectName(QStringLiteral("preview_left_panel"));
    left->setStyleSheet(QStringLiteral("QFrame#preview_left_panel { background: %1; border-radius: 15px; }")
                            .arg(ThemeManager::get_color("bg_card")));
    auto* lcol = new QVBoxLayout(left);
    lcol->setContentsMargins(12, 10, 12, 10);
    lcol->setSpacing(8);
    auto* page_title = new QLabel(left);
    page_title->setObjectName(QStringLiteral("page_title_label"));
    page_title->setFont(get_font(16, FontWeight::Bold));
    page_title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    page_title->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                  .arg(ThemeManager::get_color("text_primary")));
    screen_.page_title_label = page_title;
    lcol->addWidget(page_title);
    auto* notice = new QLabel(left);
    notice->setObjectName(QStringLiteral("preview_notice"));
    notice->setWordWrap(true);
    notice->setFont(get_font(12));
    notice->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    notice->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(ThemeManager::get_color("button_warning")));
    notice->hide();
    screen_.notice_label = notice;
    lcol->addWidget(notice);

    auto* container = new QFrame(left);
    container->setObjectName(QStringLiteral("preview_container"));
    container->setStyleSheet(QStringLiteral("QFrame#preview_container { background: #F5F5F5; border-radius: 12px; }"));
    auto* ccol = new QVBoxLayout(container);
    ccol->setContentsMargins(10, 10, 10, 10);
    auto* canvas = new PreviewCanvas(container);
    ccol->addWidget(canvas);
    screen_.preview_canvas = canvas;
    lcol->addWidget(container, 1);
    connect(canvas, &PreviewCanvas::zoom_changed, this, [this](double z) { update_zoom_controls(z); });

    // Page controls, left to right.
    auto* controls = new QWidget(left);
    controls->setLayoutDirection(Qt::LeftToRight);
    auto* crow = new QHBoxLayout(controls);
    crow->setContentsMargins(0, 0, 0, 0);
    crow->setSpacing(8);
    const QString primary = ThemeManager::get_color("button_primary");
    const QString primary_hover = ThemeManager::get_color("accent_primary_hover");
    screen_.prev_btn = make_button(controls, QStringLiteral("⬅️ صفحه قبل"), 150, primary, primary_hover, "prev_btn");
    auto* indicator = new QLabel(QStringLiteral("0 / 0"), controls);
    indicator->setObjectName(QStringLiteral("page_indicator"));
    indicator->setFont(get_font(16, FontWeight::Bold));
    indicator->setAlignment(Qt::AlignCenter);
    indicator->setMinimumWidth(90);
    indicator->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                 .arg(ThemeManager::get_color("text_primary")));
    screen_.page_indicator = indicator;
    screen_.next_btn = make_button(controls, QStringLiteral("➡️ صفحه بعد"), 150, primary, primary_hover, "next_btn");
    screen_.jump_to_page_btn =
        make_button(controls, QStringLiteral("📍 پرش به صفحه"), 130, "#6C757D", "#5A6268", "jump_to_page_btn");
    screen_.delete_page_btn =
        make_button(controls, QStringLiteral("🗑️ حذف صفحه"), 150, "#DC3545", "#C82333", "delete_page_btn");
    crow->addStretch(1);
    crow->addWidget(screen_.prev_btn);
    crow->addWidget(indicator);
    crow->addWidget(screen_.next_btn);
    crow->addWidget(screen_.jump_to_page_btn);
    crow->addWidget(screen_.delete_page_btn);
    crow->addStretch(1);
    lcol->addWidget(controls);
    connect(screen_.prev_btn, &QPushButton::clicked, this, [this] { _prev_page(); });
    connect(screen_.next_btn, &QPushButton::clicked, this, [this] { _next_page(); });
    connect(screen_.jump_to_page_btn, &QPushButton::clicked, this, [this] { _open_jump_to_page_modal(); });
    connect(screen_.delete_page_btn, &QPushButton::clicked, this,
            [this] { emit delete_page_requested(model_.current_index()); });

    // The zoom bar, left to right.
    auto* zoom = new QWidget(left);
    zoom->setLayoutDirection(Qt::LeftToRight);
    auto* zrow = new QHBoxLayout(zoom);
    zrow->setContentsMargins(0, 0, 0, 0);
    screen_.zoom_out_btn = make_button(zoom, QStringLiteral("−"), 40, primary, primary_hover, "zoom_out_btn");
    screen_.zoom_out_btn->setFixedWidth(40);
    auto* slider = new QSlider(Qt::Horizontal, zoom);
    slider->setObjectName(QStringLiteral("zoom_slider"));
    // 0.1 to 5.0 in 49 steps of 0.1.
    slider->setRange(1, 50);
    slider->setValue(9);
    screen_.zoom_slider = slider;
    screen_.zoom_in_btn = make_button(zoom, QStringLiteral("+"), 40, primary, primary_hover, "zoom_in_btn");
    screen_.zoom_in_btn->setFixedWidth(40);
    auto* zlabel = new QLabel(QStringLiteral("90%"), zoom);
    zlabel->setObjectName(QStringLiteral("zoom_label"));
    zlabel->setFont(get_font(12));
    zlabel->setMinimumWidth(48);
    zlabel->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                              .arg(ThemeManager::get_color("text_primary")));
    screen_.zoom_label = zlabel;
    zrow->addWidget(screen_.zoom_out_btn);
    zrow->addWidget(slider, 1);
    zrow->addWidget(screen_.zoom_in_btn);
    zrow->addWidget(zlabel);
    lcol->addWidget(zoom);
    connect(screen_.zoom_out_btn, &QPushButton::clicked, this,
            [this] { screen_.preview_canvas->set_zoom(std::round((zoom_level() - 0.1) * 10) / 10); });
    connect(screen_.zoom_in_btn, &QPushButton::clicked, this,
            [this] { screen_.preview_canvas->set_zoom(std::round((zoom_level() + 0.1) * 10) / 10); });
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (screen_.preview_canvas && std::abs(screen_.preview_canvas->zoom() - v / 10.0) > 1e-9)
            screen_.preview_canvas->set_zoom_keeping_view(v / 10.0);
    });

    // Row 1, the narrow column: the side panel.
    auto* right = new QFrame(frame);
    right->setObjectName(QStringLiteral("preview_right_panel"));
    right->setStyleSheet(QStringLiteral("QFrame#preview_right_panel { background: %1; border-radius: 15px; }")
                             .arg(ThemeManager::get_color("bg_card")));
    auto* rcol = new QVBoxLayout(right);
    rcol->setContentsMargins(8, 8, 8, 8);
    build_side_panel(right, rcol);
    screen_.refresh_btn = make_button(right, QStringLiteral("🔄 بهروزرسانی پیشنمایش"), 0, primary, primary_hover,
                                      "refresh_btn");
    screen_.refresh_btn->setFixedHeight(40);
    rcol->addWidget(screen_.refresh_btn);
    connect(screen_.refresh_btn, &QPushButton::clicked, this, [this] { _refresh_preview(true, false); });

    // The screen runs right to left: the side panel's column stands at the
    // right, the page's at the left.
    frame->setLayoutDirection(Qt::RightToLeft);
    grid->addWidget(right, 1, 0);
    grid->addWidget(left, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(1, 1);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.next_text = QStringLiteral("➡️ رفتن به تولید");
    QFrame* bar = _create_nav_bar(frame, nav);
    // Previous at the left and Next at the right, as on every step.
    bar->setLayoutDirection(Qt::LeftToRight);
    grid->addWidget(bar, 2, 0, 1, 2);

    // The editing panels of the side panel, made afresh with every screen.
    delete edit_host_;
    edit_host_ = new Stage4EditHost(*this, app_context);
    edit_host_->install();
    install_category_and_font_panels(*this, project());
}

void Stage4Preview::build_side_panel(QWidget* parent, QVBoxLayout* into) {
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("side_panel_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* column = new QWidget(scroll);
    column->setObjectName(QStringLiteral("side_panel_column"));
    column->setStyleSheet(QStringLiteral("QWidget#side_panel_column { background: transparent; }"));
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (int i = 0; i < PREVIEW_SECTION_COUNT; ++i) {
        const SectionInfo& info = SECTIONS[i];
        auto* sec = new AccordionSection(column, QString::fromLatin1(info.key), QString::fromUtf8(info.title),
                                         QString::fromUtf8(info.placeholder));
        screen_.sections[static_cast<std::size_t>(i)] = sec;
        col->addWidget(sec);
    }
    col->addStretch(1);
    scroll->setWidget(column);
    _apply_smooth_scroll(scroll);
    into->addWidget(scroll, 1);

    // The pages panel is this stage's own.
    AccordionSection* pages = accordion(PreviewSection::Pages);
    auto* list = new QWidget(pages->body());
    list->setObjectName(QStringLiteral("pages_frame"));
    auto* lcol = new QVBoxLayout(list);
    lcol->setContentsMargins(0, 0, 0, 0);
    lcol->setSpacing(4);
    pages->body_layout()->addWidget(list);
    screen_.pages_frame = list;
    connect(pages, &AccordionSection::expanded_changed, this, [this](bool open) {
        if (open) scroll_to_current_row();
    });

    _build_modules_section(section(PreviewSection::Modules));
}

QWidget* Stage4Preview::section(PreviewSection s) const {
    AccordionSection* a = accordion(s);
    return a ? a->body() : nullptr;
}

AccordionSection* Stage4Preview::accordion(PreviewSection s) const {
    return screen_.sections[static_cast<std::size_t>(s)];
}

double Stage4Preview::zoom_level() const { return screen_.preview_canvas ? screen_.preview_canvas->zoom() : 0.9; }

void Stage4Preview::update_zoom_controls(double zoom) {
    if (screen_.zoom_label) screen_.zoom_label->setText(QString::number(static_cast<int>(zoom * 100 + 1e-6)) + "%");
    if (screen_.zoom_slider) {
        const QSignalBlocker block(screen_.zoom_slider);
        screen_.zoom_slider->setValue(static_cast<int>(std::lround(zoom * 10)));
    }
}

// ---------------------------------------------------------------------------
// Stage operations

void Stage4Preview::show() {
    StageBase::show();
    if (_is_bulk_mode()) {
        project().image_selection.bulk_mode = true;
        sync_cache_cap();
        app_logger().info("ورود به پیشنمایش حجیم: cache=" + std::to_string(static_cast<int>(cache_max_size_mb_)) +
                          "MB, images=" + std::to_string(project().images ? project().images->size() : 0));
    }
    set_current(0);
    _refresh_preview(true, true);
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
    pipeline_->cache().clear();
    model_ = PreviewPageModel();
    template_record_.reset();
    if (screen_.preview_canvas) screen_.preview_canvas->show_status(QString());
}

bool Stage4Preview::validate() {
    const ProjectState& p = project();
    if (!p.images || p.images->empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"),
                         stage_frame);
        return false;
    }
    if (!p.catalog_config || !p.catalog_config->template_id || p.catalog_config->template_id->empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("لطفاً یک قالب انتخاب کنید"),
                         stage_frame);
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
    app_logger().info("🔄 پاک کردن دادههای لیست تصویری قبل از برگشت به مرحله قبلی");
    project().clear_image_list();
    app_logger().info("✅ دادههای لیست تصویری پاک شدند");
    if (WizardNavigator* w = navigator()) w->previous_stage();
}

// ---------------------------------------------------------------------------
// Page model

PagePlan Stage4Preview::_build_page_plan() const {
    const ProjectState& p = project();
    if (!p.images || !p.catalog_config) return {};
    std::optional<Value> record;
    if (p.catalog_config->template_id && !p.catalog_config->template_id->empty()) {
        if (!templates_) templates_ = std::make_shared<TemplateManager>();
        // Read afresh: the template may have changed since the last look.
        record = templates_->get_template(*p.catalog_config->template_id);
    }
    const Value* config = record && record->is_object() && record->contains("config") ? &(*record)["config"] : nullptr;
    // Built image-list tables are the catalogue's only pages, as in the PDF.
    const int table_pages = p.image_list_table_builder ? p.image_list_table_builder->page_count() : 0;
    return build_page_plan(*p.images, config, p.catalog_config->order_form_config, table_pages);
}

void Stage4Preview::set_current(int index) {
    const int before = model_.current_index();
    model_.set_current_index(index);
    if (model_.current_index() != before || index != before) emit current_page_changed(model_.current_index());
}

bool Stage4Preview::_is_bulk_mode() const {
    const ProjectState& p = project();
    return p.image_selection.bulk_mode || (p.images && static_cast<int>(p.images->size()) >= BULK_COUNT_THRESHOLD);
}

void Stage4Preview::sync_cache_cap() {
    try {
        PerformanceManager& perf = get_performance_manager();
        perf.apply_bulk_profile(_is_bulk_mode());
        const int cap = perf.get_cache_max_size_mb();
        if (cap > 0) cache_max_size_mb_ = cap;
    } catch (const std::exception&) {
        // The last cap stands.
    }
    pipeline_->cache().set_cap_mb(cache_max_size_mb_);
}

void Stage4Preview::_refresh_preview(bool trigger_generation, bool allow_blocking) {
    sync_cache_cap();
    const int before = model_.current_index();
    const ProjectState& p = project();
    template_record_.reset();
    if (p.catalog_config && p.catalog_config->template_id && !p.catalog_config->template_id->empty()) {
        if (!templates_) templates_ = std::make_shared<TemplateManager>();
        template_record_ = templates_->get_template(*p.catalog_config->template_id);
    }
    model_.rebuild(_build_page_plan(), p.images ? *p.images : ImageList{});
    // Fewer pages than before: the current one was clamped to the last.
    if (model_.current_index() != before) emit current_page_changed(model_.current_index());
    emit pages_changed();
    update_notice();
    _refresh_pages_panel();
    _load_current_preview(allow_blocking);
    if (trigger_generation && !model_.plan().image_list_mode) {
        if (_is_bulk_mode())
            _start_lazy_prefetch();
        else
            _start_preview_generation();
    }
    app_logger().debug("پیشنمایش بهروزرسانی شد");
}

void Stage4Preview::update_notice() {
    if (!screen_.notice_label) return;
    const PagePlan& plan = model_.plan();
    QStringList lines;
    // A part the catalogue asks for but this version cannot make is said, not hidden.
    if (project().image_list_mode() && !plan.image_list_mode)
        lines << QStringLiteral("⚠️ جدولهای لیست تصویری هیچ صفحهای ندارند؛ کاتالوگ با صفحات عکس ساخته میشود.");
    screen_.notice_label->setText(lines.join('\n'));
    screen_.notice_label->setVisible(!lines.isEmpty());
}

void Stage4Preview::invalidate_page_keys(const std::vector<PageKey>& keys) {
    for (const PageKey& k : keys) pipeline_->cache().remove(k);
}

void Stage4Preview::invalidate_current_page() { pipeline_->cache().remove(model_.current_key()); }

void Stage4Preview::invalidate_all_pages() { pipeline_->cache().clear(); }

void Stage4Preview::_load_current_preview(bool allow_blocking) {
    PreviewCanvas* canvas = screen_.preview_canvas;
    if (!canvas) return;
    const ProjectState& p = project();
    const PagePlan& plan = model_.plan();
    const int total = model_.page_count();
    const int i = model_.current_index() + 1;
    auto titles = [&](const QString& suffix) {
        if (screen_.page_title_label)
            screen_.page_title_label->setText(QStringLiteral("صفحه %1 / %2%3").arg(i).arg(total).arg(suffix));
        if (screen_.page_indicator) screen_.page_indicator->setText(QStringLiteral("%1 / %2").arg(i).arg(total));
    };
    canvas->set_filter(_is_bulk_mode() ? ResampleFilter::Bilinear : ResampleFilter::Lanczos);

    if (plan.image_list_mode) {
        const PlanPage* page = model_.current_page();
        QImage table = page && p.image_list_table_builder ? p.image_list_table_builder->decode_page(page->table) : QImage();
        if (table.isNull())
            canvas->show_status(QStringLiteral("خطا در بارگذاری صفحه لیست تصویری"));
        else
            canvas->set_page(table);
        titles(QStringLiteral(" (لیست تصویری)"));
        if (screen_.template_info_label) screen_.template_info_label->setText(QStringLiteral("لیست تصویری (بدون قالب)"));
        _update_nav_buttons();
        return;
    }
    if (!p.images || p.images->empty()) {
        canvas->show_status(QStringLiteral("هیچ عکسی برای نمایش وجود ندارد"));
        if (screen_.page_indicator) screen_.page_indicator->setText(QStringLiteral("0 / 0"));
        if (screen_.page_title_label) screen_.page_title_label->clear();
        _update_nav_buttons();
        return;
    }
    if (!p.catalog_config || !p.catalog_config->template_id || p.catalog_config->template_id->empty()) {
        canvas->show_status(QStringLiteral("لطفاً ابتدا یک قالب انتخاب کنید"));
        _update_nav_buttons();
        return;
    }
    if (!template_record_) {
        canvas->show_status(QStringLiteral("قالب انتخاب شده یافت نشد"));
        _update_nav_buttons();
        return;
    }
    if (screen_.template_info_label) {
        const Value& t = *template_record_;
        std::string name = t.is_object() && t.contains("name") && t["name"].is_string() ? t["name"].get<std::string>() : "";
        if (name.empty()) name = *p.catalog_config->template_id;
        screen_.template_info_label->setText(QStringLiteral("قالب فعال: ") + qs(name));
    }
    const PlanPage* page = model_.current_page();
    if (page && page->kind == PlanPageKind::OrderForm) {
        // Drawn on demand, never cached: the same drawing as the PDF's page.
        _render_order_form_page_preview(page->form_page);
    } else if (page) {
        if (auto cached = pipeline_->cache().find(model_.current_key())) {
            canvas->set_page(*cached);
        } else if (allow_blocking) {
            _render_preview_sync();
        } else {
            canvas->show_status(QStringLiteral("در حال پردازش صفحه..."));
        }
    }
    titles(QString());
    _update_nav_buttons();
}

std::shared_ptr<const PreviewRunContext> Stage4Preview::run_context() {
    auto ctx = std::make_shared<PreviewRunContext>();
    if (template_record_) ctx->template_record = *template_record_;
    if (project().catalog_config) ctx->catalog_config = *project().catalog_config;
    if (!templates_) templates_ = std::make_shared<TemplateManager>();
    ctx->templates = templates_;
    return ctx;
}

std::vector<PageJob> Stage4Preview::jobs_for(const std::vector<int>& display_indices) {
    std::vector<PageJob> jobs;
    if (!project().images || !template_record_) return jobs;
    ImageList& images = *project().images;
    if (!context_) context_ = run_context();
    for (int d : display_indices) {
        const PlanPage* page = model_.page(d);
        if (!page || !page->is_image_page()) continue;
        // The defaults are written here, on the records' own thread; the
        // workers get copies.
        prepare_page_records(*template_record_, images, *page);
        jobs.push_back(make_page_job(model_, images, d, context_));
    }
    return jobs;
}

void Stage4Preview::_render_preview_sync() {
    PreviewCanvas* canvas = screen_.preview_canvas;
    const int d = model_.current_index();
    context_ = run_context();
    std::vector<PageJob> jobs = jobs_for({d});
    if (jobs.empty()) return;
    try {
        QImage page = render_preview_page(jobs.front());
        pipeline_->cache().insert(jobs.front().key, page, jobs.front().owners);
        if (canvas) canvas->set_page(page);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در پیشنمایش صفحه " + std::to_string(d + 1), e);
        if (canvas) canvas->show_status(QStringLiteral("خطا در بارگذاری صفحه:\n") + qs(e.what()));
    }
}

// ---------------------------------------------------------------------------
// Moving

void Stage4Preview::_go_to_page(int index) {
    const int total = model_.page_count();
    if (total == 0) {
        app_logger().warning("⚠️ هیچ صفحهای برای نمایش وجود ندارد");
        return;
    }
    if (index < 0 || index >= total)
        app_logger().warning("⚠️ تلاش برای رفتن به صفحه نامعتبر: " + std::to_string(index) +
                             " (کل صفحات: " + std::to_string(total) + ")");
    set_current(index);
    _load_current_preview(true);
    if (_is_bulk_mode()) _start_lazy_prefetch();
    // The row of the page on show is marked.
    _refresh_pages_panel();
}

void Stage4Preview::_prev_page() {
    if (model_.page_count() == 0 || model_.current_index() <= 0) return;
    _go_to_page(model_.current_index() - 1);
}

void Stage4Preview::_next_page() {
    if (model_.page_count() == 0 || model_.current_index() >= model_.page_count() - 1) return;
    _go_to_page(model_.current_index() + 1);
}

void Stage4Preview::_update_nav_buttons() {
    const int total = model_.page_count();
    const int d = model_.current_index();
    auto set = [](QPushButton* b, bool on) {
        if (b) b->setEnabled(on);
    };
    if (total == 0) {
        set(screen_.prev_btn, false);
        set(screen_.next_btn, false);
        set(screen_.delete_page_btn, false);
        return;
    }
    set(screen_.prev_btn, d > 0);
    set(screen_.next_btn, d < total - 1);
    const PlanPage* page = model_.current_page();
    set(screen_.delete_page_btn, !model_.plan().image_list_mode && page && page->is_image_page());
}

void Stage4Preview::_refresh_pages_panel() {
    QWidget* list = screen_.pages_frame;
    if (!list) return;
    auto* col = static_cast<QVBoxLayout*>(list->layout());
    while (QLayoutItem* item = col->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);  // out of the list at once; gone once its own click returns
            w->deleteLater();
        }
        delete item;
    }
    auto label = [&](const QString& text, const QString& colour, int size = 13, bool bold = false) {
        auto* l = new QLabel(text, list);
        l->setWordWrap(true);
        l->setFont(get_font(size, bold ? FontWeight::Bold : FontWeight::Normal));
        l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(colour));
        col->addWidget(l);
        return l;
    };
    const ProjectState& p = project();
    const PagePlan& plan = model_.plan();
    if (plan.image_list_mode) {
        label(QStringLiteral("لیست تصویری: %1 صفحه").arg(plan.size()), QStringLiteral("#4FC3F7"));
        return;
    }
    if (!p.images || p.images->empty()) {
        label(QStringLiteral("هیچ صفحهای موجود نیست"), QStringLiteral("#9BA0A8"));
        return;
    }
    if (_is_bulk_mode()) {
        label(QStringLiteral("حالت کاتالوگ حجیم"), ThemeManager::get_color("text_primary"), 14, true);
        auto* note = label(QStringLiteral("%1 محصول / %2 صفحه\nلیست صفحات برای جلوگیری از لگ نمایش داده نمیشود.\n"
                                          "از دکمههای قبلی/بعدی یا «رفتن به صفحه» استفاده کنید.")
                               .arg(p.images->size())
                               .arg(plan.image_pages),
                           ThemeManager::get_color("text_secondary"), 12);
        note->setMaximumWidth(260);
        label(QStringLiteral("صفحه فعلی: %1 / %2").arg(model_.current_index() + 1).arg(plan.size()),
              ThemeManager::get_color("accent_primary"), 13, true);
        return;
    }
    const ImageList& images = *p.images;
    const int total = plan.size();
    bool current_row = false;
    for (int d = 0; d < total; ++d) {
        const PlanPage& page = plan.at(d);
        QString text;
        QString fill = ThemeManager::get_color("button_secondary"), hover = ThemeManager::get_color("border_default");
        if (page.kind == PlanPageKind::OrderForm) {
            text = QStringLiteral("صفحه %1 - فرم سفارش (صفحه %2/%3)").arg(d + 1).arg(page.form_page + 1).arg(plan.form_pages);
            fill = QStringLiteral("#9C27B0");
            hover = QStringLiteral("#7B1FA2");
        } else {
            const ImageModel& first = images[static_cast<std::size_t>(page.first_record)];
            if (is_category_separator(first)) {
                const QString kind = is_blank_separator(first) ? QStringLiteral("سفید") : QStringLiteral("با عکس");
                const Value& m = first.meta();
                const std::string name = m.contains("category_start_name") && m["category_start_name"].is_string()
                                             ? m["category_start_name"].get<std::string>()
                                             : "";
                text = name.empty() ? QStringLiteral("صفحه %1 - جداکننده دسته (%2)").arg(d + 1).arg(kind)
                                    : QStringLiteral("صفحه %1 - جداکننده: %2 (%3)").arg(d + 1).arg(qs(isolate_latin_runs(name)), kind);
                fill = QStringLiteral("#0D7377");
                hover = QStringLiteral("#095C5F");
            } else {
                const std::string shown = first.display_name.empty() ? first.path : first.display_name;
                text = QStringLiteral("صفحه %1 - %2").arg(d + 1).arg(qs(isolate_ltr(path_file_name(shown))));
            }
        }
        auto* row = new QWidget(list);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(4);
        // The text is a label inside the button: a button draws its text
        // left to right, and the row must read from the right.
        auto* go = new QPushButton(row);
        go->setToolTip(text);
        go->setMinimumHeight(30);
        auto* inner = new QHBoxLayout(go);
        inner->setContentsMargins(8, 2, 8, 2);
        auto* caption = new QLabel(text, go);
        caption->setObjectName(QStringLiteral("page_row_text"));
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        caption->setFont(get_font(12, d == model_.current_index() ? FontWeight::Bold : FontWeight::Normal));
        caption->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
        inner->addWidget(caption);
        go->setObjectName(QStringLiteral("page_row_%1").arg(d));
        go->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 8px; background: %1; color: white;"
                                         " border: %3; border-radius: 6px; } QPushButton:hover { background: %2; }")
                              .arg(fill, hover,
                                   d == model_.current_index()
                                       ? QStringLiteral("2px solid ") + ThemeManager::get_color("accent_primary")
                                       : QStringLiteral("none")));
        go->setLayoutDirection(Qt::RightToLeft);
        connect(go, &QPushButton::clicked, this, [this, d] { _go_to_page(d); });
        auto* up = new QPushButton(QStringLiteral("▲"), row);
        auto* down = new QPushButton(QStringLiteral("▼"), row);
        for (QPushButton* b : {up, down}) {
            b->setFixedWidth(34);
            b->setStyleSheet(button_css(ThemeManager::get_color("bg_tertiary"), ThemeManager::get_color("border_default")));
        }
        up->setEnabled(d > 0);
        down->setEnabled(d < total - 1);
        connect(up, &QPushButton::clicked, this, [this, d] { emit reorder_requested(d, -1); });
        connect(down, &QPushButton::clicked, this, [this, d] { emit reorder_requested(d, +1); });
        r->addWidget(go, 1);
        r->addWidget(up);
        r->addWidget(down);
        col->addWidget(row);
        current_row = current_row || d == model_.current_index();
    }
    if (current_row) scroll_to_current_row();
}

void Stage4Preview::scroll_to_current_row() {
    // Once laid out, the row of the page on show is scrolled into view.
    QWidget* list = screen_.pages_frame;
    auto* scroll = stage_frame ? stage_frame->findChild<QScrollArea*>(QStringLiteral("side_panel_scroll")) : nullptr;
    if (!list || !scroll) return;
    QPointer<QWidget> row = list->findChild<QPushButton*>(QStringLiteral("page_row_%1").arg(model_.current_index()));
    if (!row) return;
    QTimer::singleShot(0, scroll, [scroll, row] {
        if (row && row->isVisible()) scroll->ensureWidgetVisible(row->parentWidget(), 0, 40);
    });
}

// ---------------------------------------------------------------------------
// Jump window

bool Stage4Preview::_jump_to_entry(const QString& text, int total_pages, QWidget* parent) {
    const PageEntry entry = parse_page_entry(text.toStdString(), total_pages);
    if (entry.error != PageEntryError::None) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         qs(page_entry_message(entry.error, total_pages)), parent);
        return false;
    }
    _go_to_page(entry.page - 1);
    return true;
}

void Stage4Preview::_open_jump_to_page_modal() {
    const int total = model_.page_count();
    if (total == 0) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("هیچ صفحهای برای نمایش وجود ندارد."),
                         main_window());
        return;
    }
    QDialog dialog(main_window());
    dialog.setObjectName(QStringLiteral("jump_to_page_modal"));
    dialog.setWindowTitle(QStringLiteral("پرش به صفحه"));
    dialog.setFixedSize(400, 200);
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setStyleSheet(QStringLiteral("QDialog { background: #111111; } QLabel { color: white; }"));
    auto* col = new QVBoxLayout(&dialog);
    auto* heading = new QLabel(QStringLiteral("پرش به صفحه (1 تا %1)").arg(total), &dialog);
    heading->setFont(get_font(16, FontWeight::Bold));
    heading->setAlignment(Qt::AlignCenter);
    col->addWidget(heading);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("شماره صفحه:"), &dialog);
    label->setFont(get_font(13));
    auto* entry = new QLineEdit(QString::number(model_.current_index() + 1), &dialog);
    entry->setObjectName(QStringLiteral("jump_entry"));
    entry->setFixedWidth(100);
    entry->setAlignment(Qt::AlignCenter);
    entry->selectAll();
    row->addStretch(1);
    row->addWidget(label);
    row->addWidget(entry);
    row->addStretch(1);
    col->addLayout(row);
    auto* buttons = new QHBoxLayout;
    auto* jump = make_button(&dialog, QStringLiteral("پرش"), 120, "#28A745", "#218838", "jump_btn");
    auto* cancel = make_button(&dialog, QStringLiteral("لغو"), 120, "#6C757D", "#5A6268", "jump_cancel_btn");
    buttons->addStretch(1);
    buttons->addWidget(jump);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    col->addLayout(buttons);
    auto go = [&] {
        if (_jump_to_entry(entry->text(), total, &dialog)) dialog.accept();
    };
    connect(jump, &QPushButton::clicked, &dialog, go);
    connect(entry, &QLineEdit::returnPressed, &dialog, go);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    jump->setAutoDefault(false);
    cancel->setAutoDefault(false);
    entry->setFocus();
    dialog.exec();
}

// ---------------------------------------------------------------------------
// Pipeline

void Stage4Preview::schedule_poll(int ms) {
    QTimer::singleShot(ms, this, [this] {
        _process_preview_queue();
        if (pipeline_->busy() && !poll_timer_.isActive()) poll_timer_.start();
    });
}

void Stage4Preview::_process_preview_queue() {
    pipeline_->poll();
    if (!pipeline_->busy()) poll_timer_.stop();
}

void Stage4Preview::_start_preview_generation() {
    // A refresh that arrives while a start is under way (the processing
    // window's first drawing runs pending events) waits for the next one.
    if (starting_) return;
    starting_ = true;
    context_ = run_context();
    std::vector<int> all;
    for (int d = 0; d < model_.page_count(); ++d) all.push_back(d);
    std::vector<PageJob> jobs = jobs_for(all);
    if (jobs.empty()) {
        _stop_preview_worker();
        starting_ = false;
        return;
    }
    pipeline_->start_full(std::move(jobs));
    open_processing_modal();
    starting_ = false;
    schedule_poll(10);
}

void Stage4Preview::_start_lazy_prefetch() {
    int radius = 3;
    try {
        radius = get_performance_manager().get_prefetch_radius();
    } catch (const std::exception&) {
    }
    std::vector<int> display;
    const PagePlan& plan = model_.plan();
    for (int a : model_.prefetch_order(radius)) display.push_back(plan.display_index_of_image_page(a));
    context_ = run_context();
    std::vector<PageJob> jobs = jobs_for(display);
    const std::size_t count = jobs.size();
    if (!pipeline_->start_prefetch(std::move(jobs))) return;
    schedule_poll(20);
    app_logger().debug("lazy prefetch: " + std::to_string(count) + " صفحه حول " +
                       std::to_string(model_.prefetch_centre() + 1) + " (radius=" + std::to_string(radius) +
                       ", cache_cap=" + std::to_string(static_cast<int>(cache_max_size_mb_)) + "MB)");
}

void Stage4Preview::_stop_preview_worker() {
    pipeline_->stop();
    poll_timer_.stop();
    close_processing_modal();
}

void Stage4Preview::open_processing_modal() {
    if (screen_.preview_modal) return;
    QWidget* top = stage_frame ? stage_frame->window() : nullptr;
    if (!top) {
        app_logger().warning("پنجره پردازش پیشنمایش باز نشد: صفحه مرحله وجود ندارد");
        return;
    }
    auto* modal = new QDialog(main_window() ? main_window() : top);
    modal->setObjectName(QStringLiteral("preview_modal"));
    modal->setWindowTitle(QStringLiteral("در حال آمادهسازی پیشنمایش"));
    modal->setFixedSize(400, 180);
    modal->setWindowModality(Qt::WindowModal);
    modal->setLayoutDirection(Qt::RightToLeft);
    modal->setStyleSheet(QStringLiteral("QDialog { background: #2B2B2B; border: 1px solid #444; }"));
    auto* col = new QVBoxLayout(modal);
    col->setContentsMargins(30, 20, 30, 16);
    auto* title = new QLabel(QStringLiteral("در حال آمادهسازی پیشنمایش"), modal);
    title->setFont(get_font(15, FontWeight::Bold));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("QLabel { color: #E0E0E0; }"));
    auto* bar = new QProgressBar(modal);
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #444; border-radius: 4px; }"
                                      "QProgressBar::chunk { background: #1E88E5; border-radius: 4px; }"));
    auto* percent = new QLabel(QStringLiteral("0%"), modal);
    percent->setObjectName(QStringLiteral("processing_percent"));
    percent->setFont(get_font(14, FontWeight::Bold));
    percent->setAlignment(Qt::AlignCenter);
    percent->setStyleSheet(QStringLiteral("QLabel { color: #9BA0A8; }"));
    // A page that never finishes must not hold the window: stopping keeps
    // what is drawn and leaves the rest to the next refresh.
    auto* stop = make_button(modal, QStringLiteral("توقف"), 100, "#6C757D", "#5A6268", "preview_modal_stop");
    col->addWidget(title);
    col->addWidget(bar);
    col->addWidget(percent);
    col->addWidget(stop, 0, Qt::AlignCenter);
    connect(stop, &QPushButton::clicked, this, [this] {
        app_logger().info("آمادهسازی پیشنمایش به درخواست کاربر متوقف شد");
        _stop_preview_worker();
        if (screen_.preview_canvas && !screen_.preview_canvas->has_page())
            _load_current_preview(false);
    });
    // Closing the window is stopping too.
    connect(modal, &QDialog::rejected, this, [this] {
        if (pipeline_->busy()) _stop_preview_worker();
    });
    screen_.preview_modal = modal;
    modal->show();
}

void Stage4Preview::close_processing_modal() {
    if (QDialog* m = screen_.preview_modal) {
        screen_.preview_modal = nullptr;
        m->hide();
        m->deleteLater();
    }
}

}  // namespace mirvalto

namespace mirvalto {

// ---------------------------------------------------------------------------
// Order form

void Stage4Preview::_build_modules_section(QWidget* parent) {
    if (!parent) return;
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("modules_container"));
    box->setStyleSheet(QStringLiteral("QWidget#modules_container { background: transparent; }"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(6, 6, 6, 6);
    col->setSpacing(6);
    auto* note = new QLabel(QStringLiteral("ماژولهای افزوده برای کارهای خاص روی خروجی PDF"), box);
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(get_font(11));
    note->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                            .arg(ThemeManager::get_color("text_secondary")));
    col->addWidget(note);
    QPushButton* open = make_button(box, QStringLiteral("فرم سفارش محصول"), 0, ThemeManager::get_color("button_primary"),
                                    ThemeManager::get_color("accent_primary_hover"), "order_form_btn");
    col->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] { _open_product_order_form_modal(); });
    if (auto* layout = parent->layout()) layout->addWidget(box);
}

void Stage4Preview::_open_product_order_form_modal() {
    const ProjectState& p = project();
    std::vector<std::string> fields;
    if (p.catalog_config && p.catalog_config->template_id && !p.catalog_config->template_id->empty()) {
        if (!templates_) templates_ = std::make_shared<TemplateManager>();
        // Read afresh: the field menu offers the template's fields as they are now.
        const std::optional<Value> record = templates_->get_template(*p.catalog_config->template_id);
        fields = order_form_template_field_ids(record ? &*record : nullptr);
    }
    QPointer<Stage4Preview> self(this);
    open_order_form_settings(stage_frame ? stage_frame->window() : nullptr, p.catalog_config, fields, [self] {
        if (self) self->_refresh_preview(true, false);
    });
}

bool Stage4Preview::_render_order_form_page_preview(int form_page) {
    PreviewCanvas* canvas = screen_.preview_canvas;
    const ProjectState& p = project();
    if (!canvas || !p.images || !p.catalog_config || !p.catalog_config->order_form_config) return false;
    const OrderFormPreview shown =
        render_order_form_page_preview(*p.catalog_config->order_form_config, *p.images,
                                       template_record_ ? *template_record_ : Value::object(), form_page,
                                       p.catalog_config->font_path);
    if (shown.page.isNull()) {
        canvas->show_status(QString::fromStdString(shown.status));
        return false;
    }
    canvas->set_page(shown.page);
    return true;
}

}  // namespace mirvalto
