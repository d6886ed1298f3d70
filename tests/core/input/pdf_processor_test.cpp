/*
 * Renders small PDFs through PDFProcessor and checks the page images, their metadata, the progress
 * calls, the limits and which files a cleanup may delete; the last test covers the PNG encoder
 * alone. Most tests give the processor a TempDir as root, and it keeps its page images in a folder
 * below that, on which ownership and cleanup depend. The img2pdf fixtures return an empty path
 * when they fail, so several tests assert on the path before using it. The log counters belong to
 * the whole process, so tests compare them before and after.
 */
#include "core/input/pdf_processor.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <QImage>

#include "core/input/png_writer.h"
#include "core/logging/logger.h"
#include "input_fixtures.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(PdfProcessor, RendersEveryPageAt300DpiWithItsMetadata) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    const std::string pdf = test::make_pdf_pages(dir / "in" / "Spring.pdf", 3, 72, 144);
    ASSERT_FALSE(pdf.empty());

    std::vector<std::pair<int, int>> calls;
    const auto pages = proc.extract_pages(pdf, [&](int p, int n) { calls.emplace_back(p, n); });

    ASSERT_EQ(pages.size(), 3u);
    // The callback gets a page number counted from 1 and the total, once per page and in page
    // order.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    for (int i = 0; i < 3; ++i) {
        const auto& page = pages[static_cast<std::size_t>(i)];
        const fs::path p(page.path);
        // The fixed "000" gives four digits only because the page numbers here have one digit.
        EXPECT_EQ(p.filename().string(), "Spring_Page_000" + std::to_string(i + 1) + ".png");
        EXPECT_TRUE(proc.owns_file(page.path));
        // 72 x 144 points at 300/72 pixels a point.
        const Value expected = {{"page_number", i + 1}, {"total_pages", 3}, {"original_pdf", pdf},
                                {"dpi", 300},         {"width", 300},     {"height", 600},
                                {"is_pdf_page", true}, {"temp_file", true}};
        EXPECT_EQ(page.metadata, expected);
        EXPECT_EQ(page.metadata.dump(), expected.dump()) << "keys in the documented order";

        // An RGB PNG without alpha (colour type 2) that decodes to the page.
        const std::string bytes = test::read_file(p);
        // Byte 25 is the colour type: 8 signature bytes, 4 of length, 4 of chunk name, 4 each of
        // width and height and 1 of bit depth come before it.
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes[25], 2);
        const QImage img(QString::fromStdString(page.path));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(300, 600));
        EXPECT_FALSE(img.hasAlphaChannel());
        // The fixture's blue mark covers the top-left quarter of the width and height, here 75 x
        // 150 pixels. One point outside it and one inside show that the page is neither flipped
        // nor turned.
        EXPECT_EQ(QColor(img.pixel(200, 500)), QColor(Qt::green));
        EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::blue));
    }
}

TEST(PdfProcessor, PageNamesArePaddedToFourDigitsAndLongStemsStillFit) {
    EXPECT_EQ(PDFProcessor::page_image_name("/x/Spring.pdf", 7), "Spring_Page_0007.png");
    // Padding is a minimum width: a five-digit page number is written in full, not cut.
    EXPECT_EQ(PDFProcessor::page_image_name("/x/Spring.pdf", 12345), "Spring_Page_12345.png");
    // With the suffix, a stem of 300 characters would exceed the 255 bytes that common file
    // systems allow for a name, so it has to be shortened.
    const std::string long_stem(300, 'a');
    EXPECT_LE(PDFProcessor::page_image_name("/x/" + long_stem + ".pdf", 1).size(), 255u);
}

TEST(PdfProcessor, SameStemInTwoFoldersKeepsBothAndTheSamePdfMapsToTheSameFiles) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    const std::string a = test::make_pdf(dir / "a" / "Catalog.pdf", {{72, 72, Qt::red}, {72, 72, Qt::red}});
    const std::string b = test::make_pdf(dir / "b" / "Catalog.pdf", {{144, 72, Qt::yellow}});
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());

    const auto pa = proc.extract_pages(a);
    const auto pb = proc.extract_pages(b);
    ASSERT_EQ(pa.size(), 2u);
    ASSERT_EQ(pb.size(), 1u);
    EXPECT_NE(pa[0].path, pb[0].path);
    // Equal file names with different paths: the folder, not the name, keeps the two catalogues
    // apart.
    EXPECT_EQ(fs::path(pa[0].path).filename(), fs::path(pb[0].path).filename());
    EXPECT_EQ(QImage(QString::fromStdString(pa[0].path)).size(), QSize(300, 300));
    EXPECT_EQ(QImage(QString::fromStdString(pb[0].path)).size(), QSize(600, 300));

    // Rendering again (also through another spelling of the path) replaces
    // the same files.
    const std::string a_again = (dir / "b" / ".." / "a" / "Catalog.pdf").string();
    // The ".." spelling names the same PDF, so it must lead to the same page paths and not to a
    // second set of files.
    const auto again = proc.extract_pages(a_again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].path, pa[0].path);
    EXPECT_EQ(again[1].path, pa[1].path);
    // The other catalogue has the same stem; its 600 x 300 page shows that rendering the first one
    // again did not overwrite it.
    EXPECT_EQ(QImage(QString::fromStdString(pb[0].path)).size(), QSize(600, 300));
}

