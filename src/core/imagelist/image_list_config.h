#pragma once
// The settings of an image-list catalogue (`image_list_config`) as the table
// builder reads them, with their defaults. The record itself stays a Value:
// the dialog writes it whole, projects store it whole and keys this reader
// does not know are kept.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/records/value.h"

namespace mirvalto {

// The photo column's id in `column_order`.
inline constexpr const char* IMAGE_COLUMN_ID = "image";
inline constexpr const char* DEFAULT_HEADER_BG_COLOR = "#E3F2FD";
inline constexpr const char* DEFAULT_HEADER_TEXT_COLOR = "#000000";

// A column whose cells are computed from sheet columns of the same row.
struct CalculatedColumn {
    std::string id;         // "calc_<n>", unique within one configuration
    std::string name;       // header text
    std::string operation;  // "add", "subtract", "multiply" or "divide"
    std::vector<std::string> columns;  // sheet headers, in sheet order
    std::string formula;    // display text only

    Value to_value() const;
    // Missing or mistyped keys read as empty.
    static CalculatedColumn from_value(const Value& v);
};

// Page size in points, portrait: A3 842 x 1191, A4 595 x 842, A6 298 x 420.
struct PagePoints {
    double width = 0, height = 0;
};
// The page of a configuration after orientation; an unknown size name gives
// A4 at its exact 595.28 x 841.89.
PagePoints image_list_page_points(const std::string& page_size, const std::string& orientation);

struct ImageListSettings {
    std::string page_size = "A4";
    std::string page_orientation = "portrait";
    int products_per_page = 10;  // clamped to 5..15
    bool uniform_image_size = false;
    std::vector<std::string> column_order{IMAGE_COLUMN_ID};
    std::vector<CalculatedColumn> calculated_columns;
    std::map<std::string, std::string> header_titles;
    std::string header_bg_color = DEFAULT_HEADER_BG_COLOR;
    std::string header_text_color = DEFAULT_HEADER_TEXT_COLOR;

    // Reads a configuration map; anything missing or of the wrong type keeps
    // its default (a non-map reads as an empty map).
    static ImageListSettings from_config(const Value& config);

    bool has_image_column() const;
    // Uniform photos count only with a photo column.
    bool uniform_photos() const { return uniform_image_size && has_image_column(); }
    // The calculated column with this id, or nullptr. Only ids listed here are
    // calculated: a sheet header that merely looks like an id ("calc_total")
    // stays a sheet column.
    const CalculatedColumn* calculated(const std::string& id) const;
    PagePoints page() const { return image_list_page_points(page_size, page_orientation); }
};

}  // namespace mirvalto
