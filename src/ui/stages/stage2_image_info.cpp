/*
 * Builds the catalogue settings screen and carries what the user enters there into the project's
 * CatalogConfig and its images. create_ui lays out the cards and empty tab frames, and
 * _render_field_mapping_section then fills them with one row per template field in each of the
 * three tabs. The widgets in screen_ hold unsaved input; tab_choices carries it over a rebuild,
 * and get_data reads it, stores it in the config and applies the rules to the images. The open
 * tab, kept as a key in source().mapping_source, decides which of a field's three choices becomes
 * its rule. Row code relies on the tab frames, so the variables panel has to be built before any
 * rendering.
 */
#include "ui/shell/file_dialogs.h"
#include "ui/stages/stage2_image_info.h"

#include <filesystem>
#include <system_error>

#include <QHBoxLayout>
#include <QImage>

#include "core/input/display_text.h"
#include "core/platform/system_errors.h"
#include "core/imaging/image_processor.h"
#include <QScrollBar>

#include "core/logging/logger.h"
#include "core/mapping/catalog_settings.h"
#include "core/mapping/mapping_step.h"
#include "core/records/image_model.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_helpers.h"
#include "ui/shell/style_sheets.h"
#include "ui/stages/image_info/step3_controls.h"
#include "core/templates/template_manager.h"

namespace mirvalto {

namespace {

constexpr const char* PANEL_DARK = "#111111";
constexpr const char* TEAL = "#009688";
constexpr const char* GREEN = "#4CAF50";
constexpr const char* RED = "#f44336";
constexpr const char* CYAN = "#00bcd4";
// The program has one look, the dark one; its orange for notes.
constexpr const char* NOTE_ORANGE = "#FFB74D";

// AlignAbsolute keeps the text at the physical right. Without it Qt mirrors AlignRight to the left
// in a widget with right-to-left layout direction.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;

// The type selector styles the label's text colour and leaves its background transparent, so the
// colour of the card or panel below shows through. With wrap off, a long text widens the label
// instead of breaking into lines.
QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const QString& color,
                   bool wrap = false) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(RIGHT);
    l->setWordWrap(wrap);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(color));
    return l;
}

// Asked of the theme at each call instead of being kept as a constant, so a label gets the colour
// in force when it is built. Labels that already exist keep the colour in their style sheet.
QString grey() { return ThemeManager::get_color("text_secondary"); }
QString primary() { return ThemeManager::get_color("text_primary"); }

// A rounded box of its own colour; children keep their own look.
QFrame* make_box(QWidget* parent, const char* name, const QString& fill, int radius, const QString& border = {}) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    // QLabel and other children derive from QFrame, so a plain QFrame rule would put this border
    // on them too; the #name selector limits it to the box. The sheet reads objectName(), so the
    // name has to be set first. With radius 10 and border "#444444" the last part becomes "border:
    // 1px solid #444444"; an empty border gives "none".
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; border: %4; }")
                         .arg(f->objectName(), fill, QString::number(radius),
                              border.isEmpty() ? QStringLiteral("none") : QStringLiteral("1px solid ") + border));
    return f;
}

// The chooser comes back empty and without a handler; callers fill it through fill_chooser and
// connect it where a choice needs an immediate reaction.
QComboBox* make_chooser(QWidget* parent, int width) {
    auto* c = new QComboBox(parent);
    c->setFixedWidth(width);
    c->setFixedHeight(32);
    c->setStyleSheet(qs(shell::entry_style_sheet(shell::entry_style(), "QComboBox")));
    style_persian_option_menu(c, get_font(14));
    return c;
}

// Empties a layout but keeps the layout itself, so the tab frames can be filled again. A null
// layout is accepted.
void clear_layout(QLayout* layout) {
    if (!layout) return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // A layout item does not own its widget, so the widget is deleted by hand. This happens at
        // once, not through deleteLater, so any text still wanted from the widgets has to be read
        // before the call. A nested layout is its own item: it is emptied here and then freed by
        // the delete below. Spacers need just that delete.
        if (QWidget* w = item->widget()) delete w;
        else if (QLayout* inner = item->layout()) clear_layout(inner);
        delete item;
    }
}

// Handed to check_logo_choice as a callback, so the rules for a logo choice can ask whether a file
// opens without calling the image code themselves.
bool opens_as_image(const std::string& path) { return ImageProcessor::validate_image(path); }

// A key that names no known source counts as File, so callers get a usable source even from an
// empty or outdated setting.
MappingSource source_of(const std::string& key) { return mapping_source_from_key(key).value_or(MappingSource::File); }

}  // namespace

// The config is put in place at construction, because later methods read and write through
// config() without testing for it. The default template store can be exchanged afterwards with
// set_template_store.
Stage2ImageInfo::Stage2ImageInfo(QWidget* parent_frame, AppContext& ctx, WizardNavigator* navigator)
    : StageBase(parent_frame, ctx, navigator), template_manager(std::make_unique<TemplateManager>()) {
    take_context_config();
}

// Defined in this source file, where TemplateManager is a complete type; the unique_ptr member
// needs that to delete its object.
Stage2ImageInfo::~Stage2ImageInfo() = default;

// Takes ownership and destroys the store held before. The store must not be null, since rendering
// calls get_template through it whenever the catalogue has a template id. Rows already on screen
// stay as they are until the next render.
void Stage2ImageInfo::set_template_store(std::unique_ptr<TemplateManager> store) { template_manager = std::move(store); }

