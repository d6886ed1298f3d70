// Drawing one order-form page: the table's geometry, what is drawn where
// (against a canvas that records its calls), the pictures, and the two real
// targets (the PDF writer and the preview bitmap).
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "core/fonts/font_utils.h"
#include "core/orderform/order_form_page.h"
#include "core/orderform/order_form_pdf.h"
#include "core/orderform/order_form_preview.h"
#include "core/pdf/pdf_forms.h"
#include "support/sample_images.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// A4 in points at full precision: 210 mm / 25.4 * 72 and 297 mm / 25.4 * 72. The layout checks
// compare doubles closely, so rounded values would not do where both sides must agree.
constexpr double A4_W = 595.2755905511812, A4_H = 841.8897637795277;

// One flat record serves all drawing calls, so a to d depend on op: x, y, width and height for
// fill, picture and box; both end points for line; x, y and font size for text. The width field is
// the pen width of a line.
struct Call {
    std::string op;  // fill, line, text, picture, box
    double a = 0, b = 0, c = 0, d = 0, width = 0;
    std::string text;
    OrderFormFont font = OrderFormFont::Row;
    TextAnchor anchor = TextAnchor::Baseline;
    int page = 0, row = 0;
};

Call call(std::string op, double a, double b, double c, double d = 0, double width = 0) {
    Call k;
    k.op = std::move(op);
    k.a = a, k.b = b, k.c = c, k.d = d, k.width = width;
    return k;
}

// Records every call; text is 6 points wide per character.
class RecordingCanvas : public OrderFormCanvas {
public:
    std::vector<Call> calls;
    // Counts UTF-16 units and not bytes, so a Persian letter that takes two bytes in UTF-8 still
    // measures 6. Font and size are ignored, which makes expected widths easy to work out by hand.
    double text_width(OrderFormFont, double, const std::string& text) override {
        return 6.0 * static_cast<double>(QString::fromStdString(text).size());
    }
    void fill_rect(const PdfRect& r, const PdfColor&) override { calls.push_back(call("fill", r.x, r.y, r.width, r.height)); }
    void line(double x1, double y1, double x2, double y2, double width) override {
        calls.push_back(call("line", x1, y1, x2, y2, width));
    }
    void text(OrderFormFont font, double size, double x, double y, TextAnchor anchor, const std::string& t) override {
        Call c = call("text", x, y, size);
        c.text = t;
        c.font = font;
        c.anchor = anchor;
        calls.push_back(c);
    }
    // Records the size of the picture handed over, which is the size after fitting and not that of
    // the photo on disk.
    void picture(const QImage& image, double x, double y) override {
        calls.push_back(call("picture", x, y, image.width(), image.height()));
    }
    void quantity_box(int page, int row, const PdfRect& box) override {
        Call c = call("box", box.x, box.y, box.width, box.height);
        c.page = page;
        c.row = row;
        calls.push_back(c);
    }
    // Filters by kind but keeps the order of drawing, which the index-based checks below rely on.
    std::vector<Call> of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }
};

// Writes real 120 by 80 photos, because drawing a row opens its file. The folder must stay alive
// as long as the returned images are drawn.
ImageList products_in(const TempDir& dir, int count) {
    ImageList images;
    for (int i = 0; i < count; ++i) {
        std::string name = "p";
        name += std::to_string(i);
        name += ".png";
        const auto path = dir / name;
        product_photo(120, 80).save(QString::fromStdString(path.string()));
        images.emplace_back(path.string());
    }
    return images;
}

// The pointers refer to the list's own elements, so the list must outlive them and must not grow
// or shrink meanwhile.
std::vector<const ImageModel*> pointers(const ImageList& images) {
    std::vector<const ImageModel*> out;
    for (const auto& m : images) out.push_back(&m);
    return out;
}

}  // namespace

