/*
 * Builds the rows with which a person edits the selected element, and applies what they enter to
 * the designer document. property_model picks a row builder by the element's type, and the rows
 * carry the path, rule, target and action name that an edit needs later. edit_property builds the
 * same model again from the document, finds the row by key and lets write_by_rule check and store
 * the text. It may then place a logo or image box again, commits a step and says what to redraw.
 * Live edits skip the step, so finish_live_edit has to follow them.
 */
#include "core/designer/property_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/designer/field_rules.h"
#include "core/designer/layers_model.h"
#include "core/designer/placements.h"
#include "core/designer/property_rules.h"
#include "core/designer/record_values.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/templates/template_record.h"

namespace mirvalto::designer {

namespace {

// ---------------------------------------------------------------------------
// Paths in a map: "position.x" names x inside position.

const Value* at_path(const Value& obj, const std::string& key) {
    // Walks one part per turn. For "position.x" the dot is at 8, so the first turn looks up
    // "position" and start becomes 9; the second finds no more dots and returns "x". A part that
    // is missing ends the walk with null, and a key without dots is a single lookup.
    const Value* cur = &obj;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        cur = value_at(*cur, part.c_str());
        if (!cur || dot == std::string::npos) return cur;
        start = dot + 1;
    }
}

// The value at a path, the maps on the way made (or replaced when they are
// no maps).
Value& write_path(Value& obj, const std::string& key) {
    // The caller assigns through the returned reference, so a new last part exists as null until
    // then. Writing "size.width" into an element without a size first makes the size map, then the
    // width inside it. Call this only once a value is accepted, because the walk itself already
    // changes the map.
    Value* cur = &obj;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = key.find('.', start);
        const std::string part = key.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // A string or number at this level cannot hold named parts, so it is dropped for an empty
        // map and its old value is lost.
        if (!cur->is_object()) *cur = Value::object();
        if (dot == std::string::npos) return (*cur)[part];
        Value& next = (*cur)[part];
        if (!next.is_object()) next = Value::object();
        cur = &next;
        start = dot + 1;
    }
}

// The fallback is for display only: the row builders read the element as const, so a default such
// as "100" enters the document only when an edit writes it.
std::string shown(const Value& obj, const std::string& key, const std::string& fallback) {
    return entry_text(at_path(obj, key), fallback);
}

