/*
 * Keeps field records consistent around the field editor: numbering and defaults for new fields,
 * conversion between stored values and entry text, the permitted choices, and the writing back of
 * an edit. These meet in apply_field_editor, which parses the entry texts, checks some choices
 * against the label tables, and then adds or removes keys to suit the field's kind. Readers fall
 * back to a default or to no value when a key is missing or has the wrong type. Editing functions
 * change the record in place, and the only shared state is the fixed choice tables.
 */
#include "core/designer/field_rules.h"

#include <cmath>

#include "core/designer/record_values.h"
#include "core/templates/template_record.h"
#include "core/text/text_utils.h"

namespace mirvalto::designer {

namespace {

// Only string ids can match; entries that are not objects are passed over.
bool has_field_id(const Value& fields, const std::string& id) {
    if (!fields.is_array()) return false;
    for (const auto& f : fields) {
        if (!f.is_object()) continue;
        auto it = f.find("id");
        if (it != f.end() && it->is_string() && it->get_ref<const std::string&>() == id) return true;
    }
    return false;
}

// Strings come out without quotes and null as empty text; other values use their JSON form, so 12
// gives "12" and true gives "true".
std::string text_of(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return std::string();
    return v.dump();
}

}  // namespace

// Starts one above the list size and climbs past taken ids: two fields, one of them field_3, give
// 4. A value that is not an array counts as empty and gives 1.
int next_field_number(const Value& fields) {
    int n = static_cast<int>(fields.is_array() ? fields.size() : 0) + 1;
    while (has_field_id(fields, "field_" + std::to_string(n))) ++n;
    return n;
}

std::string next_field_id(const Value& fields) { return "field_" + std::to_string(next_field_number(fields)); }

// Id and label share one number, and the list itself is not changed. Unlike make_text_field, this
// uses a fixed position and left alignment.
Value new_text_field(const Value& fields) {
    const std::string n = std::to_string(next_field_number(fields));
    Value f = Value::object();
    f["id"] = "field_" + n;
    f["label"] = "فیلد " + n;
    f["position"] = Value{{"x", 100}, {"y", 500}};
    f["font_size"] = 24;
    f["color"] = "#000000";
    f["align"] = "left";
    f["bold"] = false;
    f["type"] = "text";
    f["digit_mode"] = "auto";
    return f;
}

// Reads one option per line, as "value=label" or as a bare text that serves as both. "a=1", a
// blank line and "b" give two options: a with label 1, and b with label b.
Value parse_options_text(const std::string& text) {
    Value out = Value::array();
    std::size_t start = 0;
    // The end position is included so that empty text gets one harmless pass. After the last line
    // start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = strip_blanks(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        // Only the first "=" divides the line: "x=y=z" has the value x and the label "y=z".
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            out.push_back(Value{{"value", strip_blanks(line.substr(0, eq))}, {"label", strip_blanks(line.substr(eq + 1))}});
        else
            out.push_back(Value{{"value", line}, {"label", line}});
    }
    return out;
}

// Writes the form that parse_options_text reads. An option stored as an object gets its "=" even
// when value and label are equal, while a plain one is written bare.
std::string options_to_text(const Value& options) {
    if (!options.is_array()) return std::string();
    std::string out;
    for (const auto& o : options) {
        if (!out.empty()) out += '\n';
        if (o.is_object()) {
            const Value* v = value_at(o, "value");
            const Value* l = value_at(o, "label");
            out += (v ? text_of(*v) : std::string()) + "=" + (l ? text_of(*l) : std::string());
        } else {
            out += text_of(o);
        }
    }
    return out;
}

std::optional<int> normalize_rotation(const std::string& text) {
    const auto n = parse_entry_number(text, false);
    if (!n) return std::nullopt;
    const double whole = std::trunc(*n);
    // Tested before the cast, since converting a double outside the range of long long is
    // undefined.
    if (std::fabs(whole) > 1e15) return std::nullopt;
    long long r = static_cast<long long>(whole) % 360;
    // The remainder keeps the sign of the dividend, so a negative one needs a full turn added.
    if (r < 0) r += 360;
    return static_cast<int>(r);
}

// Cuts toward zero, so "12.9" gives 12. Unreadable text and magnitudes above 1e15 give the
// fallback; negative numbers are accepted.
long long parse_whole_entry(const std::string& text, long long fallback) {
    const auto n = parse_entry_number(text, true);
    if (!n || std::fabs(*n) > 1e15) return fallback;
    return static_cast<long long>(std::trunc(*n));
}

