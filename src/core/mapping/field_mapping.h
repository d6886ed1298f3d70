#pragma once
// How each template field gets its text for every product: a segment of the
// image's name, one fixed text, or a sheet column. One rule per field id is
// kept in CatalogConfig::field_mappings; applying the rules writes the texts
// into each image's metadata under the field id, where the page compositor,
// the preview and the PDF form fields read them.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

inline constexpr const char* MAPPING_MODE_AUTO = "auto";      // a segment of the name
inline constexpr const char* MAPPING_MODE_MANUAL = "manual";  // one fixed text
inline constexpr const char* MAPPING_MODE_EXCEL = "excel";    // a column of the sheet row matched to the image

struct FieldMappingRule {
    // Stored as given, so a rule of a mode this program does not know survives
    // a round trip; readers treat every mode but "auto" like "manual". Empty
    // when the stored rule had no mode.
    std::string mode = MAPPING_MODE_AUTO;
    int segment_index = 0;                     // auto: 0-based, never negative
    std::optional<std::string> default_value;  // manual: the text exactly as typed
    std::string excel_column;                  // excel: the column giving the text
    std::optional<std::string> excel_file_column;  // excel: match column, sheet and workbook
    std::optional<std::string> excel_sheet;        //   at the time the rule was made
    std::optional<std::string> excel_path;
    // Keys of the stored map that this mode does not use, written back unchanged.
    Value extra = Value::object();

    static FieldMappingRule auto_rule(int segment_index);
    static FieldMappingRule manual_rule(std::string text);
    static FieldMappingRule excel_rule(std::string column, std::optional<std::string> file_column,
                                       std::optional<std::string> sheet, std::optional<std::string> path);

    bool is_auto() const { return mode == MAPPING_MODE_AUTO; }
    bool is_excel() const { return mode == MAPPING_MODE_EXCEL; }

    // The map stored in field_mappings: "mode" and the keys of that mode
    // (auto: segment_index; manual and unknown modes: default_value when set;
    // excel: excel_column, excel_file_column, excel_sheet, excel_path, absent
    // ones as null), then the kept extra keys.
    Value to_value() const;
    // A rule from a stored map; none for anything that is not a map. A
    // segment index may be stored as a number or a number-like text; a
    // fraction is truncated, a negative or unreadable one gives 0.
    static std::optional<FieldMappingRule> from_value(const Value& stored);

    bool operator==(const FieldMappingRule&) const = default;
};

// Field id -> rule, in the order the rules were made (the order of the template's fields).
using FieldMappings = std::vector<std::pair<std::string, FieldMappingRule>>;

// Entries that are not maps are dropped with a logged warning; a non-map gives no rules.
FieldMappings field_mappings_from_value(const Value& stored);
Value field_mappings_to_value(const FieldMappings& rules);
// The rule of a field id, or nullptr.
const FieldMappingRule* find_field_rule(const FieldMappings& rules, const std::string& field_id);
// The rule a field without a stored rule counts as: auto, segment 0.
FieldMappingRule default_field_rule();

// The name an image is split by: its display name, or the file name of its
// path when the display name is empty.
std::string image_mapping_name(const ImageModel& image);
// The name without its last extension: "a.b.jpg" gives "a.b". A name whose
// only dots lead it (".hidden") is its own stem.
std::string mapping_name_stem(const std::string& name);
// The segments of a stem: split at every run of "-" and "_", empty parts
// dropped; dots and spaces do not split and parts are not trimmed, so a part
// made only of spaces is a segment. "-Shoe--Red_42" gives Shoe, Red, 42.
std::vector<std::string> split_filename(const std::string& stem);
// The segments of an image's name (its stem, split).
std::vector<std::string> image_name_segments(const ImageModel& image);

// Segment `index` (0-based) of the list, or empty text when there are fewer.
std::string segment_at(const std::vector<std::string>& segments, int index);
// The text a rule gives a product with these name segments: auto takes its
// segment, every other mode its default_value (empty text when absent).
std::string rule_value(const FieldMappingRule& rule, const std::vector<std::string>& segments);

// Writes every rule's text into the metadata of every product of the list,
// in list order, replacing values already stored under those field ids.
// Structural pages (category separators and page paddings) are left alone:
// they carry no product fields. Rules of mode "excel" are not for this
// function (the sheet matcher applies them); here they would count as fixed
// empty texts, so the caller routes them away. Returns the number of images
// written.
int apply_field_rules_to_images(ImageList& images, const FieldMappings& rules);

inline constexpr const char* RULES_APPLIED_MESSAGE = "مقادیر متغیرها بر اساس تنظیمات اعمال شد.";
inline constexpr const char* RULES_APPLIED_TITLE = "موفق";

}  // namespace mirvalto
