/*
 * Builds the records of newly placed elements, with their starting position, size and style. The
 * field makers take a free number from the field list, while the main-image maker numbers its slot
 * from the decorations. Points and dragged sizes pass through one rounding rule before they are
 * stored. The lists are only read and the new record is returned, so a caller has to insert it
 * before making the next one, or both can get the same id.
 */
#include "core/designer/element_factory.h"

#include <algorithm>
#include <cmath>

#include "core/designer/record_values.h"

namespace mirvalto::designer {

namespace {

// With a type, an entry counts only when id and type both match; without one, the id alone
// decides.
bool has_id(const Value& list, const std::string& id, const char* type = nullptr) {
    if (!list.is_array()) return false;
    for (const auto& e : list)
        if (text_at(e, "id") == id && (!type || text_at(e, "type") == type)) return true;
    return false;
}

Value point_value(PagePoint p) { return Value{{"x", whole_point(p.x)}, {"y", whole_point(p.y)}}; }

}  // namespace

long long whole_point(double v) {
    // NaN would pass through the clamp, and casting it to an integer is undefined, so non-finite
    // values become 0 first.
    if (!std::isfinite(v)) return 0;
    // The clamp keeps the cast within range: 5e15 gives 1000000000000.
    return static_cast<long long>(std::trunc(std::clamp(v, -1e12, 1e12)));
}

int next_number_for(const Value& fields, const std::string& prefix) {
    // Fields of every kind count towards the start, so three text fields and no paragraph give
    // paragraph_4. With field_1 and field_3 the start is 3, which is taken, so the result is 4 and
    // the gap at 2 stays.
    int n = static_cast<int>(fields.is_array() ? fields.size() : 0) + 1;
    while (has_id(fields, prefix + "_" + std::to_string(n))) ++n;
    return n;
}

int next_slot_number(const Value& decorations) {
    // Slots count from 0, unlike fields. A single slot with the id main_image_1 gives m = 1, which
    // is taken, so the new one is 2. The same id on a decoration of another type does not block a
    // number.
    int m = 0;
    if (decorations.is_array())
        for (const auto& d : decorations) m += text_at(d, "type") == "main_image" ? 1 : 0;
    while (has_id(decorations, "main_image_" + std::to_string(m), "main_image")) ++m;
    return m;
}

Value make_text_field(const Value& fields, PagePoint at, std::optional<int> slot) {
    const std::string n = std::to_string(next_number_for(fields, "field"));
    Value f = Value::object();
    f["id"] = "field_" + n;
    f["label"] = "فیلد " + n;
    f["description"] = "فیلد متنی جدید";
    f["position"] = point_value(at);
    f["font_size"] = 24;
    f["color"] = "#000000";
    f["align"] = "right";
    f["type"] = "text";
    f["digit_mode"] = "auto";
    // Without a slot the key is left out rather than stored as null.
    if (slot) f["image_slot"] = *slot;
    return f;
}

Value make_paragraph(const Value& fields, PagePoint at, std::optional<int> slot) {
    const std::string n = std::to_string(next_number_for(fields, "paragraph"));
    Value f = Value::object();
    f["id"] = "paragraph_" + n;
    f["label"] = "پاراگراف " + n;
    f["description"] = "متن چندخطی با محدوده و شکست خط خودکار";
    f["type"] = "paragraph";
    f["position"] = point_value(at);
    // The same box that apply_field_kind and apply_field_editor give a paragraph without a size;
    // change them together.
    f["size"] = Value{{"width", 320}, {"height", 140}};
    f["font_size"] = 14;
    f["color"] = "#111111";
    f["align"] = "right";
    f["vertical_align"] = "top";
    f["line_height"] = 1.35;
    f["padding"] = 6;
    f["overflow"] = "clip";
    f["bold"] = false;
    f["digit_mode"] = "auto";
    f["sample_text"] = "این یک پاراگراف نمونه است. متن داخل محدوده میشکند و به خط بعد میرود؛ مثل جعبه متن فتوشاپ.";
    if (slot) f["image_slot"] = *slot;
    return f;
}

Value make_form_field(const Value& fields, PagePoint at) {
    const std::string n = std::to_string(next_number_for(fields, "form_field"));
    Value f = Value::object();
    f["id"] = "form_field_" + n;
    f["label"] = "فیلد فرم " + n;
    f["description"] = "فیلد فرم PDF قابل ویرایش";
    f["type"] = "form_field";
    f["field_type"] = "text";
    f["position"] = point_value(at);
    // Matches the box that prepare_field_for_editor fills in for a form field without one.
    f["size"] = Value{{"width", 200}, {"height", 30}};
    f["font_size"] = 12;
    f["color"] = "#000000";
    f["default_value"] = "";
    f["border"] = true;
    f["readonly"] = false;
    f["required"] = false;
    return f;
}

Value make_logo_box(PagePoint at) {
    return Value{{"type", "logo"},
                 {"layer", "overlay"},
                 {"position", point_value(at)},
                 {"size", {{"width", 180}, {"height", 120}}},
                 {"opacity", 1.0}};
}

Value make_main_image(const Value& decorations, PagePoint at, double pw, double ph) {
    return Value{{"type", "main_image"},
                 {"layer", "background"},
                 {"position", point_value(at)},
                 {"size", {{"width", whole_point(pw - 100)}, {"height", whole_point(ph - 100)}}},
                 {"opacity", 1.0},
                 {"id", "main_image_" + std::to_string(next_slot_number(decorations))}};
}

std::optional<Value> make_shape(const std::string& kind, PagePoint a, PagePoint b) {
    // The sides are cut before the limit is tested, so a side of 9.9 becomes 9 and yields no
    // shape.
    const long long w = whole_point(std::fabs(b.x - a.x)), h = whole_point(std::fabs(b.y - a.y));
    if (w < 10 || h < 10) return std::nullopt;
    // Taking the smaller coordinates makes the drag direction irrelevant: (200, 150) to (50, 40)
    // gives position (50, 40) and size 150 by 110.
    Value s{{"type", kind},
            {"layer", "background"},
            {"position", point_value({std::min(a.x, b.x), std::min(a.y, b.y)})},
            {"size", {{"width", w}, {"height", h}}},
            {"fill", kind == "rect" ? "#3B82F6" : "#8B5CF6"},
            {"opacity", 0.8}};
    if (kind == "rect") {
        s["radius"] = 0;
        s["outline"] = "";
        // This key lies beside size, not in it, so the rectangle keeps its width w.
        s["width"] = 0;
    }
    return s;
}

std::optional<Value> make_line(PagePoint a, PagePoint b) {
    // Both distances must be short, so a level line of 40 points passes. They are compared uncut:
    // 4.9 is still below 5.
    if (std::fabs(b.x - a.x) < 5 && std::fabs(b.y - a.y) < 5) return std::nullopt;
    return Value{{"type", "line"},
                 {"layer", "overlay"},
                 {"points", Value::array({point_value(a), point_value(b)})},
                 {"color", "#EF4444"},
                 {"width", 2},
                 {"opacity", 1.0}};
}

Value make_overlay_image(const std::string& path, int pw, int ph) {
    return Value{{"type", "image"},
                 {"layer", "overlay"},
                 {"path", path},
                 {"position", {{"x", 100}, {"y", 100}}},
                 {"size", {{"width", pw}, {"height", ph}}},
                 {"opacity", 1.0}};
}

}  // namespace mirvalto::designer
