// What you see is what you print: every page of a catalogue on the built-in
// template, as the preview draws it (1 pixel per point), against the page of
// the standard-quality PDF rendered by MuPDF at the same size. Outside the
// form-field boxes, which only the preview draws (the PDF has real fields
// there), the two differ by a mean absolute difference of at most 2 of 255.
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>

extern "C" {
#include <mupdf/fitz.h>
}

#include "core/pdf/pdf_generator.h"
#include "core/platform/app_paths.h"
#include "core/preview/page_render.h"
#include "core/templates/template_manager.h"
#include "support/sample_images.h"
#include "support/test_support.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// Page `index` of a PDF drawn by MuPDF at 72 dpi (1 pixel per point), RGB.
QImage mupdf_page(const fs::path& pdf, int index) {
    QImage out;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx) {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, pdf.c_str());
        pix = fz_new_pixmap_from_page_number(ctx, doc, index, fz_identity, fz_device_rgb(ctx), 0);
        const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
        out = QImage(w, h, QImage::Format_RGB888);
        const unsigned char* s = fz_pixmap_samples(ctx, pix);
        const auto stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, pix));
        for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), s + stride * static_cast<std::size_t>(y), static_cast<std::size_t>(w) * 3);
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) { out = QImage(); }
    fz_drop_context(ctx);
    return out;
}

// Mean absolute difference per channel outside the masked rectangles.
double mean_abs_diff(const QImage& a_in, const QImage& b_in, const std::vector<QRect>& masked) {
    const QImage a = a_in.convertToFormat(QImage::Format_RGB888), b = b_in.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    long long count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            bool skip = false;
            for (const QRect& r : masked) skip = skip || r.contains(x, y);
            if (skip) continue;
            for (int c = 0; c < 3; ++c) sum += std::abs(int(pa[3 * x + c]) - int(pb[3 * x + c]));
            count += 3;
        }
    }
    return count ? sum / count : 0.0;
}

}  // namespace

TEST(PreviewMatchesPdf, EveryPageOfTheBuiltInTemplateWithinTwoOf255) {
    test::TempDir dir;
    const fs::path store_dir = dir / "templates";
    auto templates = std::make_shared<TemplateManager>(store_dir, get_resource_root() / "templates");
    std::optional<Value> tmpl = templates->get_template("rudod1");
    ASSERT_TRUE(tmpl);
    // A form field: a real field in the PDF, a drawn box in the preview only.
    (*tmpl)["config"]["fields"].push_back(Value::parse(
        R"({"id": "qty", "type": "form_field", "field_type": "text", "label": "تعداد سفارش",
            "position": {"x": 380, "y": 722}, "size": {"width": 168, "height": 32}, "color": "#22313F"})"));
    test::write_file(store_dir / "rudod1.json", tmpl->dump(2));
    tmpl = templates->get_template("rudod1");

    const std::string logo = (dir / "logo.png").string();
    ASSERT_TRUE(test::logo_image().save(QString::fromStdString(logo)));
    ImageList images;
    const char* titles[] = {"بطری شیشه‌ای قرمز ۷۵۰ میلی‌لیتر", "لیوان سرامیکی آبی با دستهٔ بلند و لعاب براق",
                            "Glass jar 2L", "کاسه چوبی گردو"};
    for (int i = 0; i < 4; ++i) {
        const std::string photo = (dir / ("item_" + std::to_string(i) + ".jpg")).string();
        ASSERT_TRUE(test::product_photo(1600 + 200 * i, 1200).save(QString::fromStdString(photo), "JPEG", 90));
        ImageModel m(photo);
        m.meta()["title"] = titles[i];
        m.meta()["price"] = std::to_string(125 + i) + ",000 تومان";
        images.push_back(m);
    }
    CatalogConfig config;
    config.template_id = "rudod1";
    config.logo_path = logo;
    config.output_quality = OutputQuality::Standard;

    // The preview's pages, as step 4 makes them.
    PreviewPageModel model;
    model.rebuild(build_page_plan(images, &(*tmpl)["config"], std::nullopt), images);
    auto ctx = std::make_shared<PreviewRunContext>();
    ctx->template_record = *tmpl;
    ctx->catalog_config = config;
    ctx->templates = templates;

    const fs::path pdf = dir / "catalogue.pdf";
    PDFGenerator gen(config);
    gen.set_template_store(store_dir);
    ASSERT_TRUE(gen.create_pdf(images, pdf)) << gen.last_error();
    ASSERT_EQ(gen.pages_written(), model.page_count());

    const std::vector<QRect> form_boxes = {QRect(380 - 2, 722 - 20, 168 + 4, 32 + 24)};  // the box and its label
    const char* shots = std::getenv("MIRVALTO_SHOT_DIR");
    for (int d = 0; d < model.page_count(); ++d) {
        SCOPED_TRACE(d);
        prepare_page_records(*tmpl, images, *model.page(d));
        const QImage preview = render_preview_page(make_page_job(model, images, d, ctx));
        // MuPDF covers the page's fractional last column (595.28 points) with a whole pixel.
        const QImage rendered = mupdf_page(pdf, d);
        ASSERT_EQ(preview.size(), QSize(595, 842));
        ASSERT_LE(std::abs(rendered.width() - 595) + std::abs(rendered.height() - 842), 2);
        const QImage printed = rendered.copy(0, 0, 595, 842);
        const double diff = mean_abs_diff(preview, printed, form_boxes);
        EXPECT_LE(diff, 2.0);
        std::printf("page %d: mean abs diff %.3f\n", d + 1, diff);
        if (shots && *shots) {
            preview.save(QString::fromStdString((fs::path(shots) / ("match_preview_" + std::to_string(d + 1) + ".png")).string()));
            printed.save(QString::fromStdString((fs::path(shots) / ("match_pdf_" + std::to_string(d + 1) + ".png")).string()));
        }
    }
}