// Fills an empty slot and leaves an existing config alone, so settings made earlier in the same
// project survive a new stage object.
void Stage2ImageInfo::take_context_config() {
    if (!project().catalog_config) project().catalog_config = std::make_shared<CatalogConfig>();
}

// The fonts shared by the application come first and the sizes below serve when there are none.
// "title" then gives 22 bold, while "body" is not listed because it shares the final default of 14
// with unknown roles.
QFont Stage2ImageInfo::ui_font(const char* role) const {
    const std::string r(role);
    if (app_context.fonts) {
        if (r == "title") return app_context.fonts->title;
        if (r == "section") return app_context.fonts->section;
        if (r == "body") return app_context.fonts->body;
        if (r == "small") return app_context.fonts->small;
    }
    if (r == "title") return get_font(22, FontWeight::Bold);
    if (r == "section") return get_font(18, FontWeight::Bold);
    if (r == "small") return get_font(12);
    return get_font(14);
}

// ---------------------------------------------------------------------------
// The screen

void Stage2ImageInfo::create_ui() {
    QFrame* frame = make_stage_frame();
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(make_label(frame, QStringLiteral("مرحله 3: تنظیمات و اطلاعات کاتالوگ"), ui_font("title"), primary()));

    auto* scroll = new QScrollArea(frame);
    scroll->setObjectName(QStringLiteral("settings_scroll"));
    // The content follows the width of the viewport. With the horizontal bar switched off below,
    // this is what makes long labels wrap inside the visible area instead of running out of it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settings_content"));
    content->setStyleSheet(QStringLiteral("QWidget#settings_content { background: transparent; }"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 8, 0);
    body->setSpacing(16);

    // Catalogue card at the left, logo card at the right, of equal width.
    auto* cards = new QHBoxLayout();
    cards->setSpacing(16);
    cards->addWidget(build_catalog_card(content), 1);
    cards->addWidget(build_logo_card(content), 1);
    body->addLayout(cards);
    body->addWidget(build_variables_panel(content));
    // Takes up spare height below the panel, so on a tall window the cards stay at the top instead
    // of being spread out.
    body->addStretch(1);
    scroll->setWidget(content);
    _apply_smooth_scroll(scroll, 0.15);
    screen_.scroll_area = scroll;
    col->addWidget(scroll, 1);

    // Has to come after build_variables_panel, since rendering returns without doing anything
    // while the tab frames are unset.
    _render_field_mapping_section();
    _sync_excel_ui_from_state();

    NavBarOptions nav;
    // Both buttons go through this class instead of straight to the navigator, so that going back
    // first clears the image list and going on first validates.
    nav.on_prev = [this] { _handle_prev_stage(); };
    nav.on_next = [this] { _handle_next_stage(); };
    col->addWidget(_create_nav_bar(frame, nav));

    // With no stored path the empty state set by build_logo_card already fits. The load stands
    // last because a failure opens a message box over stage_frame and writes into the logo labels,
    // all of which exist by now.
    if (config().logo_path) _load_logo_preview();
}

QWidget* Stage2ImageInfo::build_catalog_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("catalog_card"));
    ThemeManager::style_frame(card, shell::WidgetStyle::merged(shell::card_style(), {.corner_radius = 18}));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(20, 18, 20, 18);
    v->setSpacing(10);
    v->addWidget(make_label(card, QStringLiteral("مشخصات کاتالوگ"), ui_font("section"), primary()));
    v->addWidget(make_label(card, QStringLiteral("برای جستوجوی آسان، نام یکتا انتخاب کنید."), ui_font("small"), grey(),
                            true));

    auto* name = UIHelpers::create_entry(card, shell::WidgetStyle{.height = 40});
    name->setObjectName(QStringLiteral("catalog_name_entry"));
    name->setFont(get_font(14));
    name->setPlaceholderText(QStringLiteral("مثال: کاتالوگ زمستان 1404"));
    name->setText(qs(config().catalog_name));
    style_persian_entry(name);
    screen_.catalog_name_entry = name;
    v->addWidget(name);

    v->addSpacing(6);
    v->addWidget(make_label(card, QStringLiteral("کیفیت خروجی PDF"), ui_font("body"), primary()));
    QStringList keys;
    // The segments carry the table's own keys, so the text the control returns can be turned
    // straight back into an OutputQuality, both in the handler below and in get_data.
    for (const auto& option : output_quality_table()) keys << QString::fromUtf8(option.key);
    auto* quality = new SegmentedButton(card, keys);
    quality->setObjectName(QStringLiteral("output_quality_menu"));
    // Set while on_change is still empty, so the first selection cannot run the handler. The
    // description label is therefore given its matching text directly.
    quality->set(QString::fromUtf8(config().quality().key));
    screen_.output_quality_menu = quality;
    v->addWidget(quality);

    auto* description = make_label(card, qs(config().quality().selector_description), ui_font("small"), TEAL, true);
    description->setObjectName(QStringLiteral("quality_description"));
    screen_.quality_description_label = description;
    // Changing the segment updates the description and nothing else. The chosen quality reaches
    // the config later, when get_data reads the control, so leaving that step out would lose the
    // choice.
    quality->on_change = [this](const QString& key) {
        if (!screen_.quality_description_label) return;
        const OutputQuality q = output_quality_from_key(key.toStdString());
        screen_.quality_description_label->setText(qs(output_quality_settings(q).selector_description));
    };
    v->addWidget(description);
    v->addStretch(1);
    return card;
}

