/*
 * Shows the stored templates as a grid of cards and keeps the chosen template's id in the project
 * state, where get_data picks it up for the wizard. Each card gets callbacks that lead back to
 * this class for choosing, viewing, editing, duplicating and deleting. Handlers that may change
 * the store rebuild the whole grid from it instead of patching single cards. The rebuild reads the
 * chosen id to mark its card, and the line under the grid looks that card up, so the order is: set
 * or drop the choice, rebuild the cards, then refresh the line. Moving on goes through validate,
 * which checks the choice against the store again.
 */
#include "ui/shell/file_dialogs.h"
#include "ui/stages/stage3_template_selection.h"

#include <system_error>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/platform/system_errors.h"
#include "core/logging/logger.h"
#include "ui/designer/template_builder_modal.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "core/templates/template_selection_rules.h"

namespace mirvalto {

namespace rules = template_selection;
namespace fs = std::filesystem;
using shell::WidgetStyle;

namespace {

QString label_sheet(const QString& color) {
    return QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color);
}

// The return after the switch covers a value outside the three named levels and gives every path a
// result.
MessageBoxKind kind_of(template_selection::MessageLevel level) {
    switch (level) {
        case template_selection::MessageLevel::Information: return MessageBoxKind::Information;
        case template_selection::MessageLevel::Warning: return MessageBoxKind::Warning;
        case template_selection::MessageLevel::Critical: return MessageBoxKind::Critical;
    }
    return MessageBoxKind::Information;
}

// Overload for messages built by the selection rules. The call inside passes four arguments, so it
// resolves to the general function and does not recurse.
void show_message_box(const template_selection::Message& m, QWidget* parent) {
    show_message_box(kind_of(m.level), qs(m.title), qs(m.text), parent);
}

}  // namespace

Stage3TemplateSelection::Stage3TemplateSelection(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator) {
    take_from_config();
}

Stage3TemplateSelection::Stage3TemplateSelection(QWidget* parent_frame, AppContext& ctx, TemplateManager store,
                                                 WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator), template_manager_(std::move(store)) {
    take_from_config();
}

Stage3TemplateSelection::~Stage3TemplateSelection() = default;

// Overwrites the current choice with the catalogue's template id, or with none when the project
// has no catalogue config. A choice that has not reached the config is therefore lost on each
// call, and create_ui is one of the callers.
void Stage3TemplateSelection::take_from_config() {
    selected_template_id() = project().catalog_config ? project().catalog_config->template_id : std::nullopt;
}

// Both windows show data of the project being left, so they are closed before the choice is
// replaced. The pointers are QPointers and read as null once a window has been destroyed. The
// cards and the line under them are not redrawn here.
void Stage3TemplateSelection::reset_project_state() {
    if (screen_.fields_window) screen_.fields_window->close();
    if (screen_.duplicate_window) screen_.duplicate_window->close();
    take_from_config();
}

// Fonts from the context win. Otherwise a set is built on the spot in the sizes 22, 18, 14 and 12,
// the first two bold, so the step also works in a context without fonts.
UiFonts Stage3TemplateSelection::ui_fonts() const {
    if (app_context.fonts) return *app_context.fonts;
    return UiFonts{get_font(22, FontWeight::Bold), get_font(18, FontWeight::Bold), get_font(14), get_font(12)};
}

// Asks the store, not the cards on screen, because the grid only shows what was listed at its last
// rebuild.
bool Stage3TemplateSelection::template_exists(const std::string& id) const {
    return template_manager_.get_template(id).has_value();
}

