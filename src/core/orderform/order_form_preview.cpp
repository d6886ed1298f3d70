/*
 * Renders one order-form page to a bitmap. render_order_form_page_preview selects the products of
 * the requested page, prepares a white image and passes an ImageOrderFormCanvas to
 * draw_order_form_page. The layout measures y from the bottom edge and QImage from the top, so the
 * drawing methods subtract from height_. text_width and text share font_for, which keeps measured
 * and drawn widths in step. An exception ends as a null image with the error status.
 */
#include "core/orderform/order_form_preview.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "core/plan/page_plan.h"
#include "core/templates/template_record.h"
#include "core/text/glyph_canvas.h"
#include "core/text/text_layout.h"
#include "core/text/text_utils.h"

namespace mirvalto {

namespace {

// Drops the fraction towards zero: 12.9 gives 12 and -0.5 gives 0.
int whole(double v) { return static_cast<int>(std::trunc(v)); }

// Only the first face of the set is asked, so a character that just a later face holds counts as
// missing. A set without faces shows nothing.
bool font_shows(const text::FontSet& fonts, const std::u32string& text) {
    if (fonts.empty()) return false;
    const FontFace& face = *fonts.faces.front();
    for (char32_t c : text) {
        // Blanks, controls, attached marks, zero-width characters and direction controls are
        // passed over, since they need no glyph of their own. Otherwise a Persian word with a
        // zero-width non-joiner (U+200C) could turn down a font that holds all its letters.
        if (c <= 0x20 || text::attaches_to_previous(c) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
            (c >= 0x2066 && c <= 0x2069))
            continue;
        if (!face.has_glyph(c)) return false;
    }
    return true;
}

}  // namespace

// The page is held by reference and its height is read once, so the bitmap must outlive the canvas
// and keep its height.
ImageOrderFormCanvas::ImageOrderFormCanvas(QImage& page, const std::optional<std::string>& font_path)
    : page_(page), height_(page.height()), font_path_(font_path) {}

FieldFont ImageOrderFormCanvas::font_for(OrderFormFont font, double size, const std::string& text) const {
    const bool bold = font == OrderFormFont::Title;
    const int px = static_cast<int>(std::lround(size));
    if (font_path_ && !font_path_->empty()) {
        FieldFont chosen = get_field_font(px, bold, font_path_);
        // The catalogue font serves the whole text or none of it, so one text never mixes the two
        // choices. The fallback below may itself be invalid, which is why callers test valid()
        // again.
        if (chosen.valid() && font_shows(chosen.fonts(), utf8_to_u32(text))) return chosen;
    }
    return get_field_font(px, bold, std::nullopt);
}

double ImageOrderFormCanvas::text_width(OrderFormFont font, double size, const std::string& text) {
    const FieldFont f = font_for(font, size, text);
    // Without a usable font the width is taken as 8 per code point, so five characters measure 40
    // and the layout still has a width to work with; text() draws nothing in that case.
    if (!f.valid()) return 8.0 * static_cast<double>(utf8_to_u32(text).size());
    return text::shape_line(utf8_to_u32(text), f.fonts(), f.size()).advance;
}

void ImageOrderFormCanvas::fill_rect(const PdfRect& r, const PdfColor& c) {
    QPainter p(&page_);
    // The top edge in the bitmap comes from the upper edge of the rectangle: on a page 800 high, y
    // 100 with height 20 starts at row 680.
    p.fillRect(QRectF(r.x, height_ - (r.y + r.height), r.width, r.height),
               QColor::fromRgbF(static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b)));
}

void ImageOrderFormCanvas::line(double x1, double y1, double x2, double y2, double width) {
    // A band `width` pixels thick centred on the line, in whole pixels.
    const int w = std::max(1, whole(width));
    // The ends are cut to whole pixels before they are compared, so a line whose ends differ by
    // less than a pixel can still take one of the straight branches.
    const int ix1 = whole(x1), ix2 = whole(x2);
    const int iy1 = whole(height_ - y1), iy2 = whole(height_ - y2);
    QPainter p(&page_);
    if (iy1 == iy2) {
        // The added 1 includes both end pixels: from 10 to 20 is 11 pixels. With w = 3, starting
        // at w / 2 = 1 above the line puts one row on either side of it.
        p.fillRect(QRect(std::min(ix1, ix2), iy1 - w / 2, std::abs(ix2 - ix1) + 1, w), Qt::black);
    } else if (ix1 == ix2) {
        p.fillRect(QRect(ix1 - w / 2, std::min(iy1, iy2), w, std::abs(iy2 - iy1) + 1), Qt::black);
    } else {
        p.setPen(QPen(Qt::black, w));
        p.drawLine(QPointF(x1, height_ - y1), QPointF(x2, height_ - y2));
    }
}