QWidget* Stage2ImageInfo::build_logo_card(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("logo_card"));
    ThemeManager::style_frame(card, shell::WidgetStyle::merged(shell::card_style(), {.corner_radius = 18}));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(20, 18, 20, 18);
    v->setSpacing(10);
    v->addWidget(make_label(card, QStringLiteral("لوگوی برند"), ui_font("section"), primary()));
    v->addWidget(make_label(card, QStringLiteral("فقط فایلهای PNG پشتیبانی میشوند."), ui_font("small"), grey(), true));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    const QFont button_font = get_font(14, FontWeight::Bold);
    auto* pick = ThemeManager::create_button_primary(card, QStringLiteral("انتخاب لوگو"), {.height = 38});
    pick->setObjectName(QStringLiteral("select_logo_button"));
    pick->setFont(button_font);
    connect(pick, &QPushButton::clicked, this, [this] { _select_logo(); });
    shell::WidgetStyle danger;
    danger.fg_color = shell::theme_color("button_danger");
    danger.hover_color = shell::theme_color("button_danger_hover");
    danger.text_color = shell::theme_color("text_accent");
    danger.height = 38;
    auto* remove = ThemeManager::create_button_secondary(card, QStringLiteral("حذف لوگو"), danger);
    remove->setObjectName(QStringLiteral("remove_logo_button"));
    remove->setFont(button_font);
    connect(remove, &QPushButton::clicked, this, [this] { _remove_logo(); });
    // Read from the right: choose, then remove.
    buttons->addWidget(remove, 1);
    buttons->addWidget(pick, 1);
    v->addLayout(buttons);

    // Created without text; show_logo_status supplies both text and colour, here and after each
    // later change.
    auto* status = make_label(card, QString(), ui_font("small"), grey());
    status->setObjectName(QStringLiteral("logo_status"));
    screen_.logo_status_label = status;
    v->addWidget(status);

    auto* preview = new QLabel(card);
    preview->setObjectName(QStringLiteral("logo_preview"));
    // A fixed size keeps the card from changing shape when the text is exchanged for a picture or
    // back again.
    preview->setFixedSize(200, 160);
    preview->setAlignment(Qt::AlignCenter);
    preview->setFont(get_font(14));
    preview->setStyleSheet(
        QStringLiteral("QLabel#logo_preview { background: #f5f5f5; border-radius: 16px; color: #757575; }"));
    screen_.logo_preview = preview;
    v->addWidget(preview, 0, Qt::AlignHCenter);
    v->addStretch(1);
    // The card starts as if there were no logo, even when a path is stored. create_ui then calls
    // _load_logo_preview, which replaces both the status and the text in the preview. The status
    // label has to exist by this point, or the call does nothing.
    show_logo_status(false, true);
    preview->setText(QStringLiteral("بدون لوگو"));
    return card;
}

QWidget* Stage2ImageInfo::build_variables_panel(QWidget* parent) {
    QFrame* panel = make_box(parent, "variables_panel", PANEL_DARK, 18);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(20, 18, 20, 18);
    v->setSpacing(10);
    v->addWidget(make_label(panel, QStringLiteral("مدیریت متغیرهای قالب"), ui_font("section"), primary()));
    v->addWidget(make_label(panel, QStringLiteral("تعیین کنید هر متغیر چگونه برای تمام تصاویر پر شود."),
                            ui_font("small"), grey(), true));

    v->addSpacing(4);
    v->addWidget(make_label(panel, QStringLiteral("منبع پر کردن متغیرها"), ui_font("body"), primary()));
    QStringList labels;
    // The map is a member and outlives the widgets, so it is emptied before each build; otherwise
    // entries from an earlier build would stay beside the new ones.
    tab_labels.clear();
    for (const auto& tab : mapping_tabs()) {
        labels << QString::fromUtf8(tab.label);
        tab_labels[mapping_source_key(tab.source)] = QString::fromUtf8(tab.label);
    }
    auto* selector = new SegmentedButton(panel, labels, /*right_to_left=*/true, 40);
    selector->setObjectName(QStringLiteral("mapping_source_selector"));
    // The selector reports the visible label, not the source key, so _on_mapping_tab_change has to
    // translate it before anything is stored.
    selector->on_change = [this](const QString& label) { _on_mapping_tab_change(label); };
    screen_.mapping_source_selector = selector;
    v->addWidget(selector);

    // The three tabs are plain frames stacked in one column of the panel. They act as tabs because
    // _on_mapping_tab_change hides the ones whose source is not open. Each gets its own layout
    // here, which rendering later empties and refills.
    auto make_tab = [&](const char* name) {
        auto* f = new QFrame(panel);
        f->setObjectName(QString::fromLatin1(name));
        f->setStyleSheet(QStringLiteral("QFrame#%1 { background: transparent; border: none; }").arg(f->objectName()));
        auto* l = new QVBoxLayout(f);
        l->setContentsMargins(0, 6, 0, 0);
        l->setSpacing(8);
        v->addWidget(f);
        return f;
    };
    screen_.file_tab_frame = make_tab("file_tab_frame");
    screen_.manual_tab_frame = make_tab("manual_tab_frame");
    screen_.excel_tab_frame = make_tab("excel_tab_frame");
    screen_.excel_tab_frame->layout()->addWidget(build_excel_cards(screen_.excel_tab_frame));
    // The field rows get a frame of their own below the workbook cards. Rendering clears this
    // inner frame instead of the whole Excel tab, so the file button, status and sheet choosers
    // survive each rebuild.
    auto* rows = new QFrame(screen_.excel_tab_frame);
    rows->setObjectName(QStringLiteral("excel_rows_frame"));
    rows->setStyleSheet(QStringLiteral("QFrame#excel_rows_frame { background: transparent; border: none; }"));
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(8);
    screen_.excel_rows_frame = rows;
    screen_.excel_tab_frame->layout()->addWidget(rows);

    // Lies outside the tab frames, so the apply button stays in view whichever source is open.
    auto* apply_area = new QWidget(panel);
    apply_area->setObjectName(QStringLiteral("apply_area"));
    auto* a = new QVBoxLayout(apply_area);
    a->setContentsMargins(0, 6, 0, 0);
    a->setSpacing(6);
    screen_.apply_area = apply_area;
    v->addWidget(apply_area);
    return panel;
}

