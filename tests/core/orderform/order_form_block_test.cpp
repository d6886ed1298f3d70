// The order-form block end to end: a catalogue written by the generator with
// its real order-form writer, read back by MuPDF, poppler and qpdf, and the
// same pages drawn for the preview.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "core/orderform/order_form_pdf.h"
#include "core/orderform/order_form_preview.h"
#include "core/pdf/pdf_generator.h"
#include "core/records/catalog_config.h"
#include "core/templates/template_record.h"
#include "core/pdf/pdf_test_helpers.h"
#include "support/sample_images.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// The template shows one main image per page, so a catalogue has as many image pages as products.
// The page totals below rest on this. Its "code" field is the one the forms read product names
// from.
Value a4_template(const std::string& id) {
    Value cfg = Value::object();
    cfg["page"] = Value{{"size", "A4"}, {"orientation", "portrait"}, {"background_color", "#FFFFFF"}};
    cfg["decorations"] = Value::array({Value{{"type", "main_image"}, {"id", "main_image_0"},
                                             {"position", {{"x", 10}, {"y", 10}}},
                                             {"size", {{"width", 50}, {"height", 50}}}}});
    cfg["fields"] = Value::array({Value{{"id", "code"}, {"type", "text"}}});
    return Value{{"id", id}, {"name", "A4"}, {"config", cfg}};
}

// Replaces real page composition: it ignores the photo and the fields and returns a plain tinted
// page of the template's size at the asked scale. The order-form pages do not pass through it, so
// what the tests read from them comes from the real writer.
QImage blank_page(const QImage&, const Value& tmpl, const CatalogConfig&, const Value&, int, const ImageList*,
                  const ImageModel*, double scale) {
    const PageSize size = get_page_size_from_template(tmpl);
    // Sizes are cut to whole pixels, and the lower limit of 1 keeps a tiny scale from giving an
    // empty image.
    QImage img(std::max(1, static_cast<int>(size.first * scale)), std::max(1, static_cast<int>(size.second * scale)),
               QImage::Format_RGB888);
    img.fill(QColor(200, 220, 240));
    return img;
}

// Holds the photos and templates on disk together with the images that refer to them by path. The
// object must outlive the generator and preview calls that use it, since its temporary folder
// holds those files.
struct Catalogue {
    TempDir dir;
    ImageList images;
    explicit Catalogue(int count) {
        for (int i = 0; i < count; ++i) {
            const auto path = dir / ("item_" + std::to_string(i + 1) + ".png");
            product_photo(90, 60).save(QString::fromStdString(path.string()));
            ImageModel m(path.string());
            // Numbers start at 1 in both the file name and the code, so product 23 is "SKU-23" and
            // a code tells which row and page it should land on.
            m.meta()["code"] = "SKU-" + std::to_string(i + 1);
            images.push_back(std::move(m));
        }
        std::filesystem::create_directories(dir / "templates");
        // The file's base name, the id inside it and the configured template id are all "a4", so
        // they have to be changed together.
        write_file(dir / "templates" / "a4.json", a4_template("a4").dump());
    }
};

}  // namespace

