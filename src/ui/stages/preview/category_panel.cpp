/*
 * Turns the buttons of the category section into changes of the project's image list and brings
 * the preview in line afterwards. An action reads project_.images, lets a core function compute a
 * new list, stores that list and the matching index state in project_, and then calls
 * images_replaced, so the page cache, the shown page and the status line follow. The hooks are the
 * way back to the preview screen, and each is tested before use. Page counts and the table of
 * contents are worked out afresh from the current list, so the list has to be stored before they
 * are asked for.
 */
#include "ui/stages/preview/category_panel.h"

#include <algorithm>

#include <QVBoxLayout>

#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/windows/window_parts.h"

namespace mirvalto {

namespace {
// AlignAbsolute keeps the text at the physical right edge: without it Qt mirrors AlignRight to the
// left in a right-to-left layout.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
}

// The project is held by reference and must outlive the panel.
CategoryIndexPanel::CategoryIndexPanel(QWidget* parent, ProjectState& project, PreviewPanelHooks hooks)
    : QFrame(parent), project_(project), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("category_index_section"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    note_label = windows::plain_label(
        this, QStringLiteral("با نام اولین محصول هر دسته، صفحات را جدا کنید.\nقبل از هر دسته یک صفحه سفید میآید؛ بعداً عکس بگذارید."),
        12, false, QStringLiteral("#999999"), RIGHT);
    note_label->setWordWrap(true);
    col->addWidget(note_label);
    status_label = windows::plain_label(this, QString(), 12, false, ThemeManager::get_color("text_primary"), RIGHT);
    status_label->setObjectName(QStringLiteral("category_page_info_label"));
    status_label->setWordWrap(true);
    col->addWidget(status_label);

    // Each call appends its button to the column, so the order of the calls below is the order on
    // screen.
    auto button = [&](const QString& text, const QString& fill, const QString& hover) {
        windows::ButtonLook look(fill, hover);
        look.height = 36;
        look.font_size = 13;
        auto* b = windows::colored_button(this, text, look);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        col->addWidget(b);
        return b;
    };
    const QString secondary = ThemeManager::get_color("button_primary");
    const QString secondary_hover = ThemeManager::get_color("button_primary_hover");
    start_button = button(QStringLiteral("📑 شروع فهرستبندی"), QStringLiteral("#0D7377"), QStringLiteral("#095C5F"));
    refresh_button = button(QStringLiteral("🔄 بروزرسانی فهرست"), QStringLiteral("#2E86AB"), QStringLiteral("#1B6E8F"));
    toc_button = button(QStringLiteral("📋 نمایش / کپی فهرست"), secondary, secondary_hover);
    fill_button = button(QStringLiteral("🖼️ پر کردن صفحات سفید"), secondary, secondary_hover);
    undo_button = button(QStringLiteral("↩️ حذف فهرستبندی"), QStringLiteral("#6C757D"), QStringLiteral("#5A6268"));
    connect(start_button, &QPushButton::clicked, this, [this] { open_category_index_wizard(); });
    connect(refresh_button, &QPushButton::clicked, this, [this] { refresh_category_index(); });
    connect(toc_button, &QPushButton::clicked, this, [this] { open_toc_window(); });
    connect(fill_button, &QPushButton::clicked, this, [this] { open_fill_blank_separators_wizard(); });
    connect(undo_button, &QPushButton::clicked, this, [this] { undo_category_index(); });
    // Comes last because it needs status_label; later changes of the list have to call it again.
    update_status();
}

// Builds a new plan on every call, so the result follows the list as it is now; before and after a
// change of the list it can differ.
int CategoryIndexPanel::total_pages() const { return hooks_.build_plan ? hooks_.build_plan().size() : 0; }

// The pointer handed on refers to the local config and is good only during the call; with no hook
// or no template it is null.
int CategoryIndexPanel::images_per_page() const {
    const auto config = hooks_.template_config ? hooks_.template_config() : std::nullopt;
    return plan_images_per_page(config ? &*config : nullptr);
}

// Parent for windows and message boxes: the stage when the hook gives one, otherwise this panel.
// The cast is there because a parent must be non-const.
QWidget* CategoryIndexPanel::over() const {
    QWidget* w = hooks_.stage_widget ? hooks_.stage_widget() : nullptr;
    return w ? w : const_cast<CategoryIndexPanel*>(this);
}

QString CategoryIndexPanel::status_text() const {
    return project_.images ? qs(category_status_text(*project_.images, total_pages())) : QString();
}

void CategoryIndexPanel::update_status() {
    if (status_label) status_label->setText(status_text());
}

// Without an image list, plan hook or catalog config the matching part is simply empty, so this
// can be called at any moment.
CategoryToc CategoryIndexPanel::toc() const {
    const PagePlan plan = hooks_.build_plan ? hooks_.build_plan() : PagePlan{};
    const std::string name = project_.catalog_config ? project_.catalog_config->catalog_name : std::string();
    return build_category_toc(project_.images ? *project_.images : ImageList{}, plan, name);
}

// True means the action must stop, and the user has already been told why. A table builder with
// zero pages does not count as image-list mode.
bool CategoryIndexPanel::image_list_refused() {
    if (!project_.image_list_table_builder || project_.image_list_table_builder->page_count() == 0) return false;
    show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"),
                     QStringLiteral("در حالت لیست تصویری، فهرستبندی کاتالوگ در دسترس نیست."), over());
    return true;
}

