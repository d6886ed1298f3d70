// The preview's display pages are the PDF's pages, keyed by the identity of
// the records on them; the current page stays inside the plan; the jump
// entry reads Persian digits.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/catalog/catalog_category_index.h"
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_writer.h"
#include "core/preview/page_model.h"
#include "core/templates/template_record.h"
#include "core/pdf/pdf_test_helpers.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// Each main_image slot takes one entry, so slot_count is the number of entries on a page. Slots
// are 50 wide and start 60 apart (x = 10, 70, 130), so they do not overlap.
Value template_config(int slot_count) {
    Value decos = Value::array();
    for (int k = 0; k < slot_count; ++k)
        decos.push_back(Value{{"type", "main_image"}, {"id", "slot" + std::to_string(k)},
                              {"position", {{"x", 10 + 60 * k}, {"y", 10}}}, {"size", {{"width", 50}, {"height", 50}}}});
    return Value{{"page", {{"size", "A5"}, {"orientation", "portrait"}}}, {"decorations", decos}};
}

// A null pointer means no order form at all and is kept apart from JSON, which Value::parse must
// be able to read.
std::optional<OrderFormConfig> form(const char* json) {
    if (!json) return std::nullopt;
    return OrderFormConfig::from_value(Value::parse(json));
}

// The model's pages in one line: I<first entry> and F<block page>.
std::string model_pages(const PreviewPageModel& m) {
    std::ostringstream out;
    for (int d = 0; d < m.page_count(); ++d) {
        if (d) out << ' ';
        // Entries and form pages both count from 0. Five entries at two a page give "I0 I2 I4",
        // because an image page is named by its first entry and not by its own number.
        const PlanPage& p = *m.page(d);
        if (p.kind == PlanPageKind::OrderForm)
            out << 'F' << p.form_page;
        else
            out << 'I' << p.first_record;
    }
    return out.str();
}

}  // namespace