TEST(PdfProcessor, MissingOrPagelessPdfGivesNoPagesAndAnUnreadableOneThrows) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    // A missing file and a document without pages are quiet cases with an empty result; a file
    // that cannot be parsed is an error.
    EXPECT_TRUE(proc.extract_pages((dir / "nope.pdf").string()).empty());
    EXPECT_TRUE(proc.extract_pages(test::make_empty_pdf(dir / "empty.pdf")).empty());
    // The header is a proper PDF signature, so a check of the first bytes alone would let this
    // file through.
    test::write_file(dir / "junk.pdf", "%PDF-1.4\nthis is not a document at all");
    EXPECT_THROW(proc.extract_pages((dir / "junk.pdf").string()), std::runtime_error);
}

TEST(PdfProcessor, PagesComeFromThePageTreeNotTheDeclaredCount) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    std::vector<std::pair<int, int>> calls;
    // Taken before the rendering, since earlier tests in the same process may have logged too.
    const auto before = app_logger().get_stats().total_logs;
    const auto pages =
        proc.extract_pages(test::make_pdf_declaring(dir / "in" / "Liar.pdf", 2000000000), [&](int p, int n) {
            calls.emplace_back(p, n);
        });
    // The tree declares two billion pages but holds one. The result, total_pages and the callback
    // must all follow what is really there.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].metadata["total_pages"], 1);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 1}}));
    // A line per declared page would flood the log, so the whole run has to stay under ten.
    EXPECT_LT(app_logger().get_stats().total_logs - before, 10);
}

TEST(PdfProcessor, ARunOfFailingPagesEndsTheRenderingWithOneLine) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    // 500 pages under a node that claims to hold one: MuPDF finds the first
    // and no other.
    std::string kids;
    // The third body stays blank until the list of kids is known. Position i holds object i + 1,
    // so index 2 is object 3.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 500 >>", ""};
    for (int i = 0; i < 500; ++i) {
        // Objects 1 to 3 are the catalogue and the two tree nodes, so the pages start at object 4.
        kids += std::to_string(i + 4) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 3 0 R /MediaBox [0 0 72 72] >>");
    }
    objects[2] = "<< /Type /Pages /Parent 2 0 R /Kids [" + kids + "] /Count 1 >>";
    const std::string pdf = test::write_pdf_objects(dir / "in" / "Broken.pdf", objects);
    int started = 0;
    const auto errors_before = app_logger().get_stats().errors;
    const auto pages = proc.extract_pages(pdf, [&](int, int) { ++started; });
    EXPECT_EQ(pages.size(), 1u);
    // One page succeeds and 20 fail in a row before the processor gives up, which makes 21 started
    // pages.
    EXPECT_EQ(started, 21);
    EXPECT_EQ(app_logger().get_stats().errors - errors_before, 20);
    bool summary = false;
    // 500 pages less the 21 tried leaves 479, the number the closing warning must carry.
    for (const auto& e : app_logger().get_recent_logs("WARNING", 5))
        summary = summary || e.message.find("479 صفحه باقیمانده خوانده نشد") != std::string::npos;
    EXPECT_TRUE(summary);
}

