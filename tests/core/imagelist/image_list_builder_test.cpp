// The image-list builder end to end: groups and photos, the summary, pages
// drawn and kept encoded, photos standing upright, calculated cells, a
// cancelled build, and the table pages written as the catalogue PDF.
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/imagelist/image_list_drawing.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_test_helpers.h"
#include "support/sample_images.h"
#include "support/test_support.h"
#include "support/xlsx_builder.h"

using namespace mirvalto;
using test::TableCell;
using test::TempDir;

namespace {

// Pixels per point at 200 dots per inch. Layout sizes in these tests are in points, and
// multiplying by S gives the position in the drawn page.
constexpr double S = 200.0 / 72.0;

// The limits leave a gap between 100 and 170, so colours shifted a little by JPEG coding still get
// their letter, while a blend of two quadrants falls through to the question mark.
char colour_name(QRgb c) {
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 170 && g > 170 && b < 100) return 'Y';
    if (r > 170 && g < 100 && b < 100) return 'R';
    if (r < 100 && g > 170 && b < 100) return 'G';
    if (r < 100 && g < 100 && b > 170) return 'B';
    return '?';
}

// The box of pixels darker than paper inside `area`.
QRect ink_box(const QImage& page, const QRect& area) {
    // Starts as a null rectangle, which united() ignores, so the first dark pixel sets the box and
    // a blank area returns an empty one. The loops are clamped to the page because reading a pixel
    // outside an image is invalid.
    QRect box;
    for (int y = std::max(0, area.top()); y <= std::min(page.height() - 1, area.bottom()); ++y)
        for (int x = std::max(0, area.left()); x <= std::min(page.width() - 1, area.right()); ++x) {
            const QRgb c = page.pixel(x, y);
            // One channel below 235 is enough. Pure yellow is bright in red and green and is
            // caught by its blue alone.
            if (qRed(c) < 235 || qGreen(c) < 235 || qBlue(c) < 235) box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

ImageModel photo(const std::filesystem::path& p, std::optional<std::string> rotation = std::nullopt) {
    // Every photo gets a metadata object of its own, so a rotation set on one cannot show up on
    // another. The key is left out when no rotation is given, which lets a test ask whether it is
    // present.
    ImageModel m(p.string(), std::nullopt, 0, std::make_shared<Value>(Value::object()));
    if (rotation) m.meta()["rotation"] = *rotation;
    return m;
}

std::shared_ptr<const SheetTable> sheet(const std::vector<std::string>& headers,
                                        const std::vector<std::vector<TableCell>>& rows) {
    return std::make_shared<const SheetTable>(test::sheet_table(headers, rows));
}

}  // namespace

// Match cells are compared with file names without regard to letter case or outer spaces: p1 and
// "P1 " form one group on p1.jpg, and p2 finds P2.jpg.
TEST(ImageListBuilder, GroupsSummaryAndEncodedPages) {
    TempDir dir;
    test::write_file(dir / "p1.jpg", test::jpeg_with_exif_orientation(test::product_photo(300, 200), 1));
    test::write_file(dir / "P2.jpg", test::jpeg_with_exif_orientation(test::product_photo(300, 200), 1));
    const auto df = sheet({"code", "price"}, {{"p1", "10"}, {"nope", "1"}, {"p2", "20"}, {"P1 ", "30"},
                                              {TableCell(), "5"}, {"gone", "2"}, {"x", "3"}, {"y", "4"},
                                              {"z", "5"}, {"w", "6"}, {"v", "7"}});
    ImageList images = {photo(dir / "p1.jpg"), photo(dir / "P2.jpg")};
    ImageListTableBuilder b(df, "code", images, Value{{"column_order", {"image", "code", "price"}}});
    // The row total is known from construction on, while pages exist only after build().
    EXPECT_EQ(b.summary["total_rows"], 11);
    EXPECT_EQ(b.page_count(), 0);
    // The builder owns its copies: later edits of the caller's records do not reach it.
    images[0].meta()["rotation"] = "90";
    EXPECT_FALSE(b.images[0].meta().contains("rotation"));

    ASSERT_TRUE(b.build());
    // The eleven rows split into three kept, seven whose key has no photo, and one with an empty
    // match cell that is counted in neither number.
    EXPECT_EQ(b.summary["kept_rows"], 3);
    EXPECT_EQ(b.summary["filtered_without_image"], 7);
    // The sample stops at five keys in sheet order, so w and v are counted but not listed.
    EXPECT_EQ(b.summary["sample_missing_keys"], (Value{"nope", "gone", "x", "y", "z"}));
    EXPECT_DOUBLE_EQ(b.page_width, 595);
    EXPECT_DOUBLE_EQ(b.page_height, 842);
    ASSERT_EQ(b.page_count(), 1);
    const QImage page = b.decode_page(0);
    // Pixel sizes are cut down, not rounded: 595 x 200 / 72 is 1652.8 and gives 1652, and 842
    // points give 2338.
    EXPECT_EQ(page.size(), QSize(1652, 2338));
    EXPECT_TRUE(b.decode_page(1).isNull());
    // The size passed in is a box to fit into with the proportions kept. Width is the tighter side
    // here: 413 x 2338 / 1652 is 584.5, hence 585 and not 600.
    EXPECT_EQ(b.decode_page(0, QSize(413, 600)).size(), QSize(413, 585));
    // Kept encoded: a fraction of the 11.6 MB bitmap.
    EXPECT_LT(b.tables.encoded_bytes(), 2'000'000);
    // The header band's fill.
    EXPECT_EQ(QColor(page.pixel(400, 17 * S + 20)), QColor("#E3F2FD"));

    // Match cells all empty: no page, and nothing counted as filtered.
    ImageListTableBuilder empty(sheet({"code", "n"}, {{TableCell(), "1"}, {TableCell(), "2"}}), "code", images,
                                Value::object());
    ASSERT_TRUE(empty.build());
    EXPECT_EQ(empty.page_count(), 0);
    EXPECT_EQ(empty.summary["total_rows"], 2);
    EXPECT_EQ(empty.summary["filtered_without_image"], 0);
    EXPECT_EQ(empty.summary["kept_rows"], 0);
    // No sheet, or a match column it lacks: false, results untouched.
    ImageListTableBuilder none(nullptr, "code", images, Value::object());
    // A false result means the input could not be used. That differs from a build that succeeds
    // with nothing to draw, as with the empty match cells above.
    EXPECT_FALSE(none.build());
    ImageListTableBuilder wrong(df, "missing", images, Value::object());
    EXPECT_FALSE(wrong.build());
    // An empty column order yields no pages but still counts as built.
    ImageListTableBuilder no_columns(df, "code", images, Value{{"column_order", Value::array()}});
    EXPECT_TRUE(no_columns.build());
    EXPECT_EQ(no_columns.page_count(), 0);
    EXPECT_EQ(no_columns.summary["kept_rows"], 3);
}

TEST(ImageListBuilder, PhotosStandUprightAsTheUserTurnedThem) {
    TempDir dir;
    // A landscape file tagged "turn a quarter clockwise", and a portrait file the user turned by 180.
    test::write_file(dir / "p1.jpg", test::jpeg_with_exif_orientation(test::quadrants(400, 200), 6, 95));
    test::write_file(dir / "p2.jpg", test::jpeg_with_exif_orientation(test::quadrants(200, 400), 1, 95));
    const ImageList images = {photo(dir / "p1.jpg"), photo(dir / "p2.jpg", "180")};
    ImageListTableBuilder b(sheet({"code"}, {{"p1"}, {"p2"}}), "code", images,
                            Value{{"products_per_page", 5}, {"column_order", {"image", "code"}}});
    ASSERT_TRUE(b.build());
    ASSERT_EQ(b.page_count(), 1);
    const QImage page = b.decode_page(0).convertToFormat(QImage::Format_RGB32);
    // Two rows of 379 points each; the photo column is 336.6 points wide from the margin.
    const int x0 = static_cast<int>(17 * S) + 8, x1 = static_cast<int>((17 + 336.6) * S) - 8;
    // The header ends at 67 points and the rows at 825, which is 842 less the margin of 17. The
    // page may take five products, but the two present share all 758 points.
    const double rows[] = {67, 446, 825};
    // The test picture reads R G B Y in the order top left, top right, bottom left, bottom right.
    // A quarter turn clockwise moves bottom left to top left and gives BRYG; a half turn reverses
    // the order and gives YBGR.
    const std::vector<std::string> expected = {"BRYG", "YBGR"};  // TL TR BL BR
    for (int r = 0; r < 2; ++r) {
        // The area is drawn in from the cell's edges so that ruled lines are not taken for part of
        // the photo.
        const QRect area(QPoint(x0, static_cast<int>(rows[r] * S) + 14), QPoint(x1, static_cast<int>(rows[r + 1] * S) - 14));
        const QRect box = ink_box(page, area);
        ASSERT_FALSE(box.isEmpty()) << r;
        // Upright, the photo is twice as high as wide. The factor 1.8 leaves room for rounding and
        // soft edges, while a photo left lying down would give about 0.5.
        EXPECT_GT(box.height(), box.width() * 1.8) << "row " << r << " is not upright";
        // Samples are taken a quarter of the way in from each side, at the middle of the quadrants
        // and away from their blended seams.
        const int qx = box.width() / 4, qy = box.height() / 4;
        std::string seen;
        for (const QPoint p : {QPoint(box.left() + qx, box.top() + qy), QPoint(box.right() - qx, box.top() + qy),
                               QPoint(box.left() + qx, box.bottom() - qy), QPoint(box.right() - qx, box.bottom() - qy)})
            seen += colour_name(page.pixel(p));
        EXPECT_EQ(seen, expected[static_cast<std::size_t>(r)]) << "row " << r;
    }
}

TEST(ImageListBuilder, CalculatedCellsAndLookalikeHeaders) {
    TempDir dir;
    test::write_file(dir / "a.jpg", test::jpeg_with_exif_orientation(test::product_photo(120, 120), 1));
    test::write_file(dir / "b.jpg", test::jpeg_with_exif_orientation(test::product_photo(120, 120), 1));
    // Without the photo column: three equal columns.
    const auto df = sheet({"code", "price", "count", "calc_note"},
                          {{"a", "10", "0", TableCell()}, {"b", "10", "4", "seen"}});
    // The three ids look alike but are different things: calc_1 is a defined calculation,
    // calc_note is a sheet header that merely starts the same way, and calc_9 is neither.
    const ImageListSettings settings = ImageListSettings::from_config(
        Value{{"products_per_page", 5},
              {"column_order", {"calc_1", "calc_note", "calc_9"}},
              {"calculated_columns", {{{"id", "calc_1"}, {"name", "ratio"}, {"operation", "divide"},
                                       {"columns", {"price", "count"}}}}}});
    // The groups are written by hand, one row each, so that layout and drawing are tested without
    // running a build.
    std::vector<KeptGroup> groups = {{"a", 0, {0}}, {"b", 1, {1}}};
    const ImageListLayout L = lay_out_image_list(settings, *df, "code", groups);
    const ImageList images = {photo(dir / "a.jpg"), photo(dir / "b.jpg")};
    // The inputs hold the addresses of the layout, settings, sheet and photos, so these must stay
    // alive until the page is drawn.
    const ImageListDrawInputs in{&L, &settings, df.get(), &images, "code", std::nullopt};
    const QImage page = draw_image_list_page(in, 0, S).convertToFormat(QImage::Format_RGB32);
    // The width between the margins is 595 - 2 x 17 = 561 points, which makes each column 187
    // points wide.
    const double col = 561.0 / 3;
    // Gives the inside of a cell in pixels, counted from column 0 and from the first row below the
    // header. For column 1, row 0 it spans 578 to 1074 across and 200 to 1224 down, which keeps
    // the grid lines out.
    auto cell = [&](int c, int r) {
        const double top = 67 + r * 379.0;
        return QRect(QPoint(static_cast<int>((17 + c * col) * S) + 12, static_cast<int>(top * S) + 14),
                     QPoint(static_cast<int>((17 + (c + 1) * col) * S) - 12, static_cast<int>((top + 379) * S) - 14));
    };
    EXPECT_TRUE(ink_box(page, cell(0, 0)).isEmpty()) << "10 / 0 leaves the cell empty";
    EXPECT_FALSE(ink_box(page, cell(0, 1)).isEmpty()) << "10 / 4 shows 2.5";
    // The sheet's own cell is empty in this row, so nothing may be drawn, not even a placeholder.
    EXPECT_TRUE(ink_box(page, cell(1, 0)).isEmpty());
    EXPECT_FALSE(ink_box(page, cell(1, 1)).isEmpty()) << "a calc_ header is a sheet column";
    EXPECT_TRUE(ink_box(page, cell(2, 1)).isEmpty()) << "an unknown id shows nothing";
    // The calculated column's title is its name; the lookalike's is its header.
    EXPECT_FALSE(ink_box(page, QRect(QPoint(static_cast<int>(17 * S) + 10, static_cast<int>(17 * S) + 10),
                                     QPoint(static_cast<int>((17 + col) * S) - 10, static_cast<int>(67 * S) - 10)))
                     .isEmpty());
}

// Going from 200 to 150 dots per inch takes every size to about three quarters, in whole pixels:
// the group line goes from 8 to 6 and the title font from 38 to 29. The grid line stays at 2.
TEST(ImageListBuilder, TextLinesDoNotOverlapAndScalesShrinkTogether) {
    const ImageListDrawSizes at200 = image_list_draw_sizes(200.0 / 72);
    const ImageListDrawSizes at150 = image_list_draw_sizes(150.0 / 72);
    EXPECT_EQ((std::vector<int>{at200.header_outline, at200.grid_line, at200.group_line, at200.group_offset,
                                at200.padding, at200.title_font, at200.cell_font, at200.match_font}),
              (std::vector<int>{5, 2, 8, 10, 11, 38, 30, 58}));
    EXPECT_EQ((std::vector<int>{at150.header_outline, at150.grid_line, at150.group_line, at150.group_offset,
                                at150.padding, at150.title_font, at150.cell_font, at150.match_font}),
              (std::vector<int>{4, 2, 6, 8, 8, 29, 22, 43}));
    // Lines of one cell are a cell font apart at least, centred as a block.
    const auto middles = image_list_text_line_middles(3, 100, 300, at200);
    ASSERT_EQ(middles.size(), 3u);
    EXPECT_GE(middles[1] - middles[0], at200.cell_font);
    // The arguments are a top and a height, not a top and a bottom: 100 + 300 / 2 is the expected
    // centre of 250. The first and last lines must lie equally far from it.
    EXPECT_NEAR((middles[0] + middles[2]) / 2, 250, 1e-9);
    EXPECT_NEAR(image_list_text_line_middles(1, 100, 300, at200)[0], 250, 1e-9);
}

TEST(ImageListBuilder, CancelledBuildKeepsNothing) {
    TempDir dir;
    test::write_file(dir / "a.jpg", test::jpeg_with_exif_orientation(test::product_photo(100, 100), 1));
    std::atomic<bool> cancel{true};
    ImageListTableBuilder b(sheet({"code"}, {{"a"}}), "code", {photo(dir / "a.jpg")}, Value::object());
    ImageListBuildControl control;
    // The control keeps a pointer to the flag, so the flag must outlive the build. It is atomic so
    // that another thread can set it while pages are being drawn.
    control.cancel = &cancel;
    EXPECT_FALSE(b.build(control));
    EXPECT_EQ(b.page_count(), 0);
    // The same builder is used again: a cancelled build must leave it able to run a full one.
    cancel = false;
    std::vector<std::pair<int, int>> progress;
    control.progress = [&](int d, int t) { progress.emplace_back(d, t); };
    EXPECT_TRUE(b.build(control));
    // Progress is reported as done and total, here once for the only page.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 1}}));
}

// Follows the pages from the builder through the project context into a finished PDF. The match
// column is left out of the column order, which shows that rows can be grouped by a column that is
// not printed.
TEST(ImageListBuilder, TablePagesBecomeTheCatalogue) {
    TempDir dir;
    std::vector<std::vector<TableCell>> rows;
    ImageList images;
    for (int k = 0; k < 12; ++k) {
        std::string name = "item";
        name += std::to_string(k);
        test::write_file(dir / (name + ".jpg"), test::jpeg_with_exif_orientation(test::product_photo(160, 120), 1));
        images.push_back(photo(dir / (name + ".jpg")));
        rows.push_back({TableCell(name), TableCell::num(std::to_string(k * 1000))});
    }
    AppContext ctx;
    ctx.project.image_list_table_builder = std::make_shared<ImageListTableBuilder>(
        sheet({"code", "price"}, rows), "code", images,
        Value{{"page_size", "A6"}, {"page_orientation", "landscape"}, {"column_order", {"image", "price"}}});
    ASSERT_TRUE(ctx.project.image_list_table_builder->build());
    const int pages = ctx.project.image_list_table_builder->page_count();
    // With a single page, the count compared below could not show that every page is written.
    ASSERT_GT(pages, 1);
    CatalogConfig cfg;
    cfg.catalog_name = "Tables";
    // The generator receives the address of the context, so the context has to outlive it.
    PDFGenerator gen(cfg, &ctx);
    const auto out = dir / "list.pdf";
    // The product list is empty on purpose; the pages come from the builder stored in the context.
    ASSERT_TRUE(gen.create_pdf({}, out)) << gen.last_error();
    const test::PdfInfo info = test::read_pdf(out);
    ASSERT_EQ(static_cast<int>(info.page_sizes.size()), pages);
    // PDF page sizes are in points: A6 on its side is 420 by 298.
    EXPECT_NEAR(info.page_sizes[0].first, 420, 0.01);
    EXPECT_NEAR(info.page_sizes[0].second, 298, 0.01);
    const QImage first = test::mupdf_first_image(out, 0);
    // The embedded picture has the size of the drawn page at 200 dots per inch: 420 x 200 / 72 is
    // 1166.7, cut to 1166, and 298 gives 827.
    EXPECT_EQ(first.size(), QSize(1166, 827));
    // No builder, or one without pages: the seam offers nothing.
    EXPECT_FALSE(image_list_pages_from_builder(nullptr));
    auto unbuilt = std::make_shared<ImageListTableBuilder>(nullptr, "code", images, Value::object());
    EXPECT_FALSE(image_list_pages_from_builder(unbuilt));
}