// Builds the fixed part of the Excel tab: one card for the workbook, one for its sheet and the
// column matched against image file names. The choosers hold just a placeholder until headers are
// known.
QWidget* Stage2ImageInfo::build_excel_cards(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* v = new QVBoxLayout(holder);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    QFrame* book = make_box(holder, "excel_workbook_card", PANEL_DARK, 10, QStringLiteral("#444444"));
    auto* bv = new QVBoxLayout(book);
    bv->setContentsMargins(14, 12, 14, 12);
    bv->setSpacing(8);
    bv->addWidget(make_label(book, QStringLiteral("انتخاب فایل اکسل"), ui_font("body"), primary()));
    auto* choose = ThemeManager::create_button_primary(book, QStringLiteral("انتخاب فایل"), {.width = 140, .height = 36});
    choose->setObjectName(QStringLiteral("excel_select_button"));
    choose->setFont(get_font(14, FontWeight::Bold));
    connect(choose, &QPushButton::clicked, this, [this] { _select_excel_file(); });
    screen_.excel_select_button = choose;
    // Aligning the button to the right keeps its own width of 140; without an alignment the column
    // layout could stretch it over the card.
    bv->addWidget(choose, 0, Qt::AlignRight);
    auto* status = make_label(book, QString::fromUtf8(EXCEL_NO_WORKBOOK), ui_font("small"), grey(), true);
    status->setObjectName(QStringLiteral("excel_status"));
    screen_.excel_status_label = status;
    bv->addWidget(status);
    v->addWidget(book);

    QFrame* sheet = make_box(holder, "excel_sheet_card", PANEL_DARK, 10, QStringLiteral("#444444"));
    auto* sv = new QVBoxLayout(sheet);
    sv->setContentsMargins(14, 12, 14, 12);
    sv->setSpacing(8);
    // The slot is taken by reference so that the member in screen_ is set together with the row.
    // The placeholder serves as both the single entry and the shown text, so the box is not blank
    // before a workbook is chosen.
    auto chooser_row = [&](const QString& caption, const char* placeholder, QPointer<QComboBox>& slot) {
        auto* row = new QHBoxLayout();
        QComboBox* c = make_chooser(sheet, option_width);
        fill_chooser(c, {placeholder}, placeholder);
        slot = c;
        row->addWidget(c);
        row->addStretch(1);
        row->addWidget(make_label(sheet, caption, ui_font("body"), primary()));
        sv->addLayout(row);
        return c;
    };
    QComboBox* sheets = chooser_row(QStringLiteral("انتخاب شیت"), EXCEL_NO_SHEET_CHOSEN, screen_.excel_sheet_menu);
    sheets->setObjectName(QStringLiteral("excel_sheet_menu"));
    // textActivated is sent for a choice made by the user and not for changes made in code.
    // Refilling the choosers from _refresh_excel_headers therefore does not come back through
    // these handlers as if the user had picked something.
    connect(sheets, &QComboBox::textActivated, this, [this](const QString& t) { _on_excel_sheet_change(t); });
    QComboBox* match = chooser_row(QStringLiteral("ستون نام/شناسه فایل (برای تطبیق)"), EXCEL_NO_MATCH_COLUMN,
                                   screen_.excel_file_column_menu);
    match->setObjectName(QStringLiteral("excel_file_column_menu"));
    connect(match, &QComboBox::textActivated, this, [this](const QString& t) { _on_excel_file_column_change(t); });
    sv->addWidget(make_label(sheet, QStringLiteral("نام فایل تصویر (بدون پسوند) باید با مقدار این ستون برابر باشد."),
                             ui_font("small"), CYAN, true));
    v->addWidget(sheet);
    return holder;
}

