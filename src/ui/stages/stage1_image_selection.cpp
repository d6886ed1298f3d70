#include "stages/stage1_image_selection.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "logging/logger.h"
#include "shell/dialogs.h"
#include "shell/font_utils.h"
#include "shell/theme_manager.h"
#include "shell/wizard_app.h"

namespace mirvalto {

Stage1ImageSelection::Stage1ImageSelection(QWidget* parent_frame, AppContext& ctx) : StageBase(parent_frame, ctx) {
    take_context_list();
}

void Stage1ImageSelection::take_context_list() {
    if (!app_context.images) app_context.images = std::make_shared<ImageList>();
    images = app_context.images;
}

void Stage1ImageSelection::create_ui() {
    take_context_list();
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_stage_title(frame, QStringLiteral("انتخاب عکس محصولات")));

    auto* actions = new QHBoxLayout();
    actions->setSpacing(8);
    auto* add = ThemeManager::create_button_primary(frame, QStringLiteral("🖼️ افزودن عکس"),
                                                    shell::WidgetStyle{.width = 180, .height = 38});
    add->setObjectName(QStringLiteral("add_images_button"));
    connect(add, &QPushButton::clicked, this, [this] { choose_images(); });
    auto* project = ThemeManager::create_button_secondary(frame, QStringLiteral("📁 پروژه"),
                                                          shell::WidgetStyle{.width = 120, .height = 38});
    project->setObjectName(QStringLiteral("stage1_project_button"));
    connect(project, &QPushButton::clicked, this, [this] { open_projects(); });
    actions->addStretch(1);
    actions->addWidget(project);
    actions->addWidget(add);
    col->addLayout(actions);

    auto* list = new QListWidget(frame);
    list->setObjectName(QStringLiteral("image_list"));
    list->setLayoutDirection(Qt::RightToLeft);
    list->setFont(get_font(13));
    list->setStyleSheet(QStringLiteral("QListWidget { background-color: %1; color: %2; border: 1px solid %3; "
                                       "border-radius: 8px; padding: 6px; }")
                            .arg(ThemeManager::get_color("bg_card"), ThemeManager::get_color("text_primary"),
                                 ThemeManager::get_color("border_default")));
    image_list_widget = list;
    _apply_smooth_scroll(list, 0.15);
    col->addWidget(list, 1);

    NavBarOptions nav;
    nav.prev_enabled = false;
    col->addWidget(_create_nav_bar(frame, nav));
    refresh_list();
}

void Stage1ImageSelection::refresh_list() {
    if (!image_list_widget) return;
    image_list_widget->clear();
    for (const auto& img : *images)
        image_list_widget->addItem(QString::fromStdString(img.display_name.empty() ? img.filename() : img.display_name));
}

void Stage1ImageSelection::add_image_paths(const QStringList& paths) {
    for (const QString& p : paths) {
        ImageModel img(p.toStdString(), std::nullopt, static_cast<int>(images->size()));
        images->push_back(std::move(img));
    }
    refresh_list();
}

void Stage1ImageSelection::choose_images() {
    const QStringList files = QFileDialog::getOpenFileNames(
        stage_frame, QStringLiteral("انتخاب عکس"), QString(),
        QStringLiteral("تصاویر (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff *.webp)"));
    if (!files.isEmpty()) add_image_paths(files);
}

void Stage1ImageSelection::open_projects() {
    if (WizardApp* w = wizard()) {
        w->open_project_modal(true);
        return;
    }
    show_warning(QStringLiteral("امکان مدیریت پروژه در حال حاضر وجود ندارد."), QStringLiteral("توجه"), stage_frame);
}

bool Stage1ImageSelection::validate() {
    if (!images || images->empty()) {
        show_warning(QStringLiteral("لطفاً حداقل یک عکس اضافه کنید"), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

StageData Stage1ImageSelection::get_data() {
    StageData data;
    data.images = images ? *images : ImageList{};
    return data;
}

void Stage1ImageSelection::cleanup() { StageBase::cleanup(); }

void Stage1ImageSelection::reset_project_state() {
    take_context_list();
    refresh_list();
}

}  // namespace mirvalto
