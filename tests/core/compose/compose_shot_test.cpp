// Composes a page of the built-in template with a photo, a logo and Persian
// values, at print scale and as the preview, the way a person would look at
// them. With MIRVALTO_SHOT_DIR set both pages are saved there as PNGs.
#include <cstdlib>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "core/compose/page_compositor.h"
#include "core/platform/app_paths.h"
#include "core/records/catalog_config.h"
#include "core/imaging/image_processor.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "core/templates/template_manager.h"

using namespace mirvalto;
namespace fs = std::filesystem;


TEST(ComposeShot, BuiltInTemplateInPrintAndPreview) {
    test::TempDir dir;
    TemplateManager store(dir / "templates", get_resource_root() / "templates");
    auto tmpl = store.get_template("rudod1");
    ASSERT_TRUE(tmpl.has_value());

    const std::string photo = (dir / "bottle_red-750ml.jpg").string();
    ASSERT_TRUE(test::product_photo(3000, 2250).save(QString::fromStdString(photo), "JPEG", 90));
    const std::string logo = (dir / "logo.png").string();
    ASSERT_TRUE(test::logo_image().save(QString::fromStdString(logo)));

    CatalogConfig config;
    config.logo_path = logo;
    ImageModel image(photo);
    image.meta()["title"] = "بطری شیشه‌ای قرمز ۷۵۰ میلی‌لیتر";
    image.meta()["price"] = "1,250,000 تومان";

    const QImage first = ImageProcessor::load_image_with_rotation(photo, 0);
    const QImage print = apply_template_pdf(first, *tmpl, &config, image.meta(), 300.0 / 72.0, &store, 0, {}, &image);
    // Form fields: in the PDF they become real fields, the preview shows boxes.
    (*tmpl)["config"]["fields"].push_back(Value::parse(
        R"({"id": "qty", "type": "form_field", "field_type": "number", "label": "تعداد سفارش",
            "position": {"x": 380, "y": 722}, "size": {"width": 168, "height": 32}, "color": "#22313F"})"));
    (*tmpl)["config"]["fields"].push_back(Value::parse(
        R"({"id": "gift", "type": "form_field", "field_type": "checkbox", "label": "بسته‌بندی هدیه",
            "position": {"x": 380, "y": 762}, "size": {"width": 168, "height": 24}, "color": "#C0392B"})"));
    fill_preview_adjustment_defaults((*tmpl)["config"], image);
    const QImage preview = render_preview_image(first, *tmpl, &config, image, &store, 0, {}, ResampleFilter::Bicubic);

    EXPECT_EQ(print.size(), QSize(2480, 3508));
    EXPECT_EQ(preview.size(), QSize(595, 842));
    // The photo's red bottle stands in the middle of the white card.
    const QRgb mid = preview.pixel(255, 480);
    EXPECT_GT(qRed(mid), 150);
    EXPECT_LT(qGreen(mid), 120);

    if (const char* out = std::getenv("MIRVALTO_SHOT_DIR"); out && *out) {
        fs::create_directories(out);
        print.save(QString::fromStdString((fs::path(out) / "rudod1_print.png").string()));
        preview.save(QString::fromStdString((fs::path(out) / "rudod1_preview.png").string()));
    }
}