// The table spans from 100 below the page's top to 80 above its bottom, and the rows share that
// band. The header counts as one row more: on A4, 3 products give (741.9 - 80) / 4 = 165.5 points
// each and 10 give 60.2.
TEST(OrderFormPage, TheTableFillsTheSameBandWhateverTheRows) {
    struct Case {
        int rows;
        bool pictures;
    };
    for (const Case c : {Case{10, true}, Case{3, true}, Case{0, true}, Case{30, false}}) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.pictures ? " with pictures" : " without"));
        const OrderFormLayout l = order_form_layout(A4_W, A4_H, c.rows, c.pictures);
        const double top = A4_H - 100, r = (top - 80) / (c.rows + 1), u = A4_W - 80;
        EXPECT_DOUBLE_EQ(l.top, top);
        EXPECT_DOUBLE_EQ(l.bottom, 80);
        EXPECT_DOUBLE_EQ(l.row_height, r);
        // With pictures the columns split the usable width 35/35/30, without them 0/55/45. The
        // first column then has no width, so the second starts at the left margin.
        const double w1 = c.pictures ? 0.35 * u : 0, w2 = c.pictures ? 0.35 * u : 0.55 * u,
                     w3 = c.pictures ? 0.30 * u : 0.45 * u;
        EXPECT_DOUBLE_EQ(l.col_width[0], w1);
        EXPECT_DOUBLE_EQ(l.col_width[1], w2);
        EXPECT_DOUBLE_EQ(l.col_width[2], w3);
        EXPECT_DOUBLE_EQ(l.col_start[1], 40 + w1);
        EXPECT_DOUBLE_EQ(l.col_start[2], 40 + w1 + w2);
        EXPECT_NEAR(l.right(), A4_W - 40, 1e-9);
        // The lower edge of the last row must meet the bottom line. With zero rows nothing is
        // subtracted: the header fills the band, so the top of the first row would already be at
        // 80.
        EXPECT_NEAR(l.row_top(std::max(0, c.rows - 1)) - (c.rows ? r : 0), 80, 1e-9);  // rows end on the bottom edge
        const auto box = l.quantity_box(0);
        ASSERT_TRUE(box);
        EXPECT_NEAR(box->x, 40 + w1 + w2 + 10, 1e-9);
        // Row 0 lies under the header, so its lower edge is two row heights below the top; the box
        // sits 5 above that edge. Its height, the row less 10, leaves the same 5 on top.
        EXPECT_NEAR(box->y, top - 2 * r + 5, 1e-9);
        EXPECT_NEAR(box->width, std::max(40.0, w3 - 20), 1e-9);
        EXPECT_NEAR(box->height, r - 10, 1e-9);
        // The square is limited by both column and row, then cut to whole points. For 3 rows the
        // column allows 160.3 and the row 155.5, so the side is 155.
        EXPECT_EQ(l.picture_side(), c.pictures ? static_cast<int>(std::min(w1 - 20, r - 10)) : 0);
    }
    // 3 products give taller rows than 10.
    EXPECT_GT(order_form_layout(A4_W, A4_H, 3, true).row_height, order_form_layout(A4_W, A4_H, 10, true).row_height);
}

