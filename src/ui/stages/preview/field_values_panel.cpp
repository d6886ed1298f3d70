/*
 * Edits what is stored for the image entries: the values of the template's fields, and the offset
 * and scale of a photo. The widgets are built into containers given from outside and kept in w_,
 * and the host supplies the image list, the template, the page plan and the redrawing. Field texts
 * are stored when an entry finishes editing or its "all" button is confirmed, whereas slider moves
 * change only labels until an apply button is pressed. A change goes through a core function whose
 * result names the stale keys and pages; these are invalidated at the host before anything is
 * drawn again. The build functions must run before the sections can show a page.
 */
#include "ui/stages/preview/field_values_panel.h"

#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "core/editing/field_values.h"
#include "core/logging/logger.h"
#include "core/records/value_keys.h"
#include "ui/shell/message_boxes.h"
#include "ui/shell/theme_manager.h"
#include "ui/shell/ui_font.h"
#include "ui/shell/ui_helpers.h"
#include "ui/stages/preview/panel_widgets.h"

namespace mirvalto {

// Rounds to the nearest slider step: a scale 2.4 steps above the minimum gives position 2, and
// slider_to_scale then returns the scale at exactly 2 steps. A scale that passes through the
// slider can therefore shift by up to half a step.
int scale_to_slider(double scale) {
    // NaN would pass through the arithmetic and has no meaningful rounding, so it counts as the
    // neutral scale, as infinity does.
    if (!std::isfinite(scale)) scale = 1.0;
    const double step = (SCALE_SLIDER_MAX - SCALE_SLIDER_MIN) / SCALE_SLIDER_STEPS;
    const long pos = std::lround((scale - SCALE_SLIDER_MIN) / step);
    return static_cast<int>(std::clamp<long>(pos, 0, SCALE_SLIDER_STEPS));
}

// The inverse of scale_to_slider; a position outside the slider's range gives the scale at the
// nearer end.
double slider_to_scale(int position) {
    const double step = (SCALE_SLIDER_MAX - SCALE_SLIDER_MIN) / SCALE_SLIDER_STEPS;
    return SCALE_SLIDER_MIN + std::clamp(position, 0, SCALE_SLIDER_STEPS) * step;
}

namespace {

void clear_layout(QLayout* layout) {
    // takeAt hands the item over to the caller, which is why it is deleted below; it returns null
    // once the layout is empty, and that ends the loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later, not now: the editor is rebuilt from inside an entry's own
        // signal when a commit redraws the page.
        if (QWidget* w = item->widget()) {
            // A widget waiting for deleteLater would stay visible until the event loop runs, on
            // top of the rows that are built next.
            w->hide();
            w->deleteLater();
        }
        // For a nested layout the item is the layout itself, so its contents are emptied before
        // the delete.
        if (QLayout* inner = item->layout()) clear_layout(inner);
        delete item;
    }
}

}  // namespace

// The host is held by reference and must outlive the panel.
FieldValuesPanel::FieldValuesPanel(PreviewEditHost& host, QObject* parent) : QObject(parent), host_(host) {}

// Turns the page index of the preview into an image page number. The two differ as soon as the
// plan holds pages that are not image pages. Gives -1 when the index is outside the plan or the
// page shows no images, and callers take that as nothing to adjust.
int FieldValuesPanel::current_image_page() {
    const PagePlan plan = host_.edit_plan_builder()(host_.edit_images());
    const int index = host_.edit_current_index();
    if (index < 0 || index >= plan.size() || !plan.at(index).is_image_page()) return -1;
    return plan.at(index).image_page;
}

// ---------------------------------------------------------------------------
// Field editor

