/*
 * Reads loosely typed template JSON and turns it into values that can be drawn or edited. The
 * readers leave the record untouched and return a default when a key is missing or has the wrong
 * type; the two normalisers write their defaults into the record instead. Numbers held as text
 * pass through `read_number`, so the page size, field and guide code share one range check.
 * `normalize_field` settles keys in a fixed order, because later ones copy from earlier ones.
 */
#include "core/templates/template_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <charconv>
#include <set>
#include <stdexcept>

#include "core/records/value_keys.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Points per millimetre: 72 points to the inch, 25.4 mm to the inch. A4's 210 mm becomes about
// 595.28 points.
constexpr double MM = 72.0 / 25.4;

}  // namespace

const std::array<PagePreset, 10>& page_presets() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // A4 must stay the first entry: `page_preset_size` falls back to index 0.
    static const std::array<PagePreset, 10> presets = {{
        {"A4", {210 * MM, 297 * MM}},
        {"A3", {297 * MM, 420 * MM}},
        {"A5", {148 * MM, 210 * MM}},
        {"A6", {297.64, 419.53}},
        {"Letter", {612.0, 792.0}},
        {"Legal", {612.0, 1008.0}},
        {"Tabloid", {792.0, 1224.0}},
        {"InstagramStory", {1080.0, 1920.0}},
        {"InstagramSquare", {1080.0, 1080.0}},
        {"Custom", {210 * MM, 297 * MM}},
    }};
    return presets;
}

PageSize page_preset_size(std::string_view name) {
    for (const auto& p : page_presets())
        if (name == p.name) return p.size;
    return page_presets()[0].size;
}

// Starts from the compositor's defaults and lets only string values replace them, so a numeric
// `size` still gives A4. "Custom" without a `custom_size` object goes through the preset table,
// whose "Custom" entry has A4's measures.
PageSize get_page_size_from_template(const Value& tpl) {
    const Value* config = value_at(tpl, "config");
    const Value* page = config ? value_at(*config, "page") : nullptr;
    std::string size = compositor_defaults::page_size;
    std::string orientation = compositor_defaults::orientation;
    const Value* custom = nullptr;
    if (page) {
        if (const Value* s = value_at(*page, "size"); s && s->is_string()) size = s->get<std::string>();
        if (const Value* o = value_at(*page, "orientation"); o && o->is_string()) orientation = o->get<std::string>();
        custom = value_at(*page, "custom_size");
    }
    PageSize result;
    if (size == "Custom" && custom && custom->is_object()) {
        // A side must hold a page: no area, or more than any page, takes the default.
        auto side = [&](const char* key, double fallback) {
            const Value* v = value_at(*custom, key);
            // Read without the comma option, so the text "300.5" is accepted while "300,5" gives
            // the fallback. Each side falls back by itself: a width of 0 with a height of 500
            // gives 595.27 x 500.
            const auto n = v ? read_number(*v) : std::nullopt;
            return n && *n > 0 ? *n : fallback;
        };
        result = {side("width", compositor_defaults::custom_width), side("height", compositor_defaults::custom_height)};
    } else {
        result = page_preset_size(size);
    }
    // Runs after both branches, so custom sizes turn as well. It exchanges the sides without
    // comparing them: Letter becomes 792 x 612, and a custom 500 x 300 becomes 300 x 500.
    if (orientation == "landscape") std::swap(result.first, result.second);
    return result;
}

int images_per_page(const Value& config) {
    const Value* decorations = value_at(config, "decorations");
    int count = 0;
    if (decorations && decorations->is_array()) {
        for (const auto& d : *decorations) {
            const Value* t = value_at(d, "type");
            if (t && t->is_string() && t->get_ref<const std::string&>() == "main_image") ++count;
        }
    }
    // A page without any slot still counts as one image, whereas `main_image_slot_ids` returns an
    // empty list for it. Code that pairs the two must allow for that difference.
    return count > 1 ? count : 1;
}

// An empty or non-text id counts as missing. The fallback is one constant, so two slots without
// ids both come back as "main_image_0".
std::string main_image_slot_id(const Value& decoration) {
    const Value* id = value_at(decoration, "id");
    if (id && id->is_string() && !id->get_ref<const std::string&>().empty()) return id->get<std::string>();
    return compositor_defaults::slot_id;
}

std::vector<std::string> main_image_slot_ids(const Value* template_config) {
    std::vector<std::string> ids;
    if (!template_config) return ids;
    const Value* decorations = value_at(*template_config, "decorations");
    if (!decorations || !decorations->is_array()) return ids;
    // List order is kept and repeated ids are not merged, so an entry's index is the slot's rank
    // among the `main_image` decorations.
    for (const auto& d : *decorations)
        if (text_at(d, "type") == "main_image") ids.push_back(main_image_slot_id(d));
    return ids;
}