// Three outcomes: grey text for no logo, the file name in green for one that loaded, the file name
// in red for one that did not. After a failed load, for example, the call is (true, false) and the
// name turns red while the path stays stored.
void Stage2ImageInfo::show_logo_status(bool chosen, bool ok) {
    if (!screen_.logo_status_label) return;
    // The path is tested as well as the flag because it is dereferenced below; a caller passing
    // true without a stored path gets the "no logo" text.
    if (!chosen || !config().logo_path) {
        screen_.logo_status_label->setText(QStringLiteral("لوگو انتخاب نشده"));
        screen_.logo_status_label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(grey()));
        return;
    }
    screen_.logo_status_label->setText(qs(isolate_ltr(path_file_name(*config().logo_path))));
    screen_.logo_status_label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: transparent; }").arg(ok ? GREEN : RED));
}

// ---------------------------------------------------------------------------
// Stage protocol

void Stage2ImageInfo::show() {
    StageBase::show();
    // Cleared ahead of the frame test, so the flag is dropped even when the screen has not been
    // built.
    project().preserve_image_list_on_stage2_show = false;
    if (!stage_frame) return;
    // The template, the images or the stored rules can differ from what the rows were built for,
    // so they are rebuilt at each show. Input not yet stored is kept through tab_choices.
    _render_field_mapping_section();
    _sync_excel_ui_from_state();
}

// Checks without storing anything. The name comes from the entry, so text not yet saved is what
// gets judged; with no entry the stored name is used. The first failure is shown and ends the
// check, so the Excel part is reached only with a valid name and logo.
bool Stage2ImageInfo::validate() {
    const std::string name =
        screen_.catalog_name_entry ? screen_.catalog_name_entry->text().toStdString() : config().catalog_name;
    if (const auto failed = validate_catalog_settings(name, config().logo_path)) {
        if (failed->kind == StepMessageKind::Warning) show_warning(qs(failed->message), QStringLiteral("توجه"), stage_frame);
        else show_error(qs(failed->message), QStringLiteral("خطا"), stage_frame);
        return false;
    }
    return _validate_excel_part();
}

StageData Stage2ImageInfo::get_data() {
    // Without the screen there are no controls to read: the stored settings
    // are handed over as they are, and the stored rules are kept.
    if (!stage_frame || !screen_.catalog_name_entry) return catalog_settings_stage_data(config());
    // Read from the widgets before anything is written to the config, so the rules reflect the tab
    // that is open now.
    const FieldMappings rules = _collect_field_mappings();
    const std::string key = screen_.output_quality_menu ? screen_.output_quality_menu->get().toStdString() : std::string();
    // A missing control gives an empty string, and a key that cannot be parsed gives no value; in
    // both cases the quality already stored is kept instead of being reset to a default.
    const OutputQuality quality = parse_output_quality(key).value_or(config().output_quality);
    store_catalog_settings(config(), screen_.catalog_name_entry->text().toStdString(), quality, rules);
    // Passing false applies the rules without a message box, as the user did not press the apply
    // button here. With no rules the images are left untouched.
    if (!rules.empty()) _apply_field_rules_to_images(false);
    return catalog_settings_stage_data(config());
}

void Stage2ImageInfo::_handle_prev_stage() {
    app_logger().info("بازگشت از مرحله 3: دادههای لیست تصویری پاک میشود");
    // The list and the product mode are cleared before the navigator moves, so the previous stage
    // opens on the emptied state. Nothing on this screen is validated on the way back.
    project().clear_image_list();
    source().multi_product_mode.reset();
    app_logger().info("دادههای لیست تصویری پاک شد");
    if (WizardNavigator* w = navigator()) w->previous_stage();
}

void Stage2ImageInfo::_handle_next_stage() {
    // validate has already told the user what is wrong, so a failure just keeps the stage open.
    if (!validate()) return;
    if (WizardNavigator* w = navigator()) w->next_stage();
}

void Stage2ImageInfo::reset_project_state() {
    // The project state itself was cleared with the project; what is left
    // is this step's own copy of the sheet and its rows.
    excel_df.reset();
    excel_headers.clear();
    // Both lists have to go. Rendering copies the text of surviving controls into tab_choices, so
    // clearing tab_choices alone would let the old project's input return through field_controls.
    // The widgets themselves belong to the frames and are not deleted here.
    screen_.field_controls.clear();
    tab_choices.clear();
    segment_options.clear();
    screen_.logo_preview_image = QPixmap();
    // Done last: if clearing the project dropped its config, a fresh one is put in place before
    // config() is used again.
    take_context_config();
}

// ---------------------------------------------------------------------------
// Field rows

std::vector<std::string> Stage2ImageInfo::_split_filename(const std::string& name) { return split_filename(name); }

// The one place where the open source changes, used both by the selector and by rendering. It
// stores the source, moves the selector to match and shows the tab that belongs to it.
void Stage2ImageInfo::_on_mapping_tab_change(const QString& value) {
    const MappingSource open = mapping_source_after_tab_change(source_of(source().mapping_source), value.toStdString());
    // Stored as the key and not the label, so the setting does not depend on the wording shown on
    // the screen.
    source().mapping_source = mapping_source_key(open);
    if (screen_.mapping_source_selector) screen_.mapping_source_selector->set(qs(mapping_tab_label(open)));
    if (screen_.file_tab_frame) screen_.file_tab_frame->setVisible(open == MappingSource::File);
    if (screen_.manual_tab_frame) screen_.manual_tab_frame->setVisible(open == MappingSource::Manual);
    if (screen_.excel_tab_frame) screen_.excel_tab_frame->setVisible(open == MappingSource::Excel);
    // Headers may have been loaded since the rows were built, so the column choosers are refilled
    // on each opening of this tab.
    if (open == MappingSource::Excel) _refresh_excel_headers();
}

