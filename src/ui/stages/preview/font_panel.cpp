#include "ui/stages/preview/font_panel.h"

#include <algorithm>

#include "core/imagelist/image_list_font.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
}

FieldFontPanel::FieldFontPanel(QWidget* parent, ProjectState& project, PreviewPanelHooks hooks,
                               std::optional<std::vector<FontEntry>> installed)
    : QFrame(parent), project_(project), hooks_(std::move(hooks)),
      choices_(installed ? *installed : FontManager().list_fonts()) {
    setObjectName(QStringLiteral("font_section"));
    setStyleSheet(QStringLiteral("QFrame#font_section { background-color: %1; border-radius: 12px; }")
                      .arg(ThemeManager::get_color("bg_card")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);
    const QString text = ThemeManager::get_color("text_primary");
    heading_label = windows::plain_label(this, QStringLiteral("فونت متغیرها"), 15, true, text, RIGHT);
    col->addWidget(heading_label);
    font_selected_label = windows::plain_label(this, QString(), 13, false, text, RIGHT);
    font_selected_label->setObjectName(QStringLiteral("font_selected_label"));
    col->addWidget(font_selected_label);
    font_search_entry = new QLineEdit(this);
    font_search_entry->setObjectName(QStringLiteral("font_search"));
    font_search_entry->setPlaceholderText(QStringLiteral("جستجوی سریع..."));
    font_search_entry->setFont(get_font(13));
    style_persian_entry(font_search_entry);
    col->addWidget(font_search_entry);
    connect(font_search_entry, &QLineEdit::textChanged, this, [this](const QString& q) { apply_font_filter(q); });

    font_list_frame = new QScrollArea(this);
    font_list_frame->setObjectName(QStringLiteral("font_list"));
    font_list_frame->setFixedHeight(240);
    font_list_frame->setWidgetResizable(true);
    font_list_frame->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    font_list_frame->setStyleSheet(QStringLiteral("QScrollArea#font_list { background-color: %1; border-radius: 10px; border: none; }")
                                       .arg(ThemeManager::get_color("bg_tertiary")));
    list_body_ = new QWidget(font_list_frame);
    list_body_->setObjectName(QStringLiteral("font_list_body"));
    list_body_->setStyleSheet(QStringLiteral("QWidget#font_list_body { background: transparent; }"));
    list_layout_ = new QVBoxLayout(list_body_);
    list_layout_->setContentsMargins(4, 4, 4, 4);
    list_layout_->setSpacing(4);
    font_list_frame->setWidget(list_body_);
    col->addWidget(font_list_frame);

    filtered_ = filter_font_names(choices_.names(), std::string());
    render_font_list();
    sync_font_selection();
}

bool FieldFontPanel::image_list_mode() const {
    return project_.image_list_table_builder && project_.image_list_table_builder->page_count() > 0;
}

void FieldFontPanel::apply_font_filter(const QString& query) {
    filtered_ = filter_font_names(choices_.names(), query.toStdString());
    render_font_list();
}

QPushButton* FieldFontPanel::font_button(const std::string& name) const {
    for (const auto& [n, b] : buttons_)
        if (n == name) return b;
    return nullptr;
}

void FieldFontPanel::render_font_list() {
    buttons_.clear();
    while (QLayoutItem* item = list_layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (filtered_.empty()) {
        list_layout_->addWidget(windows::plain_label(list_body_, QStringLiteral("فونتی یافت نشد"), 13, false,
                                                     QStringLiteral("#888888"), Qt::AlignCenter));
    }
    for (const auto& name : filtered_) {
        const bool active = name == selected_;
        windows::ButtonLook look = active ? windows::ButtonLook(QStringLiteral("#4CAF50"), QStringLiteral("#4CAF50"))
                                          : windows::ButtonLook(ThemeManager::get_color("bg_secondary"),
                                                                ThemeManager::get_color("accent_primary"),
                                                                ThemeManager::get_color("text_primary"));
        look.height = 34;
        look.bold = false;
        auto* b = windows::colored_button(list_body_, qs(name), look);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setEnabled(!active);
        if (active)
            b->setStyleSheet(b->styleSheet() +
                             QStringLiteral(" QPushButton:disabled { background-color: #4CAF50; color: #FFFFFF; }"));
        connect(b, &QPushButton::clicked, this, [this, name] { select_font(name); });
        list_layout_->addWidget(b);
        buttons_.emplace_back(name, b);
    }
    list_layout_->addStretch(1);
}

void FieldFontPanel::select_font(const std::string& name) {
    if (name == selected_) return;
    on_font_change(name);
    font_search_entry->clear();  // shows the whole list again
    sync_font_selection();
}

void FieldFontPanel::on_font_change(const std::string& name) {
    if (!project_.catalog_config) return;
    const std::optional<std::string> path = choices_.path_of(name);
    if (image_list_mode()) {
        rebuild_image_list_with_new_font(path);
        return;
    }
    project_.catalog_config->font_path = path;
    if (hooks_.clear_page_cache) hooks_.clear_page_cache();
    if (hooks_.refresh_preview) hooks_.refresh_preview(true, true);
}

void FieldFontPanel::rebuild_image_list_with_new_font(const std::optional<std::string>& font_path) {
    if (!project_.image_list_table_builder) return;
    // A failed rebuild keeps the previous font path with the previous tables.
    const ImageListFontChange change = change_image_list_font(project_, font_path);
    if (change.rebuilt) {
        if (hooks_.current_index && hooks_.set_current_index)
            hooks_.set_current_index(std::clamp(hooks_.current_index(), 0, std::max(0, change.pages - 1)));
        if (hooks_.reload_current_page) hooks_.reload_current_page();
        app_logger().info("✅ لیست تصویری با فونت جدید بازسازی شد (" + std::to_string(change.pages) + " صفحه)");
        return;
    }
    app_logger().error("❌ خطا در بازسازی لیست تصویری با فونت جدید: " + change.error);
    show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                     QStringLiteral("خطا در بازسازی لیست تصویری با فونت جدید"), window());
}

void FieldFontPanel::sync_font_selection() {
    const bool tables = image_list_mode();
    const std::optional<std::string> file =
        tables ? project_.preview.image_list_font_path
               : (project_.catalog_config ? project_.catalog_config->font_path : std::nullopt);
    selected_ = choices_.name_for_path(file);
    font_selected_label->setText(
        (tables ? QStringLiteral("فونت فعال (لیست تصویری): %1") : QStringLiteral("فونت فعال: %1")).arg(qs(selected_)));
    apply_font_filter(font_search_entry->text());
}

}  // namespace mirvalto