// Joins row number, kind mark, label and slot. The slot is stored from 0 but shown from 1, so
// image_slot 0 appears as 1. The numbered default label is used only when no label is found, not
// when it is empty.
std::string field_row_text(const Value& field, std::size_t n) {
    std::string mark;
    const Value* type = value_at(field, "type");
    if (type && type->is_string()) {
        if (type->get_ref<const std::string&>() == "paragraph") mark = "¶ ";
        else if (type->get_ref<const std::string&>() == "form_field") mark = "📝 ";
    }
    const Value* label = value_at(field, "label");
    const std::string shown = label ? text_of(*label) : "فیلد " + std::to_string(n);
    std::string slot;
    const Value* s = value_at(field, "image_slot");
    if (s && s->is_number_integer()) slot = " · تصویر " + std::to_string(s->get<long long>() + 1);
    return std::to_string(n) + ". " + mark + shown + slot;
}

// The first of the three keys with non-empty text wins, so an empty sample text falls through to
// the label.
std::string field_preview_text(const Value& field) {
    for (const char* key : {"sample_text", "label", "id"}) {
        const Value* v = value_at(field, key);
        if (v && !v->is_null()) {
            const std::string t = text_of(*v);
            if (!t.empty()) return t;
        }
    }
    return std::string();
}

std::size_t count_main_images(const Value& decorations) {
    std::size_t n = 0;
    if (!decorations.is_array()) return 0;
    for (const auto& d : decorations) {
        const Value* t = value_at(d, "type");
        if (t && t->is_string() && t->get_ref<const std::string&>() == "main_image") ++n;
    }
    return n;
}

// Accepts only integers from 0 to slots - 1: with two slots, 1 is returned while 2 and -1 give
// none.
std::optional<int> field_image_slot(const Value& field, std::size_t slots) {
    const Value* s = value_at(field, "image_slot");
    if (!s || !s->is_number_integer()) return std::nullopt;
    const long long v = s->get<long long>();
    if (v < 0 || static_cast<std::size_t>(v) >= slots) return std::nullopt;
    return static_cast<int>(v);
}

const std::vector<std::string>& field_kinds() {
    static const std::vector<std::string> kinds = {"text", "paragraph", "form_field"};
    return kinds;
}

// apply_field_editor compares against "dropdown" and "radio" by spelling, so a change here has to
// be made there too.
const std::vector<std::string>& form_field_types() {
    static const std::vector<std::string> types = {"text", "textarea", "number", "date", "checkbox", "radio", "dropdown"};
    return types;
}

// The first text of a pair is the stored value, the second the one to show. apply_field_editor
// accepts exactly the values listed here, so a new pair also widens what can be saved.
const std::vector<std::pair<std::string, std::string>>& justify_last_labels() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"auto", "خودکار (راست برای فارسی)"}, {"right", "راستچین"}, {"left", "چپچین"},
        {"center", "وسطچین"}, {"justify", "Justify کامل (همه خطوط)"}};
    return labels;
}

const std::vector<std::pair<std::string, std::string>>& digit_mode_labels() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"auto", "خودکار (مطابق متن)"}, {"fa", "ارقام فارسی"}, {"en", "ارقام انگلیسی"}};
    return labels;
}

std::vector<std::string> align_choices(bool paragraph) {
    std::vector<std::string> out = {"left", "center", "right"};
    if (paragraph) out.push_back("justify");
    return out;
}

// A missing or empty alignment becomes right for a paragraph and left otherwise. One outside the
// kind's choices becomes left for both, as "justify" does on a text field.
std::string initial_align(const Value& field) {
    const Value* type = value_at(field, "type");
    const bool paragraph = type && type->is_string() && type->get_ref<const std::string&>() == "paragraph";
    const Value* a = value_at(field, "align");
    std::string align = a && a->is_string() && !a->get_ref<const std::string&>().empty()
                            ? a->get<std::string>()
                            : std::string(paragraph ? "right" : "left");
    for (const auto& c : align_choices(paragraph))
        if (c == align) return align;
    return "left";
}

