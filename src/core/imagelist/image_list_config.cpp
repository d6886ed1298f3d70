/*
 * Turns a loosely typed configuration record into typed settings, and calculated columns into
 * records and back. Each field is fetched by a lookup that gives null for a non-map or a missing
 * key, then type-checked before it replaces the default already in the struct. The finished
 * settings then answer page-size and column questions from their own fields alone.
 */
#include "core/imagelist/image_list_config.h"

#include <algorithm>

namespace mirvalto {

namespace {

// The pointer refers into `map`, so it must not outlive the map or a change to it.
const Value* key(const Value& map, const char* name) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(name);
    return it == map.end() ? nullptr : &*it;
}

std::string text_or(const Value* v, const std::string& fallback) {
    return v && v->is_string() ? v->get<std::string>() : fallback;
}

std::vector<std::string> text_list(const Value* v) {
    std::vector<std::string> out;
    if (!v || !v->is_array()) return out;
    for (const auto& item : *v)
        if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

}  // namespace

Value CalculatedColumn::to_value() const {
    Value cols = Value::array();
    for (const auto& c : columns) cols.push_back(c);
    return Value{{"id", id}, {"name", name}, {"operation", operation}, {"columns", cols}, {"formula", formula}};
}

CalculatedColumn CalculatedColumn::from_value(const Value& v) {
    CalculatedColumn c;
    c.id = text_or(key(v, "id"), "");
    c.name = text_or(key(v, "name"), "");
    c.operation = text_or(key(v, "operation"), "");
    c.columns = text_list(key(v, "columns"));
    c.formula = text_or(key(v, "formula"), "");
    return c;
}

PagePoints image_list_page_points(const std::string& page_size, const std::string& orientation) {
    PagePoints p{595.28, 841.89};
    if (page_size == "A3") p = {842, 1191};
    else if (page_size == "A4") p = {595, 842};
    else if (page_size == "A6") p = {298, 420};
    // An orientation other than "landscape" counts as portrait. A6 in landscape gives 420 x 298.
    if (orientation == "landscape") std::swap(p.width, p.height);
    return p;
}

ImageListSettings ImageListSettings::from_config(const Value& config) {
    ImageListSettings s;
    s.page_size = text_or(key(config, "page_size"), s.page_size);
    s.page_orientation = text_or(key(config, "page_orientation"), s.page_orientation);
    if (const Value* v = key(config, "products_per_page"); v && v->is_number()) {
        const double d = v->get<double>();
        // NaN differs from itself, and clamping would let it through to an undefined int cast, so
        // it becomes 10. Clamping first also keeps huge values castable: 7.9 gives 7, 100 gives
        // 15.
        s.products_per_page = d != d ? 10 : static_cast<int>(std::clamp(d, 5.0, 15.0));
    }
    if (const Value* v = key(config, "uniform_image_size"); v && v->is_boolean()) s.uniform_image_size = v->get<bool>();
    // An array replaces the default order whole. An empty one therefore leaves no photo column,
    // and has_image_column() turns false.
    if (const Value* v = key(config, "column_order"); v && v->is_array()) s.column_order = text_list(v);
    if (const Value* v = key(config, "calculated_columns"); v && v->is_array())
        for (const auto& item : *v)
            if (item.is_object()) s.calculated_columns.push_back(CalculatedColumn::from_value(item));
    if (const Value* v = key(config, "header_titles"); v && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
            if (it.value().is_string()) s.header_titles[it.key()] = it.value().get<std::string>();
    s.header_bg_color = text_or(key(config, "header_bg_color"), s.header_bg_color);
    s.header_text_color = text_or(key(config, "header_text_color"), s.header_text_color);
    return s;
}

bool ImageListSettings::has_image_column() const {
    return std::find(column_order.begin(), column_order.end(), IMAGE_COLUMN_ID) != column_order.end();
}

// The first match wins. The pointer is into calculated_columns and dies when that vector
// reallocates.
const CalculatedColumn* ImageListSettings::calculated(const std::string& id) const {
    for (const auto& c : calculated_columns)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace mirvalto