TEST(PdfProcessor, PagesPastThePhotoLimitAreDrawnAtTheResolutionThatFits) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    PDFProcessor::ExtractOptions options;
    // A small limit lets the test reach the reduction without rendering a huge page.
    options.max_pixels = 1'000'000;
    // 1440 x 720 points is 6000 x 3000 pixels at 300 DPI: 18 times the limit here.
    const auto pages = proc.extract_pages(test::make_pdf_declaring(dir / "in" / "Big.pdf", 1, 1440, 720), options);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].reduced);
    const int w = pages[0].metadata["width"], h = pages[0].metadata["height"];
    EXPECT_LE(static_cast<long long>(w) * h, 1'000'000);
    // The lower bound catches a page shrunk more than needed. The ideal scale is 1/sqrt(18), which
    // gives about 1414 x 707, just under a million pixels.
    EXPECT_GT(static_cast<long long>(w) * h, 950'000);
    EXPECT_NEAR(double(w) / h, 2.0, 0.01);
    // The stored resolution is the one really used, cut to a whole number: a width of 1414 gives
    // 70.7 and so 70.
    EXPECT_EQ(pages[0].metadata["dpi"], static_cast<int>(72.0 * w / 1440));
    EXPECT_EQ(QImage(QString::fromStdString(pages[0].path)).size(), QSize(w, h));
    // Within the limit nothing changes.
    const auto small = proc.extract_pages(test::make_pdf_declaring(dir / "in" / "Small.pdf", 1, 144, 72), options);
    // 144 x 72 points is 600 x 300 pixels, or 180,000, well within the limit, so the page keeps
    // the full 300 DPI.
    ASSERT_EQ(small.size(), 1u);
    EXPECT_FALSE(small[0].reduced);
    EXPECT_EQ(small[0].metadata["dpi"], 300);
}

TEST(PdfProcessor, APasswordProtectedPdfIsRefusedWithItsReason) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    const std::string plain = test::make_pdf_pages(dir / "in" / "Plain.pdf", 2);
    ASSERT_FALSE(plain.empty());
    const auto locked = dir / "in" / "Locked.pdf";
    const auto owner_only = dir / "in" / "OwnerOnly.pdf";
    // qpdf takes the user password, then the owner password, then the key length. The test needs
    // the tool on the PATH, and the quotes keep the shell from splitting the paths.
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked.string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("qpdf --encrypt '' owner 256 -- '" + plain + "' '" + owner_only.string() + "'").c_str()), 0);
    try {
        proc.extract_pages(locked.string());
        // Reached only if nothing was thrown. Another exception type is not caught below and fails
        // the test as well.
        FAIL() << "a locked PDF gave pages";
    } catch (const PdfReadError& e) {
        // The text must be exactly the shared constant, so that the reason reaches the caller
        // unchanged.
        EXPECT_STREQ(e.what(), PDF_NEEDS_PASSWORD);
    }
    // Only an owner password: every reader may open it.
    EXPECT_EQ(proc.extract_pages(owner_only.string()).size(), 2u);
}

