#pragma once
// The order-form pages as step 4 shows them: the PDF page's drawing
// (order_form_page.h) on a white bitmap at one pixel per point, with the
// preview's fonts and line widths, the pictures pasted with their
// transparency and plain boxes where the PDF has quantity fields.
#include <optional>
#include <string>

#include <QImage>

#include "core/orderform/order_form_page.h"
#include "core/records/image_model.h"
#include "core/records/order_form_config.h"
#include "core/records/value.h"
#include "core/templates/field_text_renderer.h"

namespace mirvalto {

inline constexpr const char* ORDER_FORM_PREVIEW_NO_PRODUCTS = "هیچ محصولی برای نمایش وجود ندارد";
inline constexpr const char* ORDER_FORM_PREVIEW_ERROR = "خطا در نمایش صفحه جدول سفارش";

// Draws onto an RGB page bitmap whose height is `page.height()` points.
class ImageOrderFormCanvas : public OrderFormCanvas {
public:
    // `font_path`: the catalogue's font file (none: the program's).
    ImageOrderFormCanvas(QImage& page, const std::optional<std::string>& font_path);

    double text_width(OrderFormFont font, double size, const std::string& text) override;
    void fill_rect(const PdfRect& rect, const PdfColor& colour) override;
    void line(double x1, double y1, double x2, double y2, double width) override;
    void text(OrderFormFont font, double size, double x, double y, TextAnchor anchor,
              const std::string& text) override;
    void picture(const QImage& image, double x, double y) override;
    void quantity_box(int page, int row, const PdfRect& box) override;

    // The font a text is set in at `size`: the catalogue's (bold for titles),
    // or the program's when the catalogue's lacks one of its characters.
    FieldFont font_for(OrderFormFont font, double size, const std::string& text) const;

private:
    QImage& page_;
    double height_;
    std::optional<std::string> font_path_;
};

struct OrderFormPreview {
    QImage page;         // null when nothing is shown
    std::string status;  // the preview status when nothing is shown
};

// Page `page_index` (0-based within the block) of the order form of
// `config` over `images`, at the template's page size (whole pixels). A page
// past the block's end shows the header alone; no selected product gives
// no page and the "no product" status; errors give the error status.
OrderFormPreview render_order_form_page_preview(const OrderFormConfig& config, const ImageList& images,
                                                const Value& template_record, int page_index,
                                                const std::optional<std::string>& font_path = std::nullopt);

}  // namespace mirvalto