// Walks the row height past the limits for cell contents. A page with many rows must lose its
// boxes and pictures before they reach zero or negative size, and still list its products.
TEST(OrderFormPage, RowsTooLowForCellsDrawNeitherPictureNorBox) {
    TempDir dir;
    const ImageList images = products_in(dir, 30);
    OrderFormConfig cfg;
    struct Case {
        double height;
        int rows;
        bool boxes, pictures;
    };
    // Thirty products are enough for each case; a case passes just the first ones, as many as its
    // row count.
    const std::vector<const ImageModel*> all = pointers(images);
    // r = (height - 180) / (rows + 1): below 4, exactly 10, 10.5 (a box but
    // a picture side below 1 point), ~16.9.
    for (const Case c : {Case{300, 30, false, false}, Case{180 + 11 * 10, 10, false, false},
                         Case{180 + 11 * 10.5, 10, true, false}, Case{400, 12, true, true}}) {
        SCOPED_TRACE(c.height);
        // Exactly 10 leaves a box height of 0, so no box. At 10.5 the box is 0.5 high and is
        // drawn, but the picture side is cut from 0.5 to 0. At about 16.9 the picture side is 6
        // and both appear.
        const OrderFormLayout l = order_form_layout(A4_W, c.height, c.rows, true);
        RecordingCanvas canvas;
        draw_order_form_page(canvas, l, OrderFormStyle::pdf(), cfg,
                             std::vector<const ImageModel*>(all.begin(), all.begin() + c.rows), 1);
        EXPECT_EQ(canvas.of("picture").size(), c.pictures ? static_cast<size_t>(c.rows) : 0u);
        EXPECT_EQ(canvas.of("box").size(), c.boxes ? static_cast<size_t>(c.rows) : 0u);
        for (const Call& b : canvas.of("box")) EXPECT_GT(b.d, 0);
        for (const Call& p : canvas.of("picture")) EXPECT_GT(p.d, 0);
        // Three titles plus one name per row, also where the rows are less than 4 points high.
        EXPECT_EQ(canvas.of("text").size(), static_cast<size_t>(3 + c.rows));  // names are still listed
    }
}