TEST(PdfProcessor, IsPdfFileNeedsTheExtensionAndTheSignature) {
    TempDir dir;
    test::write_file(dir / "UPPER.PDF", "%PDF-1.7 ...");
    test::write_file(dir / "fake.pdf", "\xFF\xD8\xFF\xE0 a jpeg in disguise");
    // Shorter than the signature itself: the check must answer false when it cannot read enough
    // bytes.
    test::write_file(dir / "short.pdf", "%P");
    test::write_file(dir / "real.txt", "%PDF-1.7 ...");
    // A directory can carry the extension too and must not count as a PDF.
    fs::create_directories(dir / "folder.pdf");
    const struct {
        std::string path;
        bool pdf;
    } cases[] = {
        {(dir / "UPPER.PDF").string(), true},  {(dir / "fake.pdf").string(), false},
        {(dir / "short.pdf").string(), false}, {(dir / "real.txt").string(), false},
        {(dir / "folder.pdf").string(), false}, {(dir / "missing.pdf").string(), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PDFProcessor::is_pdf_file(c.path), c.pdf) << c.path;
}

TEST(PdfProcessor, CleanupDeletesOnlyOurPageImages) {
    TempDir dir;
    PDFProcessor ours(dir.path());
    // Same root, yet a separate page folder: a processor must not delete the page images of
    // another one.
    PDFProcessor other(dir.path());
    const auto pages = ours.extract_pages(test::make_pdf_pages(dir / "src" / "P.pdf", 2));
    ASSERT_EQ(pages.size(), 2u);

    // A user's file that an entry may claim as a page image (a relinked or
    // hand-edited project), a link inside our folder pointing at it, and a
    // file in another processor's folder.
    const std::string user_file = (dir / "user" / "photo_Page_0001.png").string();
    test::write_file(user_file, "precious");
    const fs::path link = fs::path(pages[0].path).parent_path() / "link_Page_0009.png";
    fs::create_symlink(user_file, link);
    const auto foreign = other.page_folder() / "x_Page_0001.png";
    test::write_file(foreign, "other");

    // The two real page images stand first and last, so the test also shows that refused and
    // missing entries in between do not stop the cleanup.
    ours.cleanup_temp_files({pages[0].path, user_file, link.string(), foreign.string(), (dir / "gone.png").string(),
                             pages[1].path});

    EXPECT_FALSE(fs::exists(pages[0].path));
    EXPECT_FALSE(fs::exists(pages[1].path));
    // The contents are compared, not just the existence, because the link could also have led to
    // the file being emptied.
    EXPECT_EQ(test::read_file(user_file), "precious");
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_TRUE(fs::exists(ours.page_folder())) << "the page folder itself stays";
}

TEST(PdfProcessor, WithoutAFolderOfItsOwnOnlyItsPageImagesCountAsOurs) {
    TempDir dir;
    const fs::path root = dir / "tmp";
    PDFProcessor proc(root);  // the root is missing, so no private folder can be made
    // Without a private folder the processor falls back to the root, which it may share with files
    // that are not its own.
    EXPECT_EQ(proc.page_folder(), root);
    // The root is made only now, after the constructor has chosen the fallback, so that the
    // rendering has somewhere to write.
    fs::create_directories(root);
    const auto pages = proc.extract_pages(test::make_pdf_pages(dir / "src" / "Q.pdf", 1));
    ASSERT_EQ(pages.size(), 1u);
    // Right folder and right name pattern, but not written by the processor. Neither the place nor
    // the name is therefore enough to claim a file here.
    const std::string user_file = (root / "mine_Page_0001.png").string();
    test::write_file(user_file, "precious");

    proc.cleanup_temp_files({user_file, pages[0].path});
    EXPECT_TRUE(fs::exists(user_file));
    EXPECT_FALSE(fs::exists(pages[0].path));
}

TEST(PdfProcessor, AVanishedPageFolderIsMadeAgain) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    const std::string pdf = test::make_pdf_pages(dir / "in" / "Again.pdf", 1);
    ASSERT_EQ(proc.extract_pages(pdf).size(), 1u);
    // Takes the folder away between two renderings, as a cleaner of temporary files might.
    fs::remove_all(proc.page_folder());
    const auto pages = proc.extract_pages(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(fs::exists(pages[0].path));
    // Ownership must hold for the folder made anew, or a later cleanup would refuse these pages.
    EXPECT_TRUE(proc.owns_file(pages[0].path));
}

TEST(PdfProcessor, TheProcessOnePageFolderIsPrivateAndPrefixed) {
    PDFProcessor& proc = get_pdf_processor();
    // Both calls must return the same object, so that the whole process shares one page folder.
    EXPECT_EQ(&proc, &get_pdf_processor());
    const fs::path folder = proc.page_folder();
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(folder.filename().string().rfind("mirvalto_pdf_", 0), 0u);
    // The mask keeps the nine read, write and execute bits; owner_all means that group and others
    // have no access.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    // Leave no folder behind in the real temporary folder; it is made again on need.
    fs::remove_all(folder);
}

TEST(PdfProcessor, PageThumbnailsComeFromTheRendering) {
    TempDir dir;
    PDFProcessor proc(dir.path());
    PDFProcessor::ExtractOptions options;
    options.make_thumbnails = true;
    const auto pages = proc.extract_pages(test::make_pdf_pages(dir / "in" / "T.pdf", 1, 144, 288), options);
    ASSERT_EQ(pages.size(), 1u);
    // 144 x 288 points is 600 x 1200 pixels, and fitting the height into 150 gives 75 x 150. The
    // pixel checked next lies clear of the blue mark in the top-left corner.
    EXPECT_EQ(pages[0].thumbnail.size(), QSize(75, 150));
    EXPECT_EQ(QColor(pages[0].thumbnail.pixel(60, 120)), QColor(Qt::green));
}

TEST(PngWriter, StripsCompressedInParallelFormOneValidImage) {
    // Large enough to be cut into strips; a pattern that shows any misplaced row.
    const int w = 700, h = 613;
    // Tightly packed RGB, so a row is 700 * 3 = 2100 bytes, the stride passed to the encoder.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * 3 * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) px[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>((x * (c + 1) + y * 7) ^ (y >> 3));
    // The thread counts need not give identical files; each result has to decode to the same
    // pixels.
    for (int threads : {1, 3, 8}) {
        PngWriteOptions o;
        o.threads = threads;
        const std::string png = encode_png_rgb(px.data(), w, h, w * 3, o);
        QImage img;
        ASSERT_TRUE(img.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG"));
        ASSERT_EQ(img.size(), QSize(w, h));
        // Brings the decoded image to three bytes a pixel in R, G, B order, the layout of the
        // source buffer.
        img = img.convertToFormat(QImage::Format_RGB888);
        bool same = true;
        // Compares row by row because QImage pads its rows to a multiple of four bytes, while the
        // source has no padding.
        for (int y = 0; y < h && same; ++y)
            same = std::memcmp(img.constScanLine(y), px.data() + static_cast<std::size_t>(y) * w * 3, w * 3) == 0;
        EXPECT_TRUE(same) << threads << " threads";
    }
}

}  // namespace
}  // namespace mirvalto
