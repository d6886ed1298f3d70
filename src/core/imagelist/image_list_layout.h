#pragma once
// Where every row of an image-list catalogue goes: page geometry, column
// widths, row heights, the filling of pages (a group of rows that share a
// photo is never split) and the fitting of each page's rows to its table.
// A pure result, in points: the drawing scales it to pixels.
//
// Geometry of a W x H page: margin m = floor(0.03 W) clamped to 15..30 on
// every side; a header band 50 high at the top of the table; rows in the
// available height A = H - 2m - 50. With the photo column and k others the
// photo column is (W - 2m) 1.5 / (k + 1.5) wide and each other one
// (W - 2m) / (k + 1.5); without it all share W - 2m.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_config.h"

namespace mirvalto {

inline constexpr double IMAGE_LIST_HEADER_HEIGHT = 50.0;

struct ImageListGeometry {
    double width = 0, height = 0;  // the page
    double margin = 0;
    double available_width = 0;    // W - 2m
    double available_height = 0;   // A: the rows' room
    double table_limit = 0;        // M = H - 2m: header and rows together
};
ImageListGeometry image_list_geometry(double page_width, double page_height);

// Widths in `column_order`'s order; they add up to `available_width`.
std::vector<double> image_list_column_widths(const std::vector<std::string>& column_order, double available_width);

// The base row height b and the uniform photo side (none without uniform
// photos) for `products_per_page` R (clamped to 5..15) and `kept_rows` rows.
struct BaseRowHeight {
    double base = 0;
    std::optional<double> standard_side;
};
BaseRowHeight image_list_base_row_height(int products_per_page, double available_height, bool uniform_photos,
                                         double photo_column_width, std::size_t kept_rows);

// Items of a multi-line cell that share one drawn line in a column `w` wide:
// floor((w - 22) / (a + 11)) clamped to 1..5, with a = 6 x the mean length of
// the first five items.
int image_list_items_per_row(const std::vector<std::u32string>& items, double column_width);

// How many text lines the cell texts of a row need (at least 1): each text
// one line, or ceil(items / items per line) when it holds line breaks.
int image_list_row_lines(const std::vector<std::string>& cell_texts, double column_width);

// The height of a row needing `lines` text lines.
double image_list_row_height(int lines, const BaseRowHeight& base);

// Pages from the rows' heights, grouped: `groups[g]` holds the heights of
// group g's rows in order. Each page lists (group, row within group) with
// the row's final height; every page's rows end exactly at the table limit
// (shrunk when they are too tall, stretched when there is room).
struct PlacedRow {
    std::size_t group = 0;
    std::size_t row = 0;
    double height = 0;
};
struct LaidOutPage {
    std::vector<PlacedRow> rows;
};
// `warnings` receives what shrinking rows to fit the page reported.
std::vector<LaidOutPage> image_list_paginate(const std::vector<std::vector<double>>& groups,
                                             const ImageListGeometry& geometry, double base,
                                             std::vector<std::string>* warnings = nullptr);

// Step two alone: the heights of one page's rows fitted to the table limit.
void image_list_fit_page(std::vector<double>& heights, const ImageListGeometry& geometry, double base,
                         std::vector<std::string>* warnings = nullptr);

// ---------------------------------------------------------------------------
// The whole catalogue laid out.

// A row of the tables: a sheet record with its group's key and photo.
struct KeptRow {
    std::size_t sheet_row = 0;
    std::size_t group = 0;           // index into ImageListLayout::groups
    bool is_common_group = false;    // its group has more than one row
};

struct KeptGroup {
    std::string match_key;
    std::size_t photo = 0;           // index into the image list
    std::vector<std::size_t> rows;   // indices into ImageListLayout::rows
};

struct ImageListColumn {
    enum class Kind { Image, Calculated, Match, Sheet, Missing };
    std::string id;
    Kind kind = Kind::Sheet;
    double width = 0;
    std::optional<std::size_t> sheet_column;  // Sheet and Match columns
};

struct ImageListLayout {
    ImageListGeometry geometry;
    std::vector<ImageListColumn> columns;  // left to right
    BaseRowHeight base;
    std::vector<KeptRow> rows;             // in table order
    std::vector<KeptGroup> groups;
    struct PageRow {
        std::size_t row = 0;               // index into rows
        double height = 0;
    };
    std::vector<std::vector<PageRow>> pages;
    std::vector<std::string> warnings;
};

// Lays out the kept groups (photo found, in order) on pages of `settings`.
// Throws std::invalid_argument for an empty `column_order`.
ImageListLayout lay_out_image_list(const ImageListSettings& settings, const SheetTable& table,
                                   const std::string& match_column, std::vector<KeptGroup> groups);

}  // namespace mirvalto
