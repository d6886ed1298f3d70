#pragma once
// One order-form page, drawn once for every target: the PDF (points, origin
// at the bottom-left, real quantity fields) and the step-4 preview (a bitmap
// at one pixel per point, plain boxes). The geometry is computed here in PDF
// points; a target turns it into its own coordinates, and the few things the
// targets do differently (line widths, where a text is anchored) come in an
// OrderFormStyle.
//
// The table always fills the band from 100 points below the top edge to 80
// above the bottom: the header takes one row and n products the other n, so
// a page with fewer products has taller rows.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>

#include "core/pdf/pdf_writer.h"  // PdfRect, PdfColor
#include "core/records/image_model.h"
#include "core/records/order_form_config.h"

namespace mirvalto {

inline constexpr double ORDER_FORM_MARGIN = 40;
inline constexpr double ORDER_FORM_TITLE_SIZE = 14;
inline constexpr double ORDER_FORM_NAME_SIZE = 12;
// A row this low or lower has no room for a picture or a quantity box.
inline constexpr double ORDER_FORM_MIN_ROW_FOR_CELLS = 10;

struct OrderFormLayout {
    double page_width = 0, page_height = 0;
    int rows = 0;            // products on the page
    bool pictures = true;
    double top = 0;          // T: the table's top edge
    double bottom = 0;       // B: its bottom edge
    double row_height = 0;   // r
    double usable_width = 0; // U
    double col_width[3] = {0, 0, 0};
    double col_start[3] = {0, 0, 0};

    double right() const { return col_start[2] + col_width[2]; }
    // The top edge of product row i (0-based): T - (i + 1) r.
    double row_top(int i) const { return top - (i + 1) * row_height; }
    // Rows too low to hold a picture or a box.
    bool cells_fit() const { return row_height > ORDER_FORM_MIN_ROW_FOR_CELLS; }
    // The side of the square a row's picture is fitted into (whole points);
    // 0 when no picture is drawn.
    int picture_side() const;
    // Lower-left corner of row i's picture.
    double picture_x() const { return col_start[0] + 10; }
    double picture_y(int i) const { return row_top(i) - row_height + 5; }
    // Row i's quantity box; none when the row is too low for it.
    std::optional<PdfRect> quantity_box(int i) const;
};

OrderFormLayout order_form_layout(double page_width, double page_height, int rows, bool pictures);

enum class OrderFormFont { Title, Row };
enum class TextAnchor { Baseline, Top };

// Where the targets differ.
struct OrderFormStyle {
    double header_rule_width = 1.5;
    double row_line_width = 0.5;
    double separator_width = 1;  // the column separators
    double frame_width = 1;      // the outer frame
    TextAnchor anchor = TextAnchor::Baseline;
    // From a band's middle to the text's anchor line (PDF y, up positive).
    double title_offset = -ORDER_FORM_TITLE_SIZE / 3;
    double name_offset = -4;
    bool keep_picture_alpha = false;

    static OrderFormStyle pdf();
    static OrderFormStyle preview();
};

// What the page is drawn onto; coordinates are PDF points, y up.
class OrderFormCanvas {
public:
    virtual ~OrderFormCanvas() = default;
    // Pen advance of a line of logical text in the font as the canvas sets it.
    virtual double text_width(OrderFormFont font, double size, const std::string& text) = 0;
    virtual void fill_rect(const PdfRect& rect, const PdfColor& colour) = 0;
    virtual void line(double x1, double y1, double x2, double y2, double width) = 0;
    // One line of logical text from x, its baseline or its top edge at y.
    virtual void text(OrderFormFont font, double size, double x, double y, TextAnchor anchor,
                      const std::string& text) = 0;
    // A picture at one point per pixel, lower-left corner at (x, y).
    virtual void picture(const QImage& image, double x, double y) = 0;
    // The quantity box of row `row` of page `page` (from 1): a field where the
    // target has them.
    virtual void quantity_box(int page, int row, const PdfRect& box) = 0;
};

// The name a row shows: the product field's value when the field is set and
// the product has one, else the file name with its extension.
std::string order_form_product_name(const ImageModel& product, const std::string& product_field);

// A title cut with "..." at its end until it fits `max_width` as measured.
std::string fit_title(const std::string& title, double max_width,
                      const std::function<double(const std::string&)>& width);

// The picture of a row: the photo turned upright (its orientation tag and
// the user's rotation), fitted into a square of `side` pixels, never
// enlarged; a null image when it cannot be read.
QImage order_form_picture(const ImageModel& product, int side);

// Draws page `page` (from 1) of the block, listing `products` one per row.
void draw_order_form_page(OrderFormCanvas& canvas, const OrderFormLayout& layout, const OrderFormStyle& style,
                          const OrderFormConfig& config, const std::vector<const ImageModel*>& products, int page);

}  // namespace mirvalto