// Rebuilds the rows in a fixed order: save the input, delete the widgets, drop the pointers to
// them, build anew, then open a tab. Saving after the deletion would lose what the user typed.
void Stage2ImageInfo::_render_field_mapping_section() {
    if (!screen_.file_tab_frame || !screen_.manual_tab_frame || !screen_.excel_rows_frame || !screen_.apply_area) return;
    // Each tab keeps its own choices across the rebuild, whatever tab the rules were made in.
    for (const auto& [id, c] : screen_.field_controls) {
        if (c.combo) tab_choices[id].segment_choice = c.combo->currentText().toStdString();
        if (c.entry) tab_choices[id].manual_text = c.entry->text().toStdString();
    }
    clear_layout(screen_.file_tab_frame->layout());
    clear_layout(screen_.manual_tab_frame->layout());
    clear_layout(screen_.excel_rows_frame->layout());
    clear_layout(screen_.apply_area->layout());
    // The rows described by these entries have just been deleted. Clearing the list keeps later
    // readers, such as _collect_field_mappings, from reporting fields of the former template.
    screen_.field_controls.clear();
    screen_.apply_btn = nullptr;
    screen_.image_list_note = nullptr;

    auto* heading = make_label(screen_.file_tab_frame, QString::fromUtf8(MAPPING_HEADING), ui_font("body"), primary());
    heading->setObjectName(QStringLiteral("mapping_heading"));
    screen_.file_tab_frame->layout()->addWidget(heading);

    const std::optional<std::string>& id = config().template_id;
    std::optional<Value> record;
    // The store is asked only when there is an id. build_mapping_section receives the id along
    // with the record, so a catalogue without a template can be told apart from an id for which no
    // record was found.
    if (id && !id->empty()) record = template_manager->get_template(*id);
    const MappingSection section = build_mapping_section(id, record);
    if (!section.has_rows_area()) {
        // The note is placed in the File tab, so that tab is opened to make it visible. On this
        // path there are no field rows and no apply button.
        _on_mapping_tab_change(qs(mapping_tab_label(MappingSource::File)));
        auto* note = make_label(screen_.file_tab_frame, qs(section.note), ui_font("body"),
                                section.note_is_error ? QString::fromLatin1(RED) : grey(), true);
        note->setObjectName(QStringLiteral("mapping_note"));
        screen_.file_tab_frame->layout()->addWidget(note);
        return;
    }

    // The namespace is written out because the member of the same name would hide the free
    // function. A project without images gives an empty list, so the options are then worked out
    // from no file names.
    segment_options = mirvalto::segment_options(project().images ? *project().images : ImageList{});
    // Has to live through the loop below: find_field_rule returns a pointer for the field's stored
    // rule, which add_field_rows reads while setting up the row.
    const FieldMappings rules = field_mappings_from_value(config().field_mappings);
    for (const MappingField& field : section.fields)
        add_field_rows(field.id, field.label, field.description, field.definition, find_field_rule(rules, field.id));

    auto* apply = UIHelpers::create_button_secondary(screen_.apply_area, QStringLiteral("اعمال تنظیمات تب فعلی به تمام عکسها"),
                                                     [this] { _apply_field_rules_to_images(true); }, {.height = 38});
    apply->setObjectName(QStringLiteral("apply_btn"));
    apply->setFont(get_font(14, FontWeight::Bold));
    screen_.apply_btn = apply;
    screen_.apply_area->layout()->addWidget(apply);
    // In this mode the button stays visible but disabled, with a note beneath it giving the
    // reason.
    if (project().image_list_mode()) {
        apply->setEnabled(false);
        auto* note = make_label(screen_.apply_area, QString::fromUtf8(IMAGE_LIST_APPLY_NOTE), ui_font("small"), NOTE_ORANGE, true);
        note->setObjectName(QStringLiteral("image_list_note"));
        screen_.image_list_note = note;
        screen_.apply_area->layout()->addWidget(note);
    }

    // Comes last because opening the Excel tab refreshes the column choosers, and these have to
    // exist first. The source stored earlier passes through mapping_source_to_open, which settles
    // the tab shown after a rebuild.
    _on_mapping_tab_change(qs(mapping_tab_label(mapping_source_to_open(source().mapping_source))));
}