// A stored value of another type, such as a number, counts as absent and gives the fallback.
std::string word_or(const Value& obj, const std::string& key, const std::string& fallback) {
    const Value* v = at_path(obj, key);
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

// Only a real boolean counts; a stored 1 or "true" gives the fallback. The result is "1" or "0",
// two of the texts the Flag rule accepts on the way back.
std::string flag_text(const Value& obj, const std::string& key, bool fallback) {
    const Value* v = at_path(obj, key);
    return (v && v->is_boolean() ? v->get<bool>() : fallback) ? "1" : "0";
}

// The stored word doubles as the caption here. Menus that need a translated caption spell out
// their pairs instead.
std::vector<PropertyChoice> words(std::initializer_list<const char*> list) {
    std::vector<PropertyChoice> out;
    for (const char* w : list) out.push_back({w, w});
    return out;
}

// Rows are made by these small builders; each sets what differs.
PropertyRow entry(std::string caption, std::string key, PropertyRule rule, ApplyOn on, std::string action,
                  std::string value, int font = 0) {
    // An entry is free text, so the rule alone decides what may be stored; there are no choices to
    // check against.
    PropertyRow r;
    r.caption = std::move(caption);
    r.key = std::move(key);
    r.widget = PropertyWidget::Entry;
    r.rule = rule;
    r.apply_on = on;
    r.action = std::move(action);
    r.shown = std::move(value);
    r.font_size = font;
    return r;
}

PropertyRow menu(std::string caption, std::string key, std::vector<PropertyChoice> choices, std::string value,
                 std::string action, int font = 0) {
    PropertyRow r;
    r.caption = std::move(caption);
    r.key = std::move(key);
    r.widget = PropertyWidget::Menu;
    // With the Word rule an edit is accepted only if it is among the choices or button values of
    // the rows with this key, so the list given here is also the validation.
    r.rule = PropertyRule::Word;
    r.apply_on = ApplyOn::Choice;
    r.choices = std::move(choices);
    r.shown = std::move(value);
    r.action = std::move(action);
    r.font_size = font;
    return r;
}

PropertyRow colour_row(std::string caption, std::string key, const Value& obj, std::string action, int font = 0) {
    // The key is copied rather than moved because shown reads it in the same call, and the order
    // in which arguments are evaluated is not fixed.
    PropertyRow r = entry(std::move(caption), key, PropertyRule::Colour, ApplyOn::EnterOrLeave, std::move(action),
                          shown(obj, key, "#000000"), font);
    r.widget = PropertyWidget::ColorEntry;
    return r;
}

PropertyRow check(std::string caption, std::string key, std::string text, std::string value, std::string action,
                  int font) {
    PropertyRow r;
    r.caption = std::move(caption);
    r.key = std::move(key);
    r.widget = PropertyWidget::Check;
    r.rule = PropertyRule::Flag;
    r.apply_on = ApplyOn::Click;
    r.check_text = std::move(text);
    r.shown = std::move(value);
    r.action = std::move(action);
    r.font_size = font;
    return r;
}

// A row of buttons whose clicks run an action and build the panel again.
PropertyRow action_row(std::string caption, std::string key, PropertyWidget widget, std::string action, int gap,
                       int font = 11) {
    PropertyRow r;
    r.caption = std::move(caption);
    r.key = std::move(key);
    r.widget = widget;
    r.rule = PropertyRule::Action;
    r.apply_on = ApplyOn::Click;
    r.action = std::move(action);
    // A click changes values that other rows display: quick_place writes a coordinate shown in the
    // X or Y row, and an aspect button writes the height. Without a rebuild those rows would keep
    // their old text.
    r.rebuilds = true;
    r.gap = gap;
    r.font_size = font;
    return r;
}

PropertyRow with_gap(PropertyRow r, int gap) {
    r.gap = gap;
    return r;
}

// The target decides which map the row's key is written into: the element itself unless set here,
// or the page-level logo or image block. The value shown must be read from that same map.
PropertyRow on_target(PropertyRow r, PropertyTarget t) {
    r.target = t;
    return r;
}

PropertyRow rebuilding(PropertyRow r) {
    r.rebuilds = true;
    return r;
}

// A null width leaves out both size rows, and height is then not looked at. Fields use this
// because only paragraphs have a box, and theirs goes by the Box rule. position_action is the name
// under which a move is committed.
void add_position_and_size(std::vector<PropertyRow>& rows, const Value& e, ApplyOn on, const char* width,
                           const char* height, int font, const char* position_action = "modify_position") {
    rows.push_back(entry("X:", "position.x", PropertyRule::Position, on, position_action, shown(e, "position.x", "0"), font));
    rows.push_back(entry("Y:", "position.y", PropertyRule::Position, on, position_action, shown(e, "position.y", "0"), font));
    if (!width) return;
    rows.push_back(entry("عرض:", "size.width", PropertyRule::Size, on, "modify_size", shown(e, "size.width", width), font));
    rows.push_back(entry("ارتفاع:", "size.height", PropertyRule::Size, on, "modify_size", shown(e, "size.height", height), font));
}

PropertyRow rotation_row(const Value& e) {
    PropertyRow r = entry("چرخش (درجه):", "rotation", PropertyRule::Rotation, ApplyOn::EnterOrLeave, "modify_rotation",
                          shown(e, "rotation", "0"), 11);
    r.widget = PropertyWidget::RotationEntry;
    r.gap = 10;
    // The buttons share grid row 0 and take columns 0 to 3. Their values are plain degrees, sent
    // under the key "rotation", so they pass the same rule as typed text.
    int column = 0;
    for (const auto& [text, value] : {std::pair{"90°", "90"}, {"180°", "180"}, {"270°", "270"}, {"صفر", "0"}})
        r.buttons.push_back({text, value, 0, column++, 60, 25, 10, "", ""});
    return r;
}

void add_background_removal(std::vector<PropertyRow>& rows, const Value& e) {
    const Value* stored = value_at(e, "remove_bg");
    // An element with no stored mode is treated as "none", which also disables the slider below.
    const std::string mode = ImageProcessor::normalize_remove_bg_mode(stored ? *stored : Value("none"));
    // The rebuild is needed because the mode decides whether the tolerance slider is enabled;
    // switching from "none" to "auto" has to wake it.
    rows.push_back(rebuilding(with_gap(menu("حذف بکگراند:", "remove_bg",
                                            {{"none", "خاموش"}, {"auto", "خودکار"}, {"white", "سفید"}, {"black", "مشکی"}},
                                            mode, "modify_remove_bg", 11),
                                       12)));
    PropertyRow tol;
    tol.caption = "حساسیت حذف (Tolerance):";
    tol.key = "remove_bg_tolerance";
    tol.widget = PropertyWidget::Slider;
    tol.rule = PropertyRule::Tolerance;
    tol.apply_on = ApplyOn::Slide;
    tol.action = "modify_tolerance";
    tol.gap = 8;
    tol.font_size = 11;
    const int t = shown_tolerance(value_at(e, "remove_bg_tolerance"));
    tol.shown = std::to_string(t);
    tol.value_label = std::to_string(t);
    tol.slider_min = 0;
    tol.slider_max = 80;
    // 80 steps over the range 0 to 80 make one step equal to one unit, so the slider stops on
    // whole numbers.
    tol.slider_steps = 80;
    tol.enabled = mode != "none";
    rows.push_back(std::move(tol));
    PropertyRow hint;
    hint.widget = PropertyWidget::Hint;
    hint.shown = "فقط بکگراند متصل به لبه شفاف میشود؛ فایل اصلی تغییر نمیکند.";
    hint.font_size = 9;
    rows.push_back(std::move(hint));
}

std::vector<PropertyChoice> layer_choices() { return words({"background", "overlay"}); }

// ---------------------------------------------------------------------------
// Editors per kind

void shape_rows(std::vector<PropertyRow>& rows, const Value& e, bool rect) {
    // The two "100" texts are what the size rows show when the shape has no stored size.
    add_position_and_size(rows, e, ApplyOn::Enter, "100", "100", 0);
    rows.push_back(colour_row("رنگ:", "fill", e, "modify_color"));
    // Shapes without a usable layer word show "background", while overlay images show "overlay".
    rows.push_back(menu("لایه:", "layer", layer_choices(), word_or(e, "layer", "background"), "modify_layer"));
    // An ellipse gets no radius row, and edit_property looks the key up among the rows, so a
    // radius edit on an ellipse is refused as well.
    if (rect)
        rows.push_back(entry("شعاع گوشه:", "radius", PropertyRule::Whole, ApplyOn::Enter, "modify_radius",
                             shown(e, "radius", "0")));
}

void line_rows(std::vector<PropertyRow>& rows, const Value& e) {
    rows.push_back(colour_row("رنگ:", "color", e, "modify_color"));
    // For a line "width" is a key of the element itself and means its thickness; it is not the
    // "size.width" of the box-like elements.
    rows.push_back(entry("ضخامت:", "width", PropertyRule::Whole, ApplyOn::Enter, "modify_width", shown(e, "width", "1")));
}

void overlay_image_rows(std::vector<PropertyRow>& rows, const Value& e) {
    PropertyRow path;
    path.caption = "مسیر:";
    path.key = "path";
    path.widget = PropertyWidget::PathLabel;
    const std::string p = text_at(e, "path");
    path.shown = p.empty() ? std::string("بدون تصویر") : p;
    rows.push_back(std::move(path));
    // This button only opens the way to a new file: edit_property turns its key away, and the
    // chosen path goes to change_overlay_picture.
    PropertyRow change = action_row("", "change_picture", PropertyWidget::Button, "change_image", 0, 0);
    change.buttons.push_back({"تغییر تصویر", "", 0, 0, 0, 0, 0, "", ""});
    rows.push_back(std::move(change));
    add_position_and_size(rows, e, ApplyOn::EnterOrLeave, "100", "100", 0);
    rows.push_back(menu("لایه:", "layer", layer_choices(), word_or(e, "layer", "overlay"), "modify_layer", 11));
    rows.push_back(rotation_row(e));
    PropertyRow opacity;
    opacity.caption = "شفافیت:";
    opacity.key = "opacity";
    opacity.widget = PropertyWidget::Slider;
    opacity.rule = PropertyRule::Opacity;
    opacity.apply_on = ApplyOn::Slide;
    opacity.action = "modify_opacity";
    opacity.gap = 10;
    const Value* stored = value_at(e, "opacity");
    // The slider and its label show the value held to what the slider offers.
    const double o = std::clamp(stored ? read_number(*stored).value_or(1.0) : 1.0, 0.0, 1.0);
    // entry_text takes a pointer to a Value, so the clamped number is wrapped in one to be
    // formatted like the other entries.
    const Value stored_opacity(o);
    opacity.shown = entry_text(&stored_opacity, "1");
    // The percentage is cut, not rounded: 0.75 shows as 75% and 0.999 as 99%.
    opacity.value_label = std::to_string(static_cast<long long>(std::trunc(o * 100))) + "%";
    opacity.slider_min = 0;
    opacity.slider_max = 1;
    // 100 steps from 0 to 1 make each step 0.01, one percent on the label.
    opacity.slider_steps = 100;
    rows.push_back(std::move(opacity));
    add_background_removal(rows, e);
}

const std::vector<PropertyChoice>& panel_justify_last_choices() {
    static const std::vector<PropertyChoice> c = {
        {"auto", "خودکار"}, {"right", "راست"}, {"left", "چپ"}, {"center", "وسط"}, {"justify", "همه خطوط"}};
    return c;
}

// slot_count is the number of main images on the page; it decides whether the image slot rows
// appear and which numbers they offer.
void field_rows(std::vector<PropertyRow>& rows, const Value& f, std::size_t slot_count) {
    std::string kind = text_at(f, "type");
    // A field without a type is edited as plain text, which also makes it eligible for the image
    // slot rows.
    if (kind.empty()) kind = "text";
    const bool paragraph = kind == "paragraph";
    add_position_and_size(rows, f, ApplyOn::EnterOrLeave, nullptr, nullptr, 11, "modify_field_position");
    if (paragraph) {
        rows.push_back(entry("عرض باکس:", "size.width", PropertyRule::Box, ApplyOn::EnterOrLeave, "modify_box_size",
                             shown(f, "size.width", "320"), 11));
        rows.push_back(entry("ارتفاع باکس:", "size.height", PropertyRule::Box, ApplyOn::EnterOrLeave, "modify_box_size",
                             shown(f, "size.height", "140"), 11));
    }
    rows.push_back(entry("اندازه فونت:", "font_size", PropertyRule::FontSize, ApplyOn::EnterOrLeave, "modify_font_size",
                         shown(f, "font_size", "12"), 11));
    std::vector<PropertyChoice> aligns;
    // The allowed alignments depend on the kind of field, so the menu is filled from align_choices
    // instead of a fixed list.
    for (const auto& a : align_choices(paragraph)) aligns.push_back({a, a});
    rows.push_back(rebuilding(menu("ترازبندی افقی:", "align", aligns, initial_align(f), "modify_align", 11)));
    PropertyRow buttons;
    // This row shares the key "align" with the menu above. find_row returns the menu for both, so
    // the two must agree on rule, target, action and rebuild; allowed_word searches both rows for
    // the value.
    buttons.key = "align";
    buttons.widget = PropertyWidget::Buttons;
    buttons.rule = PropertyRule::Word;
    buttons.apply_on = ApplyOn::Click;
    buttons.action = "modify_align";
    buttons.rebuilds = true;
    buttons.font_size = 11;
    buttons.buttons = {{"چپ", "left", 0, 0, 52, 25, 10, "", ""},
                       {"وسط", "center", 0, 1, 52, 25, 10, "", ""},
                       {"راست", "right", 0, 2, 52, 25, 10, "", ""}};
    if (paragraph) buttons.buttons.push_back({"Justify", "justify", 0, 3, 64, 25, 10, "#00897B", "#00695C"});
    rows.push_back(std::move(buttons));
    if (paragraph) {
        std::string last = word_or(f, "justify_last", "auto");
        // A stored word that is not in the list shows as "auto", so the menu has a choice to mark.
        // The document keeps its word until the person picks another.
        bool known = false;
        for (const auto& c : panel_justify_last_choices()) known = known || c.word == last;
        rows.push_back(with_gap(menu("آخرین خط Justify:", "justify_last", panel_justify_last_choices(),
                                     known ? last : std::string("auto"), "modify_justify_last", 11),
                                8));
        rows.push_back(with_gap(menu("ترازبندی عمودی:", "vertical_align", words({"top", "middle", "bottom"}),
                                     word_or(f, "vertical_align", "top"), "modify_vertical_align", 11),
                                8));
        rows.push_back(entry("فاصله خطوط (line-height):", "line_height", PropertyRule::LineHeight, ApplyOn::EnterOrLeave,
                             "modify_line_height", shown(f, "line_height", "1.35"), 11));
        rows.push_back(entry("پدینگ داخلی:", "padding", PropertyRule::Padding, ApplyOn::EnterOrLeave, "modify_padding",
                             shown(f, "padding", "6"), 11));
        rows.push_back(menu("سرریز متن:", "overflow", words({"clip", "ellipsis"}), word_or(f, "overflow", "clip"),
                            "modify_overflow", 11));
        PropertyRow sample = entry("متن نمونه:", "sample_text", PropertyRule::Text, ApplyOn::Leave, "modify_sample_text",
                                   word_or(f, "sample_text", ""), 11);
        // entry sets a one-line widget; it is replaced here, while the Text rule stays and stores
        // what was typed as it is.
        sample.widget = PropertyWidget::TextBox;
        sample.gap = 8;
        rows.push_back(std::move(sample));
    }
    rows.push_back(with_gap(colour_row("رنگ:", "color", f, "modify_color", 11), 10));
    rows.push_back(with_gap(check("Bold:", "bold", "متن Bold باشد", flag_text(f, "bold", false), "modify_bold", 11), 10));
    // With one main image or none there is nothing to choose between, so both slot rows are left
    // out and edits under their keys are refused.
    if ((kind == "text" || paragraph) && slot_count > 1) {
        std::vector<PropertyChoice> slot_choices = {{"", "خودکار (تصویر اصلی صفحه)"}};
        // Captions count from 1 but the stored words count from 0. With three images the words are
        // "0", "1" and "2", with the numbers 1, 2 and 3 in the captions.
        for (std::size_t n = 1; n <= slot_count; ++n) slot_choices.push_back({std::to_string(n - 1), "تصویر " + std::to_string(n)});
        const auto current = field_image_slot(f, slot_count);
        // When the field has no slot the current word is empty, which selects the automatic choice
        // at the head of the list.
        PropertyRow slot = menu("مربوط به کدام تصویر؟", "image_slot", std::move(slot_choices),
                                current ? std::to_string(*current) : std::string(), "modify_image_slot", 11);
        // menu sets the Word rule, which would store the choice as text. ImageSlot stores a number
        // instead, and removes the key for the empty word.
        slot.rule = PropertyRule::ImageSlot;
        slot.gap = 10;
        rows.push_back(std::move(slot));
        PropertyRow infer = action_row("", "infer_image_slot", PropertyWidget::Button, "modify_image_slot", 4);
        infer.buttons.push_back({"تشخیص خودکار از موقعیت", "", 0, 0, 0, 28, 10, "#00897B", "#00695C"});
        rows.push_back(std::move(infer));
    }
    PropertyRow quick = action_row("موقعیت سریع:", "quick_place", PropertyWidget::Buttons, "modify_field_position", 10);
    // The third and fourth values are grid row and column: left, centre and right fill row 0, and
    // top, centre and bottom run down column 1. The two circles look alike and differ only in
    // their values, center_x and center_y.
    quick.buttons = {{"←", "left", 0, 0, 40, 25, 12, "", ""},   {"○", "center_x", 0, 1, 40, 25, 12, "", ""},
                     {"→", "right", 0, 2, 40, 25, 12, "", ""},  {"↑", "top", 1, 1, 40, 25, 12, "", ""},
                     {"○", "center_y", 2, 1, 40, 25, 12, "", ""}, {"↓", "bottom", 3, 1, 40, 25, 12, "", ""}};
    rows.push_back(std::move(quick));
}

// Two maps feed this panel. Position and size belong to the selected box, while the remaining rows
// read from and write to the page's logo block through logo_row.
void logo_rows(std::vector<PropertyRow>& rows, const Value& box, const Value& logo) {
    add_position_and_size(rows, box, ApplyOn::EnterOrLeave, "180", "120", 11);
    auto logo_row = [](PropertyRow r) { return on_target(std::move(r), PropertyTarget::Logo); };
    rows.push_back(logo_row(with_gap(check("فعال:", "enabled", "نمایش لوگو", flag_text(logo, "enabled", true),
                                           "modify_logo", 11),
                                     10)));
    std::vector<PropertyChoice> anchors;
    for (const char* a : LOGO_ANCHORS) anchors.push_back({a, a});
    // This row and the four below move the first logo box when edited, so the panel is rebuilt to
    // show its new X, Y and size. The enabled check above places nothing and needs no rebuild.
    rows.push_back(logo_row(rebuilding(
        menu("موقعیت (قدیمی):", "position", anchors, word_or(logo, "position", "top_left"), "logo_position", 11))));
    const std::pair<const char*, const char*> entries[] = {{"Offset X:", "offset_x"},
                                                           {"Offset Y:", "offset_y"},
                                                           {"حداکثر عرض:", "max_width"},
                                                           {"حداکثر ارتفاع:", "max_height"}};
    // Matched to entries by index: defaults[2], "180", belongs to "max_width". A new entry needs a
    // default at the same place and a higher loop limit.
    const char* defaults[] = {"40", "40", "180", "120"};
    for (std::size_t i = 0; i < 4; ++i)
        rows.push_back(logo_row(rebuilding(entry(entries[i].first, entries[i].second, PropertyRule::Whole,
                                                 ApplyOn::EnterOrLeave, "logo_position",
                                                 shown(logo, entries[i].second, defaults[i]), 11))));
}

// slot is the selected box and image is the page's image block. Size, rotation, resizing and
// background removal are stored with the box; alignment, margin and fit mode are stored in the
// block.
void main_image_rows(std::vector<PropertyRow>& rows, const Value& slot, const Value& image) {
    add_position_and_size(rows, slot, ApplyOn::EnterOrLeave, "500", "600", 11);
    PropertyRow presets = action_row("نسبت ابعاد:", "aspect", PropertyWidget::Buttons, "aspect_ratio", 10);
    int i = 0;
    for (const auto& p : aspect_presets()) {
        // Three buttons to a row: the fifth preset has i = 4 and lands in row 1, column 1. The
        // label is also the value sent back, and aspect_preset_ratio looks the ratio up by it.
        presets.buttons.push_back({p.label, p.label, i / 3, i % 3, 50, 25, 9, "", ""});
        ++i;
    }
    rows.push_back(std::move(presets));
    PropertyRow custom =
        action_row("نسبت سفارشی (عرض:ارتفاع):", "aspect_custom", PropertyWidget::RatioEntry, "aspect_ratio", 10);
    // A starting text for the entry, not the ratio of the current box.
    custom.shown = "1:1";
    rows.push_back(std::move(custom));
    rows.push_back(rotation_row(slot));
    // For rows that place the first image box again, hence the rebuild. The fit mode row uses
    // on_target alone, since it moves nothing.
    auto image_row = [](PropertyRow r) { return on_target(rebuilding(std::move(r)), PropertyTarget::Image); };
    rows.push_back(image_row(with_gap(menu("موقعیت عمودی:", "vertical_position", words({"top", "center", "bottom"}),
                                           slot_vertical_word(image), "image_position", 11),
                                      10)));
    rows.push_back(image_row(with_gap(menu("موقعیت افقی:", "horizontal_position", words({"left", "center", "right"}),
                                           slot_horizontal_word(image), "image_position", 11),
                                      10)));
    rows.push_back(image_row(entry("فاصله از لبه (Margin):", "margin", PropertyRule::Whole, ApplyOn::EnterOrLeave,
                                   "image_position", shown(image, "margin", "50"), 11)));
    rows.push_back(on_target(menu("حالت نمایش:", "fit_mode", words({"contain", "cover", "fill", "none"}),
                                  word_or(image, "fit_mode", "contain"), "modify_fit_mode", 11),
                             PropertyTarget::Image));
    rows.push_back(with_gap(check("", "resize_image", "ریسایز تصویر به اندازه کادر", flag_text(slot, "resize_image", true),
                                  "modify_resize_image", 11),
                            10));
    add_background_removal(rows, slot);
}

// ---------------------------------------------------------------------------
// Applying an edit

bool allowed_word(const PropertyModel& model, const std::string& key, const std::string& value) {
    // The search goes on past the first row with the key, because a menu and a row of buttons may
    // share it. "justify" passes for a paragraph and fails for a text field, whose rows do not
    // offer it.
    for (const auto& r : model.rows) {
        if (r.key != key) continue;
        for (const auto& c : r.choices)
            if (c.word == value) return true;
        for (const auto& b : r.buttons)
            if (b.value == value) return true;
    }
    return false;
}

// The kind is tested before the lookup, so a field whose type happens to match is not taken for a
// decoration. An id that finds nothing gives false.
bool is_decoration_of(const DesignerDocument& doc, ElementId id, const char* type) {
    const Value* e = doc.kind_of(id) == ElementKind::Decoration ? doc.find(id) : nullptr;
    return e && text_at(*e, "type") == type;
}

// The rows' actions that are no plain write. False when refused.
bool run_action(DesignerDocument& doc, Value& e, const std::string& key, const std::string& value) {
    if (key == "quick_place") {
        const auto p = quick_placement_from_key(value);
        if (!p) return false;
        const auto [W, H] = get_page_size_from_template(doc.record());
        // The field's font size is handed over along with the page size, falling back to the
        // renderer's default when none is stored.
        const QuickPosition q = quick_position(*p, W, H, number_key(e, "font_size", renderer_defaults::text_font_size));
        // Only one coordinate is written per click; the other keeps its stored value.
        write_path(e, q.sets_x ? "position.x" : "position.y") = q.value;
        return true;
    }
    if (key == "aspect" || key == "aspect_custom") {
        std::optional<double> ratio;
        if (key == "aspect") {
            ratio = aspect_preset_ratio(value);
        } else {
            const std::size_t colon = value.find(':');
            // "16:9" has its colon at 2 and splits into "16" and "9". Text without a colon leaves
            // the ratio empty and is refused below.
            if (colon != std::string::npos) ratio = custom_ratio(value.substr(0, colon), value.substr(colon + 1));
        }
        if (!ratio) return false;
        // Reached only with a ratio in hand, because write_path may create or replace the size map
        // and a refused edit must leave the element as it was.
        Value& size = write_path(e, "size");
        const Value* w = value_at(size, "width");
        // The number is copied out before anything is written, since w points into the same map
        // that the next lines change.
        const auto width = w ? read_number(*w) : std::nullopt;
        // A missing or unreadable width is stored as the panel's default, and the height is worked
        // out from that same number, so the two halves agree. A readable width is left alone.
        if (!width) size["width"] = static_cast<long long>(designer_defaults::slot_panel_width);
        size["height"] = aspect_height(width.value_or(designer_defaults::slot_panel_width), *ratio);
        return true;
    }
    if (key == "infer_image_slot") {
        const Value pos = map_key(e, "position");
        PagePoint p{number_key(pos, "x"), number_key(pos, "y")};
        // A paragraph is measured from the middle of its box, other fields from their position. At
        // x 100, y 50 with a box of 320 by 140, the point is 260, 120.
        if (text_at(e, "type") == "paragraph") {
            const Value size = map_key(e, "size");
            p.x += number_key(size, "width") / 2;
            p.y += number_key(size, "height") / 2;
        }
        // When no slot is found the key is removed, which is the same state as choosing automatic
        // in the menu.
        if (const auto slot = infer_nearest_image_slot(doc.decorations(), p)) e["image_slot"] = *slot;
        else e.erase("image_slot");
        return true;
    }
    return false;
}

// Writes the value by the row's rule; false when the rule refuses it.
bool write_by_rule(DesignerDocument& doc, const PropertyModel& model, const PropertyRow& row, Value& target,
                   const std::string& value) {
    // A false return means the target is untouched: the checks run first, and write_path, which
    // can create maps, is called only after them. The comma in returns such as "= *n, true" stores
    // the value and then yields true.
    switch (row.rule) {
        case PropertyRule::Position:
            if (const auto n = position_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::FontSize:
            if (const auto n = font_size_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::Size:
            if (auto n = size_rule(value)) return write_path(target, row.key) = std::move(*n), true;
            return false;
        case PropertyRule::Whole:
            if (const auto n = whole_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::Rotation:
            if (const auto n = rotation_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::Box: {
            const auto n = box_rule(value);
            if (!n) return false;
            // A box needs both measures, but a row edits only one. If the size map is missing,
            // both paragraph defaults go in first and the edited half then overwrites its own, so
            // a new width does not leave the height absent.
            if (!target.contains("size") || !target["size"].is_object())
                target["size"] = Value{{"width", normaliser_defaults::paragraph_width},
                                       {"height", normaliser_defaults::paragraph_height}};
            write_path(target, row.key) = *n;
            return true;
        }
        case PropertyRule::LineHeight:
            // Line height and padding do not refuse: whatever default_rule returns for the text is
            // stored. The result may differ from what was typed.
            write_path(target, row.key) = default_rule(value, normaliser_defaults::line_height);
            return true;
        case PropertyRule::Padding:
            write_path(target, row.key) = default_rule(value, normaliser_defaults::padding);
            return true;
        case PropertyRule::Colour: write_path(target, row.key) = colour_rule(value); return true;
        case PropertyRule::Text: write_path(target, row.key) = value; return true;
        case PropertyRule::Word:
            if (!allowed_word(model, row.key, value)) return false;
            write_path(target, row.key) = value;
            // The image block keeps the vertical word under "position" too, and both have to
            // change together. "top" and "bottom" are copied; the remaining choice is written as
            // "center".
            if (row.target == PropertyTarget::Image && row.key == "vertical_position")
                target["position"] = value == "top" || value == "bottom" ? value : std::string("center");
            return true;
        case PropertyRule::Flag:
            if (value == "1" || value == "true") return write_path(target, row.key) = true, true;
            if (value == "0" || value == "false") return write_path(target, row.key) = false, true;
            return false;
        case PropertyRule::Opacity:
            if (const auto n = opacity_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::Tolerance:
            if (const auto n = tolerance_rule(value)) return write_path(target, row.key) = *n, true;
            return false;
        case PropertyRule::ImageSlot: {
            // The empty word is the automatic choice, expressed by having no key at all. It is
            // handled before the number check, which is meant for real slots.
            if (value.empty()) {
                target.erase(row.key);
                return true;
            }
            if (!allowed_word(model, row.key, value)) return false;
            // Being on offer limits the slot to images that exist now: with three images "2" is
            // stored as the number 2, and "3" has already been refused.
            const auto n = whole_rule(value);
            if (!n) return false;
            target[row.key] = *n;
            return true;
        }
        case PropertyRule::Action: return run_action(doc, target, row.key, value);
        case PropertyRule::None: return false;
    }
    return false;
}

}  // namespace

// An empty selection, or an id the document no longer holds, gives a model without rows.
// edit_property then finds no row and does nothing.
PropertyModel property_model(const DesignerDocument& doc, ElementId selected) {
    PropertyModel model;
    const auto kind = doc.kind_of(selected);
    const Value* e = kind ? doc.find(selected) : nullptr;
    if (!e) return model;
    if (*kind == ElementKind::Field) {
        model.kind = PropertyKind::Field;
        field_rows(model.rows, *e, count_main_images(doc.decorations()));
        return model;
    }
    const std::string type = text_at(*e, "type");
    // Returns a copy, or an empty map when the page has no such block, so the rows fall back to
    // their defaults and building the panel adds nothing to the document.
    auto block = [&doc](const char* key) {
        const Value* b = doc.find_block(key);
        return b ? *b : Value::object();
    };
    if (type == "logo") {
        model.kind = PropertyKind::Logo;
        logo_rows(model.rows, *e, block("logo"));
    } else if (type == "main_image") {
        model.kind = PropertyKind::MainImage;
        main_image_rows(model.rows, *e, block("image"));
    } else if (type == "rect" || type == "ellipse") {
        model.kind = PropertyKind::Shape;
        shape_rows(model.rows, *e, type == "rect");
    } else if (type == "line") {
        model.kind = PropertyKind::Line;
        line_rows(model.rows, *e);
    } else if (type == "image") {
        model.kind = PropertyKind::OverlayImage;
        overlay_image_rows(model.rows, *e);
    } else {
        model.kind = PropertyKind::Other;
    }
    return model;
}

// Returns the first match, or null. The pointer leads into model.rows, so the model must outlive
// it and its rows must not change meanwhile.
const PropertyRow* find_row(const PropertyModel& model, const std::string& key) {
    for (const auto& r : model.rows)
        if (r.key == key) return &r;
    return nullptr;
}

// An empty Redraw means that nothing happened: unknown key, refused value or no difference. In
// Step mode a change is committed at once; in the other mode it is only written, and
// finish_live_edit commits it later.
Redraw edit_property(DesignerEditor& editor, ElementId element, const std::string& key, const std::string& value,
                     EditMode mode) {
    DesignerDocument& doc = editor.document();
    const PropertyModel model = property_model(doc, element);
    const PropertyRow* row = find_row(model, key);
    if (!row || row->rule == PropertyRule::None || key == "change_picture") return {};
    // A full copy, not a reference, since the edit below changes the config in place and the
    // comparison needs the old state.
    const Value before = doc.record()["config"];
    const ElementId selected_before = editor.selection();

    // A row exists only if property_model found the element, so the result of find can be
    // dereferenced here.
    Value& target = row->target == PropertyTarget::Logo    ? doc.block("logo")
                    : row->target == PropertyTarget::Image ? doc.block("image")
                                                           : *doc.find(element);
    if (!target.is_object()) return {};
    if (!write_by_rule(doc, model, *row, target, value)) return {};

    // The page-level blocks place the first box of their kind again; a
    // selected box of that kind hands the selection to the one placed.
    const bool logo_placement = row->target == PropertyTarget::Logo && key != "enabled";
    const bool slot_placement =
        row->target == PropertyTarget::Image && (key == "vertical_position" || key == "horizontal_position" || key == "margin");
    if (logo_placement || slot_placement) {
        const char* type = logo_placement ? "logo" : "main_image";
        // Placement receives only the document, so the new offset, margin or position word must
        // already be written to the block when this runs.
        const ElementId placed = logo_placement ? place_first_logo(doc) : place_first_slot(doc);
        // The selection moves only if it is already on a box of the same kind; a selected text
        // field stays selected. no_element means that no box was placed.
        if (placed != no_element && is_decoration_of(doc, editor.selection(), type)) editor.select(placed);
    }

    // Entering the value that is already stored leaves the config equal and adds no step. A
    // selection moved by the placement counts as a change even when the config is the same.
    const bool changed = before != doc.record()["config"] || editor.selection() != selected_before;
    if (!changed) return {};
    if (mode == EditMode::Step) commit_step(editor, row->action);
    Redraw r = redraw_of(RedrawCanvas);
    // The panel is not rebuilt during a live edit, so the control being moved stays in place; its
    // canvas redraw is still asked for.
    if (row->rebuilds && mode == EditMode::Step) r |= redraw_of(RedrawProperties);
    // Both keys write or remove the field's image_slot, so the field list is redrawn with them.
    if (key == "image_slot" || key == "infer_image_slot") r |= redraw_of(RedrawFieldList);
    return r;
}

// The value is already in the document, so the row is looked up only for its action name. Nothing
// is redrawn here because edit_property asked for that with each change.
Redraw finish_live_edit(DesignerEditor& editor, ElementId element, const std::string& key) {
    const PropertyModel model = property_model(editor.document(), element);
    const PropertyRow* row = find_row(model, key);
    if (!row) return {};
    commit_step(editor, row->action);
    return {};
}

PictureChange change_overlay_picture(DesignerEditor& editor, ElementId element, const std::string& path) {
    DesignerDocument& doc = editor.document();
    // Other elements, and ids that find nothing, give an empty result with neither redraw nor
    // message, which also makes the later dereference of find valid.
    if (!is_decoration_of(doc, element, "image")) return {};
    QImage picture;
    try {
        // The picture is loaded to prove that the file opens and to learn its size; the document
        // stores only the path. Nothing in the document changes until this has succeeded.
        picture = ImageProcessor::load_image_with_rotation(path, 0);
    } catch (const std::exception& e) {
        app_logger().error(std::string("خطا در بارگذاری تصویر: ") + e.what());
        picture = QImage();
    }
    // Both failures end here: an exception was turned into a null image above, and the loader may
    // also hand back a null image itself.
    if (picture.isNull()) {
        // The reason in full is in the log; the person sees which file.
        const std::string name = std::filesystem::path(path).filename().string();
        // The marks U+2066 and U+2069 isolate the file name as left-to-right text, so its letters,
        // digits and dots keep their order inside the right-to-left sentence.
        return {{}, "این فایل به صورت تصویر باز نشد: \u2066" + name + "\u2069"};
    }
    Value& d = *doc.find(element);
    // The absolute path no longer depends on the working directory. Normalising works on the text
    // alone: "/a/b/../c.png" becomes "/a/c.png".
    d["path"] = std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
    Value& size = write_path(d, "size");
    // The box takes the new picture's pixel size, replacing any size set by hand; position, layer,
    // opacity and the other settings stay. This is why the properties are redrawn along with the
    // canvas.
    size["width"] = picture.width();
    size["height"] = picture.height();
    commit_step(editor, "change_image");
    return {redraw_of(RedrawCanvas | RedrawProperties), {}};
}

}  // namespace mirvalto::designer