bool is_valid_template_id(std::string_view id) {
    if (id.empty()) return false;
    // Explicit ranges keep the answer independent of the locale. The bytes of a non-ASCII letter
    // fall outside them, as do dots, slashes and blanks, so an accepted id is always a single path
    // component.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Only A-Z moves, by 32 ("A" 65 to "a" 97). Other bytes pass unchanged, so UTF-8 text keeps
    // its length and stays valid.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Text must be a number from end to end: "12.5" and "1e3" are read, "12pt" is not. With
// `comma_decimal`, "12,5" gives 12.5, but "1,234.5" turns into "1.234.5" and is refused because
// parsing stops at the second point.
std::optional<double> read_number(const Value& v, bool comma_decimal) {
    if (v.is_number()) {
        const double d = v.get<double>();
        if (!within_template_range(d)) return std::nullopt;
        return d;
    }
    if (!v.is_string()) return std::nullopt;
    std::string s = strip_blanks(v.get_ref<const std::string&>());
    if (comma_decimal) std::replace(s.begin(), s.end(), ',', '.');
    if (s.empty()) return std::nullopt;
    // Plain decimal numbers only, whatever the user's locale says.
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // `from_chars` takes a leading minus but no plus, so the plus is skipped by hand. The next
    // check then refuses a lone "+" and a second sign such as "+-5", which would otherwise read as
    // -5.
    if (*first == '+') ++first;
    if (first == last || (first != s.data() && (*first == '+' || *first == '-'))) return std::nullopt;
    double d = 0;
    const auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
    // `ptr != last` catches trailing characters. The range check comes last because `from_chars`
    // also accepts "inf" and "nan" as valid input.
    if (ec != std::errc() || ptr != last || !within_template_range(d)) return std::nullopt;
    return d;
}

void normalize_template_record(Value& record) {
    if (!record.is_object()) throw std::invalid_argument("template record is not an object");
    // Tests for the key only: a `preview` that is present stays as it is, even when null. This
    // block runs before the `config` check, so a record refused there may already have gained a
    // `preview`.
    if (!record.contains("preview")) {
        std::string colour = store_defaults::preview_color;
        Value chosen = colour;
        const Value* pc = value_at(record, "preview_color");
        const Value* config = value_at(record, "config");
        const Value* page = config ? value_at(*config, "page") : nullptr;
        // An empty `preview_color` counts as missing and lets the page colour in. The page colour
        // is taken over whatever its type.
        if (pc && pc->is_string() && !pc->get_ref<const std::string&>().empty()) chosen = *pc;
        else if (page && page->contains("background_color")) chosen = (*page)["background_color"];
        record["preview"] = Value{{"type", "color"}, {"value", chosen}};
    }
    // A `config` that is present but null is not replaced; it reaches the object check below and
    // throws.
    if (!record.contains("config")) record["config"] = Value::object();
    Value& config = record["config"];
    if (!config.is_object()) throw std::invalid_argument("template config is not an object");
    if (!config.contains("decorations")) config["decorations"] = Value::array();
}

namespace {

// Missing, null and "" are empty. The number 0 and a text of blanks are not, so an id of 0 is
// kept.
bool is_empty_value(const Value* v) {
    return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string&>().empty());
}

// Returns the lower-cased spelling, so "CENTER" is stored as "center". Blanks are not stripped: "
// center" matches nothing and gives the fallback.
std::string limited_lower(const Value* v, std::initializer_list<const char*> allowed, const char* fallback) {
    if (!v || !v->is_string()) return fallback;
    const std::string s = ascii_lower(v->get_ref<const std::string&>());
    for (const char* a : allowed)
        if (s == a) return s;
    return fallback;
}

// A parsed number for the designer's entries ("," as the decimal point);
// `fallback` for a missing, empty or unreadable value.
double parsed_or(const Value* v, double fallback) {
    if (!v) return fallback;
    auto n = read_number(*v, true);
    return n ? *n : fallback;
}

// Cuts towards zero: 12.9 gives 12 and -3.7 gives -3. The cast is defined only for values that fit
// a long long, so pass numbers that went through `read_number` or a default.
Value whole(double d) { return Value(static_cast<long long>(std::trunc(d))); }

}  // namespace

