#include "stages/stage2_image_info.h"

#include <algorithm>
#include <filesystem>

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "shell/dialogs.h"
#include "shell/font_utils.h"
#include "shell/theme_manager.h"
#include "shell/ui_helpers.h"
#include "shell/wizard_app.h"

namespace mirvalto {

namespace {
struct Quality {
    const char* value;
    const char* label;
};
constexpr Quality QUALITIES[] = {
    {"standard", "استاندارد"},
    {"print", "چاپی"},
    {"compressed", "فشرده"},
};

std::string trimmed(const QString& s) { return s.trimmed().toStdString(); }

bool has_png_extension(const std::filesystem::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".png";
}

QLabel* caption(QWidget* parent, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setFont(get_font(14, FontWeight::Bold));
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                         .arg(ThemeManager::get_color("text_primary")));
    return l;
}
}  // namespace

Stage2ImageInfo::Stage2ImageInfo(QWidget* parent_frame, AppContext& ctx) : StageBase(parent_frame, ctx) {
    take_context_config();
}

void Stage2ImageInfo::take_context_config() {
    if (!app_context.catalog_config) app_context.catalog_config = std::make_shared<CatalogConfig>();
    catalog_config = app_context.catalog_config;
}

void Stage2ImageInfo::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("تنظیمات کاتالوگ")));

    auto* card = UIHelpers::create_card(frame);
    auto* form = new QFormLayout(card);
    form->setContentsMargins(20, 20, 20, 20);
    form->setHorizontalSpacing(16);
    form->setVerticalSpacing(14);
    // Captions at the right of their entries, as Persian forms read.
    card->setLayoutDirection(Qt::RightToLeft);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    auto* name = UIHelpers::create_entry(card, shell::WidgetStyle{.height = 36});
    name->setObjectName(QStringLiteral("catalog_name_entry"));
    name->setPlaceholderText(QStringLiteral("مثلاً کاتالوگ محصولات"));
    name->setText(QString::fromStdString(catalog_config->catalog_name));
    style_persian_entry(name);
    catalog_name_entry = name;
    form->addRow(caption(card, QStringLiteral("نام کاتالوگ")), name);

    auto* quality = new QComboBox(card);
    quality->setObjectName(QStringLiteral("output_quality_menu"));
    quality->setFixedHeight(36);
    for (const auto& q : QUALITIES) quality->addItem(QString::fromUtf8(q.label), QString::fromLatin1(q.value));
    const int current = quality->findData(QString::fromStdString(catalog_config->output_quality));
    quality->setCurrentIndex(current >= 0 ? current : 0);
    quality->setStyleSheet(QString::fromStdString(shell::entry_style_sheet(shell::entry_style(), "QComboBox")));
    style_persian_option_menu(quality);
    output_quality_menu = quality;
    form->addRow(caption(card, QStringLiteral("کیفیت خروجی")), quality);

    auto* logo_row = new QWidget(card);
    auto* logo_layout = new QHBoxLayout(logo_row);
    logo_layout->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(logo_row);
    logo->setObjectName(QStringLiteral("logo_label"));
    logo->setFont(get_font(13));
    logo->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                            .arg(ThemeManager::get_color("text_secondary")));
    logo_label = logo;
    auto* pick = ThemeManager::create_button_secondary(logo_row, QStringLiteral("انتخاب لوگو"),
                                                       shell::WidgetStyle{.width = 140, .height = 36});
    connect(pick, &QPushButton::clicked, this, [this] { choose_logo(); });
    logo_layout->addWidget(pick);
    logo_layout->addWidget(logo, 1);
    form->addRow(caption(card, QStringLiteral("لوگو (PNG)")), logo_row);
    show_logo();

    col->addWidget(card);
    col->addStretch(1);

    NavBarOptions nav;
    nav.on_prev = [this] { _go_prev_stage(); };
    nav.on_next = [this] { _go_next_stage(); };
    col->addWidget(_create_nav_bar(frame, nav));
}

void Stage2ImageInfo::show_logo() {
    if (!logo_label) return;
    logo_label->setText(catalog_config->logo_path
                            ? QString::fromStdString(std::filesystem::path(*catalog_config->logo_path).filename().string())
                            : QStringLiteral("بدون لوگو"));
}

void Stage2ImageInfo::choose_logo() {
    const QString file = QFileDialog::getOpenFileName(stage_frame, QStringLiteral("انتخاب لوگو"), QString(),
                                                      QStringLiteral("PNG (*.png)"));
    if (file.isEmpty()) return;
    catalog_config->logo_path = file.toStdString();
    show_logo();
}

void Stage2ImageInfo::show() {
    StageBase::show();
    app_context.preserve_image_list_on_stage2_show = false;
}

bool Stage2ImageInfo::validate() {
    const std::string name = catalog_name_entry ? trimmed(catalog_name_entry->text()) : catalog_config->catalog_name;
    if (name.empty()) {
        show_warning(QStringLiteral("لطفاً نام کاتالوگ را وارد کنید."), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    if (catalog_config->logo_path && !catalog_config->logo_path->empty()) {
        const std::filesystem::path logo(*catalog_config->logo_path);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(logo, ec)) {
            show_error(QStringLiteral("فایل لوگو یافت نشد. لطفاً دوباره انتخاب کنید."), QStringLiteral("خطا"),
                       stage_frame);
            return false;
        }
        if (!has_png_extension(logo)) {
            show_error(QStringLiteral("لوگو باید با فرمت PNG باشد."), QStringLiteral("خطا"), stage_frame);
            return false;
        }
    }
    return true;
}

StageData Stage2ImageInfo::get_data() {
    if (catalog_name_entry) catalog_config->catalog_name = trimmed(catalog_name_entry->text());
    if (output_quality_menu) {
        const std::string q = output_quality_menu->currentData().toString().toStdString();
        if (!q.empty()) catalog_config->output_quality = q;
    }
    StageData data;
    Value cfg = Value::object();
    cfg["catalog_name"] = catalog_config->catalog_name;
    cfg["logo_path"] = catalog_config->logo_path ? Value(*catalog_config->logo_path) : Value(nullptr);
    cfg["output_quality"] = catalog_config->output_quality;
    cfg["field_mappings"] = catalog_config->field_mappings;
    data.catalog_config = std::move(cfg);
    return data;
}

void Stage2ImageInfo::forget_image_list_state() {
    image_list_table_builder.reset();
    image_list_config.reset();
    app_context.image_list_table_builder.reset();
    app_context.image_list_config.reset();
    app_context.image_list_font_path.reset();
}

void Stage2ImageInfo::_go_prev_stage() {
    forget_image_list_state();
    if (WizardApp* w = wizard()) w->_previous_stage();
}

void Stage2ImageInfo::_go_next_stage() {
    if (!validate()) return;
    if (WizardApp* w = wizard()) w->_next_stage();
}

void Stage2ImageInfo::reset_project_state() {
    excel_path.reset();
    excel_sheet.reset();
    excel_file_column.reset();
    excel_headers.clear();
    current_mapping_source = "file";
    multi_product_mode.reset();
    image_list_config.reset();
    image_list_table_builder.reset();
    take_context_config();
}

}  // namespace mirvalto
