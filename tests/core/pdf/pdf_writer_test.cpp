/*
 * Tests PdfWriter and the atomic replacement of files by reading the results back with other
 * software. A typical test writes a small PDF in an inner scope, closes the writer and then
 * inspects the file with MuPDF for pages and images, poppler for text, fonts and rendering, and
 * qpdf for structure. Images are compared by their encoded bytes where the data should pass
 * through untouched, and by pixels where the writer encodes them. The remaining tests cover wrong
 * calls, bad input, full disks, and temporary files that must never damage the target.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <QImage>

#include <jpeglib.h>

#include "core/fonts/font_utils.h"
#include "core/pdf/page_encoder.h"
#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_writer.h"
#include "pdf_test_helpers.h"
#include "support/test_support.h"
#include "support/text_samples.h"
#include "core/text/text_utils.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// A CMYK JPEG the way Adobe's writers store it: inverted samples and an APP14
// marker (libjpeg writes the marker for CMYK by itself).
std::string adobe_cmyk_jpeg(int w, int h, const unsigned char cmyk[4]) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The standard handler ends the process on a libjpeg error, which is acceptable for a fixture
    // with fixed input.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the memory with malloc and sets out and size for good only when
    // compression finishes, so they are read after that and released with std::free.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 4;
    // The input colour space must be set before jpeg_set_defaults, which derives the stored colour
    // space and the components from it.
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // One row serves the whole picture, as each line is the same. The inks go in as 255 minus
    // their value: {0, 255, 255, 0}, full magenta and yellow, is stored as 255, 0, 0, 255.
    std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
    for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) row[static_cast<size_t>(x) * 4 + c] = static_cast<unsigned char>(255 - cmyk[c]);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// Stricter than the exit status alone: the output must also be free of warnings and contain qpdf's
// sentence of approval. The report is meant for the failure message.
bool qpdf_clean(const std::filesystem::path& p, std::string* report = nullptr) {
    int rc = -1;
    const std::string out = run_command("qpdf --check " + quote(p) + " 2>&1", &rc);
    if (report) *report = out;
    return rc == 0 && out.find("WARNING") == std::string::npos && out.find("No syntax or stream encoding errors") != std::string::npos;
}

// Renders page 1 only. With -singlefile pdftoppm adds just .png to the prefix, without a page
// number. If the tool fails there is no file to load and the image is null, which the size check
// in the caller catches. A second call with the same folder overwrites the first picture.
QImage render_page(const std::filesystem::path& pdf, int dpi, const TempDir& dir) {
    const auto prefix = dir / "render";
    run_command("pdftoppm -png -r " + std::to_string(dpi) + " -f 1 -l 1 -singlefile " + quote(pdf) + " " + quote(prefix) + " 2>&1");
    return QImage(QString::fromStdString((prefix.string() + ".png")));
}

}  // namespace

TEST(PdfWriter, PagesSizesTitleAndStructure) {
    TempDir dir;
    const auto path = dir / "pages.pdf";
    const std::vector<std::pair<double, double>> sizes = {{595.28, 841.89}, {792, 612}, {100.5, 50.25}};
    const std::string title = "کاتالوگ محصولات ۱۴۰۳ — Spring";
    {
        // The scope ends the writer's life before the file is read; the same pattern recurs below.
        PdfWriter w(path);
        w.set_title(title);
        for (auto [pw, ph] : sizes) {
            w.begin_page(pw, ph);
            w.draw_rect({10, 10, 20, 20}, PdfColor{}, std::nullopt);
            w.end_page();
        }
        EXPECT_EQ(w.page_count(), 3);
        w.close();
    }
    const PdfInfo info = read_pdf(path);
    ASSERT_TRUE(info.ok) << info.error;
    ASSERT_EQ(info.page_sizes.size(), sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        // The tolerance leaves room for rounding in the numbers written to the file.
        EXPECT_NEAR(info.page_sizes[i].first, sizes[i].first, 0.01);
        EXPECT_NEAR(info.page_sizes[i].second, sizes[i].second, 0.01);
    }
    EXPECT_EQ(info.title, title);
    EXPECT_TRUE(info.display_doc_title);
    EXPECT_TRUE(info.widgets.empty());
    std::string report;
    EXPECT_TRUE(qpdf_clean(path, &report)) << report;
    // poppler reads the title the same way.
    EXPECT_NE(run_command("pdfinfo " + quote(path)).find(title), std::string::npos);
}

TEST(PdfWriter, StreamsPagesToDiskAsTheyEnd) {
    TempDir dir;
    const auto path = dir / "stream.pdf";
    // A fixed seed gives the same noise, and so the same file sizes, on every run.
    std::mt19937 rng(7);
    QImage noise(800, 800, QImage::Format_RGB888);
    for (int y = 0; y < noise.height(); ++y) {
        uchar* row = noise.scanLine(y);
        for (int x = 0; x < noise.width() * 3; ++x) row[x] = static_cast<uchar>(rng());
    }
    PdfWriter w(path);
    std::uintmax_t last = 0;
    for (int p = 0; p < 4; ++p) {
        w.begin_page(200, 200);
        w.draw_image(w.add_image(noise), 0, 0, 200, 200);
        w.end_page();
        // Noise does not compress: ~1.9 MB per page must already be in the file
        // (less the writer's 1 MB buffer).
        const auto size = std::filesystem::file_size(path);
        // 800 * 800 * 3 is 1,920,000 bytes, less 1,048,576 for the buffer: the file must grow by
        // more than 871,424 bytes with each page. A writer that kept its pages until close() would
        // fail at page 0.
        EXPECT_GT(size, last + 800u * 800u * 3u - (1u << 20)) << "page " << p;
        last = size;
    }
    w.close();
    EXPECT_EQ(read_pdf(path).page_sizes.size(), 4u);
}

TEST(PdfWriter, JpegBytesEmbeddedUnchanged) {
    TempDir dir;
    // In CMYK order: no cyan, full magenta, full yellow, no black.
    const unsigned char red_cmyk[4] = {0, 255, 255, 0};
    QImage grey = test_picture(64, 48).convertToFormat(QImage::Format_Grayscale8);
    struct Case {
        const char* label;
        std::string jpeg;
        QRgb expect_centre;  // approximate colour MuPDF decodes at the centre
    };
    QImage solid(40, 30, QImage::Format_RGB32);
    solid.fill(qRgb(20, 120, 220));
    const std::vector<Case> cases = {
        {"rgb", qt_jpeg(solid, 95), qRgb(20, 120, 220)},
        {"grey", qt_jpeg(grey, 90), 0},
        {"adobe cmyk", adobe_cmyk_jpeg(32, 16, red_cmyk), qRgb(237, 28, 36)},
    };
    for (const auto& c : cases) {
        const auto path = dir / (std::string(c.label) + ".pdf");
        // The JPEG's own header supplies the expected size, for the writer's handle as well as for
        // the decoded picture.
        const auto header = pdf::parse_jpeg_header(c.jpeg);
        ASSERT_TRUE(header) << c.label;
        {
            PdfWriter w(path);
            const PdfImage img = w.add_jpeg(c.jpeg);
            EXPECT_EQ(img.width, header->width);
            EXPECT_EQ(img.height, header->height);
            w.begin_page(300, 200);
            w.draw_image(img, 0, 0, 300, 200);
            // The page is still open here, and the checks below need it complete in the file:
            // close() has to finish it.
            w.close();
        }
        EXPECT_EQ(mupdf_first_image_raw_stream(path, 0), c.jpeg) << c.label;
        const QImage decoded = mupdf_first_image(path, 0);
        // Fatal on a mismatch, because the pixel lookup below relies on the picture having these
        // dimensions.
        ASSERT_EQ(decoded.size(), QSize(header->width, header->height)) << c.label;
        // 0 marks the grey case, which has no colour to compare. A real entry is never 0, since
        // qRgb sets the alpha byte to 255.
        if (c.expect_centre) {
            const QRgb got = decoded.pixel(decoded.width() / 2, decoded.height() / 2);
            // CMYK goes through MuPDF's colour conversion: allow its spread.
            EXPECT_NEAR(qRed(got), qRed(c.expect_centre), 40) << c.label;
            EXPECT_NEAR(qGreen(got), qGreen(c.expect_centre), 40) << c.label;
            EXPECT_NEAR(qBlue(got), qBlue(c.expect_centre), 40) << c.label;
        }
        EXPECT_TRUE(qpdf_clean(path)) << c.label;
    }
    // The indexes follow the order of the list above: 1 is grey, 2 is the CMYK picture.
    EXPECT_EQ(pdf::parse_jpeg_header(cases[1].jpeg)->components, 1);
    EXPECT_EQ(pdf::parse_jpeg_header(cases[2].jpeg)->components, 4);
    EXPECT_TRUE(pdf::parse_jpeg_header(cases[2].jpeg)->adobe_marker);
}

TEST(PdfWriter, LosslessImagesDecodeBackEqual) {
    TempDir dir;
    QImage rgb = test_picture(123, 77).convertToFormat(QImage::Format_RGB888);
    QImage grey = test_picture(50, 61).convertToFormat(QImage::Format_Grayscale8);
    QImage indexed = test_picture(40, 40).convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    QImage translucent = test_picture(30, 20, true);
    struct Case {
        const char* label;
        // Each case brings its own way into the writer, from raw pixels or from PNG bytes, while
        // the reading back is shared. The functions hold the pictures above by reference, so those
        // must outlive the list.
        std::function<PdfImage(PdfWriter&)> add;
        QImage expect;  // RGB as MuPDF decodes the colour samples
    };
    const std::vector<Case> cases = {
        {"rgb pixels", [&](PdfWriter& w) { return w.add_image(rgb); }, rgb},
        {"grey pixels", [&](PdfWriter& w) { return w.add_image(grey); }, grey.convertToFormat(QImage::Format_RGB888)},
        {"rgb png copied", [&](PdfWriter& w) { return w.add_encoded_image(qt_png(rgb)); }, rgb},
        {"palette png copied", [&](PdfWriter& w) { return w.add_encoded_image(qt_png(indexed)); },
         indexed.convertToFormat(QImage::Format_RGB888)},
        {"alpha as soft mask", [&](PdfWriter& w) { return w.add_image(translucent); },
         translucent.convertToFormat(QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB888)},
    };
    for (const auto& c : cases) {
        const auto path = dir / "lossless.pdf";
        {
            PdfWriter w(path);
            const PdfImage img = c.add(w);
            w.begin_page(200, 200);
            w.draw_image(img, 0, 0, 200, 200);
            w.close();
        }
        const QImage back = mupdf_first_image(path, 0);
        ASSERT_EQ(back.size(), c.expect.size()) << c.label;
        // Counted and checked once, so that a broken image gives one failure instead of thousands.
        // The mask 0xFFFFFF drops the alpha byte and compares red, green and blue exactly.
        int mismatches = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x)
                if ((back.pixel(x, y) & 0xFFFFFF) != (c.expect.pixel(x, y) & 0xFFFFFF)) ++mismatches;
        EXPECT_EQ(mismatches, 0) << c.label;
        EXPECT_TRUE(qpdf_clean(path)) << c.label;
    }
    // The PNG data goes in as it is: the file holds it without a second compression.
    const std::string png = qt_png(rgb);
    const auto layout = pdf::parse_png_for_passthrough(png);
    ASSERT_TRUE(layout);
    const auto path = dir / "png.pdf";
    {
        PdfWriter w(path);
        w.begin_page(100, 100);
        w.draw_image(w.add_encoded_image(png), 0, 0, 100, 100);
        w.close();
    }
    // The stream must equal the PNG's own compressed data; pixels alone could not show whether it
    // had been unpacked and compressed again.
    EXPECT_EQ(mupdf_first_image_raw_stream(path, 0), layout->idat);
}

TEST(PdfWriter, VectorShapesLandWhereAsked) {
    TempDir dir;
    const auto path = dir / "shapes.pdf";
    {
        PdfWriter w(path);
        w.begin_page(200, 100);
        // Bottom-left origin: a red square at the lower left, a blue one at the upper right.
        w.draw_rect({0, 0, 50, 50}, std::nullopt, PdfColor{1, 0, 0});
        w.draw_rect({150, 50, 50, 50}, PdfColor{0, 0, 0}, PdfColor{0, 0, 1}, 2);
        w.draw_line(0, 75, 100, 75, PdfColor{0, 0.5, 0}, 4);
        w.close();
    }
    // At 72 dpi a point is a pixel, so the 200 by 100 point page gives a picture of 200 by 100
    // pixels.
    const QImage page = render_page(path, 72, dir);
    ASSERT_EQ(page.size(), QSize(200, 100));
    // The picture counts rows from the top, so y becomes 100 - y: the red square's centre (25, 25)
    // is at pixel (25, 75), the blue one's (175, 75) at (175, 25).
    EXPECT_EQ(page.pixelColor(25, 75).toRgb(), QColor(255, 0, 0));
    EXPECT_EQ(page.pixelColor(175, 25).toRgb(), QColor(0, 0, 255));
    // Outside all three shapes, so the paper must still be white.
    EXPECT_EQ(page.pixelColor(100, 75).toRgb(), QColor(255, 255, 255));
    // The line at y = 75 is 4 points thick and covers rows 23 to 27, so row 25 lies well inside
    // it, clear of blended edges. Green 0.5 * 255 = 127.5 comes out as 128.
    const QColor line = page.pixelColor(50, 25);
    EXPECT_EQ(line.green(), 128);
    EXPECT_EQ(line.red(), 0);
}

TEST(PdfWriter, PersianTextExtractsInReadingOrder) {
    const auto vazir = get_vazir_font_path();
    ASSERT_TRUE(vazir) << "the Vazir font is among the resources (scripts/setup)";
    TempDir dir;
    const auto path = dir / "persian.pdf";
    // Lam-alef, a zero-width non-joiner and Persian digits.
    const std::vector<std::string> lines = {"سلام دنیا", "می‌خواهم لاله بکارم", "قیمت ۱۲۵۰۰ تومان"};
    {
        PdfWriter w(path);
        ASSERT_TRUE(w.register_truetype_font("Vazir", *vazir));
        // The same file under a second name is the same font in the file.
        ASSERT_TRUE(w.register_truetype_font("VazirAgain", *vazir));
        // A name already taken is refused with false, not with an exception.
        EXPECT_FALSE(w.register_truetype_font("Vazir", *vazir));
        w.begin_page(400, 300);
        double y = 250;
        for (const auto& l : lines) {
            // Right-aligned: the start is 380 less the measured width, so each line ends at x =
            // 380 whatever its length.
            w.draw_text("Vazir", 20, 380 - w.text_width("Vazir", 20, l), y, l);
            y -= 40;
        }
        w.draw_text(PdfWriter::HELVETICA, 12, 20, 40, "Latin (Helvetica) 42");
        w.draw_text("VazirAgain", 12, 300, 40, "سلام");
        w.close();
    }
    int rc = -1;
    // poppler wraps runs in embedding marks; the letters between them are what counts.
    std::u32string raw = utf8_to_u32(run_command("pdftotext -enc UTF-8 " + quote(path) + " -", &rc));
    ASSERT_EQ(rc, 0);
    std::erase_if(raw, [](char32_t c) { return c >= 0x202A && c <= 0x202E; });
    const std::string text = u32_to_utf8(raw);
    EXPECT_NE(text.find(lines[0]), std::string::npos) << text;
    EXPECT_NE(text.find(lines[1]), std::string::npos) << text;
    // Where a left-to-right number stands inside the line poppler moves the
    // spaces around it; the letters and digits keep their order.
    auto no_spaces = [](std::string s) {
        // Applied to both sides of the comparison, so only blanks are forgiven, not a change in
        // the order of letters or digits.
        std::erase(s, ' ');
        return s;
    };
    EXPECT_NE(no_spaces(text).find(no_spaces(lines[2])), std::string::npos) << text;
    EXPECT_NE(text.find("Latin (Helvetica) 42"), std::string::npos) << text;
    // The zero-width non-joiner has no visible shape but must survive extraction, or the word
    // would copy back with its letters joined.
    EXPECT_NE(text.find("\u200C"), std::string::npos);

    // The font is a subset and carries no presentation forms in its extraction map.
    const std::string fonts = run_command("pdffonts " + quote(path));
    EXPECT_NE(fonts.find("CID TrueType"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("Identity-H"), std::string::npos) << fonts;
    // Equal first and last positions mean the name does not occur twice, so the second
    // registration added no second font.
    EXPECT_EQ(fonts.find("Vazir"), fonts.rfind("Vazir")) << fonts;
    EXPECT_LT(std::filesystem::file_size(path), 40000u);
    EXPECT_TRUE(qpdf_clean(path));
}

TEST(PdfWriter, MisuseAndBadInputThrow) {
    TempDir dir;
    // The folder does not exist, so the constructor itself must fail, and with FileError, since
    // this is not a matter of PDF content.
    EXPECT_THROW(PdfWriter(dir / "missing" / "x.pdf"), FileError);
    // One writer takes all the refused calls that follow, in order: first those made with no page
    // open, then those that need an open one.
    PdfWriter w(dir / "x.pdf");
    EXPECT_THROW(w.draw_line(0, 0, 1, 1), PdfError);
    EXPECT_THROW(w.add_jpeg(qt_png(test_picture(4, 4))), PdfError);
    // The start of a JPEG with nothing after it: the signature alone must not be enough.
    EXPECT_THROW(w.add_jpeg("\xFF\xD8\xFF"), PdfError);
    EXPECT_THROW(w.add_encoded_image("not an image"), PdfError);
    EXPECT_THROW(w.begin_page(0, 100), PdfError);
    // The path is the PDF this writer has just created: a file that exists but is no font.
    EXPECT_THROW(w.register_truetype_font("Broken", dir / "x.pdf"), PdfError);
    w.begin_page(100, 100);
    EXPECT_THROW(w.begin_page(100, 100), PdfError);
    EXPECT_THROW(w.draw_text("NoSuchFont", 12, 0, 0, "a"), PdfError);
    w.close();
    // None of the refused calls may have left anything behind that spoils the file.
    EXPECT_TRUE(read_pdf(dir / "x.pdf").ok);
}

TEST(PdfWriter, AFullDiskSaysSo) {
    // /dev/full takes every write and refuses it as a full disk does.
    try {
        // The writer is created inside the try as well: with buffering, the refused write may show
        // at any step up to close().
        PdfWriter w("/dev/full");
        w.begin_page(100, 100);
        w.end_page();
        w.close();
        // Reached only if no call threw.
        FAIL() << "a write to a full disk was taken for done";
    } catch (const FileError& e) {
        // The system's error code must come through unchanged, beside a message in the user's
        // language.
        EXPECT_EQ(e.code(), ENOSPC);
        EXPECT_NE(std::string(e.what()).find("فضای دیسک پر است"), std::string::npos) << e.what();
    }
}

TEST(PdfWriter, HandedOverImageDataIsWrittenInItsPlaceAndAFailedWriteIsThrown) {
    // Noise does not compress: each image's data is megabytes, written on
    // the pool in chunks while the writer goes on with the pages after it.
    std::mt19937 rng(7);
    auto noise = [&](int w, int h) {
        QImage img(w, h, QImage::Format_RGB888);
        for (int y = 0; y < h; ++y) {
            uchar* row = img.scanLine(y);
            for (int x = 0; x < 3 * w; ++x) row[x] = static_cast<uchar>(rng());
        }
        return img;
    };
    // A small picture of 3,600 bytes stands between two of 3,240,000 and 3,900,000. Its data can
    // be ready long before its neighbour's is written, which would expose a mix-up of places in
    // the file.
    const std::vector<QImage> images = {noise(1200, 900), noise(40, 30), noise(1000, 1300)};
    pdf::LosslessPageEncoder encoder;
    TempDir dir;
    const auto path = dir / "handed_over.pdf";
    {
        PdfWriter w(path);
        for (const QImage& img : images) {
            pdf::FlateImage encoded;
            encoder.encode(img, encoded);
            // The encoded data is moved into the writer, so each round starts with a new
            // FlateImage; the encoder itself is reused.
            const PdfImage placed = w.add_flate_image(std::move(encoded));
            w.begin_page(200, 150);
            w.draw_image(placed, 0, 0, 200, 150);
            // Content written after the image must land behind its data, even if that data is
            // still on its way to the disk.
            w.draw_text(PdfWriter::HELVETICA, 10, 5, 5, "after the image");
            w.end_page();
        }
        w.close();
    }
    EXPECT_TRUE(qpdf_clean(path));
    // Each page must give back its own noise exactly; a swapped or shifted stream cannot match by
    // chance.
    for (size_t p = 0; p < images.size(); ++p)
        EXPECT_EQ(mupdf_first_image(path, static_cast<int>(p)).convertToFormat(QImage::Format_RGB888), images[p])
            << "page " << p;

    // A file the disk cannot hold: the failure reaches close() as FileError.
    const auto full = dir / "full.pdf";
    // 1 MiB is less than the first image's 3,240,000 bytes of noise. The limit stays until the
    // test ends, so it is set only after the good file has been written and read.
    FileSizeLimit limit(1 << 20);
    PdfWriter w(full);
    pdf::FlateImage encoded;
    encoder.encode(images[0], encoded);
    // The whole sequence stands in one check, because a write that fails in the background may
    // surface in a later call than the one that caused it.
    EXPECT_THROW(
        {
            w.add_flate_image(std::move(encoded));
            w.begin_page(200, 150);
            w.end_page();
            w.close();
        },
        FileError);
}

TEST(AtomicFile, TemporarySiblingsAreFreshRandomFilesNeverLinks) {
    TempDir dir;
    const auto target = dir / "out.pdf";
    const auto victim = dir / "victim";
    write_file(victim, "precious");
    // A link waiting under the plain .tmp name: a writer that simply opened that name would follow
    // it and overwrite the victim.
    std::filesystem::create_symlink(victim, target.string() + ".tmp");
    // Two at once for the same target must not share a temporary file, or one would write over the
    // other.
    AtomicFile a(target), b(target);
    EXPECT_NE(a.temp_path(), b.temp_path());
    // In the target's own folder, so that the final rename stays within one file system.
    EXPECT_EQ(a.temp_path().parent_path(), dir.path());
    // symlink_status looks at the entry itself; plain status would follow a link and report the
    // file behind it.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(a.temp_path())));
    {
        PdfWriter w(a);
        w.begin_page(10, 10);
        w.close();
    }
    // A link put under the temporary name after it was made is not renamed into place.
    std::filesystem::remove(b.temp_path());
    std::filesystem::create_symlink(victim, b.temp_path());
    // The commit must look at what stands under the name now, not trust what it created there
    // earlier.
    EXPECT_THROW(b.commit(), FileError);
    // Committed last, so the target checked below comes from this one, and the other's failure has
    // not got in its way.
    a.commit();
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(read_pdf(target).page_sizes.size(), 1u);
}

TEST(AtomicFile, ReplacesOnlyWhenCommitted) {
    TempDir dir;
    const auto target = dir / "out.pdf";
    write_file(target, "old");
    {
        // Leaves its scope without commit(), as happens when an exception cuts the work short: the
        // half-written content must not reach the target.
        AtomicFile f(target);
        write_file(f.temp_path(), "half");
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
    // An exception from the callback must pass through with its own type, so the caller still
    // learns why the writing failed, and the old content must stay.
    EXPECT_THROW(write_file_atomically(target, [](const std::filesystem::path& tmp) {
                     write_file(tmp, "broken");
                     throw PdfError("writer failed");
                 }),
                 PdfError);
    EXPECT_EQ(read_file(target), "old");
    write_file_atomically(target, [](const std::filesystem::path& tmp) {
        // The writer is closed inside the callback, since the file is moved into place once the
        // callback returns and must be complete by then.
        PdfWriter w(tmp);
        w.begin_page(10, 10);
        w.close();
    });
    EXPECT_EQ(read_pdf(target).page_sizes.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".tmp"));
}

TEST(PdfWriter, ShapedTextCopiesBackAsTyped) {
    const auto vazir = get_vazir_font_path();
    ASSERT_TRUE(vazir);
    for (const auto& sample : mirvalto::test::persian_text_samples()) {
        // A new folder for each sample, so no result can come from the file of the one before.
        TempDir dir;
        const auto path = dir / "sample.pdf";
        {
            PdfWriter w(path);
            ASSERT_TRUE(w.register_truetype_font("Vazir", *vazir));
            w.begin_page(400, 100);
            w.draw_text("Vazir", 16, 380 - w.text_width("Vazir", 16, sample), 50, sample);
            w.close();
        }
        // Plain equality would be too strict for samples with numbers or Latin words, which
        // pdftotext rearranges; the helper picks the fitting comparison.
        expect_copies_back(page_text(path), sample);
        EXPECT_TRUE(qpdf_clean(path));
    }
}