void FieldValuesPanel::build_fields_section(QWidget* container) {
    auto* col = section_column(container);  // the section's header carries its title
    auto* editor = new QWidget(container);
    editor->setObjectName(QStringLiteral("field_editor_container"));
    auto* editor_col = new QVBoxLayout(editor);
    editor_col->setContentsMargins(0, 0, 0, 0);
    editor_col->setSpacing(8);
    col->addWidget(editor);
    // Must be set before build_field_editor below, which finds its container through w_.
    w_.field_editor_container = editor;

    const int page = current_image_page();
    const ImageList& images = host_.edit_images();
    const PagePlan plan = host_.edit_plan_builder()(images);
    const ImageModel* first = nullptr;
    // A page of 0 or more means the current index was inside the plan and on an image page, so
    // first_record can be used. The plan comes from the same list that it indexes.
    if (page >= 0) first = &images[static_cast<std::size_t>(plan.at(host_.edit_current_index()).first_record)];
    build_field_editor(host_.edit_template_config(), first);
}

// Rebuilds all rows from scratch for one entry. A null first_entry still gives the rows, with
// empty texts; without a container nothing happens.
void FieldValuesPanel::build_field_editor(const Value* template_config, const ImageModel* first_entry) {
    QWidget* container = w_.field_editor_container;
    if (!container) return;
    clear_layout(container->layout());
    // These point at widgets just scheduled for deletion, so they are dropped before new ones are
    // added.
    w_.field_entries.clear();
    w_.apply_all_buttons.clear();
    auto* col = qobject_cast<QVBoxLayout*>(container->layout());

    const Value* fields = template_config ? value_at(*template_config, "fields") : nullptr;
    // A template without fields, or with `fields` that is no array, gets a note in place of rows.
    if (!fields || !fields->is_array() || fields->empty()) {
        col->addWidget(panel_label(container, QStringLiteral("این قالب متغیری ندارد."), 13, false,
                                   ThemeManager::get_color("text_secondary")));
        return;
    }
    // The entries belong to this entry for as long as it lives: a commit that
    // comes after the page changed still goes to it.
    const RecordRef record = first_entry ? RecordRef(*first_entry) : RecordRef();
    int i = 0;
    for (const auto& field : *fields) {
        const std::string id = text_at(field, "id");
        auto* row = new QFrame(container);
        row->setObjectName(QStringLiteral("field_row"));
        row->setStyleSheet(QStringLiteral("QFrame#field_row { background: #1a1a1a; border-radius: 8px; }"));
        auto* row_col = new QVBoxLayout(row);
        row_col->setContentsMargins(10, 8, 10, 8);
        row_col->setSpacing(4);
        const std::string label = text_at(field, "label");
        // The counter serves only as a fallback title: the first field without a label is number
        // 1.
        auto* title = panel_label(row, label.empty() ? QStringLiteral("فیلد %1").arg(i + 1) : qs(label), 14);
        row_col->addWidget(title);
        const std::string description = text_at(field, "description");
        if (!description.empty()) {
            auto* d = panel_label(row, qs(description), 12, false, ThemeManager::get_color("text_secondary"));
            row_col->addWidget(d);
        }
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        auto* entry = new QLineEdit(row);
        entry->setObjectName(qs("field_entry_" + id));
        entry->setFixedHeight(32);
        entry->setFont(get_font(13));
        style_persian_entry(entry);
        std::string current;
        // Strings are shown as they are, because dump() would put quotes around them. Other values
        // are shown in their dumped form, so the number 12 becomes the text 12. A missing or null
        // value leaves the entry empty.
        if (first_entry && first_entry->metadata) {
            const Value* v = value_at(first_entry->meta(), id.c_str());
            if (v && v->is_string()) current = v->get<std::string>();
            else if (v && !v->is_null()) current = v->dump();
        }
        entry->setText(qs(current));
        auto* all = new QPushButton(QStringLiteral("📋 همه"), row);
        all->setFixedSize(64, 32);
        all->setFont(get_font(12));
        all->setStyleSheet(QStringLiteral("QPushButton { background: #6C757D; color: white; border-radius: 6px; }"
                                          "QPushButton:hover { background: #5A6268; }"));
        line->addWidget(all);
        line->addWidget(entry, 1);
        row_col->addLayout(line);
        col->addWidget(row);

        // The connections belong to the panel, which outlives the rows, so the lambdas check that
        // their entry still exists. They hold copies of the id and the record because the loop
        // variables are gone by the time they run.
        QPointer<QLineEdit> guard(entry);
        connect(entry, &QLineEdit::editingFinished, this, [this, record, id, guard] {
            if (guard) commit_field_value(record, id, guard->text());
        });
        // Takes the text now in the entry, whether or not it has been committed.
        connect(all, &QPushButton::clicked, this, [this, id, guard] {
            if (guard) apply_field_to_all_pages(id, guard->text());
        });
        w_.field_entries.push_back(entry);
        w_.apply_all_buttons.push_back(all);
        ++i;
    }
}

