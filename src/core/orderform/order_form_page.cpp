/*
 * Works out the geometry of an order-form table and draws it through an OrderFormCanvas, so the
 * same steps serve each target. order_form_layout fixes edges and columns from the page size and
 * row count; the layout's methods derive each cell from them, and draw_order_form_page places
 * header, rows and frame by those values. The layout's rows should match the products passed,
 * because it sets the row height while the smaller of the two decides how many rows are filled.
 */
#include "core/orderform/order_form_page.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/pdf/pdf_forms.h"
#include "core/text/text_layout.h"
#include "core/text/text_utils.h"

namespace mirvalto {

int OrderFormLayout::picture_side() const {
    if (!pictures || !cells_fit()) return 0;
    // Allows for 10 points at each side and 5 above and below. A 595 by 842 page with 5 rows has a
    // picture column of 180.25 and rows of 110.33, so the side is 100.33, cut to 100.
    const double side = std::min(col_width[0] - 20, row_height - 10);
    return side >= 1 ? static_cast<int>(std::trunc(side)) : 0;
}

std::optional<PdfRect> OrderFormLayout::quantity_box(int i) const {
    if (!cells_fit()) return std::nullopt;
    // cells_fit has ensured a height above 0 here. The 40-point minimum takes over for columns
    // narrower than 60, where the box no longer keeps 10 points free on both sides.
    return PdfRect{col_start[2] + 10, row_top(i) - row_height + 5, std::max(40.0, col_width[2] - 20),
                   row_height - 10};
}

OrderFormLayout order_form_layout(double page_width, double page_height, int rows, bool pictures) {
    OrderFormLayout l;
    l.page_width = page_width;
    l.page_height = page_height;
    // Negative counts become 0, so the divisor below, which counts the header as one more row, is
    // at least 1.
    l.rows = std::max(0, rows);
    l.pictures = pictures;
    l.top = page_height - (ORDER_FORM_MARGIN + 60);
    l.bottom = ORDER_FORM_MARGIN + 40;
    l.row_height = (l.top - l.bottom) / (l.rows + 1);
    l.usable_width = page_width - 2 * ORDER_FORM_MARGIN;
    const double u = l.usable_width;
    // Either set of shares adds up to 1, so the table ends at the right margin. Without pictures
    // column 0 has no width and the name column starts at the left margin.
    if (pictures) {
        l.col_width[0] = 0.35 * u;
        l.col_width[1] = 0.35 * u;
        l.col_width[2] = 0.30 * u;
    } else {
        l.col_width[0] = 0;
        l.col_width[1] = 0.55 * u;
        l.col_width[2] = 0.45 * u;
    }
    l.col_start[0] = ORDER_FORM_MARGIN;
    l.col_start[1] = ORDER_FORM_MARGIN + l.col_width[0];
    l.col_start[2] = l.col_start[1] + l.col_width[1];
    return l;
}

OrderFormStyle OrderFormStyle::pdf() { return {}; }

OrderFormStyle OrderFormStyle::preview() {
    OrderFormStyle s;
    s.header_rule_width = 2;
    s.row_line_width = 1;
    s.separator_width = 1;
    s.frame_width = 2;
    s.anchor = TextAnchor::Top;
    // With the top edge as anchor the text hangs from above the band's middle: a 14-point title
    // starts 4.67 points over it, where the baseline style sits 4.67 below.
    s.title_offset = ORDER_FORM_TITLE_SIZE / 3;
    s.name_offset = 6;
    s.keep_picture_alpha = true;
    return s;
}

std::string order_form_product_name(const ImageModel& product, const std::string& product_field) {
    std::string name;
    if (!product_field.empty() && product.metadata && product.meta().is_object()) {
        const Value& meta = product.meta();
        const auto it = meta.find(product_field);
        if (it != meta.end() && !it->is_null()) name = pdf_forms_detail::value_text(*it);
    }
    if (name.empty()) name = std::filesystem::path(product.path).filename().string();
    return name;
}

std::string fit_title(const std::string& title, double max_width,
                      const std::function<double(const std::string&)>& width) {
    if (width(title) <= max_width) return title;
    std::u32string rest = utf8_to_u32(title);
    while (!rest.empty()) {
        // A character goes with the marks and joiners that belong to it.
        while (!rest.empty() && text::attaches_to_previous(rest.back())) rest.pop_back();
        // The marks loop may have used up everything, hence the second test. If even one character
        // is too wide, the result is "..." alone.
        if (!rest.empty()) rest.pop_back();
        if (width(u32_to_utf8(rest) + "...") <= max_width) break;
    }
    return u32_to_utf8(rest) + "...";
}

QImage order_form_picture(const ImageModel& product, int side) {
    if (side <= 0) return {};
    // The error_code form makes a path that cannot be queried count as no file instead of
    // throwing, so the page goes on without that picture.
    std::error_code ec;
    if (product.path.empty() || !std::filesystem::is_regular_file(product.path, ec)) return {};
    try {
        // Upright as everywhere else: the orientation tag, then the user's turn.
        return ImageProcessor::load_image_optimized(product.path, ImageProcessor::rotation_of(product),
                                                    QSize(side, side));
    } catch (const std::exception& e) {
        app_logger().debug(std::string("عکس فرم سفارش خوانده نشد: ") + e.what());
    } catch (...) {
        app_logger().debug("عکس فرم سفارش خوانده نشد");
    }
    return {};
}

void draw_order_form_page(OrderFormCanvas& canvas, const OrderFormLayout& l, const OrderFormStyle& style,
                          const OrderFormConfig& config, const std::vector<const ImageModel*>& products, int page) {
    const double left = ORDER_FORM_MARGIN;
    const double right = l.page_width - ORDER_FORM_MARGIN;
    const double r = l.row_height;

    // Header band.
    const double header_bottom = l.top - r;
    // Filled first, since the titles and the rule drawn next would otherwise be hidden under it.
    canvas.fill_rect(PdfRect{left, header_bottom, l.right() - left, r}, PdfColor::rgb255(0xE0, 0xE0, 0xE0));
    const std::string titles[3] = {config.col1_header, config.col2_header, config.col3_header};
    const double title_y = l.top - r / 2 + style.title_offset;
    for (int c = 0; c < 3; ++c) {
        if (c == 0 && !l.pictures) continue;
        auto width = [&](const std::string& t) { return canvas.text_width(OrderFormFont::Title, ORDER_FORM_TITLE_SIZE, t); };
        const std::string shown = fit_title(titles[c], l.col_width[c] - 20, width);
        canvas.text(OrderFormFont::Title, ORDER_FORM_TITLE_SIZE, l.col_start[c] + 10, title_y, style.anchor, shown);
    }
    canvas.line(left, header_bottom, l.right(), header_bottom, style.header_rule_width);

    // Rows.
    const int n = std::min<int>(l.rows, static_cast<int>(products.size()));
    const int side = l.picture_side();
    for (int i = 0; i < n; ++i) {
        const ImageModel& product = *products[static_cast<size_t>(i)];
        const double y = l.row_top(i);
        // For row 0 this falls on header_bottom, as row_top(0) is top - r.
        canvas.line(left, y, right, y, style.row_line_width);
        if (side > 0) {
            const QImage picture = order_form_picture(product, side);
            if (!picture.isNull()) canvas.picture(picture, l.picture_x(), l.picture_y(i));
        }
        const std::string name = order_form_product_name(product, config.product_field);
        canvas.text(OrderFormFont::Row, ORDER_FORM_NAME_SIZE, l.col_start[1] + 10, y - r / 2 + style.name_offset,
                    style.anchor, name);
        if (const auto box = l.quantity_box(i)) canvas.quantity_box(page, i, *box);
    }

    // Frame.
    if (l.pictures) canvas.line(l.col_start[1], l.bottom, l.col_start[1], l.top, style.separator_width);
    canvas.line(l.col_start[2], l.bottom, l.col_start[2], l.top, style.separator_width);
    canvas.line(left, l.bottom, left, l.top, style.frame_width);
    canvas.line(right, l.bottom, right, l.top, style.frame_width);
    canvas.line(left, l.top, right, l.top, style.frame_width);
    canvas.line(left, l.bottom, right, l.bottom, style.frame_width);
}

}  // namespace mirvalto
