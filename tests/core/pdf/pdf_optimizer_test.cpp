/*
 * Checks re-saving a compressed-quality PDF under its own path: success puts a new file there with
 * images, fields and title kept, failure leaves what was there before. The catalogues are written
 * with the project's own PdfWriter, passed to optimize_compressed_pdf and read back with MuPDF or
 * byte for byte, with qpdf as a second judge of the structure.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/pdf/jpeg_compressor.h"
#include "core/pdf/pdf_forms.h"
#include "core/pdf/pdf_optimizer.h"
#include "core/pdf/pdf_writer.h"
#include "pdf_test_helpers.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// A compressed-quality catalogue in small: JPEG page images, text and a field.
std::string write_catalogue(const std::filesystem::path& path, int pages) {
    std::string jpeg;
    save_catalog_jpeg(test_picture(400, 560), &jpeg, 85, OutputQuality::Compressed);
    PdfWriter w(path);
    w.set_title("کاتالوگ");
    // Added once and drawn on each page; the JPEG bytes are returned so that a test can compare
    // them with the stream in the file.
    const PdfImage img = w.add_jpeg(jpeg);
    for (int p = 0; p < pages; ++p) {
        w.begin_page(297.6, 420.9);
        w.draw_image(img, 0, 0, 297.6, 420.9);
        PDFFormFieldManager forms(w);
        forms.add_text_field("code", 20, 20, 120, 20, "A-" + std::to_string(p));
        w.end_page();
    }
    w.close();
    return jpeg;
}

ino_t inode_of(const std::filesystem::path& p) {
    struct stat st {};
    // 0 stands for a file that cannot be examined.
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(PdfOptimizer, ResaveReplacesTheFileAndKeepsImagesAndFields) {
    TempDir dir;
    const auto path = dir / "catalogue.pdf";
    const std::string jpeg = write_catalogue(path, 3);
    const ino_t before = inode_of(path);
    ASSERT_TRUE(optimize_compressed_pdf(path));
    EXPECT_NE(inode_of(path), before);  // a new file renamed into place, not rewritten in place
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".opt.tmp"));
    const PdfInfo info = read_pdf(path);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.page_sizes.size(), 3u);
    EXPECT_EQ(info.title, "کاتالوگ");
    ASSERT_EQ(info.widgets.size(), 3u);
    // One field per page, in page order, so index 2 belongs to the third page, written with p = 2.
    EXPECT_EQ(info.widgets[2].value, "A-2");
    // The page image is not decoded again.
    EXPECT_EQ(mupdf_first_image_raw_stream(path, 1), jpeg);
    int rc = -1;
    run_command("qpdf --check " + quote(path) + " >/dev/null 2>&1", &rc);
    EXPECT_EQ(rc, 0);
}

TEST(PdfOptimizer, FailuresLeaveTheFileAsItWas) {
    TempDir dir;
    EXPECT_FALSE(optimize_compressed_pdf(""));
    EXPECT_FALSE(optimize_compressed_pdf(dir / "missing.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing.pdf.opt.tmp"));
    EXPECT_FALSE(optimize_compressed_pdf(dir.path()));  // a folder is not a file

    const auto garbage = dir / "garbage.pdf";
    write_file(garbage, "this is not a PDF at all\n");
    EXPECT_FALSE(optimize_compressed_pdf(garbage));
    EXPECT_EQ(read_file(garbage), "this is not a PDF at all\n");
    EXPECT_FALSE(std::filesystem::exists(garbage.string() + ".opt.tmp"));

    // MuPDF cannot write its copy (the disk takes no more): the original stays, byte for byte.
    const auto path = dir / "good.pdf";
    write_catalogue(path, 1);
    const std::string original = read_file(path);
    {
        // 256 bytes cannot hold a catalogue with its JPEG, so the copy fails part way; the braces
        // end the object's life before the checks.
        FileSizeLimit full(256);
        EXPECT_FALSE(optimize_compressed_pdf(path));
    }
    // A plain comparison keeps the PDF's binary bytes out of the failure message.
    EXPECT_TRUE(read_file(path) == original);
    // Counting the entries also catches a leftover under another name than .opt.tmp.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // garbage.pdf, good.pdf
}
