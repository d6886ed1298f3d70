/*
 * Reads and writes the rules that fill image metadata fields, and applies them to images. A rule's
 * mode decides which stored keys it understands; other keys travel in extra, so loading and saving
 * does not lose them. To apply rules, an image's name is cut to its stem and split at "-" and "_",
 * and an auto rule picks one piece by index while other modes use the fixed text. Bad stored data
 * is repaired or skipped, in places with a warning in the log, rather than stopping the load.
 */
#include "core/mapping/field_mapping.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/logging/logger.h"
#include "core/catalog/catalog_category_index.h"

namespace mirvalto {

namespace {



int clamp_index(long long v) {
    if (v < 0) return 0;
    if (v > INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

// A stored segment index: whole numbers, fractions (truncated) and number-like texts.
int read_segment_index(const Value& v) {
    if (v.is_number_integer()) {
        // Unsigned values are handled apart, because one above the signed 64-bit range could turn
        // negative when read as long long and be clamped to 0 instead of INT_MAX.
        if (v.is_number_unsigned()) {
            const auto u = v.get<unsigned long long>();
            return u > static_cast<unsigned long long>(INT_MAX) ? INT_MAX : static_cast<int>(u);
        }
        return clamp_index(v.get<long long>());
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Positive infinity becomes INT_MAX; NaN and negative infinity become 0, since neither is
        // greater than 0.
        if (!std::isfinite(d)) return d > 0 ? INT_MAX : 0;
        // Compared as a double, before the cast, so 1e300 gives INT_MAX.
        if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
        return clamp_index(static_cast<long long>(std::trunc(d)));
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        const char* begin = s.c_str();
        char* end = nullptr;
        const double d = std::strtod(begin, &end);
        while (end && (*end == ' ' || *end == '\t')) ++end;
        // The text counts only if the number runs to its end, trailing blanks aside. It then takes
        // the float path: "2.9" gives 2 and "-3" gives 0, while "2x" falls through to the warning.
        if (end != begin && end && *end == '\0') return read_segment_index(Value(d));
    }
    // Null gives 0 without a warning, as a value that was simply not set.
    if (!v.is_null()) app_logger().warning("شماره قسمت نامعتبر در قاعده فیلد، صفر در نظر گرفته شد: " + value_for_log(v));
    return 0;
}

std::optional<std::string> read_optional_text(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return std::nullopt;
    // Older or hand-edited files may hold a number where a text belongs.
    if (v.is_number() || v.is_boolean()) return v.dump();
    return std::nullopt;
}

Value optional_to_value(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

// These three tests decide which keys from_value reads for each mode. A known key under the wrong
// mode, such as default_value in an auto rule, goes to extra.
bool is_manual_like_key(const std::string& key) { return key == "default_value"; }
bool is_auto_key(const std::string& key) { return key == "segment_index"; }
bool is_excel_key(const std::string& key) {
    return key == "excel_column" || key == "excel_file_column" || key == "excel_sheet" || key == "excel_path";
}

}  // namespace

FieldMappingRule FieldMappingRule::auto_rule(int index) {
    FieldMappingRule r;
    r.mode = MAPPING_MODE_AUTO;
    // A negative index becomes 0, the same lower bound that stored indexes get.
    r.segment_index = index < 0 ? 0 : index;
    return r;
}

FieldMappingRule FieldMappingRule::manual_rule(std::string text) {
    FieldMappingRule r;
    r.mode = MAPPING_MODE_MANUAL;
    r.default_value = std::move(text);
    return r;
}

FieldMappingRule FieldMappingRule::excel_rule(std::string column, std::optional<std::string> file_column,
                                              std::optional<std::string> sheet, std::optional<std::string> path) {
    FieldMappingRule r;
    r.mode = MAPPING_MODE_EXCEL;
    r.excel_column = std::move(column);
    r.excel_file_column = std::move(file_column);
    r.excel_sheet = std::move(sheet);
    r.excel_path = std::move(path);
    return r;
}

// Writes only the keys of the rule's own mode, then adds what from_value had put aside.
Value FieldMappingRule::to_value() const {
    Value v = Value::object();
    // An empty mode is left out, so a rule stored without a mode is saved without one.
    if (!mode.empty()) v["mode"] = mode;
    if (is_auto()) {
        v["segment_index"] = segment_index;
    } else if (is_excel()) {
        v["excel_column"] = excel_column;
        v["excel_file_column"] = optional_to_value(excel_file_column);
        v["excel_sheet"] = optional_to_value(excel_sheet);
        v["excel_path"] = optional_to_value(excel_path);
    } else if (default_value) {
        v["default_value"] = *default_value;
    }
    // The rule's own keys win over extra. An unreadable mode returns here unchanged, because the
    // empty mode text left that key free.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        if (!v.contains(it.key())) v[it.key()] = it.value();
    return v;
}

std::optional<FieldMappingRule> FieldMappingRule::from_value(const Value& stored) {
    if (!stored.is_object()) return std::nullopt;
    FieldMappingRule r;
    // Clears whatever a new rule starts with, so a missing mode stays missing instead of turning
    // into a default.
    r.mode.clear();
    // The mode is looked up before the loop, because the tests below depend on it and other keys
    // may be stored ahead of it.
    if (const auto it = stored.find("mode"); it != stored.end()) {
        if (it->is_string()) r.mode = it->get<std::string>();
        else r.extra["mode"] = *it;  // unreadable: kept, and the rule reads like a manual one
    }
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const std::string& key = it.key();
        if (key == "mode") continue;
        if (r.is_auto() && is_auto_key(key)) {
            r.segment_index = read_segment_index(it.value());
        } else if (r.is_excel() && is_excel_key(key)) {
            const auto text = read_optional_text(it.value());
            if (key == "excel_column") r.excel_column = text.value_or("");
            else if (key == "excel_file_column") r.excel_file_column = text;
            else if (key == "excel_sheet") r.excel_sheet = text;
            else r.excel_path = text;
        } else if (!r.is_auto() && !r.is_excel() && is_manual_like_key(key)) {
            r.default_value = read_optional_text(it.value());
        } else {
            r.extra[key] = it.value();
        }
    }
    return r;
}

// One bad rule costs only itself: it is logged and skipped, and the rest keep their stored order.
// Anything but an object gives an empty list.
FieldMappings field_mappings_from_value(const Value& stored) {
    FieldMappings rules;
    if (!stored.is_object()) return rules;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        auto rule = FieldMappingRule::from_value(it.value());
        if (!rule) {
            app_logger().warning("قاعده نامعتبر برای فیلد " + it.key() + " نادیده گرفته شد: " + value_for_log(it.value()));
            continue;
        }
        rules.emplace_back(it.key(), std::move(*rule));
    }
    return rules;
}

Value field_mappings_to_value(const FieldMappings& rules) {
    Value v = Value::object();
    // If a field id occurs twice, the later rule overwrites the earlier one.
    for (const auto& [id, rule] : rules) v[id] = rule.to_value();
    return v;
}

// Returns the first match or null. The pointer leads into the caller's list, so it must not be
// used after that list changes or goes away.
const FieldMappingRule* find_field_rule(const FieldMappings& rules, const std::string& field_id) {
    for (const auto& [id, rule] : rules)
        if (id == field_id) return &rule;
    return nullptr;
}

// A field without a decision of its own starts with the first piece of the image name.
FieldMappingRule default_field_rule() { return FieldMappingRule::auto_rule(0); }

std::string image_mapping_name(const ImageModel& image) {
    return image.display_name.empty() ? image.filename() : image.display_name;
}

// Cuts only the last extension: "A-12_red.jpg" gives "A-12_red" and "a.b.png" gives "a.b".
std::string mapping_name_stem(const std::string& name) {
    const auto sep = name.find_last_of("/\\");
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    // Leading dots do not begin an extension, so ".hidden" stays whole while ".a.png" becomes
    // ".a".
    std::size_t first_non_dot = start;
    while (first_non_dot < name.size() && name[first_non_dot] == '.') ++first_non_dot;
    const auto dot = name.find_last_of('.');
    // The dot must lie after the last separator, so the dot in "a.b/c" is not taken for an
    // extension.
    if (dot == std::string::npos || dot < start || dot <= first_non_dot) return name;
    return name.substr(0, dot);
}

std::vector<std::string> split_filename(const std::string& stem) {
    // "-" and "_" are ASCII, so they never occur inside a multi-byte UTF-8
    // sequence and byte-wise splitting keeps every other character whole.
    std::vector<std::string> parts;
    std::string current;
    for (const char c : stem) {
        if (c == '-' || c == '_') {
            // Empty pieces are dropped, so "A--12_" gives "A" and "12", and repeated separators do
            // not shift the indexes.
            if (!current.empty()) parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

std::vector<std::string> image_name_segments(const ImageModel& image) {
    return split_filename(mapping_name_stem(image_mapping_name(image)));
}

std::string segment_at(const std::vector<std::string>& segments, int index) {
    // An index past the end gives empty text, which covers names with fewer pieces than the rule
    // expects. The negative test comes first, since the cast would turn -1 into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= segments.size()) return {};
    return segments[static_cast<std::size_t>(index)];
}

// For "A-12_red.jpg", an auto rule with index 1 gives "12". Any other mode gives default_value, or
// empty text where none is set.
std::string rule_value(const FieldMappingRule& rule, const std::vector<std::string>& segments) {
    if (rule.is_auto()) return segment_at(segments, rule.segment_index);
    return rule.default_value.value_or("");
}

// Returns the number of images written, not of fields. With no rules it leaves before any metadata
// is created.
int apply_field_rules_to_images(ImageList& images, const FieldMappings& rules) {
    if (rules.empty()) return 0;
    int written = 0;
    for (auto& image : images) {
        if (is_structural_image(image)) continue;
        if (!image.metadata) image.metadata = std::make_shared<Value>(Value::object());
        // Metadata of another kind cannot take field keys, so it is replaced by an empty object
        // and its old content is lost.
        if (!image.metadata->is_object()) *image.metadata = Value::object();
        const auto segments = image_name_segments(image);
        Value& meta = *image.metadata;
        // Each rule overwrites its field even with empty text, so an earlier value does not
        // survive a missing piece. Fields without a rule are kept.
        for (const auto& [field_id, rule] : rules) meta[field_id] = rule_value(rule, segments);
        ++written;
    }
    return written;
}

}  // namespace mirvalto