// The caller stores the new list in project_ first, since the status line set here is computed
// from it.
void CategoryIndexPanel::images_replaced(int index) {
    // Every cached page is dropped: with several photos a page, the pages
    // after a new separator or padding hold other entries.
    if (hooks_.clear_page_cache) hooks_.clear_page_cache();
    // The cache is dropped before this so that the refresh cannot pick up a page drawn from the
    // old list.
    if (hooks_.refresh_preview) hooks_.refresh_preview(true, false);
    if (hooks_.set_current_index) hooks_.set_current_index(index);
    update_status();
}

// Runs inside the wizard's callback. On failure only `errors` is filled, and the list, the saved
// state and `separators` keep their values. Needs project_.images to be set, which the wizard's
// opening has checked.
void CategoryIndexPanel::finish_wizard(const std::vector<std::string>& names, const std::optional<std::string>& field,
                                       std::vector<std::string>& errors, int& separators) {
    // Old separators and paddings go first, so applying the index a second time starts from the
    // bare products and does not stack a second set on top.
    const ImageList products = strip_category_structure(*project_.images);
    CategoryApplyResult r = apply_category_index(products, names, images_per_page(), field, true);
    if (!r.ok()) {
        errors = r.errors;
        return;
    }
    *project_.images = std::move(r.images);
    // The starts and the match field are what a later refresh works from, so they must be saved
    // along with the list they describe.
    project_.preview.category_index_state = make_category_index_state(r.category_starts, field);
    // toc() reads project_.images, so this has to follow the assignment of the new list.
    project_.preview.category_toc_text = toc().text;
    separators = static_cast<int>(r.separators.size());
    app_logger().info("فهرستبندی اعمال شد: " + std::to_string(separators) + " جداکننده");
}

// The wizard works on a stripped copy of the products; the project's own list changes only when
// the callback reaches finish_wizard.
CategoryIndexWizard* CategoryIndexPanel::open_category_index_wizard() {
    if (image_list_refused()) return nullptr;
    ImageList products = project_.images ? strip_category_structure(*project_.images) : ImageList{};
    if (products.empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("ابتدا محصولات را اضافه کنید."),
                         over());
        return nullptr;
    }
    const auto config = hooks_.template_config ? hooks_.template_config() : std::nullopt;
    // Shared by the two lambdas below: the callback writes the count and the `applied` handler
    // reads it. It cannot be a plain local, because this function returns while the wizard is
    // still open.
    auto separators = std::make_shared<int>(0);
    // The callback holds the panel through a QPointer because the wizard's parent may be the
    // stage, so the wizard can still exist when the panel is gone.
    auto* wizard = new CategoryIndexWizard(
        over(), std::move(products), total_pages(), images_per_page(), preferred_match_fields(config ? &*config : nullptr),
        [self = QPointer<CategoryIndexPanel>(this), separators](const std::vector<std::string>& names,
                                                                 const std::optional<std::string>& field) {
            std::vector<std::string> errors;
            if (self) self->finish_wizard(names, field, errors, *separators);
            return errors;
        });
    center_modal(wizard, over());
    // The list was already replaced by finish_wizard; what remains is the preview, which goes to
    // the first page, and the report.
    connect(wizard, &CategoryIndexWizard::applied, this, [this, separators] {
        images_replaced(0);
        show_message_box(MessageBoxKind::Information, QStringLiteral("انجام شد"),
                         QStringLiteral("فهرستبندی اعمال شد.\nتعداد صفحات جداکننده: %1\nاز «نمایش / کپی فهرست» میتوانید بازه صفحات را کپی کنید.")
                             .arg(*separators),
                         over());
        // With no separators there is nothing to fill, and the photo wizard would only answer with
        // its own message.
        if (*separators > 0) open_fill_blank_separators_wizard();
    });
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
    return wizard;
}