void ImageOrderFormCanvas::text(OrderFormFont font, double size, double x, double y, TextAnchor anchor,
                                const std::string& text) {
    if (text.empty()) return;
    const FieldFont f = font_for(font, size, text);
    if (!f.valid()) return;
    const text::ShapedLine shaped = text::shape_line(utf8_to_u32(text), f.fonts(), f.size());
    if (!shaped.ink) return;
    const FontFace& face = *f.fonts().faces.front();
    // The ascender is in font units and is scaled to pixels: 900 of 1000 units at size 20 is 18.
    // It is added below because bitmap rows grow downwards.
    const double ascent = face.ascender() * f.size() / face.units_per_em();
    const double baseline = anchor == TextAnchor::Baseline ? height_ - y : height_ - y + ascent;
    with_canvas(page_, [&](GlyphCanvas& canvas) { draw_shaped_line(canvas, shaped, 1.0, x, baseline, Rgb{}); });
}

void ImageOrderFormCanvas::picture(const QImage& image, double x, double y) {
    // y is the picture's lower edge, so its height is also subtracted to reach the top left corner
    // that the paste uses.
    ImageProcessor::paste_preserving_alpha(page_, image, whole(x), whole(height_ - y - image.height()));
}

void ImageOrderFormCanvas::quantity_box(int, int, const PdfRect& box) {
    const int x0 = whole(box.x), x1 = whole(box.x + box.width);
    const int y0 = whole(height_ - (box.y + box.height)), y1 = whole(height_ - box.y);
    QPainter p(&page_);
    p.setPen(QPen(Qt::black, 1));
    // With a one-pixel pen the outline reaches one pixel past the given width and height, so it
    // runs from x0 to x1 and from y0 to y1 inclusive.
    p.drawRect(QRect(x0, y0, x1 - x0, y1 - y0));
}

OrderFormPreview render_order_form_page_preview(const OrderFormConfig& config, const ImageList& images,
                                                const Value& template_record, int page_index,
                                                const std::optional<std::string>& font_path) {
    try {
        const std::vector<int> selected = select_order_form_products(images, config);
        if (selected.empty()) return {QImage(), ORDER_FORM_PREVIEW_NO_PRODUCTS};
        const size_t k = static_cast<size_t>(config.rows_per_page());
        std::vector<const ImageModel*> products;
        // A negative index selects the products of the first page. With 10 rows a page, index 2
        // starts at the product in position 20 and takes at most ten.
        const size_t first = static_cast<size_t>(std::max(0, page_index)) * k;
        for (size_t i = first; i < std::min(first + k, selected.size()); ++i)
            products.push_back(&images[static_cast<size_t>(selected[i])]);

        const PageSize size = get_page_size_from_template(template_record);
        const int w = std::max(1, whole(size.first)), h = std::max(1, whole(size.second));
        QImage page(w, h, QImage::Format_RGB32);
        // QImage reports a failed allocation as a null image, not an exception; throwing here
        // leads it to the handler below and the error status.
        if (page.isNull()) throw std::bad_alloc();
        page.fill(Qt::white);
        ImageOrderFormCanvas canvas(page, font_path);
        draw_order_form_page(canvas, order_form_layout(w, h, static_cast<int>(products.size()), config.show_images),
                             OrderFormStyle::preview(), config, products, page_index + 1);
        return {page.convertToFormat(QImage::Format_RGB888), {}};
    } catch (const std::exception& e) {
        app_logger().log_exception("خطا در رندر صفحه جدول سفارش در Preview", e);
    } catch (...) {
        app_logger().log_exception("خطا در رندر صفحه جدول سفارش در Preview", std::current_exception());
    }
    return {QImage(), ORDER_FORM_PREVIEW_ERROR};
}

}  // namespace mirvalto
