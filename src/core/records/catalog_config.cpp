/*
 * Turns a catalogue's settings into a plain map and back, checking stored values on the way in.
 * from_dict passes the entries to set_field, which picks a typed reader that writes the field only
 * when the value fits, so one bad entry costs that field alone. Page sizes take their own path: a
 * name or a pair of numbers is matched against the table of named sizes, and the table's exact
 * entry is what gets stored.
 */
#include "core/records/catalog_config.h"

#include <array>
#include <climits>
#include <cmath>

#include "core/logging/logger.h"

namespace mirvalto {

namespace {
// Points per millimetre, at 72 points to an inch of 25.4 mm: the 210 mm width of A4 comes to about
// 595.28 points.
constexpr double MM = 72.0 / 25.4;
}

const std::array<NamedPageSize, 5>& named_page_sizes() {
    static const std::array<NamedPageSize, 5> sizes = {{
        {"A4", {210 * MM, 297 * MM}},
        {"A3", {297 * MM, 420 * MM}},
        {"A5", {148 * MM, 210 * MM}},
        {"Letter", {612.0, 792.0}},
        {"Legal", {612.0, 1008.0}},
    }};
    return sizes;
}

PageSize a4_size() { return named_page_sizes()[0].size; }

std::string page_size_to_name(const PageSize& size) {
    // Half a point of slack lets rounded sizes match: 595 x 842 is about 0.28 and 0.11 away from
    // A4's 595.28 x 841.89. Both sides must be within it.
    for (const auto& named : named_page_sizes()) {
        if (std::fabs(named.size.first - size.first) < 0.5 && std::fabs(named.size.second - size.second) < 0.5)
            return named.name;
    }
    return "A4";
}

std::string page_size_to_name(const Value& size) {
    if (size.is_string()) {
        const auto& s = size.get_ref<const std::string&>();
        // Names match with their letter case, so "a3" falls through to "A4".
        for (const auto& named : named_page_sizes())
            if (s == named.name) return s;
        return "A4";
    }
    if (!size.is_array() || size.size() < 2 || !size[0].is_number() || !size[1].is_number()) return "A4";
    return page_size_to_name(PageSize{size[0].get<double>(), size[1].get<double>()});
}

PageSize page_size_from_value(const Value& value) {
    if (value.is_string() || value.is_array()) {
        // Going through the name snaps a near size to the table's exact one: [595, 842] gives
        // about 595.28 x 841.89.
        const std::string name = page_size_to_name(value);
        for (const auto& named : named_page_sizes())
            if (name == named.name) return named.size;
    }
    return a4_size();
}

Value CatalogConfig::to_dict() const {
    Value d = Value::object();
    // Written by name, which page_size_from_value turns back into exact points.
    d["page_size"] = page_size_to_name(page_size);
    d["image_margin"] = image_margin;
    d["image_quality"] = image_quality;
    d["fit_to_page"] = fit_to_page;
    d["maintain_aspect_ratio"] = maintain_aspect_ratio;
    // Unset optionals are written as null, which set_field reads back as unset.
    d["template_id"] = template_id ? Value(*template_id) : Value(nullptr);
    d["catalog_name"] = catalog_name;
    d["logo_path"] = logo_path ? Value(*logo_path) : Value(nullptr);
    d["output_quality"] = output_quality_key(output_quality);
    d["field_mappings"] = field_mappings;
    d["font_path"] = font_path ? Value(*font_path) : Value(nullptr);
    d["order_form_config"] = order_form_config ? order_form_config->to_value() : Value(nullptr);
    return d;
}

namespace {

void wrong_type(const std::string& name, const Value& v) {
    app_logger().warning("مقدار نامعتبر برای " + name + " در تنظیمات کاتالوگ نادیده گرفته شد: " + value_for_log(v));
}

bool read_int(const std::string& name, const Value& v, int& out) {
    // Whole numbers only, and only those an int holds: a stored 1e12 must not
    // wrap round to some other quality or margin.
    double d = 0;
    if (v.is_number_integer()) {
        // An unsigned value is compared as unsigned, because one above LLONG_MAX could turn
        // negative as a long long and slip under the upper limit.
        if (v.is_number_unsigned() ? v.get<unsigned long long>() <= static_cast<unsigned long long>(INT_MAX)
                                   : (v.get<long long>() >= INT_MIN && v.get<long long>() <= INT_MAX)) {
            out = static_cast<int>(v.get<long long>());
            return true;
        }
    } else if (v.is_number_float() && std::isfinite(d = v.get<double>()) && d == std::trunc(d) && d >= INT_MIN &&
               d <= INT_MAX) {
        // Whole floats pass, so 20.0 is stored as 20, while 20.5 fails the trunc test and NaN the
        // isfinite one.
        out = static_cast<int>(d);
        return true;
    }
    wrong_type(name, v);
    return false;
}

bool read_bool(const std::string& name, const Value& v, bool& out) {
    if (v.is_boolean()) { out = v.get<bool>(); return true; }
    wrong_type(name, v);
    return false;
}

bool read_text(const std::string& name, const Value& v, std::string& out) {
    if (v.is_string()) { out = v.get<std::string>(); return true; }
    wrong_type(name, v);
    return false;
}

// Null is a valid value here and clears the field, unlike in read_text, which refuses it with a
// warning.
bool read_optional_text(const std::string& name, const Value& v, std::optional<std::string>& out) {
    if (v.is_null()) { out.reset(); return true; }
    if (v.is_string()) { out = v.get<std::string>(); return true; }
    wrong_type(name, v);
    return false;
}

}  // namespace

// The result tells only whether the name is a field: a refused value still returns true, since the
// typed readers' own results are not passed on.
bool CatalogConfig::set_field(const std::string& name, const Value& v) {
    if (name == "page_size") { page_size = page_size_from_value(v); return true; }
    if (name == "image_margin") { read_int(name, v, image_margin); return true; }
    if (name == "image_quality") { read_int(name, v, image_quality); return true; }
    if (name == "fit_to_page") { read_bool(name, v, fit_to_page); return true; }
    if (name == "maintain_aspect_ratio") { read_bool(name, v, maintain_aspect_ratio); return true; }
    if (name == "template_id") { read_optional_text(name, v, template_id); return true; }
    if (name == "catalog_name") { read_text(name, v, catalog_name); return true; }
    if (name == "logo_path") { read_optional_text(name, v, logo_path); return true; }
    if (name == "output_quality") {
        // A key this version does not know counts as standard, as every reader takes it.
        std::string key;
        if (read_text(name, v, key)) output_quality = output_quality_from_key(key);
        return true;
    }
    if (name == "field_mappings") {
        // The stored map replaces the old one whole; keys are not merged.
        if (v.is_object()) field_mappings = v;
        else wrong_type(name, v);
        return true;
    }
    if (name == "font_path") { read_optional_text(name, v, font_path); return true; }
    if (name == "order_form_config") {
        if (v.is_null()) order_form_config.reset();
        else if (v.is_object()) order_form_config = OrderFormConfig::from_value(v);
        else wrong_type(name, v);
        return true;
    }
    return false;
}

CatalogConfig CatalogConfig::from_dict(const Value& data) {
    CatalogConfig c;
    if (!data.is_object()) return c;
    c.page_size = page_size_from_value(data.contains("page_size") ? data["page_size"] : Value("A4"));
    for (auto it = data.begin(); it != data.end(); ++it) {
        // Already set above, where a missing size counts as A4. Names that are no field are
        // skipped, as set_field's false is ignored here.
        if (it.key() == "page_size") continue;
        c.set_field(it.key(), it.value());
    }
    return c;
}

}  // namespace mirvalto