// With 10 items per page, 23 products need three form pages with 10, 10 and 3 rows. Together with
// 23 image pages that makes 26.
TEST(OrderFormBlock, TwentyThreeProductsGiveThreePagesOfTypeableFieldsAtTheirPlace) {
    Catalogue cat(23);
    CatalogConfig cfg;
    cfg.template_id = "a4";
    // The block is placed in the middle, after image page 5, so a wrong insertion point shows up
    // as fields on the wrong pages.
    cfg.order_form_config = OrderFormConfig::from_value(
        Value{{"enabled", true}, {"position", "after"}, {"after_page", 5}, {"items_per_page", 10}, {"product_field", "code"}});
    PDFGenerator gen(cfg);
    // The template folder and the page composer have to be set before the PDF is created, because
    // the run needs both to draw the image pages.
    gen.set_template_store(cat.dir / "templates");
    gen.set_page_composer(blank_page);
    std::vector<std::pair<int, int>> progress;
    const auto out = cat.dir / "catalogue.pdf";
    ASSERT_TRUE(gen.create_pdf(cat.images, out, [&](int c, int t) { progress.emplace_back(c, t); })) << gen.last_error();
    const PdfRunResult& r = gen.result();
    EXPECT_EQ(r.pages_planned, 26);
    EXPECT_EQ(r.pages_written, 26);
    EXPECT_TRUE(r.left_out.empty());
    EXPECT_TRUE(r.skipped.empty());
    // The block's pages are counted by themselves.
    const std::vector<std::pair<int, int>> block = {{1, 3}, {2, 3}, {3, 3}};
    // Looks for the three steps as an unbroken run anywhere in the reported progress. Each has 3
    // as its total, not 26, so a listener sees the count start again for the block.
    EXPECT_NE(std::search(progress.begin(), progress.end(), block.begin(), block.end()), progress.end());

    const PdfInfo info = read_pdf(out);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_EQ(info.page_sizes.size(), 26u);
    // Fields on pages 6, 7 and 8 (1-based) only: 10, 10 and 3 rows.
    std::map<int, std::vector<std::string>> by_page;
    for (const PdfFieldInfo& w : info.widgets) {
        EXPECT_EQ(w.kind, "text") << w.name;
        EXPECT_EQ(w.flags & 1, 0) << w.name;  // not read-only
        EXPECT_TRUE(w.has_appearance) << w.name;
        EXPECT_EQ(w.value, "");
        // The map is ordered by page, so its first key is the lowest page with a field.
        by_page[w.page].push_back(w.name);
    }
    ASSERT_EQ(by_page.size(), 3u);
    const int first_form_page = by_page.begin()->first;
    const int rows[3] = {10, 10, 3};
    for (int p = 0; p < 3; ++p) {
        // Indexing the map adds an empty list for a page without fields, so a gap between form
        // pages fails the size check below instead of reading outside the data.
        const auto& names = by_page[first_form_page + p];
        ASSERT_EQ(names.size(), static_cast<size_t>(rows[p]));
        // Names use a page number counted from 1 within the block and a row counted from 0. The
        // first box is order_qty_1_0 and the last is order_qty_3_2, whatever the page's place in
        // the document.
        for (int i = 0; i < rows[p]; ++i)
            EXPECT_NE(std::find(names.begin(), names.end(), order_quantity_field_name(p + 1, i)), names.end());
    }
    EXPECT_EQ(first_form_page, 5);  // 0-based: right after image page 5

    // The row text is in the page: the product field's values and the titles.
    const std::string& third = info.page_text[7];
    EXPECT_NE(third.find("SKU-23"), std::string::npos) << third;
    EXPECT_EQ(third.find("SKU-20"), std::string::npos) << third;

    // Another reader: poppler sees the same 23 fields.
    int rc = -1;
#ifdef MIRVALTO_POPPLER_FIELDS
    const std::string lines = run_command(std::string(MIRVALTO_POPPLER_FIELDS) + " " + quote(out), &rc);
    ASSERT_EQ(rc, 0) << lines;
    // The tabs around the name make this an exact match on a whole column, and the next column
    // must give the type as text.
    EXPECT_NE(lines.find("\torder_qty_1_0\ttext\t"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\torder_qty_3_2\ttext\t"), std::string::npos) << lines;
    // Row 3 would be a fourth row on the last page. This check and the line count of 23 rule out
    // boxes drawn for rows without a product.
    EXPECT_EQ(lines.find("order_qty_3_3"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 23) << lines;
#endif
    rc = -1;
    // qpdf ends with a non-zero code for warnings as well as errors, so even a damaged structure
    // that it can repair fails the test.
    const std::string check = run_command("qpdf --check " + quote(out) + " 2>&1", &rc);
    EXPECT_EQ(rc, 0) << check;
    // For a person to look at: the file, when a folder is named.
    if (const char* shots = std::getenv("MIRVALTO_SHOT_DIR"); shots && *shots)
        std::filesystem::copy_file(out, std::filesystem::path(shots) / "order_form_23.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}

// The form is switched on but its selection matches none of the three products. No form page may
// be added, and the planned count must agree with the pages in the file.
TEST(OrderFormBlock, NoSelectedProductGivesNoBlockAndNoEmptyPage) {
    Catalogue cat(3);
    CatalogConfig cfg;
    cfg.template_id = "a4";
    cfg.order_form_config = OrderFormConfig::from_value(
        Value{{"enabled", true}, {"position", "start"}, {"products_type", "specific"}, {"specific_pages", {99}}});
    PDFGenerator gen(cfg);
    gen.set_template_store(cat.dir / "templates");
    gen.set_page_composer(blank_page);
    const auto out = cat.dir / "none.pdf";
    ASSERT_TRUE(gen.create_pdf(cat.images, out)) << gen.last_error();
    const PdfInfo info = read_pdf(out);
    EXPECT_EQ(info.page_sizes.size(), 3u);
    EXPECT_TRUE(info.widgets.empty());
    EXPECT_EQ(gen.result().pages_planned, 3);

    // The preview has to reach the same decision by itself: a null image plus a status text, not a
    // page with an empty table.
    const OrderFormPreview preview =
        render_order_form_page_preview(*cfg.order_form_config, cat.images, a4_template("a4"), 0);
    EXPECT_TRUE(preview.page.isNull());
    EXPECT_EQ(preview.status, ORDER_FORM_PREVIEW_NO_PRODUCTS);
}

// Checks the bitmap by single pixels at places worked out from the layout. The samples stay a few
// pixels away from edges, so rounding does not decide the result.
TEST(OrderFormBlock, ThePreviewDrawsTheSamePage) {
    Catalogue cat(23);
    OrderFormConfig form = OrderFormConfig::from_value(Value{{"enabled", true}, {"items_per_page", 10}});
    const Value tmpl = a4_template("a4");
    // The page index counts from 0, so 2 is the third and last page, with 3 of the 23 products.
    const OrderFormPreview last = render_order_form_page_preview(form, cat.images, tmpl, 2);
    ASSERT_FALSE(last.page.isNull()) << last.status;
    EXPECT_EQ(last.page.size(), QSize(595, 841));  // whole pixels of A4
    EXPECT_EQ(last.page.format(), QImage::Format_RGB888);

    // The layout is computed from the whole-pixel size and not from exact A4 points, since the
    // positions have to match the bitmap. The 3 is the row count of this last page.
    const OrderFormLayout l = order_form_layout(595, 841, 3, true);
    // Layout heights grow upwards from the bottom edge as in PDF, while image rows grow downwards,
    // hence the subtraction from 841.
    auto at = [&](double x, double pdf_y) { return last.page.pixelColor(static_cast<int>(x), static_cast<int>(841 - pdf_y)); };
    // The header band, grey, 100 px below the top edge.
    EXPECT_EQ(at(l.right() - 4, l.top - 4), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(at(l.right() - 4, l.top + 4), QColor(Qt::white));
    // The frame's left edge and the bottom line, 80 px above the bottom.
    EXPECT_EQ(at(40, l.bottom + 30), QColor(Qt::black));
    EXPECT_EQ(at(300, l.bottom), QColor(Qt::black));
    EXPECT_EQ(at(300, l.bottom - 5), QColor(Qt::white));
    // The last row's quantity box: an outline, white inside.
    const PdfRect box = *l.quantity_box(2);
    EXPECT_EQ(at(box.x, box.y + box.height / 2), QColor(Qt::black));
    EXPECT_EQ(at(box.x + box.width / 2, box.y + box.height / 2), QColor(Qt::white));
    // The picture sits in its cell: not white at its middle.
    const int side = l.picture_side();
    // The photo is 90 by 60 and the cell's square about 155, so it is drawn unscaled, and its
    // middle lies 45 across and 30 up from its lower-left corner.
    EXPECT_NE(at(l.picture_x() + 45, l.picture_y(0) + 30), QColor(Qt::white)) << side;
    // Text was drawn in the name column of the first row.
    bool ink = false;
    for (int x = static_cast<int>(l.col_start[1]) + 10; x < static_cast<int>(l.col_start[2]) && !ink; ++x)
        for (int y = static_cast<int>(841 - l.row_top(0)); y < static_cast<int>(841 - l.row_top(0) + l.row_height); ++y)
            if (last.page.pixelColor(x, y).lightness() < 100) ink = true;
    EXPECT_TRUE(ink);

    // A page past the block's end shows the header alone.
    const OrderFormPreview past = render_order_form_page_preview(form, cat.images, tmpl, 5);
    ASSERT_FALSE(past.page.isNull());
    // With no rows the header takes the whole band from 80 up to 741. A spot 5 above the bottom
    // line is therefore grey here, while on the three-row page above it was plain white.
    const OrderFormLayout header_only = order_form_layout(595, 841, 0, true);
    EXPECT_EQ(past.page.pixelColor(300, static_cast<int>(841 - (header_only.bottom + 5))), QColor(0xE0, 0xE0, 0xE0));
}

// One catalogue font cannot serve both scripts here, so the form must use two: the chosen font for
// the Latin codes and Vazir for the Persian titles.
TEST(OrderFormBlock, ACatalogueFontWithoutPersianLettersLeavesThePersianTextToVazir) {
    Catalogue cat(3);
    CatalogConfig cfg;
    cfg.template_id = "a4";
    cfg.font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";  // Latin, no Arabic script
    cfg.order_form_config = OrderFormConfig::from_value(Value{{"enabled", true}, {"product_field", "code"}});
    PDFGenerator gen(cfg);
    gen.set_template_store(cat.dir / "templates");
    gen.set_page_composer(blank_page);
    const auto out = cat.dir / "fonts.pdf";
    ASSERT_TRUE(gen.create_pdf(cat.images, out)) << gen.last_error();
    int rc = -1;
    // Limits the font list to page 4, the form page that follows the three image pages, so fonts
    // used elsewhere in the file cannot satisfy the checks.
    const std::string fonts = run_command("pdffonts -l 4 -f 4 " + quote(out) + " 2>&1", &rc);
    ASSERT_EQ(rc, 0) << fonts;
    EXPECT_NE(fonts.find("DejaVuSerif"), std::string::npos) << fonts;  // the Latin names
    EXPECT_NE(fonts.find("Vazir"), std::string::npos) << fonts;        // the Persian titles
    // Every title and name is in the page's text: nothing dropped as an empty box.
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.page_text.size(), 4u);
    for (const char* t : {"SKU-1", "SKU-3"}) EXPECT_NE(info.page_text[3].find(t), std::string::npos) << info.page_text[3];
    // The Persian titles are searched in the text that the second reading helper returns for the
    // document, while the codes are checked in the form page's own text.
    const std::string all = page_text(out);
    for (const char* t : {"عکس", "نام محصول", "تعداد"}) EXPECT_NE(all.find(t), std::string::npos) << all;
    if (const char* shots = std::getenv("MIRVALTO_SHOT_DIR"); shots && *shots)
        std::filesystem::copy_file(out, std::filesystem::path(shots) / "order_form_user_font.pdf",
                                   std::filesystem::copy_options::overwrite_existing);
}