void CategoryIndexPanel::refresh_category_index() {
    if (image_list_refused() || !project_.images) return;
    const int per_page = images_per_page();
    // The qualifier is needed: the member of the same name hides the free function here.
    CategoryRefresh r = mirvalto::refresh_category_index(*project_.images, project_.preview.category_index_state, per_page);
    if (r.no_names) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"),
                         QStringLiteral("ابتدا فهرستبندی را شروع کنید تا بتوانید بروزرسانی کنید."), over());
        return;
    }
    // The new list lives in `r` until the checks are passed, so a failed refresh leaves the
    // project as it was.
    if (!r.applied.ok()) {
        QStringList lines;
        for (const auto& e : r.applied.errors) lines << qs(e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا در بروزرسانی"), lines.join(QLatin1Char('\n')), over());
        return;
    }
    // Carried from the old state into the new one, so that the next refresh matches on the same
    // field.
    const auto field = category_state_field(project_.preview.category_index_state);
    *project_.images = std::move(r.applied.images);
    project_.preview.category_index_state = make_category_index_state(r.applied.category_starts, field);
    // Counted after the new list is stored. With 8 pages left and page index 9 on screen, `last`
    // is 7 and the preview moves to 7. The max keeps `last` at 0 for an empty plan, since
    // std::clamp needs a lower bound no greater than the upper.
    const int last = std::max(0, total_pages() - 1);
    images_replaced(hooks_.current_index ? std::clamp(hooks_.current_index(), 0, last) : 0);
    // One result serves both the report and the saved text, so the two agree.
    const CategoryToc now = toc();
    show_message_box(MessageBoxKind::Information, QStringLiteral("بروزرسانی فهرست"),
                     qs(category_refresh_report(now.entries, r.restored, now.total_pages)), over());
    project_.preview.category_toc_text = now.text;
}

CategoryTocWindow* CategoryIndexPanel::open_toc_window() {
    // Judged by the separators in the list itself and not by the saved state.
    const bool indexed = project_.images && std::any_of(project_.images->begin(), project_.images->end(),
                                                        [](const ImageModel& m) { return is_category_separator(m); });
    if (!indexed) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), QStringLiteral("هنوز فهرستبندی اعمال نشده است."),
                         over());
        return nullptr;
    }
    // The window gets a function and not a fixed table, so each time it asks, the pages are
    // counted from the list of that moment.
    auto* window = new CategoryTocWindow(over(), [this] { return toc(); }, [this](const CategoryToc& t) {
        project_.preview.category_toc_text = t.text;
        update_status();  // the window's refresh brings the section's line up to date too
    });
    center_modal(window, over());
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

SeparatorPhotoWizard* CategoryIndexPanel::open_fill_blank_separators_wizard() {
    if (!project_.images || list_blank_separator_positions(*project_.images).empty()) {
        show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاع"),
                         QStringLiteral("صفحه سفید جداکنندهای برای پر کردن وجود ندارد."), over());
        return nullptr;
    }
    auto* wizard = new SeparatorPhotoWizard(over(), project_.images, photo_chooser);
    center_modal(wizard, over());
    // Leaves the current page index alone, unlike images_replaced. The redraw happens even when
    // some separators stay blank; only the closing message depends on all being filled.
    connect(wizard, &SeparatorPhotoWizard::finished_filling, this, [this](bool all_filled) {
        if (hooks_.clear_page_cache) hooks_.clear_page_cache();
        if (hooks_.refresh_preview) hooks_.refresh_preview(true, false);
        update_status();
        if (all_filled)
            show_message_box(MessageBoxKind::Information, QStringLiteral("انجام شد"),
                             QStringLiteral("صفحات سفید با عکس پر شدند."), over());
    });
    wizard->show();
    wizard->raise();
    wizard->activateWindow();
    return wizard;
}

void CategoryIndexPanel::undo_category_index() {
    if (!project_.images) return;
    // Computed before the question, so the user is not asked to confirm when there is nothing to
    // remove. The project's list stays as it is until the answer is yes.
    auto products = remove_category_index(*project_.images);
    if (!products) {
        show_message_box(MessageBoxKind::Information, QStringLiteral("اطلاع"), QStringLiteral("فهرستبندی فعالی وجود ندارد."),
                         over());
        return;
    }
    if (!ask_confirm(QStringLiteral("جداکنندهها و فاصلههای صفحهبندی حذف شوند؟"), QStringLiteral("تأیید"), over())) return;
    *project_.images = std::move(*products);
    // The state and the text describe the index just removed, so they go with it.
    project_.preview.category_index_state.reset();
    project_.preview.category_toc_text.reset();
    // Back to the first page, because the old page numbers counted the separators.
    images_replaced(0);
    show_message_box(MessageBoxKind::Information, QStringLiteral("انجام شد"), QStringLiteral("فهرستبندی حذف شد."), over());
}

}  // namespace mirvalto