// Gives a form field a size object when it has none; an existing one is kept as it is, and other
// kinds are untouched.
void prepare_field_for_editor(Value& field) {
    const Value* type = value_at(field, "type");
    const bool form = type && type->is_string() && type->get_ref<const std::string&>() == "form_field";
    if (form && (!field.contains("size") || !field["size"].is_object()))
        field["size"] = Value{{"width", 200}, {"height", 30}};
}

// Sets the type and ensures a paragraph has a box. Keys belonging to the former kind stay until
// apply_field_editor removes them.
void apply_field_kind(Value& field, const std::string& kind) {
    field["type"] = kind;
    if (kind == "paragraph" && (!field.contains("size") || !field["size"].is_object()))
        field["size"] = Value{{"width", 320}, {"height", 140}};
}

// Writes the keys common to all kinds first, then those of the chosen kind, then the image slot.
// Keys not handled here survive the edit.
void apply_field_editor(Value& field, const FieldEditorInput& in) {
    if (!field.is_object()) field = Value::object();
    field["id"] = in.id;
    field["label"] = in.label;
    field["sample_text"] = in.sample_text;
    // Starts from the stored position so that keys in it other than x and y are kept.
    Value pos = field.contains("position") && field["position"].is_object() ? field["position"] : Value::object();
    pos["x"] = parse_whole_entry(in.x_text, 0);
    pos["y"] = parse_whole_entry(in.y_text, 0);
    field["position"] = pos;
    field["font_size"] = parse_whole_entry(in.font_size_text, 24);
    field["color"] = in.color;
    field["align"] = in.align;
    field["bold"] = in.bold;
    // Looks at the type already in the record, because in.kind is applied further down. For a text
    // field being turned into a paragraph, justify_last is stored only if the type was set
    // beforehand, as apply_field_kind does.
    const Value* type = value_at(field, "type");
    const bool paragraph_now = type && type->is_string() && type->get_ref<const std::string&>() == "paragraph";
    if (paragraph_now && in.justify_last) {
        bool known = false;
        for (const auto& [value, label] : justify_last_labels()) known = known || value == *in.justify_last;
        field["justify_last"] = known ? *in.justify_last : std::string("auto");
    }
    {
        bool known = false;
        for (const auto& [value, label] : digit_mode_labels()) known = known || value == in.digit_mode;
        field["digit_mode"] = known ? in.digit_mode : std::string("auto");
    }
    field["rotation"] = normalize_rotation(in.rotation_text).value_or(0);

    // Without a kind, the type and the keys that depend on it stay unchanged.
    if (in.kind) {
        const std::string& kind = *in.kind;
        field["type"] = kind;
        if (kind == "form_field") {
            field["field_type"] = in.field_type;
            // The size is replaced as a whole from the entries, while a paragraph below keeps the
            // one it has.
            field["size"] = Value{{"width", parse_whole_entry(in.width_text, 200)},
                                  {"height", parse_whole_entry(in.height_text, 30)}};
            field["default_value"] = in.default_value;
            field["border"] = in.border;
            field["readonly"] = in.readonly;
            field["required"] = in.required;
            if (in.field_type == "dropdown" || in.field_type == "radio")
                field["options"] = parse_options_text(in.options_text);
        } else {
            // Keys that only form fields use must not linger on a text or paragraph; erasing an
            // absent key does nothing.
            for (const char* key : {"field_type", "default_value", "border", "readonly", "required", "options"})
                field.erase(key);
            if (kind == "paragraph") {
                // Any size object counts, so a form field of 200 by 30 turned into a paragraph
                // keeps that box.
                if (!field.contains("size") || !field["size"].is_object())
                    field["size"] = Value{{"width", 320}, {"height", 140}};
                // These defaults fill gaps only; values set earlier are preserved.
                if (!field.contains("vertical_align")) field["vertical_align"] = "top";
                if (!field.contains("line_height")) field["line_height"] = 1.35;
                if (!field.contains("padding")) field["padding"] = 6;
                if (!field.contains("overflow")) field["overflow"] = "clip";
            } else {
                for (const char* key : {"size", "vertical_align", "line_height", "padding", "overflow"}) field.erase(key);
            }
        }
    }

    // A slot is stored only when there are at least two main images to choose between. With fewer,
    // or with none chosen, an earlier slot is removed.
    if (in.main_image_count > 1 && in.image_slot) field["image_slot"] = *in.image_slot;
    else field.erase("image_slot");
}

}  // namespace mirvalto::designer
