/*
 * Draws a catalogue's order-form pages into a PdfWriter. make_order_form_writer wraps
 * write_order_form_block in a callback that carries the settings; the block function walks the
 * plan and, for an order-form page, begins a page, has draw_order_form_page draw through a
 * PdfOrderFormCanvas, and ends the page. The canvas settles its fonts once, at construction.
 * Measuring and drawing both pass through font_for, so a text is measured in the font it is
 * printed in. The canvas keeps a reference to the writer, which must outlive it.
 */
#include "core/orderform/order_form_pdf.h"

#include <filesystem>

#include "core/config/config.h"
#include "core/fonts/font_utils.h"
#include "core/logging/logger.h"
#include "core/pdf/jpeg_compressor.h"
#include "core/pdf/pdf_forms.h"

namespace mirvalto {

namespace {

// A name the writer already knows counts as success without a look at `file`, so the first file
// registered under a name stays in use for that writer. A registration that throws is logged and
// returned as false, which lets the constructor go on to its next font.
bool register_font(PdfWriter& writer, const std::string& name, const std::filesystem::path& file) {
    if (writer.has_font(name)) return true;
    try {
        return writer.register_truetype_font(name, file);
    } catch (const std::exception& e) {
        app_logger().warning("فونت فرم سفارش ثبت نشد: " + file.string() + " (" + e.what() + ")");
    }
    return false;
}

}  // namespace

// The underscore between the numbers keeps pairs apart: page 1, row 12 gives order_qty_1_12 and
// page 11, row 2 gives order_qty_11_2.
std::string order_quantity_field_name(int page, int row) {
    return "order_qty_" + std::to_string(page) + "_" + std::to_string(row);
}

PdfOrderFormCanvas::PdfOrderFormCanvas(PdfWriter& writer, const std::optional<std::string>& font_path, bool forms,
                                       const FontLocator& persian_font)
    : writer_(writer), forms_(forms) {
    // Vazir is registered even when the catalogue has its own font, because font_for needs it as
    // the fallback for texts that font cannot cover.
    const auto vazir = persian_font ? persian_font() : get_vazir_font_path();
    if (vazir && register_font(writer_, PERSIAN_FORM_FONT_NAME, *vazir))
        vazir_ = PERSIAN_FORM_FONT_NAME;
    std::error_code ec;
    // The error_code form of is_regular_file turns an unreadable path into false instead of an
    // exception. The tests run left to right, so registration is tried only on a regular file.
    if (font_path && !font_path->empty() && std::filesystem::is_regular_file(*font_path, ec) &&
        register_font(writer_, ORDER_FORM_CUSTOM_FONT, *font_path)) {
        title_font_ = row_font_ = ORDER_FORM_CUSTOM_FONT;
    } else if (!vazir_.empty()) {
        title_font_ = row_font_ = vazir_;
    } else {
        title_font_ = PdfWriter::HELVETICA_BOLD;
        row_font_ = PdfWriter::HELVETICA;
    }
}

std::string PdfOrderFormCanvas::font_for(OrderFormFont font, const std::string& text) const {
    const std::string& chosen = font == OrderFormFont::Title ? title_font_ : row_font_;
    // Coverage is asked of the catalogue font alone. If Vazir could not be registered, the
    // catalogue font is kept even for a text it does not cover.
    if (chosen == ORDER_FORM_CUSTOM_FONT && !vazir_.empty() && !writer_.font_covers(chosen, text)) return vazir_;
    return chosen;
}

double PdfOrderFormCanvas::text_width(OrderFormFont font, double size, const std::string& text) {
    return writer_.text_width(font_for(font, text), size, text);
}

void PdfOrderFormCanvas::fill_rect(const PdfRect& rect, const PdfColor& colour) {
    writer_.draw_rect(rect, std::nullopt, colour);
}

void PdfOrderFormCanvas::line(double x1, double y1, double x2, double y2, double width) {
    writer_.draw_line(x1, y1, x2, y2, PdfColor{}, width);
}

void PdfOrderFormCanvas::text(OrderFormFont font, double size, double x, double y, TextAnchor anchor,
                              const std::string& text) {
    if (text.empty()) return;
    const std::string name = font_for(font, text);
    // PDF y grows upwards, so a text anchored by its top has its baseline one ascent below y: with
    // y 700 and an ascent of 9 the baseline is 691.
    const double baseline = anchor == TextAnchor::Baseline ? y : y - writer_.font_ascent(name, size);
    writer_.draw_text(name, size, x, baseline, text);
}

void PdfOrderFormCanvas::picture(const QImage& image, double x, double y) {
    try {
        const PdfImage placed = writer_.add_jpeg(encode_jpeg(jpeg_ready_rgb(image), 85, SUBSAMPLING_420, false, false));
        // The pixel size is used as the size in points, so a 60 x 40 image covers 60 x 40 points
        // however dense its pixels are.
        writer_.draw_image(placed, x, y, image.width(), image.height());
    } catch (const FileError&) {
        throw;  // the disk failed: the run fails
    } catch (const std::exception& e) {
        // Any other failure costs only this picture; the rest of the page is still drawn.
        app_logger().debug(std::string("عکس فرم سفارش رسم نشد: ") + e.what());
    }
}

void PdfOrderFormCanvas::quantity_box(int page, int row, const PdfRect& box) {
    // With fields switched off nothing is drawn here, not even an outline.
    if (!forms_) return;
    FormFieldManager fields(writer_);
    if (!fields.is_available()) return;
    const std::string name = order_quantity_field_name(page, row);
    if (!fields.add_text_field(name, box.x, box.y, box.width, box.height, "", 12, PdfWriter::HELVETICA, "#000000",
                               true, false, false)) {
        app_logger().debug("فیلد تعداد فرم سفارش افزوده نشد: " + name);
        // When the field is refused, a plain outline still marks where the quantity goes.
        writer_.draw_rect(box, PdfColor{}, std::nullopt, 1);
    }
}

int write_order_form_block(PdfWriter& writer, const PagePlan& plan, const ImageList& images,
                           const CatalogConfig& config, double page_width, double page_height,
                           const PdfProgressCallback& progress) {
    if (plan.form_pages == 0 || !config.order_form_config) return 0;
    const OrderFormConfig& form = *config.order_form_config;
    PdfOrderFormCanvas canvas(writer, config.font_path, config::ENABLE_PDF_FORMS);
    int written = 0;
    for (const PlanPage& page : plan.pages) {
        if (page.kind != PlanPageKind::OrderForm) continue;
        std::vector<const ImageModel*> products;
        // Record numbers outside the image list are dropped, and the layout below is sized by what
        // remains: records 0, 2 and 7 over three images give two products.
        for (int record : page.form_records)
            if (record >= 0 && static_cast<size_t>(record) < images.size())
                products.push_back(&images[static_cast<size_t>(record)]);
        // form_page counts from 0, while the drawing and the progress callback are given a number
        // from 1.
        const int number = page.form_page + 1;
        writer.begin_page(page_width, page_height);
        draw_order_form_page(canvas, order_form_layout(page_width, page_height, static_cast<int>(products.size()),
                                                       form.show_images),
                             OrderFormStyle::pdf(), form, products, number);
        writer.end_page();
        ++written;
        PDFGenerator::_notify_progress(progress, number, plan.form_pages);
    }
    return written;
}

PDFGenerator::OrderFormWriter make_order_form_writer(const CatalogConfig& config) {
    // The settings are captured by copy, so the returned callback stays usable after the caller's
    // `config` is gone.
    return [config](PdfWriter& writer, const PagePlan& plan, const ImageList& images, const Value&, double width,
                    double height, const PdfProgressCallback& progress) {
        return write_order_form_block(writer, plan, images, config, width, height, progress);
    };
}

}  // namespace mirvalto