// For each catalogue the PDF generator walks its pages (recorded by its
// composer and order-form writer) in exactly the preview's display order.
TEST(PreviewPageModel, DisplayPagesAreThePdfsPagesOnATableOfCatalogues) {
    TempDir dir;
    std::vector<std::string> photos;
    for (int i = 0; i < 3; ++i) {
        photos.push_back((dir / ("p" + std::to_string(i) + ".jpg")).string());
        write_file(photos.back(), qt_jpeg(test_picture(40 + i, 30)));
    }
    struct Case {
        const char* name;
        int slot_count;
        std::vector<char> entries;  // P photo, S separator, D padding
        const char* order_form;
    };
    // The rows hold no expected order: the PDF made from the same entries is the reference. Each
    // row therefore has to be valid for both the generator and the model.
    const std::vector<Case> cases = {
        {"one a page", 1, {'P', 'P', 'P'}, nullptr},
        {"three a page, seven entries", 3, {'P', 'P', 'P', 'P', 'P', 'P', 'P'}, nullptr},
        {"form at the start, 2 pages", 1, std::vector<char>(12, 'P'), R"({"enabled":true,"position":"start","items_per_page":5})"},
        {"form at the end", 2, {'P', 'P', 'P', 'P', 'P'}, R"({"enabled":true,"position":"end"})"},
        {"form after page 1", 2, {'P', 'P', 'P', 'P', 'P'}, R"({"enabled":true,"position":"after","after_page":1})"},
        {"form after a page past the last", 1, {'P', 'P'}, R"({"enabled":true,"position":"after","after_page":40})"},
        {"unknown position counts as the end", 1, {'P', 'P', 'P'}, R"({"enabled":true,"position":"middle"})"},
        {"after without a page counts as the end", 1, {'P', 'P', 'P'}, R"({"enabled":true,"position":"after"})"},
        {"form on, no product", 1, {'S', 'D'}, R"({"enabled":true,"position":"start"})"},
        {"separators and paddings", 2, {'S', 'D', 'P', 'P', 'P', 'D', 'S', 'D', 'P'}, R"({"enabled":true,"position":"after","after_page":2})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageList images;
        int k = 0;
        for (char e : c.entries) {
            // k advances only on photos, so the three files repeat in turn: seven photos use files
            // 0, 1, 2, 0, 1, 2, 0.
            if (e == 'P') images.emplace_back(photos[static_cast<std::size_t>(k++ % 3)]);
            if (e == 'S') images.push_back(make_separator_image("دسته", k));
            if (e == 'D') images.push_back(make_padding_image());
        }
        const Value cfg = template_config(c.slot_count);
        PreviewPageModel model;
        // The model gets the same images, template configuration and order form as the generator
        // below; a difference in any of them would make the comparison meaningless.
        model.rebuild(build_page_plan(images, &cfg, form(c.order_form)), images);

        TempDir store;
        // The generator finds the template by its id in this store, so the file name, the id and
        // config.template_id have to agree.
        write_file(store / "tpl.json", Value{{"id", "tpl"}, {"name", "T"}, {"config", cfg}}.dump());
        CatalogConfig config;
        config.template_id = "tpl";
        config.order_form_config = form(c.order_form);
        PDFGenerator gen(config);
        gen.set_template_store(store.path());
        // Pages are made on the pool in any order: each image page carries
        // its index as its grey, and the file read back gives the order.
        gen.set_page_composer([&](const QImage&, const Value& tmpl, const CatalogConfig&, const Value&, int index,
                                  const ImageList*, const ImageModel*, double scale) {
            // The page is filled at the template's size times the scale, with at least one pixel
            // each way so that the image is never empty.
            const PageSize size = get_page_size_from_template(tmpl);
            QImage page(std::max(1, static_cast<int>(size.first * scale)), std::max(1, static_cast<int>(size.second * scale)),
                        QImage::Format_RGB32);
            // Steps of 20 grey levels leave room for small changes in the stored colour. The index
            // is the page's first entry and may not exceed 12: 13 would give 260, which qRgb cuts
            // to 4 and which would be read back as 0.
            page.fill(qRgb(20 * index, 20 * index, 20 * index));
            return page;
        });
        gen.set_order_form_writer([&](PdfWriter& canvas, const PagePlan& plan, const ImageList&, const Value&, double w,
                                      double h, const PdfProgressCallback&) {
            // Form pages are left blank on purpose: having no image is what tells them from image
            // pages when the file is read back.
            for (int f = 0; f < plan.form_pages; ++f) {
                canvas.begin_page(w, h);
                canvas.end_page();
            }
            return plan.form_pages;
        });
        ASSERT_TRUE(gen.create_pdf(images, dir / "out.pdf")) << gen.last_error();
        std::string pdf_pages;
        int form_page = 0;
        const std::size_t written = read_pdf(dir / "out.pdf").page_sizes.size();
        for (std::size_t p = 0; p < written; ++p) {
            // A page without an image is a form page, numbered in the order met. Otherwise the
            // grey is divided by 20 and rounded, so 41 still reads as entry 2.
            const QImage image = mupdf_first_image(dir / "out.pdf", static_cast<int>(p));
            std::ostringstream name;
            if (image.isNull())
                name << 'F' << form_page++;
            else
                name << 'I' << static_cast<int>(std::lround(qGray(image.pixel(2, 2)) / 20.0));
            pdf_pages += (pdf_pages.empty() ? "" : " ") + name.str();
        }
        EXPECT_EQ(model_pages(model), pdf_pages);
        // The generator's own count and the pages found in the file are checked separately, as
        // either could be wrong alone.
        EXPECT_EQ(gen.result().pages_written, model.page_count());
        EXPECT_EQ(read_pdf(dir / "out.pdf").page_sizes.size(), static_cast<std::size_t>(model.page_count()));
    }
}

TEST(PreviewPageModel, KeysAreTheIdentityOfThePagesRecords) {
    const std::string placeholder = get_blank_placeholder_path();
    // The same photo twice, and two structural pages on one placeholder file.
    ImageList images = {ImageModel("/p/a.jpg"), ImageModel("/p/a.jpg"), make_padding_image(), make_padding_image(),
                        ImageModel("/p/b.jpg")};
    // Confirms the setup: both paddings use one file, so a key made from the path alone would give
    // their pages the same render.
    ASSERT_EQ(images[2].path, images[3].path);
    const Value one = template_config(1);
    PreviewPageModel model;
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    ASSERT_EQ(model.page_count(), 5);
    std::set<PageKey> keys;
    for (int d = 0; d < 5; ++d) keys.insert(model.key(d));
    EXPECT_EQ(keys.size(), 5u) << "no two pages share a render";
    // Looking up a page's key leads back to its display index.
    EXPECT_EQ(model.index_of_key(model.key(3)), 3);

    // An entry inserted before page 3 shifts pages 3.. and leaves 0..2.
    std::vector<PageKey> before;
    for (int d = 0; d < 5; ++d) before.push_back(model.key(d));
    images.insert(images.begin() + 3, ImageModel("/p/new.jpg"));
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(model.key(d), before[static_cast<std::size_t>(d)]) << d;
    // Page 3 is new, while pages 4 and 5 hold old entries one place further on. Those get unseen
    // keys too, so a render cached for the earlier position is not used for them.
    for (int d = 3; d < 6; ++d)
        EXPECT_EQ(std::count(before.begin(), before.end(), model.key(d)), 0) << d;

    // Two a page: moving the last entry to the front changes every page it touches.
    const Value two = template_config(2);
    ImageList pairs = {ImageModel("/p/1.jpg"), ImageModel("/p/2.jpg"), ImageModel("/p/3.jpg"), ImageModel("/p/4.jpg")};
    model.rebuild(build_page_plan(pairs, &two, std::nullopt), pairs);
    const PageKey first = model.key(0), second = model.key(1);
    // Only the two entries on the second page trade places. Its key must change although it holds
    // the same entries, so their order counts, while the first page's key stays as it was.
    std::swap(pairs[2], pairs[3]);
    model.rebuild(build_page_plan(pairs, &two, std::nullopt), pairs);
    EXPECT_EQ(model.key(0), first);
    EXPECT_NE(model.key(1), second);
    // Order-form pages are not cached.
    model.rebuild(build_page_plan(pairs, &two, form(R"({"enabled":true,"position":"start"})")), pairs);
    // The empty key marks a page that is not to be cached.
    EXPECT_TRUE(model.key(0).empty());
    // The form pushes the first image page from display page 0 to 1, yet its key is unchanged: the
    // display index is not part of it, and a cached render stays usable when a form is added.
    EXPECT_EQ(model.key(1), first);
}

TEST(PreviewPageModel, CurrentPageStaysInsideThePlanAndPrefetchCentresOnImagePages) {
    ImageList images;
    for (int i = 0; i < 10; ++i) images.emplace_back("/p/" + std::to_string(i) + ".jpg");
    const Value one = template_config(1);
    PreviewPageModel model;
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    // The return value tells whether the current page changed: moving from 0 to 9 does. The next
    // call asks for 25, is clamped to 9 and reports no change.
    EXPECT_TRUE(model.set_current_index(9));
    EXPECT_FALSE(model.set_current_index(25)) << "past the last: clamped, unchanged";
    EXPECT_EQ(model.current_index(), 9);
    // Fewer pages: the current page is clamped to the new last one.
    images.resize(4);
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    EXPECT_EQ(model.current_index(), 3);
    images.clear();
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    // An empty plan keeps index 0, although no page 0 exists, so current_page() has to be checked
    // for null before use.
    EXPECT_EQ(model.current_index(), 0);
    EXPECT_EQ(model.current_page(), nullptr);

    for (int i = 0; i < 10; ++i) images.emplace_back("/p/" + std::to_string(i) + ".jpg");
    model.rebuild(build_page_plan(images, &one, std::nullopt), images);
    model.set_current_index(0);
    // The argument is the distance to reach on each side. From page 0 nothing lies before, so only
    // the following pages are listed.
    EXPECT_EQ(model.prefetch_order(3), (std::vector<int>{0, 1, 2, 3}));
    model.set_current_index(5);
    // The current page comes first, then at each distance the next page before the previous one:
    // 5, then 6 and 4, then 7 and 3.
    EXPECT_EQ(model.prefetch_order(2), (std::vector<int>{5, 6, 4, 7, 3}));
    // A block of 2 pages at the start: display page 5 is the third image page.
    model.rebuild(build_page_plan(images, &one, form(R"({"enabled":true,"position":"start","items_per_page":5})")), images);
    // The centre counts image pages only: display index 4 less the two form pages in front gives
    // image page 2, counted from 0.
    model.set_current_index(4);
    EXPECT_EQ(model.prefetch_centre(), 2);
    // On an order-form page of a block at the end: the last image page.
    model.rebuild(build_page_plan(images, &one, form(R"({"enabled":true,"position":"end","items_per_page":5})")), images);
    // Image pages take display indexes 0 to 9 and the form 10 and 11, so this is the form's last
    // page. It has no image page of its own, and the centre falls back to 9.
    model.set_current_index(11);
    EXPECT_EQ(model.current_page()->kind, PlanPageKind::OrderForm);
    EXPECT_EQ(model.prefetch_centre(), 9);
}

TEST(PreviewPageModel, JumpEntryReadsLatinAndPersianDigits) {
    struct Case {
        const char* text;
        PageEntryError error;
        int page;
    };
    // Spaces around the number and a leading plus are accepted, and both Persian and Arabic-Indic
    // digits are read. A negative number is below one, but a lone minus is not a number. The
    // twenty-digit entry does not fit in 64 bits and must still be reported as above the total,
    // not as unreadable. The page is 0 with every error.
    const std::vector<Case> cases = {
        {"", PageEntryError::Empty, 0},          {"   ", PageEntryError::Empty, 0},
        {" ۳ ", PageEntryError::None, 3},        {"12", PageEntryError::None, 12},
        {"+2", PageEntryError::None, 2},         {"٤", PageEntryError::None, 4},
        {"0", PageEntryError::BelowOne, 0},      {"-3", PageEntryError::BelowOne, 0},
        {"-۳", PageEntryError::BelowOne, 0},     {"abc", PageEntryError::NotANumber, 0},
        {"3.5", PageEntryError::NotANumber, 0},  {"-", PageEntryError::NotANumber, 0},
        {"13", PageEntryError::AboveTotal, 0},   {"99999999999999999999", PageEntryError::AboveTotal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With 12 pages in total, 12 is the last valid entry and 13 the first one above.
        const PageEntry e = parse_page_entry(c.text, 12);
        EXPECT_EQ(e.error, c.error);
        EXPECT_EQ(e.page, c.page);
    }
    // The message for a number that is too high names the total passed in; the one for a number
    // that is too low names the fixed minimum of 1.
    EXPECT_EQ(page_entry_message(PageEntryError::AboveTotal, 12), "شماره صفحه نمیتواند بیشتر از 12 باشد.");
    EXPECT_EQ(page_entry_message(PageEntryError::BelowOne, 12), "شماره صفحه باید حداقل 1 باشد.");
}
