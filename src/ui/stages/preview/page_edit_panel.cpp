#include "ui/stages/preview/page_edit_panel.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "ui/shell/file_dialogs.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/preview/panel_widgets.h"

namespace mirvalto {

QStringList image_file_filters() {
    return {QStringLiteral("فایلهای تصویری (*.jpg *.jpeg *.png *.bmp *.gif *.tiff)"), QStringLiteral("JPEG (*.jpg *.jpeg)"),
            QStringLiteral("PNG (*.png)"), QStringLiteral("همه فایلها (*.*)")};
}

namespace {

QPushButton* coloured_button(QWidget* parent, const QString& text, const char* colour, const char* hover, int height) {
    auto* b = new QPushButton(text, parent);
    b->setFont(get_font(14, FontWeight::Bold));
    b->setMinimumHeight(height);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; }"
                                    "QPushButton:hover { background: %2; }")
                         .arg(QLatin1String(colour), QLatin1String(hover)));
    return b;
}

}  // namespace

PageEditPanel::PageEditPanel(PreviewEditHost& host, QObject* parent) : QObject(parent), host_(host) {}

QWidget* PageEditPanel::dialog_parent() const { return anchor_ ? anchor_->window() : nullptr; }

void PageEditPanel::build_reorder_section(QWidget* container) {
    anchor_ = container;
    auto* col = section_column(container);
    col->addWidget(panel_label(container, QStringLiteral("صفحه فعلی را به بالا یا پایین انتقال دهید"), 13));
    w_.move_up_btn = UIHelpers::create_button_secondary(container, QStringLiteral("▲ انتقال این صفحه به بالا"),
                                                        [this] { move_current_page(-1); });
    w_.move_down_btn = UIHelpers::create_button_secondary(container, QStringLiteral("▼ انتقال به پایین"),
                                                          [this] { move_current_page(1); });
    col->addWidget(w_.move_up_btn);
    col->addWidget(w_.move_down_btn);
    update_nav_buttons();
}

void PageEditPanel::build_insert_section(QWidget* container) {
    if (!anchor_) anchor_ = container;
    auto* col = section_column(container);
    col->addWidget(panel_label(container, QStringLiteral("افزودن تصویر جدید را انتخاب کنید:"), 13));
    auto add = [&](QPointer<QPushButton>& slot, const QString& text, InsertPosition position) {
        slot = UIHelpers::create_button_primary(container, text, [this, position] { insert_image(position); });
        col->addWidget(slot);
    };
    add(w_.insert_first, QStringLiteral("➕ افزودن به ابتدای کاتالوگ"), InsertPosition::First);
    add(w_.insert_before, QStringLiteral("➕ افزودن قبل از صفحه فعلی"), InsertPosition::Before);
    add(w_.insert_after, QStringLiteral("➕ افزودن بعد از صفحه فعلی"), InsertPosition::After);
    add(w_.insert_last, QStringLiteral("➕ افزودن به انتهای کاتالوگ"), InsertPosition::Last);
}

void PageEditPanel::build_replace_section(QWidget* container) {
    if (!anchor_) anchor_ = container;
    auto* col = section_column(container);
    col->addWidget(panel_label(container, QStringLiteral("جایگزینی عکس صفحه جاری"), 14, true));
    w_.replace_btn = UIHelpers::create_button_primary(container, QStringLiteral("🔁 جایگزینی عکس این صفحه"),
                                                      [this] { replace_current_image(); });
    w_.replace_btn->setMinimumWidth(220);
    col->addWidget(w_.replace_btn, 0, Qt::AlignRight | Qt::AlignAbsolute);
    const bool dark = ThemeManager::get_color("bg_card") != QStringLiteral("#ffffff");
    col->addWidget(panel_label(container, QStringLiteral("عکس صفحه فعلی را با عکس جدید جایگزین کنید"), 12, false,
                        dark ? QStringLiteral("#999999") : QStringLiteral("#666666")));
}

void PageEditPanel::update_nav_buttons() {
    const PagePlan plan = host_.edit_plan_builder()(host_.edit_images());
    const int index = host_.edit_current_index();
    if (w_.move_up_btn) w_.move_up_btn->setEnabled(!plan.empty() && index > 0);
    if (w_.move_down_btn) w_.move_down_btn->setEnabled(!plan.empty() && index < plan.size() - 1);
}

void PageEditPanel::finish(const PageEditResult& r) {
    host_.edit_invalidate(r.stale_keys, {});
    host_.edit_set_current_index(r.current_index);
    host_.edit_refresh_with_generation();
    update_nav_buttons();
}

void PageEditPanel::move_current_page(int direction) {
    if (host_.edit_images().empty()) return;
    reorder_page(host_.edit_current_index(), direction);
}

void PageEditPanel::reorder_page(int index, int direction) {
    const PageEditResult r =
        move_page(host_.edit_images(), host_.edit_plan_builder(), host_.edit_current_index(), index, direction);
    if (!r.message.empty()) {
        show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاع"), qs(r.message), dialog_parent());
        return;
    }
    if (!r.changed) return;
    // A moved page keeps its picture: only the list and the page on show change.
    host_.edit_invalidate(r.stale_keys, {});
    host_.edit_set_current_index(r.current_index);
    host_.edit_reload_current(true);
    update_nav_buttons();
}

