#pragma once
// The order-form block in the PDF: its pages drawn into our PdfWriter, each
// row's quantity box an AcroForm text field named order_qty_<page>_<row>
// (page from 1 within the block, row from 0) that viewers let a buyer type
// into.
//
// Fonts: the catalogue's font file (registered as "CustomFont") for titles
// and names, else the program's Vazir, else Helvetica-Bold and Helvetica.
// A text the catalogue font cannot show whole is set in Vazir, so no empty
// boxes are printed. The quantity fields keep Helvetica.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/orderform/order_form_page.h"
#include "core/pdf/pdf_generator.h"

namespace mirvalto {

inline constexpr const char* ORDER_FORM_CUSTOM_FONT = "CustomFont";

// The field name of a quantity box.
std::string order_quantity_field_name(int page, int row);

class PdfOrderFormCanvas : public OrderFormCanvas {
public:
    using FontLocator = std::function<std::optional<std::filesystem::path>()>;
    // `font_path`: the catalogue's font file (none: the program's).
    // `forms`: whether quantity boxes become fields (the built-in switch).
    // `persian_font` finds the program's Vazir (none: Helvetica serves).
    PdfOrderFormCanvas(PdfWriter& writer, const std::optional<std::string>& font_path, bool forms,
                       const FontLocator& persian_font = {});

    // The font names in use: the catalogue font, Vazir or Helvetica.
    const std::string& title_font() const { return title_font_; }
    const std::string& row_font() const { return row_font_; }
    // The font a text is set in: the row or title font, or Vazir when that
    // font lacks one of the text's characters.
    std::string font_for(OrderFormFont font, const std::string& text) const;

    double text_width(OrderFormFont font, double size, const std::string& text) override;
    void fill_rect(const PdfRect& rect, const PdfColor& colour) override;
    void line(double x1, double y1, double x2, double y2, double width) override;
    void text(OrderFormFont font, double size, double x, double y, TextAnchor anchor,
              const std::string& text) override;
    void picture(const QImage& image, double x, double y) override;
    void quantity_box(int page, int row, const PdfRect& box) override;

private:
    PdfWriter& writer_;
    bool forms_;
    std::string title_font_, row_font_;
    std::string vazir_;  // empty when Vazir could not be registered
};

// Writes the plan's order-form pages on `writer` (no page open), each page
// begun at width x height and ended, calling `progress` with (p, F) after
// page p; returns the pages written. Nothing without a block.
int write_order_form_block(PdfWriter& writer, const PagePlan& plan, const ImageList& images,
                           const CatalogConfig& config, double page_width, double page_height,
                           const PdfProgressCallback& progress);

// The generator's order-form part for a run with these settings.
PDFGenerator::OrderFormWriter make_order_form_writer(const CatalogConfig& config);

}  // namespace mirvalto