void Stage3TemplateSelection::create_ui() {
    take_from_config();
    const UiFonts fonts = ui_fonts();
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header: the buttons at the left, the title at the right.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 0, 10, 0);
    header->setSpacing(0);
    WidgetStyle designer_style;
    designer_style.fg_color = "#9C27B0";
    designer_style.hover_color = "#7B1FA2";
    designer_style.text_color = shell::theme_color("text_accent");
    designer_style.font_size = 13;
    designer_style.bold = true;
    designer_style.height = 38;
    auto* designer = ThemeManager::create_button_secondary(frame, QStringLiteral("🎨 قالبساز"), designer_style);
    designer->setObjectName(QStringLiteral("designer_btn"));
    connect(designer, &QPushButton::clicked, this, [this] { _open_template_builder(); });
    header->addWidget(designer);
    header->addSpacing(3);
    WidgetStyle import_style;
    import_style.font_size = 13;
    import_style.bold = true;
    import_style.height = 38;
    auto* import_btn = ThemeManager::create_button_primary(frame, QStringLiteral("➕ افزودن قالب (ZIP)"), import_style);
    import_btn->setObjectName(QStringLiteral("import_btn"));
    connect(import_btn, &QPushButton::clicked, this, [this] { _handle_import_template(); });
    header->addWidget(import_btn);
    header->addSpacing(3 + 8);
    auto* hint = new QLabel(QStringLiteral("پکیج zip حاوی template.json و assets"), frame);
    hint->setFont(get_font(11));
    hint->setStyleSheet(label_sheet(ThemeManager::get_color("text_secondary")));
    header->addWidget(hint);
    header->addStretch(1);
    auto* title = new QLabel(QStringLiteral("مرحله 2: انتخاب قالب کاتالوگ"), frame);
    title->setFont(fonts.title);
    // AlignAbsolute keeps the text at the physical right. Without it Qt swaps left and right in a
    // right-to-left layout, and AlignRight would end up on the left.
    title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    title->setStyleSheet(label_sheet(ThemeManager::get_color("text_primary")));
    header->addWidget(title);
    col->addLayout(header);
    col->addSpacing(15);

    auto* prompt = new QLabel(QStringLiteral("یکی از قالبهای زیر را برای کاتالوگ خود انتخاب کنید:"), frame);
    prompt->setFont(fonts.body);
    prompt->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    prompt->setStyleSheet(label_sheet(ThemeManager::get_color("text_primary")));
    prompt->setContentsMargins(10, 0, 10, 0);
    col->addWidget(prompt);
    col->addSpacing(10);

    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("template_cards_area"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The rule is tied to the object name because Qt style sheets also reach child widgets; a bare
    // background rule would spread to the cards inside.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#template_cards_area { background: transparent; }"));
    auto* inner = new QWidget(scroll);
    inner->setObjectName(QStringLiteral("template_cards_frame"));
    inner->setStyleSheet(QStringLiteral("QWidget#template_cards_frame { background: transparent; }"));
    auto* grid = new QGridLayout(inner);
    // 15 px around every card.
    grid->setContentsMargins(15, 15, 15, 15);
    // Two neighbouring cards each bring 15 px, so the gap between them is 30, while the outer edge
    // needs just one card's 15.
    grid->setSpacing(30);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    // These pointers must be set before _populate_template_cards runs below, since it returns
    // without doing anything while the frame or the grid is null.
    screen_.scrollable_frame = scroll;
    screen_.cards_frame = inner;
    screen_.cards_grid = grid;
    _apply_smooth_scroll(scroll, 0.15);
    auto* scroll_box = new QHBoxLayout;
    scroll_box->setContentsMargins(20, 10, 20, 10);
    scroll_box->addWidget(scroll);
    col->addLayout(scroll_box, 1);
    _populate_template_cards();

    col->addSpacing(10);
    auto* line = new QLabel(QStringLiteral("هیچ قالبی انتخاب نشده است"), frame);
    line->setObjectName(QStringLiteral("selected_label"));
    line->setFont(get_font(14));
    line->setAlignment(Qt::AlignCenter);
    line->setStyleSheet(label_sheet(ThemeManager::get_color("text_secondary")));
    screen_.selected_label = line;
    col->addWidget(line);
    // Replaces the placeholder text set above. It has to come after the cards are built, because
    // the line depends on whether the chosen id has a card.
    _update_selected_label();

    col->addSpacing(10);
    NavBarOptions nav;
    // The button leads to this step's own handler and not straight to the navigator, so the choice
    // is validated before the wizard moves.
    nav.on_next = [this] { _handle_next_stage(); };
    col->addWidget(_create_nav_bar(frame, nav));
}

