// The whole road of a real catalogue: the built-in template, product photos,
// a logo and Persian values, written in each output quality. With
// MIRVALTO_SHOT_DIR set the three PDFs are kept there for a look.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>

#include "core/pdf/generation_rules.h"
#include "core/pdf/pdf_generator.h"
#include "core/records/catalog_config.h"
#include "support/sample_images.h"
#include "support/test_support.h"

using namespace mirvalto;
namespace fs = std::filesystem;

TEST(CatalogShot, BuiltInTemplateInEveryQuality) {
    test::TempDir dir;
    const std::string logo = (dir / "logo.png").string();
    ASSERT_TRUE(test::logo_image().save(QString::fromStdString(logo)));

    struct Product { const char* file; int w, h; const char* title; const char* price; };
    // The photos differ in shape, 4:3, 2:3 and 2:1, and the second title mixes Persian with Latin
    // text, so scaling and text direction are both exercised.
    const Product products[] = {
        {"bottle-red.jpg", 3000, 2250, "بطری شیشه‌ای قرمز ۷۵۰ میلی‌لیتر", "1,250,000 تومان"},
        {"bottle-tall.jpg", 2000, 3000, "بطری بلند Classic", "980,000 تومان"},
        {"bottle-wide.jpg", 4000, 2000, "بطری لاله‌ای", "2,400,000 تومان"},
    };
    ImageList images;
    for (const Product& p : products) {
        const std::string path = (dir / p.file).string();
        ASSERT_TRUE(test::product_photo(p.w, p.h).save(QString::fromStdString(path), "JPEG", 90));
        ImageModel image(path);
        // Taken before the push, so the orders run 0, 1, 2 in the sequence of the table.
        image.order = static_cast<int>(images.size());
        image.meta()["title"] = p.title;
        image.meta()["price"] = p.price;
        images.push_back(image);
    }

    const char* out = std::getenv("MIRVALTO_SHOT_DIR");
    for (const std::string quality : {"print", "standard", "compressed"}) {
        CatalogConfig config;
        config.template_id = "rudod1";
        config.catalog_name = "کاتالوگ نمونه";
        config.logo_path = logo;
        config.output_quality = output_quality_from_key(quality);
        // Comes after output_quality is set, as the chosen quality turns the configured JPEG
        // quality into the one used for this run.
        config.image_quality = config.quality().run_jpeg_quality(config.image_quality);
        PDFGenerator generator(config);
        const fs::path pdf = dir / ("catalog_" + quality + ".pdf");
        ASSERT_TRUE(generator.create_pdf(images, pdf)) << quality << ": " << generator.last_error();
        // Three photos have to give exactly three pages, whichever quality is written.
        EXPECT_EQ(generation::pdf_page_count(pdf), 3) << quality;
        // Needs qpdf on the PATH: a missing program gives a nonzero status and fails the test just
        // as a damaged PDF does. qpdf also exits nonzero on mere warnings. The quotes keep a path
        // with spaces in one piece.
        EXPECT_EQ(std::system(("qpdf --check '" + pdf.string() + "' >/dev/null 2>&1").c_str()), 0) << quality;
        if (out && *out) {
            fs::create_directories(out);
            // Without overwrite_existing a second run into the same folder would throw. The
            // quality in the file name keeps the three results apart.
            fs::copy_file(pdf, fs::path(out) / pdf.filename(), fs::copy_options::overwrite_existing);
        }
    }
}
