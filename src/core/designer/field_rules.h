#pragma once
// The rules of the designer's field list and field editor that need no
// window: new field ids, the new text field, the rows' texts, reading the
// editor's entries and what the editor's Save leaves on a field.
#include <optional>
#include <string>
#include <vector>

#include "core/designer/entry_number.h"
#include "core/records/value.h"

namespace mirvalto::designer {

// n for a new field: the number of fields plus one, raised while a field of
// the list already has the id "field_<n>", so the id is always new (field_1
// and field_3 give field_4).
int next_field_number(const Value& fields);
std::string next_field_id(const Value& fields);
// The field the list's add button makes: "field_<n>", "فیلد <n>" at (100, 500).
Value new_text_field(const Value& fields);

// The options text box: every line trimmed, empty lines dropped; "a=Alpha"
// gives {value a, label Alpha} (split at the first "=", both trimmed), any
// other line {value line, label line}.
Value parse_options_text(const std::string& text);
// The text box's content for stored options: an object as "<value>=<label>",
// anything else as its text; one per line.
std::string options_to_text(const Value& options);

// The rotation entry: the whole part of the number modulo 360 as a positive
// remainder (-90 gives 270); none for a text that is no number.
std::optional<int> normalize_rotation(const std::string& text);
// An entry read as a whole number ("," as decimal point, fraction cut off);
// `fallback` for an empty or unreadable entry.
long long parse_whole_entry(const std::string& text, long long fallback);

// The row of the n-th field (from 1): "<n>. <mark><label><slot>".
std::string field_row_text(const Value& field, std::size_t n);
// What the editor's preview shows: the sample text, else the label, else the id.
std::string field_preview_text(const Value& field);
// The number of product-image slots among the decorations.
std::size_t count_main_images(const Value& decorations);
// `image_slot` when it is a whole number from 0 to `slots - 1`, else none.
std::optional<int> field_image_slot(const Value& field, std::size_t slots);

// Menus of the editor.
const std::vector<std::string>& field_kinds();        // text, paragraph, form_field
const std::vector<std::string>& form_field_types();   // text ... dropdown
// (value, label) pairs.
const std::vector<std::pair<std::string, std::string>>& justify_last_labels();
const std::vector<std::pair<std::string, std::string>>& digit_mode_labels();
// The alignment values offered: "justify" only for a paragraph.
std::vector<std::string> align_choices(bool paragraph);
// The alignment the editor starts with.
std::string initial_align(const Value& field);

// What the editor does as it opens on a field: a form field without `size`
// gets 200 x 30.
void prepare_field_for_editor(Value& field);
// The kind menu's live change: `type`, and a paragraph without `size` gets
// 320 x 140.
void apply_field_kind(Value& field, const std::string& kind);

// Everything the editor's controls hold when Save is pressed.
struct FieldEditorInput {
    std::string id, label, sample_text;
    std::string x_text, y_text, font_size_text;
    std::string color;
    std::string align = "left";
    bool bold = false;
    std::optional<std::string> justify_last;  // the menu exists only for a paragraph
    std::string digit_mode = "auto";
    std::string rotation_text;
    std::optional<std::string> kind;  // the kind menu (form fields enabled)
    std::string field_type = "text";
    std::string width_text, height_text;
    std::string default_value;
    bool border = true, readonly = false, required = false;
    std::string options_text;
    std::size_t main_image_count = 0;
    std::optional<int> image_slot;  // none: automatic
};
// Save: writes the editor's values into the field and removes the keys of
// the other kinds (the field normaliser runs after it).
void apply_field_editor(Value& field, const FieldEditorInput& input);

}  // namespace mirvalto::designer