// Stores one field of one entry. The record decides where the text goes, not the page on screen.
void FieldValuesPanel::commit_field_value(const RecordRef& record, const std::string& field_id, const QString& text) {
    ImageList& images = host_.edit_images();
    const PagePlan plan = host_.edit_plan_builder()(images);
    const FieldEditResult r =
        mirvalto::commit_field_value(images, plan.images_per_page, record, field_id, text.toStdString());
    // editingFinished also comes when an entry merely loses focus, so an unchanged text ends here
    // without a redraw.
    if (!r.changed) return;
    host_.edit_invalidate(r.stale_keys, r.image_pages);
    // Follows the invalidation, so the page is not drawn from stale data. A negative number means
    // there is no page to redraw.
    if (r.redraw_image_page >= 0) host_.edit_redraw_image_page(r.redraw_image_page);
}

// Writes one text to the entries of the whole list, after a question that states how many there
// are. An empty list is refused before the question.
void FieldValuesPanel::apply_field_to_all_pages(const std::string& field_id, const QString& text) {
    QWidget* parent = w_.field_editor_container ? w_.field_editor_container->window() : nullptr;
    ImageList& images = host_.edit_images();
    if (images.empty()) {
        show_message_box(MessageBoxKind::Warning, QStringLiteral("هشدار"), qs(MSG_APPLY_ALL_EMPTY), parent);
        return;
    }
    if (!ask_yes_no(QStringLiteral("تأیید اعمال به همه صفحات"),
                    qs(apply_all_question(field_id, text.toStdString(), static_cast<int>(images.size()))), parent))
        return;
    // Covers the reload as well as the change, so a failure in either is logged and shown and does
    // not escape into Qt's event handling.
    try {
        const PagePlan plan = host_.edit_plan_builder()(images);
        const FieldEditResult r = apply_field_to_all(images, plan.images_per_page, field_id, text.toStdString());
        host_.edit_invalidate(r.stale_keys, r.image_pages);
        host_.edit_reload_current(false);
        // The report passes the text through stored_field_text, while the question above used it
        // as typed.
        const std::string done = apply_all_done(field_id, stored_field_text(text.toStdString()), r.count);
        app_logger().info("✅ " + done);
        show_message_box(MessageBoxKind::Information, QStringLiteral("موفق"), qs(done), parent);
    } catch (const std::exception& e) {
        app_logger().error(std::string("❌ خطا در اعمال مقدار فیلد به همه صفحات: ") + e.what());
        show_message_box(MessageBoxKind::Critical, QStringLiteral("خطا"),
                         QStringLiteral("خطا در اعمال مقدار فیلد به همه صفحات:\n") + QString::fromUtf8(e.what()), parent);
    }
}

// ---------------------------------------------------------------------------
// Position and scale