void Stage3TemplateSelection::_populate_template_cards() {
    if (!screen_.cards_frame || !screen_.cards_grid) return;
    // The old cards go later, not now: the click that asked for this may
    // still be running inside one of them.
    while (QLayoutItem* item = screen_.cards_grid->takeAt(0)) {
        // takeAt only removes the item from the layout; the widget remains a child of the cards
        // frame. It is hidden at once so that it doesn't show behind the new cards until its
        // delayed deletion.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // After takeAt the layout item belongs to the caller, and deleting it does not delete the
        // widget.
        delete item;
    }
    // The map holds plain pointers into the cards list, so both are emptied together. The card
    // objects go now, even though their frames are deleted later.
    screen_.template_cards.clear();
    screen_.cards.clear();
    screen_.empty_label = nullptr;

    const std::vector<ListedTemplate> listed = template_manager_.list_templates();
    for (int c = 0; c < rules::GRID_COLUMNS; ++c) screen_.cards_grid->setColumnStretch(c, 1);
    // A grid layout keeps its row count and stretches after its items are gone. With four cards to
    // a row, nine cards put the stretch on row 3; after a drop to four cards it belongs on row 1,
    // and the old one would still take a share of the height if it were not cleared.
    for (int r = 0; r < screen_.cards_grid->rowCount(); ++r) screen_.cards_grid->setRowStretch(r, 0);

    const UiFonts fonts = ui_fonts();
    std::size_t index = 0;
    for (const ListedTemplate& entry : listed) {
        const std::string id = rules::record_id(entry.record);
        if (id.empty()) {
            // Cards are known by their id: a record without one cannot be chosen.
            app_logger().warning("قالب بدون شناسه نمایش داده نشد: " + entry.source_path.filename().string());
            continue;
        }
        // The index advances only for records that get a card, so a skipped record leaves no hole
        // and the last cell can be worked out from the number of cards.
        const rules::GridCell cell = rules::card_grid_cell(index++);
        auto* frame = new QFrame(screen_.cards_frame);
        frame->setObjectName(QStringLiteral("template_card"));
        frame->setMinimumSize(260, 320);
        frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        TemplateCard::Callbacks callbacks;
        callbacks.on_select = [this](const std::string& i) { _on_template_select(i); };
        callbacks.on_view_fields = [this](const Value& record) { _show_fields_modal(record); };
        callbacks.on_edit = [this](const std::string& i) { _edit_template(i); };
        callbacks.on_duplicate = [this](const std::string& i) { _duplicate_template(i); };
        // The record and path are copied into the callback because the listing ends with this
        // method. The id it is handed is ignored: when two files carry the same id, each card
        // still deletes its own file.
        callbacks.on_delete = [this, record = entry.record, path = entry.source_path](const std::string&) {
            _delete_template(record, path);
        };
        auto card = std::make_unique<TemplateCard>(frame, entry.record, entry.source_path, fonts, template_manager_,
                                                   std::move(callbacks));
        screen_.cards_grid->addWidget(frame, cell.row, cell.column);
        screen_.template_cards[id] = card.get();
        screen_.cards.push_back(std::move(card));
    }

    if (screen_.cards.empty()) {
        auto* label = new QLabel(QStringLiteral("هیچ قالبی موجود نیست. از دکمه بالا برای افزودن استفاده کنید."),
                                 screen_.cards_frame);
        label->setObjectName(QStringLiteral("empty_label"));
        label->setFont(get_font(13));
        label->setContentsMargins(10, 40, 10, 40);
        label->setStyleSheet(label_sheet(ThemeManager::get_color("text_secondary")));
        screen_.cards_grid->addWidget(label, 0, 0, 1, rules::GRID_COLUMNS, Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
        screen_.empty_label = label;
    }
    // The cards keep their height and gather at the top.
    screen_.cards_grid->setRowStretch(screen_.cards.empty() ? 1 : rules::card_grid_cell(screen_.cards.size() - 1).row + 1, 1);

    // The new cards start without a mark, so the choice is marked again here. An id without a card
    // marks nothing and stays chosen; validate deals with it.
    if (selected_template_id()) {
        auto it = screen_.template_cards.find(*selected_template_id());
        if (it != screen_.template_cards.end()) it->second->set_selected(true);
    }
}

// Reads template_cards, so after a change to the store it must run after the rebuild. The
// selection rules decide the text and whether it counts as selected, which in turn picks bold
// green or the plain secondary colour.
void Stage3TemplateSelection::_update_selected_label(const Value* record) {
    if (!screen_.selected_label) return;
    const bool has_card = selected_template_id() && screen_.template_cards.count(*selected_template_id()) > 0;
    const rules::SelectionLine line = rules::selection_line(
        selected_template_id(), has_card, record,
        [this](const std::string& id) { return template_manager_.get_template(id); });
    screen_.selected_label->setText(qs(line.text));
    screen_.selected_label->setFont(get_font(14, line.selected ? FontWeight::Bold : FontWeight::Normal));
    screen_.selected_label->setStyleSheet(label_sheet(line.selected ? QStringLiteral("#4CAF50")
                                                            : ThemeManager::get_color("text_secondary")));
}

void Stage3TemplateSelection::_on_template_select(const std::string& id) {
    // Clears the marks through the list of cards, not the map, because a card whose id was taken
    // over by a later record is missing from the map. Clicking either of two such cards marks the
    // later one.
    for (auto& card : screen_.cards) card->set_selected(false);
    auto it = screen_.template_cards.find(id);
    if (it == screen_.template_cards.end()) return;
    it->second->set_selected(true);
    selected_template_id() = id;
    const std::optional<Value> record = template_manager_.get_template(id);
    _update_selected_label(record ? &*record : nullptr);
    app_logger().info("قالب انتخاب شد: " + id);
}

void Stage3TemplateSelection::_show_fields_modal(const Value& record) {
    auto* window = new TemplateFieldsWindow(stage_frame, record, ui_fonts());
    // The QPointer does not own the window. It lets reset_project_state close it and turns null
    // once the window is destroyed.
    screen_.fields_window = window;
    window->show();
    center_modal(window, stage_frame.data());
}

bool Stage3TemplateSelection::validate() {
    if (!selected_template_id()) {
        show_warning(QString::fromUtf8(rules::NO_SELECTION_WARNING), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    if (!template_exists(*selected_template_id())) {
        app_logger().warning("قالب انتخاب شده در فهرست قالبها یافت نشد: " + *selected_template_id());
        // The choice is dropped before the rebuild and the line refresh, as both read it. The
        // warning comes last, so the screen behind it already shows that nothing is chosen.
        selected_template_id().reset();
        _populate_template_cards();
        _update_selected_label();
        show_warning(QString::fromUtf8(rules::STALE_SELECTION_WARNING), QStringLiteral("توجه"), stage_frame);
        return false;
    }
    return true;
}

StageData Stage3TemplateSelection::get_data() {
    StageData data;
    // Set even when nothing is chosen: the flag says that this step delivers the field, not that
    // the field holds an id.
    data.has_template_id = true;
    data.template_id = selected_template_id();
    return data;
}

void Stage3TemplateSelection::_handle_next_stage() {
    if (!validate()) return;
    // Without a navigator the validation and its warnings still run, but no step change follows.
    if (WizardNavigator* w = navigator()) w->next_stage();
}

void Stage3TemplateSelection::_handle_import_template() {
    const QString path = ask_open_file_name(stage_frame, QStringLiteral("انتخاب پکیج قالب (ZIP)"),
                                            {QStringLiteral("Template Package (*.zip)")});
    if (path.isEmpty()) return;
    _import_template_package(path);
}

// An import can fail in two ways, by an exception or by a result whose "success" is false or
// absent. Both are reported and leave the choice and the grid as they were.
void Stage3TemplateSelection::_import_template_package(const QString& zip_path) {
    Value result;
    try {
        result = template_manager_.import_template_zip(zip_path.toStdString());
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در وارد کردن قالب", e);
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا در وارد کردن قالب"),
                         QStringLiteral("خطا در وارد کردن قالب:\n") + QString::fromStdString(user_error_text(e)), stage_frame);
        return;
    }
    if (!result.value("success", false)) {
        show_message_box(rules::import_failure(result), stage_frame);
        return;
    }
    const auto id = result.find("template_id");
    // The imported template becomes the choice only if the result names it with a non-empty
    // string; otherwise the earlier choice stays. This precedes the rebuild so that the new card
    // is marked.
    if (id != result.end() && id->is_string() && !id->get_ref<const std::string&>().empty())
        selected_template_id() = id->get<std::string>();
    _populate_template_cards();
    _update_selected_label();
    show_message_box(rules::import_success(result), stage_frame);
}

void Stage3TemplateSelection::_open_template_builder() {
    open_template_builder(stage_frame, template_manager_);
    // No outcome is taken from the builder, so the grid is listed afresh whether or not something
    // was saved.
    _populate_template_cards();
}

void Stage3TemplateSelection::_edit_template(const std::string& id) {
    // Reads the record from the store at the time of the click instead of using the card's copy.
    // If the template is gone by then, nothing opens.
    std::optional<Value> record = template_manager_.get_template(id);
    if (!record) return;
    open_template_builder(stage_frame, template_manager_, std::move(record));
    _populate_template_cards();
}

void Stage3TemplateSelection::_duplicate_template(const std::string& id) {
    const std::optional<Value> source = template_manager_.get_template(id);
    if (!source) return;
    // The existence check lets the rules propose an id that is not taken. It is only a starting
    // value, so _submit_duplicate checks the submitted id again.
    const std::string proposed_id =
        rules::proposed_duplicate_id(id, [this](const std::string& i) { return template_exists(i); });
    auto* window = new DuplicateTemplateWindow(
        stage_frame, qs(proposed_id), qs(rules::proposed_duplicate_name(*source)), ui_fonts(),
        [this, id](const QString& id_text, const QString& name_text) {
            return _submit_duplicate(id, id_text, name_text);
        });
    screen_.duplicate_window = window;
    window->show();
    center_modal(window, stage_frame.data());
    window->id_entry->setFocus();
}

bool Stage3TemplateSelection::_submit_duplicate(const std::string& source_id, const QString& id_text,
                                                const QString& name_text) {
    // Messages belong to the form while it exists, and to the stage frame otherwise.
    QWidget* owner = screen_.duplicate_window ? static_cast<QWidget*>(screen_.duplicate_window.data()) : stage_frame.data();
    const rules::DuplicateForm form = rules::check_duplicate_form(
        id_text.toStdString(), name_text.toStdString(), [this](const std::string& i) { return template_exists(i); });
    if (form.problem) {
        show_message_box(*form.problem, owner);
        return false;
    }
    // Works with the id and name that the form check returned, not with the raw texts of the
    // fields.
    const Value result = template_manager_.duplicate_template(source_id, form.id, form.name);
    if (!result.value("success", false)) {
        show_message_box(rules::duplicate_failure(result), owner);
        return false;
    }
    // The copy becomes the chosen template, set before the rebuild so that its new card is marked.
    selected_template_id() = form.id;
    _populate_template_cards();
    _update_selected_label();
    show_message_box(rules::duplicate_success(form.name), owner);
    return true;
}

// Works on the file the card was listed from, so the id serves only the log and the comparison
// with the choice. The record and path may live in the callback of the card that the rebuild
// destroys, so nothing after _populate_template_cards may read them.
void Stage3TemplateSelection::_delete_template(const Value& record, const fs::path& source_path) {
    const std::string id = rules::record_id(record);
    std::error_code ec;
    // With an error code the check does not throw; a file that is missing or can't be examined
    // ends the deletion before the user is asked.
    if (!fs::is_regular_file(source_path, ec)) return;
    if (!ask_yes_no(QString::fromUtf8(rules::DELETE_TITLE), qs(rules::delete_question(record)), stage_frame)) return;
    try {
        // The store's folder is passed along with the path. A false result ends here without a
        // message, and the grid stays as it is.
        if (!rules::remove_record_file(source_path, template_manager_.templates_dir)) return;
        app_logger().info("قالب حذف شد: " + id);
        // Never a step with nothing to choose: the built-in template comes back at once.
        if (template_manager_.seed_if_empty()) app_logger().info("فهرست قالبها خالی شد؛ قالب پیش فرض دوباره افزوده شد");
        // Compared before the reset and kept for later. With no choice the comparison is false, so
        // deleting another template leaves the choice and its line alone.
        const bool was_selected = selected_template_id() == id;
        if (was_selected) selected_template_id().reset();
        _populate_template_cards();
        if (was_selected) _update_selected_label();
        show_message_box(rules::delete_success(), stage_frame);
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در حذف قالب", e);
        show_message_box(rules::delete_failure(user_error_text(e)), stage_frame);
    }
}

}  // namespace mirvalto