// Compares the recorded calls with positions worked out by hand. The expected values use the
// header as the first row height, so product i starts (i + 1) rows below the top.
TEST(OrderFormPage, WhatIsDrawnWhere) {
    TempDir dir;
    ImageList images = products_in(dir, 3);
    images[0].meta()["code"] = "A-100";
    images[1].meta()["code"] = "";  // empty: the file name
    OrderFormConfig cfg;
    cfg.product_field = "code";
    cfg.col2_header = std::string(60, 'N');  // far wider than its column
    const OrderFormLayout l = order_form_layout(A4_W, A4_H, 3, true);
    const double r = l.row_height, top = l.top;
    RecordingCanvas canvas;
    draw_order_form_page(canvas, l, OrderFormStyle::pdf(), cfg, pointers(images), 2);

    // The header band is the single filled area; the product rows get no background of their own.
    const auto fills = canvas.of("fill");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_DOUBLE_EQ(fills[0].a, 40);
    EXPECT_DOUBLE_EQ(fills[0].b, top - r);
    EXPECT_NEAR(fills[0].c, A4_W - 80, 1e-9);
    EXPECT_DOUBLE_EQ(fills[0].d, r);

    const auto texts = canvas.of("text");
    ASSERT_EQ(texts.size(), 6u);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(texts[c].font, OrderFormFont::Title);
        EXPECT_DOUBLE_EQ(texts[c].c, 14);
        EXPECT_DOUBLE_EQ(texts[c].a, l.col_start[c] + 10);
        // The baseline lies a third of the font size under the middle of the row, which makes the
        // letters look centred. Here that is 14 / 3, about 4.7 points.
        EXPECT_DOUBLE_EQ(texts[c].b, top - r / 2 - 14.0 / 3);
        EXPECT_EQ(texts[c].anchor, TextAnchor::Baseline);
    }
    EXPECT_EQ(texts[0].text, "عکس");
    EXPECT_EQ(texts[2].text, "تعداد");
    // The long title: cut and ended with "...", no wider than its column - 20.
    const std::string& cut = texts[1].text;
    ASSERT_GE(cut.size(), 3u);
    EXPECT_EQ(cut.substr(cut.size() - 3), "...");
    // The column leaves 160.3 points, room for 26 characters at 6 each. The cut text is thus 23
    // letters and the three dots, 156 points wide. The second check proves that as much as
    // possible was kept, since one more character would need 162.
    EXPECT_LE(6.0 * static_cast<double>(cut.size()), l.col_width[1] - 20);
    EXPECT_GT(6.0 * static_cast<double>(cut.size() + 1), l.col_width[1] - 20);
    // Names: the field's value, else the file name with its extension; never shortened.
    const std::string names[3] = {"A-100", "p1.png", "p2.png"};
    for (int i = 0; i < 3; ++i) {
        const Call& t = texts[static_cast<size_t>(3 + i)];
        EXPECT_EQ(t.text, names[i]);
        EXPECT_EQ(t.font, OrderFormFont::Row);
        EXPECT_DOUBLE_EQ(t.c, 12);
        EXPECT_DOUBLE_EQ(t.a, l.col_start[1] + 10);
        // Names follow the same rule as titles at size 12, hence 4 points below the middle of
        // their row.
        EXPECT_DOUBLE_EQ(t.b, top - (i + 1) * r - r / 2 - 4);
    }

    // Pictures: fitted into the square, lower-left corner at (x1 + 10, y_i - r + 5).
    const auto pictures = canvas.of("picture");
    ASSERT_EQ(pictures.size(), 3u);
    // The side is 155 here, more than the photo's 120, so the pictures keep their own size of 120
    // by 80. The formulas below would also cover a smaller square.
    const int side = l.picture_side();
    for (int i = 0; i < 3; ++i) {
        const Call& p = pictures[static_cast<size_t>(i)];
        EXPECT_DOUBLE_EQ(p.a, 50);
        EXPECT_DOUBLE_EQ(p.b, top - (i + 1) * r - r + 5);
        EXPECT_EQ(p.c, std::min(120, side));  // 120 x 80 photos, never enlarged
        EXPECT_EQ(p.d, std::round(p.c * 80 / 120));
    }
    // Boxes named by page (from 1) and row (from 0).
    const auto boxes = canvas.of("box");
    ASSERT_EQ(boxes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The page number is the last argument of the drawing call passed on unchanged, so it does
        // not depend on the number of products.
        EXPECT_EQ(boxes[static_cast<size_t>(i)].page, 2);
        EXPECT_EQ(boxes[static_cast<size_t>(i)].row, i);
        const PdfRect want = *l.quantity_box(i);
        EXPECT_DOUBLE_EQ(boxes[static_cast<size_t>(i)].b, want.y);
        EXPECT_DOUBLE_EQ(boxes[static_cast<size_t>(i)].d, want.height);
    }

    // Lines: the header rule (1.5), a row line per row (0.5), the two column
    // separators and the frame (1).
    const auto lines = canvas.of("line");
    // Ten lines in drawing order. The checks below address them by index, so a changed order in
    // the drawing code fails here even if the page looks the same.
    ASSERT_EQ(lines.size(), 1u + 3u + 2u + 4u);
    EXPECT_DOUBLE_EQ(lines[0].b, top - r);
    EXPECT_DOUBLE_EQ(lines[0].width, 1.5);
    // A row's line lies on its upper edge, so the first one is at the height of the header rule.
    // The last row has no line of its own underneath; the frame closes it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(lines[1 + i].b, top - (i + 1) * r);
        EXPECT_DOUBLE_EQ(lines[1 + i].width, 0.5);
        EXPECT_NEAR(lines[1 + i].c, A4_W - 40, 1e-9);
    }
    EXPECT_DOUBLE_EQ(lines[4].a, l.col_start[1]);
    EXPECT_DOUBLE_EQ(lines[5].a, l.col_start[2]);
    for (size_t k = 4; k < lines.size(); ++k) EXPECT_DOUBLE_EQ(lines[k].width, 1);

    // Without pictures: no picture title, no pictures, no first separator.
    cfg.show_images = false;
    RecordingCanvas plain;
    // The picture choice sits both in the settings and in the layout, so the layout has to be
    // built anew with false to match the changed setting.
    draw_order_form_page(plain, order_form_layout(A4_W, A4_H, 3, false), OrderFormStyle::pdf(), cfg, pointers(images), 1);
    EXPECT_EQ(plain.of("text").size(), 5u);
    EXPECT_EQ(plain.of("text")[0].text.substr(0, 1), "N");
    EXPECT_TRUE(plain.of("picture").empty());
    // One line fewer than before, nine in all, as just the separator between name and quantity
    // remains.
    EXPECT_EQ(plain.of("line").size(), 1u + 3u + 1u + 4u);

    // The preview's style: texts anchored by their top, its own line widths.
    RecordingCanvas preview;
    // The same layout, still measured upwards from the page's bottom, serves the preview; only the
    // style differs.
    draw_order_form_page(preview, l, OrderFormStyle::preview(), OrderFormConfig{}, pointers(images), 1);
    const auto pt = preview.of("text");
    EXPECT_EQ(pt[0].anchor, TextAnchor::Top);
    // A top-anchored text hangs down from its point, so the point has to lie above the middle of
    // the row: by a third of the size for titles, and by 6, half of 12, for names.
    EXPECT_DOUBLE_EQ(pt[0].b, top - r / 2 + 14.0 / 3);
    EXPECT_DOUBLE_EQ(pt[3].b, top - r - r / 2 + 6);
    const auto pl = preview.of("line");
    EXPECT_DOUBLE_EQ(pl[0].width, 2);
    EXPECT_DOUBLE_EQ(pl[1].width, 1);
    EXPECT_DOUBLE_EQ(pl.back().width, 2);
}