void FieldValuesPanel::build_adjustments_section(QWidget* container) {
    auto* col = section_column(container);
    auto* grid_host = new QWidget(container);
    auto* grid = new QGridLayout(grid_host);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;

    const std::vector<std::string> slot_ids = main_image_slot_ids(host_.edit_template_config());
    // The selector is built only when there is a choice; with one slot or none
    // w_.main_image_selector stays null, and users of it have to check.
    if (slot_ids.size() > 1) {
        grid->addWidget(panel_label(grid_host, QStringLiteral("انتخاب تصویر:"), 13), row, 1);
        auto* menu = new QComboBox(grid_host);
        menu->setObjectName(QStringLiteral("main_image_selector"));
        for (std::size_t n = 1; n <= slot_ids.size(); ++n) menu->addItem(QStringLiteral("تصویر %1").arg(n));
        style_persian_option_menu(menu);
        // Set before the connect, because on_main_image_selected would otherwise run while the
        // sliders do not exist yet.
        menu->setCurrentIndex(std::clamp(selected_main_image_index_, 0, static_cast<int>(slot_ids.size()) - 1));
        connect(menu, &QComboBox::currentIndexChanged, this, [this](int index) { on_main_image_selected(index); });
        grid->addWidget(menu, row, 0);
        w_.main_image_selector = menu;
        ++row;
    }

    grid->addWidget(panel_label(grid_host, QStringLiteral("تنظیم جایگاه تصویر (X / Y)"), 14, true), row++, 0, 1, 2);
    // Fills the two members passed by reference and moves `row` on, so each call takes the next
    // line of the grid.
    auto offset_row = [&](QPointer<QSlider>& slider, QPointer<QLabel>& value, const char* name) {
        value = panel_label(grid_host, QStringLiteral("0 px"), 12);
        value->setMinimumWidth(64);
        slider = new QSlider(Qt::Horizontal, grid_host);
        // Right moves the photo right and makes it larger, whatever the screen's direction.
        slider->setLayoutDirection(Qt::LeftToRight);
        slider->setObjectName(QString::fromLatin1(name));
        slider->setRange(static_cast<int>(OFFSET_SLIDER_MIN), static_cast<int>(OFFSET_SLIDER_MAX));
        // Precedes the connect, so setting the start value does not run on_slider_moved with the
        // other sliders still missing.
        slider->setValue(0);
        connect(slider.data(), &QSlider::valueChanged, this, [this] { on_slider_moved(); });
        grid->addWidget(slider, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    offset_row(w_.offset_x_slider, w_.offset_x_value, "offset_x_slider");
    offset_row(w_.offset_y_slider, w_.offset_y_value, "offset_y_slider");

    grid->addWidget(panel_label(grid_host, QStringLiteral("مقیاس تصویر"), 14, true), row++, 0, 1, 2);
    w_.scale_value_label = panel_label(grid_host, QStringLiteral("100%"), 12);
    w_.scale_slider = new QSlider(Qt::Horizontal, grid_host);
    w_.scale_slider->setObjectName(QStringLiteral("scale_slider"));
    w_.scale_slider->setLayoutDirection(Qt::LeftToRight);
    // A QSlider holds whole numbers only, so it counts steps, and the two functions at the top
    // convert to and from a scale.
    w_.scale_slider->setRange(0, SCALE_SLIDER_STEPS);
    w_.scale_slider->setValue(scale_to_slider(1.0));
    connect(w_.scale_slider.data(), &QSlider::valueChanged, this, [this] { on_slider_moved(); });
    grid->addWidget(w_.scale_slider, row, 0);
    grid->addWidget(w_.scale_value_label, row, 1);
    ++row;
    // Spare width goes to the slider column and the value labels keep their size.
    grid->setColumnStretch(0, 1);
    col->addWidget(grid_host);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    w_.apply_page_button = UIHelpers::create_button_primary(container, QStringLiteral("اعمال روی این صفحه"),
                                                            [this] { apply_adjustments(false); });
    w_.apply_page_button->setMinimumWidth(160);
    shell::WidgetStyle all_style;
    all_style.fg_color = "#0f7b7b";
    all_style.hover_color = "#0a5c5c";
    w_.apply_all_pages_button = UIHelpers::create_button_primary(
        container, QStringLiteral("اعمال روی همه صفحات"), [this] { apply_adjustments(true); }, all_style);
    w_.apply_all_pages_button->setMinimumWidth(170);
    buttons->addWidget(w_.apply_all_pages_button);
    buttons->addWidget(w_.apply_page_button);
    col->addLayout(buttons);
}

// Updates all three labels whichever slider moved, from the same values an apply would store.
void FieldValuesPanel::on_slider_moved() {
    // Moving only changes the labels: nothing is stored or drawn before an apply.
    const Adjustments a = slider_values();
    if (w_.offset_x_value) w_.offset_x_value->setText(qs(offset_label(a.offset_x)));
    if (w_.offset_y_value) w_.offset_y_value->setText(qs(offset_label(a.offset_y)));
    if (w_.scale_value_label) w_.scale_value_label->setText(qs(scale_label(a.scale)));
}

// A slider that was not built leaves its member at the default of Adjustments.
Adjustments FieldValuesPanel::slider_values() const {
    Adjustments a;
    if (w_.offset_x_slider) a.offset_x = w_.offset_x_slider->value();
    if (w_.offset_y_slider) a.offset_y = w_.offset_y_slider->value();
    if (w_.scale_slider) a.scale = slider_to_scale(w_.scale_slider->value());
    return a;
}

// Shows stored values without treating them as a move by the user. Does nothing until all three
// sliders exist.
void FieldValuesPanel::set_slider_values(const Adjustments& values) {
    if (!w_.offset_x_slider || !w_.offset_y_slider || !w_.scale_slider) return;
    const Adjustments safe = sanitize_slider_values(values.offset_x, values.offset_y, values.scale);
    {
        // Without the blockers each setValue would run on_slider_moved halfway, while the
        // remaining sliders still stand at the previous page's values.
        const QSignalBlocker bx(w_.offset_x_slider), by(w_.offset_y_slider), bs(w_.scale_slider);
        // Cuts towards zero, so 12.7 becomes 12 and -12.7 becomes -12; the label below gets the
        // uncut value.
        w_.offset_x_slider->setValue(static_cast<int>(std::trunc(safe.offset_x)));
        w_.offset_y_slider->setValue(static_cast<int>(std::trunc(safe.offset_y)));
        w_.scale_slider->setValue(scale_to_slider(safe.scale));
    }
    // The labels say the stored values, which a project may hold beyond the sliders.
    w_.offset_x_value->setText(qs(offset_label(values.offset_x)));
    w_.offset_y_value->setText(qs(offset_label(values.offset_y)));
    w_.scale_value_label->setText(qs(scale_label(values.scale)));
}

// A negative page disables the sliders and leaves their positions and labels as they were.
// Otherwise they take the values stored on that page for the selected photo slot.
void FieldValuesPanel::update_adjustment_sliders(int image_page) {
    const bool enabled = image_page >= 0;
    for (QSlider* s : {w_.offset_x_slider.data(), w_.offset_y_slider.data(), w_.scale_slider.data()})
        if (s) s->setEnabled(enabled);
    if (!enabled) return;
    const Value* config = host_.edit_template_config();
    set_slider_values(slider_values_for_page(host_.edit_images(), config != nullptr, main_image_slot_ids(config),
                                             selected_main_image_index_, image_page));
}

void FieldValuesPanel::on_main_image_selected(int index) {
    // Kept even when the current page has no images, so the next image page loads the values of
    // this slot.
    selected_main_image_index_ = index;
    const int page = current_image_page();
    if (page >= 0 && !host_.edit_images().empty()) update_adjustment_sliders(page);
}

// Stores the slider values for the selected slot, on the current page or on all pages. Both cases
// need an image page on screen, and a template.
void FieldValuesPanel::apply_adjustments(bool apply_all) {
    // Without the section, slider_values would return defaults, and these would be stored as if
    // chosen.
    if (!w_.scale_slider) return;
    ImageList& images = host_.edit_images();
    const int page = current_image_page();
    if (images.empty() || page < 0) return;
    const Value* config = host_.edit_template_config();
    if (!config) return;
    // Only the choice of targets depends on apply_all; the same slider values then go to each of
    // them.
    const auto targets =
        adjustment_targets(images, true, main_image_slot_ids(config), selected_main_image_index_, page, apply_all);
    const PagePlan plan = host_.edit_plan_builder()(images);
    const FieldEditResult r =
        mirvalto::apply_adjustments(images, plan.images_per_page, targets, slider_values(), host_.edit_field_mappings());
    // Comes before the refresh, so that the pages are drawn from the new values and not from what
    // was cached.
    host_.edit_invalidate(r.stale_keys, r.image_pages);
    host_.edit_refresh_with_generation();
}

}  // namespace mirvalto
