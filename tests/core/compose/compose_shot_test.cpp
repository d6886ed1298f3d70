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

#include "compose/page_compositor.h"
#include "platform/app_paths.h"
#include "records/catalog_config.h"
#include "imaging/image_processor.h"
#include "support/test_support.h"
#include "templates/template_manager.h"

using namespace mirvalto;
namespace fs = std::filesystem;

namespace {

// A studio-like product photo: a soft backdrop, a shaded bottle with a
// highlight and a shadow, and sensor noise.
QImage product_photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, h);
    back.setColorAt(0, QColor(214, 226, 236));
    back.setColorAt(1, QColor(150, 168, 186));
    p.fillRect(img.rect(), back);
    QRadialGradient shadow(w * 0.5, h * 0.86, w * 0.22);
    shadow.setColorAt(0, QColor(40, 50, 60, 150));
    shadow.setColorAt(1, QColor(40, 50, 60, 0));
    p.setBrush(shadow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.5, h * 0.86), w * 0.24, h * 0.05);
    QPainterPath bottle;
    bottle.addRoundedRect(QRectF(w * 0.36, h * 0.30, w * 0.28, h * 0.56), w * 0.05, w * 0.05);
    bottle.addRect(QRectF(w * 0.455, h * 0.14, w * 0.09, h * 0.18));
    QLinearGradient body(w * 0.36, 0, w * 0.64, 0);
    body.setColorAt(0, QColor(120, 20, 30));
    body.setColorAt(0.35, QColor(205, 60, 70));
    body.setColorAt(1, QColor(90, 10, 20));
    p.setBrush(body);
    p.drawPath(bottle.simplified());
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(w * 0.40, h * 0.34, w * 0.035, h * 0.45), w * 0.015, w * 0.015);
    p.setBrush(QColor(240, 230, 210));
    p.drawRect(QRectF(w * 0.38, h * 0.50, w * 0.24, h * 0.14));
    p.end();
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int n = static_cast<int>(noise(rng));
            auto c = [&](int v) { return std::clamp(v + n, 0, 255); };
            line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
        }
    }
    return img;
}

QImage logo_image() {
    QImage img(300, 120, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(212, 175, 55));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(8, 8, 104, 104));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(36, 36, 48, 48));
    p.setBrush(QColor(34, 49, 63));
    p.drawRoundedRect(QRectF(130, 40, 160, 40), 12, 12);
    return img;
}

}  // namespace

TEST(ComposeShot, BuiltInTemplateInPrintAndPreview) {
    test::TempDir dir;
    TemplateManager store(dir / "templates", get_resource_root() / "templates");
    auto tmpl = store.get_template("rudod1");
    ASSERT_TRUE(tmpl.has_value());

    const std::string photo = (dir / "bottle_red-750ml.jpg").string();
    ASSERT_TRUE(product_photo(3000, 2250).save(QString::fromStdString(photo), "JPEG", 90));
    const std::string logo = (dir / "logo.png").string();
    ASSERT_TRUE(logo_image().save(QString::fromStdString(logo)));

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