// The limit includes the dots. "short" is exactly 30 wide and stays whole, while "abcdefgh" has
// room for five characters, two of its own and three dots. The Persian title is cut between
// letters and not between bytes. If even the dots are too wide, they are returned anyway.
TEST(OrderFormPage, TitlesAreCutAtTheirEnd) {
    auto width = [](const std::string& t) { return 6.0 * static_cast<double>(QString::fromStdString(t).size()); };
    EXPECT_EQ(fit_title("short", 30, width), "short");
    EXPECT_EQ(fit_title("abcdefgh", 30, width), "ab...");
    EXPECT_EQ(fit_title("نام محصول", 36, width), "نام...");
    EXPECT_EQ(fit_title("abc", 5, width), "...");  // nothing left
}

// The turn stored in the photo is applied first and the user's turn on top of it; the fitting then
// works on the turned picture.
TEST(OrderFormPage, PicturesStandAsThePhotoAndTheUsersTurnSay) {
    // A 60 x 20 photo stored with orientation 6 (a clockwise quarter turn)
    // stands 20 x 60; the user's 90 degrees lays it down again.
    TempDir dir;
    const auto path = dir / "tagged.jpg";
    write_file(path, jpeg_with_exif_orientation(quadrants(60, 20), 6));
    ImageModel photo(path.string());
    // A limit of 200 is larger than the photo, which must not be enlarged, so the size shows the
    // turn alone.
    EXPECT_EQ(order_form_picture(photo, 200).size(), QSize(20, 60));
    // The user's turn is kept as text in the metadata, not as a number.
    photo.meta()["rotation"] = "90";
    EXPECT_EQ(order_form_picture(photo, 200).size(), QSize(60, 20));
    EXPECT_EQ(order_form_picture(photo, 30).size(), QSize(30, 10));  // fitted, proportions kept
    // A side of zero, a missing file and a file that cannot be decoded all give a null picture, so
    // a caller has to test for null before drawing.
    EXPECT_TRUE(order_form_picture(photo, 0).isNull());
    EXPECT_TRUE(order_form_picture(ImageModel((dir / "missing.jpg").string()), 50).isNull());
    write_file(dir / "broken.jpg", "not a picture");
    EXPECT_TRUE(order_form_picture(ImageModel((dir / "broken.jpg").string()), 50).isNull());
}