// Order matters here: the id is settled first, a missing label copies the id, and a missing sample
// text copies the label. The type is settled before the paragraph test that decides which defaults
// apply. Nested objects are edited as copies and written back, which keeps their other keys.
void normalize_field(Value& field, size_t fields_before) {
    if (!field.is_object()) field = Value::object();

    if (is_empty_value(value_at(field, "id"))) {
        const Value* fid = value_at(field, "field_id");
        const Value* label = value_at(field, "label");
        // `field_id` wins over the label, and the generated name is the last resort: with three
        // fields before, it is "field_4". The chosen value is copied with its type, so a numeric
        // `field_id` gives a numeric id.
        if (!is_empty_value(fid)) field["id"] = *fid;
        else if (!is_empty_value(label)) field["id"] = *label;
        else field["id"] = "field_" + std::to_string(fields_before + 1);
    }
    // Only a missing or null label is filled. An empty label stays empty, unlike an empty id
    // above.
    if (!field.contains("label") || field["label"].is_null()) field["label"] = field["id"];
    if (!field.contains("type")) field["type"] = normaliser_defaults::type;
    const bool paragraph = field["type"].is_string() && field["type"].get_ref<const std::string&>() == "paragraph";

    if (paragraph) {
        Value size = field.contains("size") && field["size"].is_object() ? field["size"] : Value::object();
        // The minimum applies after the default: a missing width gives 320, while a stored 5 or
        // "12,5" is raised to 20.
        const double w = std::max(normaliser_defaults::paragraph_min_side,
                                  parsed_or(value_at(size, "width"), normaliser_defaults::paragraph_width));
        const double h = std::max(normaliser_defaults::paragraph_min_side,
                                  parsed_or(value_at(size, "height"), normaliser_defaults::paragraph_height));
        size["width"] = w;
        size["height"] = h;
        field["size"] = size;
        field["vertical_align"] =
            limited_lower(value_at(field, "vertical_align"), {"top", "middle", "bottom"}, normaliser_defaults::vertical_align);
        field["line_height"] = parsed_or(value_at(field, "line_height"), normaliser_defaults::line_height);
        field["padding"] = parsed_or(value_at(field, "padding"), normaliser_defaults::padding);
        field["overflow"] = limited_lower(value_at(field, "overflow"), {"clip", "ellipsis"}, normaliser_defaults::overflow);
        if (is_empty_value(value_at(field, "align"))) field["align"] = normaliser_defaults::paragraph_align;
    }

    {
        Value pos = field.contains("position") && field["position"].is_object() ? field["position"] : Value::object();
        // Coordinates are stored as whole points, so "10,5" becomes 10. A missing or unreadable
        // one becomes 0.
        pos["x"] = whole(parsed_or(value_at(pos, "x"), normaliser_defaults::position_x));
        pos["y"] = whole(parsed_or(value_at(pos, "y"), normaliser_defaults::position_y));
        field["position"] = pos;
    }
    {
        double fs = parsed_or(value_at(field, "font_size"), normaliser_defaults::font_size);
        // Tests the truncated size, because 0.5 would be stored as 0 by the next step. It becomes
        // 24 instead, while 11.8 is stored as 11.
        if (std::trunc(fs) == 0) fs = normaliser_defaults::font_size;
        field["font_size"] = whole(fs);
    }
    {
        const Value* c = value_at(field, "color");
        std::string colour = normaliser_defaults::color;
        if (c && c->is_string() && !c->get_ref<const std::string&>().empty()) {
            // Decoded to code points so that the length below counts characters, not bytes.
            std::u32string u = utf8_to_u32(c->get<std::string>());
            size_t b = 0;
            while (b < u.size() && is_unicode_space(u[b])) ++b;
            u = u.substr(b);
            if (u.empty() || u[0] != U'#') u.insert(u.begin(), U'#');
            // Seven characters are "#" plus six. " 1a2b3c" loses its leading blank, gains the "#"
            // and is kept; "#FFF" has four and becomes "#000000".
            colour = u.size() == 7 ? u32_to_utf8(u) : std::string(normaliser_defaults::color);
        }
        field["color"] = colour;
    }
    // An unknown alignment falls back by type: "right" for a paragraph, "left" for other fields.
    field["align"] = limited_lower(value_at(field, "align"), {"left", "center", "right", "justify"},
                                   paragraph ? normaliser_defaults::paragraph_align : normaliser_defaults::text_align);
    if (paragraph)
        field["justify_last"] = limited_lower(value_at(field, "justify_last"), {"auto", "left", "right", "center", "justify"},
                                              normaliser_defaults::justify_last);
    if (!field.contains("sample_text") || field["sample_text"].is_null()) {
        if (field.contains("label") && !field["label"].is_null()) field["sample_text"] = field["label"];
        else if (field.contains("id") && !field["id"].is_null()) field["sample_text"] = field["id"];
        else field["sample_text"] = "";
    }
    field["digit_mode"] = limited_lower(value_at(field, "digit_mode"), {"auto", "fa", "en"}, normaliser_defaults::digit_mode);

    Value slot = field.contains("image_slot") ? field["image_slot"] : Value();
    // Text is converted before the sign test, so "-1" ends as null just like -1. "2" becomes 2 and
    // unreadable text becomes null. The key is written in every case, with null for no slot.
    if (slot.is_string()) {
        auto n = read_number(slot);
        slot = n ? whole(*n) : Value();
    }
    if (slot.is_number() && !slot.is_boolean() && slot.get<double>() < 0) slot = Value();
    field["image_slot"] = slot;
}

