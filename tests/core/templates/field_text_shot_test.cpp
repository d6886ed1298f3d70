// Renders a sample page of Persian and Latin fields, the way a person would
// look at them. With MIRVALTO_SHOT_DIR set the page is saved there as a PNG.
#include <cstdlib>

#include <gtest/gtest.h>
#include <QImage>

#include "core/templates/field_text_renderer.h"

using namespace mirvalto;

namespace {

// Grows a box from a null QRect, which united() treats as nothing, so a page of pure background
// returns an empty box. Differing pixels at (3,5) and (7,2) give x 3 to 7 and y 2 to 5, a 5 by 4
// box.
QRect ink_box(const QImage& img, QRgb background) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != background) box = box.united(QRect(x, y, 1, 1));
    return box;
}

}  // namespace

TEST(FieldTextShot, PersianAndLatinFieldsAtPrintScale) {
    // Field positions are in points, 72 to the inch, so this factor of about 4.17 gives 300 dots
    // per inch. The 420 by 360 point page becomes about 1750 by 1500 pixels.
    const double scale = 300.0 / 72.0;
    QImage page(static_cast<int>(420 * scale), static_cast<int>(360 * scale), QImage::Format_ARGB32);
    page.fill(Qt::white);

    const Value fields = Value::parse(R"([
      {"id": "t1", "type": "text", "position": {"x": 400, "y": 20}, "font_size": 22, "align": "right", "digit_mode": "fa", "color": "#1A237E"},
      {"id": "t2", "type": "text", "position": {"x": 20, "y": 60}, "font_size": 18, "align": "left", "bold": true},
      {"id": "t3", "type": "text", "position": {"x": 210, "y": 95}, "font_size": 16, "align": "center", "digit_mode": "fa", "color": "#C62828"},
      {"id": "p1", "type": "paragraph", "position": {"x": 220, "y": 130}, "size": {"width": 180, "height": 120}, "font_size": 11, "align": "justify"},
      {"id": "p2", "type": "paragraph", "position": {"x": 20, "y": 130}, "size": {"width": 180, "height": 120}, "font_size": 11, "align": "left", "overflow": "ellipsis"},
      {"id": "r1", "type": "text", "position": {"x": 60, "y": 270}, "font_size": 14, "align": "left", "rotation": 30}
    ])");
    const std::vector<std::string> values = {
        "قیمت: 125,000 تومان",
        "Latin title 2024 — Ag",
        "کد محصول ABC-12 موجود است",
        "این یک متن نمونه فارسی برای آزمایش شکستن خط و تراز دوطرفه است که باید درست و خوانا نمایش داده شود. "
        "لا و لام‌الف و حروف چسبیده مثل «گچپژ» باید سالم بمانند.",
        "A paragraph of Latin text that wraps inside its box, aligned to the left, and ends with an "
        "ellipsis because it is far too long to fit in the space the template gives it at all.",
        "Turned 30°",
    };
    // Values pair with fields purely by position in the two lists, so a field added above needs
    // its text at the same index below.
    for (size_t i = 0; i < values.size(); ++i) {
        const Value& f = fields[i];
        if (f["type"] == "paragraph") draw_paragraph_field(page, f, values[i], scale);
        else draw_single_line_field(page, f, values[i], scale);
    }
    // The background must equal the fill colour exactly, alpha included. The check proves that
    // something was drawn, not that it looks right; that is left to the eye.
    const QRect box = ink_box(page, qRgb(255, 255, 255));
    EXPECT_FALSE(box.isEmpty());
    // Without the variable nothing is written. The folder must already exist, because QImage::save
    // does not create it.
    if (const char* dir = std::getenv("MIRVALTO_SHOT_DIR")) {
        EXPECT_TRUE(page.save(QString::fromStdString(std::string(dir) + "/field_text_sample.png")));
    }
}