// The font is chosen for each text, not once for the page, and the PDF and preview canvases must
// agree on it.
TEST(OrderFormPage, AFontWithoutTheTextsLettersGivesWayToVazir) {
    const std::string latin_only = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    // The font comes from the system and not from the test folder, so the test stops here on a
    // machine without it.
    ASSERT_TRUE(std::filesystem::exists(latin_only));
    const auto vazir = get_vazir_font_path();
    ASSERT_TRUE(vazir);
    TempDir dir;
    {
        PdfWriter writer(dir / "fonts.pdf");
        writer.begin_page(A4_W, A4_H);
        PdfOrderFormCanvas canvas(writer, latin_only, true);
        EXPECT_EQ(canvas.row_font(), ORDER_FORM_CUSTOM_FONT);
        // The choice covers the whole string: "Model 7" stays in the catalogue font, but a single
        // Persian digit in "Model ۷" moves the Latin word to Vazir too.
        EXPECT_EQ(canvas.font_for(OrderFormFont::Row, "Model 7"), ORDER_FORM_CUSTOM_FONT);
        EXPECT_EQ(canvas.font_for(OrderFormFont::Title, "نام محصول"), PERSIAN_FORM_FONT_NAME);
        EXPECT_EQ(canvas.font_for(OrderFormFont::Row, "Model ۷"), PERSIAN_FORM_FONT_NAME);
        // Measured in the font it is set in.
        EXPECT_DOUBLE_EQ(canvas.text_width(OrderFormFont::Row, 12, "نام"),
                         writer.text_width(PERSIAN_FORM_FONT_NAME, 12, "نام"));
        writer.close();
    }
    {
        // Without a catalogue font, or with one that is missing: Vazir for everything.
        PdfWriter writer(dir / "vazir.pdf");
        // A path to a file that does not exist is handled like no font at all, without an error.
        PdfOrderFormCanvas canvas(writer, (dir / "gone.ttf").string(), true);
        EXPECT_EQ(canvas.title_font(), PERSIAN_FORM_FONT_NAME);
        EXPECT_EQ(canvas.row_font(), PERSIAN_FORM_FONT_NAME);
        writer.begin_page(10, 10);
        writer.close();
    }
    // The preview makes the same choice.
    QImage page(100, 100, QImage::Format_RGB32);
    ImageOrderFormCanvas preview(page, latin_only);
    // The preview picks a loaded font object, so the comparison is made on the font's file and not
    // on a registered name.
    EXPECT_EQ(preview.font_for(OrderFormFont::Row, 12, "Model 7").file(), latin_only);
    EXPECT_EQ(std::filesystem::path(preview.font_for(OrderFormFont::Row, 12, "محصول").file()),
              std::filesystem::path(*vazir));
}

TEST(OrderFormPage, WithoutVazirTitlesAreMeasuredWithTheStandardHelveticaWidths) {
    TempDir dir;
    PdfWriter writer(dir / "helvetica.pdf");
    // The last argument replaces the search for Vazir with one that finds nothing. Together with
    // the absent catalogue font this leaves the built-in Helvetica faces, bold for titles and
    // regular for rows.
    PdfOrderFormCanvas canvas(writer, std::nullopt, true, [] { return std::optional<std::filesystem::path>{}; });
    EXPECT_EQ(canvas.title_font(), PdfWriter::HELVETICA_BOLD);
    EXPECT_EQ(canvas.row_font(), PdfWriter::HELVETICA);
    // Helvetica-Bold: Q 778, u 611, a 556, n 611, t 333, i 278, t 333, y 556.
    EXPECT_NEAR(canvas.text_width(OrderFormFont::Title, 14, "Quantity"), 4056 * 14 / 1000.0, 1e-9);
    // Helvetica: Q 778, t 278, y 500.
    EXPECT_NEAR(canvas.text_width(OrderFormFont::Row, 12, "Qty"), 1556 * 12 / 1000.0, 1e-9);
    // The ellipsis rule with those widths: a title in a column of 80 points
    // keeps what fits in 60 with the "..." (3 x 333 in bold).
    auto width = [&](const std::string& t) { return canvas.text_width(OrderFormFont::Title, 14, t); };
    // "Quantity" alone would fit in 60 points, but the full title does not, and room for the dots
    // has to come out of the same 60. That costs the word its last two letters.
    const std::string cut = fit_title("Quantity per box", 60, width);
    // "Quanti..." is 4166 units (58.3 points), "Quantit..." 4499 (63.0).
    EXPECT_EQ(cut, "Quanti...");
    writer.begin_page(10, 10);
    writer.close();
}