std::optional<bool> PageEditPanel::show_insert_type_modal() {
    if (choose_insert_type) return choose_insert_type();
    QDialog modal(dialog_parent());
    modal.setWindowTitle(QStringLiteral("انتخاب نوع اضافه کردن تصویر"));
    modal.setLayoutDirection(Qt::RightToLeft);
    modal.setModal(true);
    modal.setFixedSize(450, 300);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        modal.move(g.width() / 2 - 225, g.height() / 2 - 150);
    }
    auto* col = new QVBoxLayout(&modal);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    col->addWidget(panel_label(&modal, QStringLiteral("نوع اضافه کردن تصویر را انتخاب کنید:"), 18, true));
    col->addWidget(panel_label(&modal, QStringLiteral("این تصویر چگونه به کاتالوگ اضافه شود؟"), 14, false,
                        ThemeManager::get_color("text_secondary")));
    std::optional<bool> result;
    auto* full = coloured_button(&modal, QStringLiteral("🖼️ عکس فول صفحه\n(بدون قالب، لوگو و فیلدها)"), "#4CAF50",
                                 "#45a049", 80);
    auto* in_template = coloured_button(&modal, QStringLiteral("📄 عکس در قالب\n(با لوگو، فیلدها و قالب)"), "#2196F3",
                                        "#1976D2", 80);
    auto* cancel = coloured_button(&modal, QStringLiteral("انصراف"), "#757575", "#616161", 40);
    connect(full, &QPushButton::clicked, &modal, [&] { result = true; modal.accept(); });
    connect(in_template, &QPushButton::clicked, &modal, [&] { result = false; modal.accept(); });
    connect(cancel, &QPushButton::clicked, &modal, &QDialog::reject);
    col->addWidget(full);
    col->addWidget(in_template);
    col->addWidget(cancel);
    modal.exec();
    return result;
}

void PageEditPanel::insert_image(InsertPosition position) {
    const QString file = choose_file ? choose_file(QStringLiteral("انتخاب تصویر جدید"))
                                     : ask_open_file_name(dialog_parent(), QStringLiteral("انتخاب تصویر جدید"),
                                                          image_file_filters());
    if (file.isEmpty()) return;
    const std::optional<bool> full_page = show_insert_type_modal();
    if (!full_page) return;
    const std::string path = file.toStdString();
    if (!ImageProcessor::validate_image(path)) {
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), qs(MSG_INVALID_FILE), dialog_parent());
        return;
    }
    ImageModel entry = make_inserted_image(path, *full_page, host_.edit_field_mappings());
    const PageEditResult r = mirvalto::insert_image(host_.edit_images(), host_.edit_plan_builder(),
                                                    host_.edit_current_index(), position, std::move(entry));
    finish(r);
    show_message_box(MessageBoxKind::Information, QStringLiteral("موفق"),
                     QStringLiteral("تصویر جدید به کاتالوگ اضافه شد."), dialog_parent());
}

void PageEditPanel::delete_current_page() {
    ImageList& images = host_.edit_images();
    if (images.size() <= 1) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"),
                         qs(images.empty() ? MSG_DELETE_NOTHING : MSG_DELETE_LAST), dialog_parent());
        return;
    }
    const int index = host_.edit_current_index();
    const PagePlan plan = host_.edit_plan_builder()(images);
    const std::optional<std::string> question = delete_question(images, plan, index);
    if (!question) return;
    if (!ask_yes_no(QStringLiteral("تأیید حذف صفحه"), qs(*question), dialog_parent())) return;
    try {
        const int count = plan.at(index).record_count;
        const PageEditResult r = delete_page(images, host_.edit_plan_builder(), index);
        if (!r.changed) return;
        if (images.empty())
            show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاع"),
                             QStringLiteral("همه صفحات حذف شدند. لطفاً عکسهای جدید اضافه کنید."), dialog_parent());
        finish(r);
        app_logger().info("صفحه " + std::to_string(index + 1) + " حذف شد. " + std::to_string(count) + " عکس حذف شد.");
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در حذف صفحه", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در حذف صفحه:\n") + QString::fromUtf8(e.what()), dialog_parent());
    }
}

void PageEditPanel::replace_current_image() {
    if (host_.edit_images().empty()) return;
    const QString file = choose_file ? choose_file(QStringLiteral("انتخاب عکس جایگزین"))
                                     : ask_open_file_name(dialog_parent(), QStringLiteral("انتخاب عکس جایگزین"),
                                                          image_file_filters());
    if (file.isEmpty()) return;
    try {
        const std::string path = file.toStdString();
        const int index = host_.edit_current_index();
        const PagePlan plan = host_.edit_plan_builder()(host_.edit_images());
        const PageEditResult r = replace_image(host_.edit_images(), plan, index, replace_slot_, path,
                                               ImageProcessor::validate_image(path), host_.edit_field_mappings());
        if (!r.message.empty()) {
            show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"), qs(r.message), dialog_parent());
            return;
        }
        if (!r.changed) return;
        finish(r);
        app_logger().info("عکس صفحه " + std::to_string(index + 1) + " جایگزین شد");
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در جایگزینی عکس", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در جایگزینی عکس:\n") + QString::fromUtf8(e.what()), dialog_parent());
    }
}

}  // namespace mirvalto