// Builds one field's row in each of the three tabs and gathers the three inputs in a single
// FieldControls. A null rule means that nothing is stored for the field yet.
void Stage2ImageInfo::add_field_rows(const std::string& field_id, const std::string& label,
                                     const std::string& description, const Value& definition,
                                     const FieldMappingRule* rule) {
    const auto remembered = tab_choices.find(field_id);
    // The starting values come from two places: the stored rule and what the user left in the rows
    // before this rebuild. A field seen for the first time passes empty TabChoices.
    const FieldRowStart start = field_row_start(rule, segment_options,
                                                remembered == tab_choices.end() ? TabChoices{} : remembered->second);
    FieldControls controls;
    controls.definition = definition;

    auto label_block = [&](QWidget* row, QHBoxLayout* h) {
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        texts->addWidget(make_label(row, qs(label), get_font(14, FontWeight::Bold), primary()));
        if (!description.empty()) texts->addWidget(make_label(row, qs(description), ui_font("small"), grey(), true));
        h->addLayout(texts, 1);
    };
    auto make_row = [&](QWidget* tab) {
        QFrame* row = make_box(tab, "mapping_row", PANEL_DARK, 8, QStringLiteral("#2a2a2a"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(12, 8, 12, 8);
        h->setSpacing(12);
        // Keeps the field's id on the row widget itself, since all rows share the object name
        // "mapping_row" and cannot be told apart by it.
        row->setProperty("field_id", qs(field_id));
        return std::pair<QFrame*, QHBoxLayout*>(row, h);
    };

    // File tab: the segment chooser at the left of the field's name.
    {
        auto [row, h] = make_row(screen_.file_tab_frame);
        QComboBox* combo = make_chooser(row, option_width);
        combo->setObjectName(QStringLiteral("segment_chooser"));
        fill_chooser(combo, segment_chooser_entries(segment_options), start.segment_choice);
        h->addWidget(combo, 0, Qt::AlignTop);
        label_block(row, h);
        controls.combo = combo;
        screen_.file_tab_frame->layout()->addWidget(row);
    }
    // Manual tab: one fixed text for every image.
    {
        auto [row, h] = make_row(screen_.manual_tab_frame);
        auto* entry = UIHelpers::create_entry(row, shell::WidgetStyle{.height = 32});
        entry->setObjectName(QStringLiteral("manual_entry"));
        entry->setFont(get_font(14));
        entry->setPlaceholderText(QStringLiteral("مقدار دستی..."));
        entry->setText(qs(start.manual_text));
        style_persian_entry(entry);
        h->addWidget(entry, 2);
        auto* name = make_label(row, qs(label), get_font(14, FontWeight::Bold), primary());
        name->setMinimumWidth(160);
        h->addWidget(name, 1);
        controls.entry = entry;
        screen_.manual_tab_frame->layout()->addWidget(row);
    }
    // Sheet tab: the column that gives the field's text.
    {
        auto [row, h] = make_row(screen_.excel_rows_frame);
        QComboBox* combo = make_chooser(row, option_width - 20);
        combo->setObjectName(QStringLiteral("excel_column_chooser"));
        // A column is preselected only from a rule that is itself an Excel rule. A field stored
        // with a manual text, for example, passes nullopt here, so its excel_column is not
        // consulted.
        const ColumnChooserState state =
            column_chooser_state(excel_headers, rule && rule->is_excel() ? std::optional<std::string>(rule->excel_column)
                                                                         : std::nullopt,
                                 EXCEL_ROW_CHOOSE_COLUMN);
        fill_chooser(combo, state.entries, state.shown);
        // The chosen column is kept apart from the text on show, because the chooser also displays
        // placeholders, which must not be taken for a column.
        controls.excel_selected = state.chosen;
        // The handler captures the id by value. The parameter refers to a field of the section
        // being rendered, which is gone by the time the user picks a column.
        connect(combo, &QComboBox::textActivated, this,
                [this, field_id](const QString& t) { _on_excel_column_change(field_id, t); });
        h->addWidget(combo, 0, Qt::AlignTop);
        label_block(row, h);
        controls.excel_combo = combo;
        screen_.excel_rows_frame->layout()->addWidget(row);
    }
    // Appending keeps the controls in the order of the template's fields, the same order in which
    // the rows appear and are later collected.
    screen_.field_controls.emplace_back(field_id, std::move(controls));
}

// Copies the widgets into plain rows and leaves the decision to the free function of the same
// name. Each row carries its choices from all three tabs, and the current source selects among
// them. Nothing is stored here, so it can be called whenever the rules are needed.
FieldMappings Stage2ImageInfo::_collect_field_mappings() const {
    std::vector<FieldRowControls> rows;
    rows.reserve(screen_.field_controls.size());
    for (const auto& [id, c] : screen_.field_controls) {
        FieldRowControls row;
        row.field_id = id;
        if (c.combo) row.segment_choice = c.combo->currentText().toStdString();
        if (c.entry) row.manual_text = c.entry->text().toStdString();
        // Both the remembered column and the one now shown are handed over. The shown text is
        // checked against the headers, which separates a real column from a placeholder.
        row.excel_selected = c.excel_selected;
        if (c.excel_combo) row.excel_choice = column_from_chooser_text(c.excel_combo->currentText().toStdString(), excel_headers);
        rows.push_back(std::move(row));
    }
    return collect_field_mappings(source_of(source().mapping_source), rows,
                                  ExcelSourceState{source().excel_path, source().excel_sheet, source().excel_file_column});
}

void Stage2ImageInfo::_apply_field_rules_to_images(bool notify) {
    // Works from the controls and not from the stored config, so pressing the button applies
    // choices that get_data has not saved yet.
    const FieldMappings rules = _collect_field_mappings();
    // Rules from a sheet need a matching row for each image, so they take their own route, with an
    // outcome to report instead of the fixed message below.
    if (source_of(source().mapping_source) == MappingSource::Excel) {
        const ExcelApplyOutcome outcome = _apply_from_excel(rules);
        if (notify) _show_excel_outcome(outcome);
        return;
    }
    if (project().images) apply_field_rules_to_images(*project().images, rules);
    if (notify) show_info(QString::fromUtf8(RULES_APPLIED_MESSAGE), QString::fromUtf8(RULES_APPLIED_TITLE), stage_frame);
}

// ---------------------------------------------------------------------------
// Logo

void Stage2ImageInfo::_select_logo() {
    const QString file = ask_open_file_name(stage_frame, QStringLiteral("انتخاب لوگو (PNG)"), {QStringLiteral("PNG (*.png)")});
    // An empty name means the dialog was cancelled; the present logo stays.
    if (file.isEmpty()) return;
    _apply_logo_choice(file);
}

// A refused file leaves the former logo and its preview as they were. True means the path was
// stored; it does not promise that the preview loaded, as _load_logo_preview reports its own
// errors.
bool Stage2ImageInfo::_apply_logo_choice(const QString& path) {
    const std::string p = path.toStdString();
    if (const auto refused = check_logo_choice(p, opens_as_image)) {
        show_error(qs(*refused), QStringLiteral("خطا"), stage_frame);
        return false;
    }
    config().logo_path = p;
    project().foreign_paths.erase(p);  // the user's own choice now: a save embeds it
    _load_logo_preview();
    return true;
}

void Stage2ImageInfo::_load_logo_preview() {
    // An empty path is treated like no path, and going through _remove_logo turns it into a reset
    // optional, so the two cases do not have to be told apart later.
    if (!config().logo_path || config().logo_path->empty()) {
        _remove_logo();
        return;
    }
    QImage image;
    try {
        // Loaded for a box of LOGO_PREVIEW_BOX on each side, as the picture is needed here just
        // for the preview. The result stays local until decoding has succeeded, so an exception
        // cannot leave half a preview behind.
        image = ImageProcessor::to_rgba(ImageProcessor::load_image_optimized(
            *config().logo_path, 0, QSize(LOGO_PREVIEW_BOX, LOGO_PREVIEW_BOX)));
    } catch (const std::exception& e) {
        // The old picture is dropped so that it does not stand beside the name of a file that
        // failed. The path is kept, which lets the status show that name in red.
        screen_.logo_preview_image = QPixmap();
        if (screen_.logo_preview) {
            screen_.logo_preview->setPixmap(QPixmap());
            screen_.logo_preview->setText(QStringLiteral("خطا"));
        }
        show_logo_status(true, false);
        show_error(QStringLiteral("امکان بارگذاری لوگو نیست:\n") + QString::fromStdString(user_error_text(e)), QStringLiteral("خطا"),
                   stage_frame);
        return;
    }
    screen_.logo_preview_image = QPixmap::fromImage(image);
    if (screen_.logo_preview) {
        // A QLabel shows either text or a picture, and setting one removes the other. The text is
        // therefore emptied first; in the opposite order setText would wipe the new picture.
        screen_.logo_preview->setText(QString());
        screen_.logo_preview->setPixmap(screen_.logo_preview_image);
    }
    show_logo_status(true, true);
}

void Stage2ImageInfo::_remove_logo() {
    // Reset before show_logo_status runs. The file on disk is not touched; the catalogue just
    // stops referring to it.
    config().logo_path.reset();
    screen_.logo_preview_image = QPixmap();
    if (screen_.logo_preview) {
        screen_.logo_preview->setPixmap(QPixmap());
        screen_.logo_preview->setText(QStringLiteral("بدون لوگو"));
    }
    show_logo_status(false, true);
}

// ---------------------------------------------------------------------------
// Sheet source

void Stage2ImageInfo::_on_excel_file_column_change(const QString& value) {
    // A text that does not stand for a column gives no value, and the column stored before is then
    // kept.
    if (const auto column = column_from_user_choice(value.toStdString())) source().excel_file_column = column;
}

// Records the pick in the row's controls and not in the config. It becomes part of a rule when
// _collect_field_mappings next reads the rows.
void Stage2ImageInfo::_on_excel_column_change(const std::string& field_id, const QString& value) {
    const auto column = column_from_user_choice(value.toStdString());
    if (!column) return;
    for (auto& [id, c] : screen_.field_controls)
        if (id == field_id) c.excel_selected = column;
}

// Fits the match column and each field's column to the headers now loaded, keeping earlier choices
// where they can be kept. It uses the row controls, so it runs after the rows are built.
void Stage2ImageInfo::_refresh_excel_headers() {
    const ColumnChooserState match = column_chooser_state(excel_headers, source().excel_file_column, EXCEL_NO_COLUMNS_FOUND);
    fill_chooser(screen_.excel_file_column_menu, match.entries, match.shown);
    // Written back only when a column was settled on. With no headers, for instance, the wish
    // stored earlier stays and can be tried again once a sheet has been loaded.
    if (match.chosen) source().excel_file_column = match.chosen;
    const FieldMappings rules = field_mappings_from_value(config().field_mappings);
    for (auto& [id, c] : screen_.field_controls) {
        // The wanted column is worked out from the pick made in this row and the field's stored
        // rule. As above, a missing match leaves excel_selected unchanged while the chooser shows
        // the replacement text.
        const ColumnChooserState state = column_chooser_state(
            excel_headers, wanted_field_column(c.excel_selected, find_field_rule(rules, id)), EXCEL_NO_COLUMNS_FOUND);
        fill_chooser(c.excel_combo, state.entries, state.shown);
        if (state.chosen) c.excel_selected = state.chosen;
    }
}

}  // namespace mirvalto