void normalize_fields(Value& fields, size_t fields_before) {
    // A value that is no array is left untouched rather than replaced.
    if (!fields.is_array()) return;
    for (auto& f : fields) normalize_field(f, fields_before);
}

Value read_editor_guides(const Value& config) {
    Value out = Value::array();
    const Value* editor = value_at(config, "editor");
    const Value* guides = editor ? value_at(*editor, "guides") : nullptr;
    if (!guides || !guides->is_array()) return out;
    // Starts at 0, so the first generated id is 1. Guides with no id, id 5 and no id come out as
    // 1, 5 and 6.
    long long largest = 0;
    for (const auto& g : *guides) {
        if (!g.is_object()) continue;
        const Value* o = value_at(g, "orientation");
        // `axis` is consulted only when `orientation` is absent. An orientation that is present
        // but unreadable, such as a number, drops the guide.
        if (!o) o = value_at(g, "axis");
        if (!o || !o->is_string()) continue;
        const std::string ov = ascii_lower(o->get_ref<const std::string&>());
        std::string orientation;
        if (ov == "h" || ov == "horizontal" || ov == "y") orientation = "h";
        else if (ov == "v" || ov == "vertical" || ov == "x") orientation = "v";
        else continue;
        const Value* p = value_at(g, "position");
        const auto pos = p ? read_number(*p) : std::nullopt;
        // Dropped guides leave the loop before ids are handled, so they never use up a number.
        if (!pos) continue;
        std::optional<long long> id;
        if (const Value* iv = value_at(g, "id")) {
            // Ids far beyond any count of guides are bad ids: the next one
            // would not fit.
            if (iv->is_number_integer() && !iv->is_number_unsigned()) id = iv->get<long long>();
            else if (iv->is_number_unsigned() && iv->get<unsigned long long>() < 1'000'000'000'000'000ull)
                id = static_cast<long long>(iv->get<unsigned long long>());
            else if (iv->is_number_float() && std::trunc(iv->get<double>()) == iv->get<double>() &&
                     std::fabs(iv->get<double>()) < 1e15)
                id = static_cast<long long>(iv->get<double>());
            else if (iv->is_string()) {
                const std::string& s = iv->get_ref<const std::string&>();
                // At most 17 digits reach `stoll`, which a long long can hold, so it cannot throw.
                // A sign is not a digit, so "-4" counts as a bad id.
                if (!s.empty() && s.size() < 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
                    id = std::stoll(s);
            }
        }
        // Limits the signed and text ids, whose branches have no bound of their own. It also keeps
        // `largest + 1` from overflowing.
        if (id && (*id > 1'000'000'000'000'000LL || *id < -1'000'000'000'000'000LL)) id.reset();
        if (!id) id = largest + 1;
        largest = std::max(largest, *id);
        out.push_back(Value{{"id", *id}, {"orientation", orientation}, {"position", *pos}});
    }
    return out;
}

// Already holds `preview`, `config` and `decorations`, so `normalize_template_record` has nothing
// to add to it. The empty lists are explicit arrays because a default `Value` is null, which the
// `is_array` checks would refuse.
Value blank_template_record() {
    Value r = Value::object();
    r["id"] = "";
    r["name"] = "";
    r["description"] = "";
    r["preview"] = Value{{"type", "color"}, {"value", "#FFFFFF"}};
    r["version"] = "1.0";
    Value config = Value::object();
    config["page"] = Value{{"size", "A4"}, {"orientation", "portrait"}, {"background_color", "#FFFFFF"}};
    config["image"] = Value{{"position", "center"},
                            {"margin", 50},
                            {"fit_mode", "contain"},
                            {"border", Value{{"width", 0}, {"color", "#000000"}, {"style", "solid"}}}};
    config["layout"] = Value{{"image_ratio", 1.0}, {"text_ratio", 0.0}};
    config["logo"] = Value{{"enabled", true},     {"position", "top_center"}, {"offset_x", 0},
                           {"offset_y", 40},      {"max_width", 180},         {"max_height", 120}};
    config["decorations"] = Value::array();
    config["fields"] = Value::array();
    config["editor"] = Value{{"guides", Value::array()}};
    r["config"] = config;
    return r;
}

namespace field_list_defaults {
// `field_rows` in the template selection code builds the same words for a field without a label;
// change both together.
std::string label_for_position(size_t n) { return "فیلد " + std::to_string(n); }
}  // namespace field_list_defaults

}  // namespace mirvalto
