// Field text of catalogue pages: the texts of 100 pages (a bold Persian
// title with a model number, a price with Persian digits, a justified
// paragraph of product notes with harakat, a non-joiner, a Latin model name,
// brackets and a percent sign) laid out and drawn by the field-text renderer
// into an A4 page bitmap at print scale (300/72 pixels per point), the page's
// values taken by `build_fields_metadata_for_page` as the compositor does, on
// one thread, against the floor of only rasterising the same characters'
// glyphs with FreeType (no shaping, no layout, no line breaking).
//
//   bench_text [--pages N] [--repeat N] [--scale S]
//
// Leaves out: the page bitmap's allocation and clearing (one bitmap is reused),
// photos and decorations (bench_compose times whole pages). Prints the median
// milliseconds per page over the repeats with the lowest and highest run.
#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/fonts/font_utils.h"
#include "core/records/image_model.h"
#include "core/templates/field_text_renderer.h"
#include "core/text/text_utils.h"

using namespace mirvalto;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

Value bench_config() {
    return Value::parse(R"({
      "fields": [
        {"id": "title", "position": {"x": 555, "y": 750}, "font_size": 24, "align": "right", "bold": true,
         "color": "#22313F"},
        {"id": "price", "position": {"x": 40, "y": 752}, "font_size": 20, "align": "left", "digit_mode": "fa",
         "color": "#C0392B"},
        {"id": "note", "type": "paragraph", "position": {"x": 40, "y": 785}, "size": {"width": 515, "height": 45},
         "font_size": 11, "align": "justify", "color": "#555555"},
        {"id": "details", "type": "paragraph", "position": {"x": 300, "y": 40}, "size": {"width": 255, "height": 300},
         "font_size": 12, "align": "justify", "line_height": 1.5, "color": "#333333"}
      ]})");
}

ImageModel page_record(int i) {
    ImageModel m("page_" + std::to_string(i) + ".jpg");
    m.meta()["title"] = "کفش چرم مردانه مدل " + std::to_string(1000 + i);
    m.meta()["price"] = std::to_string(1250000 + 5000 * i) + " تومان";
    m.meta()["note"] = "چرم طبیعی گاوی، زیره لاستیکی ضد لغزش، دوخت دستی و آستر نرم برای راحتی در تمام روز.";
    m.meta()["details"] =
        "گوشی Galaxy S24 Ultra با حافظهٔ (" + std::to_string(128 + i) +
        " گیگ) و دوربین ۲۰۰ مگاپیکسلی؛ لطفاً پیش از خرید، راهنمای استفادهٔ کالا را بخوانید. محمد مُحَمَّد "
        "می‌خواهد تخفیف ۲۰٪ را برای مشتریان خانهٔ ما بگذارد. باتری ۵۰۰۰ میلی‌آمپر ساعتی، شارژ سریع و صفحهٔ "
        "نمایش ۶٫۸ اینچی.";
    return m;
}

// Lays out and draws every text field of one page, as the compositor does.
void draw_page_texts(QImage& page, const Value& config, const ImageModel& record, double scale) {
    const Value values = build_fields_metadata_for_page(config, *record.metadata, &record);
    for (const auto& field : config["fields"]) {
        const std::string id = field["id"].get<std::string>();
        if (!values.contains(id)) continue;
        const std::string text = values[id].get<std::string>();
        if (field.value("type", std::string("text")) == "paragraph") draw_paragraph_field(page, field, text, scale);
        else draw_single_line_field(page, field, text, scale);
    }
}

// The floor: each character's glyph rasterised at the field's pixel size.
long long rasterise_glyphs(FT_Face face, const Value& config, const ImageModel& record, double scale) {
    long long ink = 0;
    for (const auto& field : config["fields"]) {
        const std::string id = field["id"].get<std::string>();
        const double size = field["font_size"].get<double>() * scale;
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 72, 72);
        for (char32_t c : utf8_to_u32((*record.metadata)[id].get<std::string>())) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
            ink += face->glyph->bitmap.rows * face->glyph->bitmap.width;
        }
    }
    return ink;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int pages = 100, repeat = 7;
    double scale = 300.0 / 72.0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) scale = std::atof(argv[++i]);
    }
    const Value config = bench_config();
    std::vector<ImageModel> records;
    for (int i = 0; i < pages; ++i) records.push_back(page_record(i));
    QImage page(static_cast<int>(595 * scale + 0.5), static_cast<int>(842 * scale + 0.5), QImage::Format_ARGB32);
    page.fill(Qt::white);

    FT_Library lib;
    FT_Face face;
    const auto vazir = get_vazir_font_path();
    if (!vazir || FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, vazir->c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "bench_text: the Vazir font is missing (scripts/setup)\n");
        return 1;
    }

    draw_page_texts(page, config, records[0], scale);  // fonts opened, caches warm
    std::vector<double> ours, floor;
    long long sink = 0;
    for (int r = 0; r < repeat; ++r) {
        auto t0 = Clock::now();
        for (const auto& rec : records) draw_page_texts(page, config, rec, scale);
        ours.push_back(seconds_since(t0) * 1000.0 / pages);
        t0 = Clock::now();
        for (const auto& rec : records) sink += rasterise_glyphs(face, config, rec, scale);
        floor.push_back(seconds_since(t0) * 1000.0 / pages);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    auto [olo, ohi] = std::minmax_element(ours.begin(), ours.end());
    auto [flo, fhi] = std::minmax_element(floor.begin(), floor.end());
    std::printf("pages: %d at %.4g px/pt, %d repeats (%lld glyph pixels in the floor)\n", pages, scale, repeat, sink);
    std::printf("%-28s %10s %10s %10s\n", "", "ms/page", "lowest", "highest");
    std::printf("%-28s %10.3f %10.3f %10.3f\n", "field text (layout + draw)", median(ours), *olo, *ohi);
    std::printf("%-28s %10.3f %10.3f %10.3f\n", "floor (glyph rasterising)", median(floor), *flo, *fhi);
    std::printf("%-28s %10.2f\n", "ratio to the floor", median(ours) / median(floor));
    return 0;
}
