/*
 * Tests the import of pictures and PDFs, from the background worker to the texts shown at the end.
 * An ImageIntake checks the files of an IntakeRequest on its own threads and queues items; an
 * ImportSession applies those items to the image list and gathers errors and warnings;
 * finalize_import turns the session into an outcome with reports and the next phase. The intake
 * tests run that whole chain on real files, while the session tests feed it handmade items. The
 * rest covers bulk import, which works without a worker, and the wording of reports, filters and
 * progress.
 */
#include "core/input/image_intake.h"

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/imaging/image_processor.h"
#include "core/input/pdf_processor.h"
#include "input_fixtures.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Drains the worker the way the step does: poll until "done", or until the
// worker has ended and the queue is empty.
ImportSession run_import(IntakeRequest request, ImageList& images, std::vector<IntakeItem>* seen = nullptr) {
    // The file count must be read before the request is moved into the worker on the next line,
    // since a moved-from vector no longer promises its contents.
    ImportSession session(request.files.size());
    ImageIntake worker(std::move(request));
    for (;;) {
        // The state is read before the queue is taken. The other way round, the worker could queue
        // its last items and end between the two calls, and the loop would stop without them.
        const bool ended = !worker.running();
        auto items = worker.take_items();
        if (seen) seen->insert(seen->end(), items.begin(), items.end());
        session.apply(items, images);
        // A cancelled worker sends no Done item, so waiting for done() alone could loop forever.
        if (session.done() || ended) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return session;
}

// Gives the paths in list order. Requests use it as the snapshot of what is already in the list,
// and tests use it to compare results.
std::vector<std::string> present(const ImageList& images) {
    std::vector<std::string> out;
    for (const auto& i : images) out.push_back(i.path);
    return out;
}

std::vector<std::string> names(const ImageList& images) {
    std::vector<std::string> out;
    for (const auto& i : images) out.push_back(i.display_name);
    return out;
}

class IntakeTest : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir's path, so dir has to be declared first. Members are destroyed in reverse
    // order, which also keeps the folder until the processor is gone.
    PDFProcessor pdf{dir.path()};

    // Copies the paths in the list at the time of the call, so a second import needs a new
    // request. The processor is passed as a plain pointer to the fixture's member, so a worker
    // using it must end before the test does.
    IntakeRequest request(std::vector<std::string> files, const ImageList& images) {
        IntakeRequest r;
        r.files = std::move(files);
        r.present_paths = present(images);
        r.max_workers = 4;
        r.pdf_processor = &pdf;
        return r;
    }
};

TEST_F(IntakeTest, EntriesFollowTheFileListAndPathsAlreadyPresentAreSkipped) {
    const auto a = test::save_image(dir / "in" / "A.png", 40, 30);
    const auto b = test::make_pdf_pages(dir / "in" / "B.pdf", 3);
    const auto c = test::save_image(dir / "in" / "C.jpg", 30, 40, Qt::yellow, "jpg");
    const auto d = test::save_image(dir / "in" / "D.bmp", 10, 10);
    // A JPEG whose name says PDF is checked as an image.
    const auto e = test::save_image(dir / "in" / "E.pdf", 20, 20, Qt::cyan, "jpg");
    ASSERT_FALSE(b.empty());

    ImageList images;
    images.emplace_back(d, std::nullopt, 0);
    std::vector<IntakeItem> seen;
    // a is listed twice and d is already in the list, so neither of those adds an entry. What is
    // added is A, three pages of B, C and E: six entries, placed after the existing D.
    auto session = run_import(request({a, b, c, a, d, e}, images), images, &seen);
    const auto outcome = finalize_import(session, images);

    EXPECT_EQ(names(images), (std::vector<std::string>{"D.bmp", "A.png", "B - صفحه 1", "B - صفحه 2", "B - صفحه 3",
                                                      "C.jpg", "E.pdf"}));
    for (std::size_t i = 0; i < images.size(); ++i) EXPECT_EQ(images[i].order, static_cast<int>(i));
    EXPECT_EQ(outcome.added, 6);
    EXPECT_FALSE(outcome.error_report);
    EXPECT_TRUE(outcome.thumbnails_phase);
    // Thumbnails are counted over the whole list, the six new entries and the old D.bmp.
    EXPECT_EQ(outcome.thumbnail_total, 7);
    EXPECT_EQ(outcome.large_dataset_mode, false);

    // The order is D, A, then B's pages, so index 3 is the second page; page_number counts from 1.
    const Value& page2 = images[3].meta();
    EXPECT_EQ(page2["page_number"], 2);
    EXPECT_EQ(page2["original_pdf"], b);
    EXPECT_EQ(page2["is_pdf_page"], true);
    EXPECT_TRUE(pdf.owns_file(images[3].path));

    // Progress counts every check and ends at the number of files; new
    // entries come with their grid thumbnails.
    int last_progress = 0;
    for (const auto& item : seen) {
        if (item.kind == IntakeItemKind::Progress) {
            EXPECT_EQ(item.current, last_progress + 1);
            EXPECT_EQ(item.total, 6);
            last_progress = item.current;
        }
        if (item.kind == IntakeItemKind::File) {
            EXPECT_FALSE(item.thumbnail.isNull()) << item.path;
        }
    }
    EXPECT_EQ(last_progress, 6);
    EXPECT_EQ(seen.back().kind, IntakeItemKind::Done);

    // The same PDF again adds nothing; once a page's entry is gone, it comes back.
    auto again = run_import(request({b}, images), images);
    // An import that adds nothing because everything is already present is not an error: the
    // progress display closes and no report is made.
    const auto none = finalize_import(again, images);
    EXPECT_EQ(none.added, 0);
    EXPECT_TRUE(none.close_progress);
    EXPECT_FALSE(none.error_report);
    // Removes the second page of B. The import that follows must skip the two pages still listed
    // and add just this one.
    images.erase(images.begin() + 3);
    auto back = run_import(request({b}, images), images);
    EXPECT_EQ(finalize_import(back, images).added, 1);
    // A page that returns is appended at the end and does not go back between its neighbours.
    EXPECT_EQ(images.back().display_name, "B - صفحه 2");
}

TEST_F(IntakeTest, EveryFailedFileIsReportedOnceWithItsReason) {
    const auto good = test::save_image(dir / "in" / "good.png", 20, 20);
    const auto corrupt = test::make_corrupt_jpeg(dir / "in" / "broken.jpg");
    const auto text = (dir / "in" / "notes.png").string();
    test::write_file(text, "just some words, not a picture\n");
    const auto whole = test::make_pdf_pages(dir / "src" / "whole.pdf", 2);
    const auto truncated = test::truncate_copy(whole, dir / "in" / "cut.pdf", 0.5);
    const auto empty = test::make_empty_pdf(dir / "in" / "empty.pdf");
    const auto missing = (dir / "in" / "missing.jpg").string();
    const auto folder = (dir / "in" / "folder.jpg").string();
    // A folder with a picture's name exists but is no regular file, so it must be reported as
    // invalid and not as missing.
    fs::create_directories(folder);

    ImageList images;
    std::vector<IntakeItem> seen;
    // corrupt is passed twice on purpose: eight paths go in, one is good, and the seven failures
    // concern six different files.
    auto session = run_import(request({corrupt, good, text, truncated, empty, missing, folder, corrupt}, images), images, &seen);
    const auto outcome = finalize_import(session, images);

    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].path, good);

    std::map<std::string, std::string> reasons;
    for (const auto& e : session.errors()) {
        // emplace reports false when the path is already a key, which is how a second error for
        // the same file would show up here.
        EXPECT_TRUE(reasons.emplace(e.path, e.text).second) << "reported twice: " << e.path;
    }
    ASSERT_EQ(reasons.size(), 6u);
    EXPECT_EQ(reasons[folder], intake_text::INVALID_FILE);
    EXPECT_EQ(reasons[corrupt], intake_text::INVALID_FILE);
    EXPECT_EQ(reasons[text], intake_text::INVALID_FILE);
    EXPECT_EQ(reasons[empty], intake_text::NO_PAGES);
    EXPECT_EQ(reasons[missing], intake_text::FILE_NOT_FOUND);
    const std::string& cut = reasons[truncated];
    // A PDF cut in half may fail to open or may open without pages, so both reasons are accepted.
    // The first comparison checks just the prefix, because details follow it.
    EXPECT_TRUE(cut.rfind(intake_text::PDF_FAILED, 0) == 0 || cut == intake_text::NO_PAGES) << cut;

    // The worker's own summary names the same files.
    const auto summary = std::find_if(seen.begin(), seen.end(),
                                      [](const IntakeItem& i) { return i.kind == IntakeItemKind::FailedSummary; });
    ASSERT_NE(summary, seen.end());
    EXPECT_EQ(summary->failures.size(), 7u);  // the corrupt file was chosen twice

    ASSERT_TRUE(outcome.error_report);
    EXPECT_EQ(outcome.error_report->rfind("6 فایل با خطا مواجه شد:\n", 0), 0u);
    // The report lists five errors by name, so with six the last line must speak of 1 more.
    EXPECT_NE(outcome.error_report->find("\n... و 1 مورد دیگر"), std::string::npos);
    EXPECT_EQ(outcome.error_count, 6u);
}

TEST_F(IntakeTest, PicturesCutShortOrBrokenAreNotValidFiles) {
    // A photo-like picture (noise), so that its data runs through the whole file.
    QImage photo(640, 480, QImage::Format_RGB32);
    // A fixed seed makes the noise the same on each run, so the cuts below fall on the same data.
    std::mt19937 rng(7);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(rng() & 255, (x + y) & 255, rng() & 255));
    auto saved = [&](const std::string& name, const char* format) {
        const auto p = dir / "src" / name;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(photo.save(QString::fromStdString(p.string()), format, 85));
        return p.string();
    };
    const auto jpeg = saved("photo.jpg", "JPEG");
    const auto webp = saved("photo.webp", "WEBP");
    const auto half_jpeg = test::truncate_copy(jpeg, dir / "in" / "half.jpg", 0.5);
    // With 97% of the bytes kept, the header and nearly all the data are intact; what gives the
    // file away is its missing end.
    const auto nearly_jpeg = test::truncate_copy(jpeg, dir / "in" / "nearly.jpg", 0.97);
    const auto half_webp = test::truncate_copy(webp, dir / "in" / "half.webp", 0.5);
    const auto nearly_webp = test::truncate_copy(webp, dir / "in" / "nearly.webp", 0.99);
    // Broken in the middle: a stretch of the scan data overwritten.
    std::string bytes = test::read_file(jpeg);
    // Overwrites 64 bytes from the midpoint on. The length, the header and the end of the file
    // stay as they were, so a look at the end alone would not find this damage.
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = static_cast<char>(0xFF);
    test::write_file(dir / "in" / "hole.jpg", bytes);
    const auto hole = (dir / "in" / "hole.jpg").string();

    ImageList images;
    auto session = run_import(request({jpeg, webp, half_jpeg, nearly_jpeg, half_webp, nearly_webp, hole}, images), images);
    // Both whole pictures must get through, which shows that the check does not simply refuse
    // noisy data.
    EXPECT_EQ(present(images), (std::vector<std::string>{jpeg, webp}));
    std::map<std::string, std::string> reasons;
    for (const auto& e : session.errors()) reasons[e.path] = e.text;
    for (const auto& p : {half_jpeg, nearly_jpeg, half_webp, nearly_webp, hole})
        EXPECT_EQ(reasons[p], intake_text::INVALID_FILE) << p;
    // The quick check the generator makes before each page refuses the cut files too.
    for (const auto& p : {half_jpeg, nearly_jpeg, half_webp, nearly_webp}) EXPECT_FALSE(ImageProcessor::validate_image(p)) << p;
    EXPECT_TRUE(ImageProcessor::validate_image(jpeg));
    EXPECT_TRUE(ImageProcessor::validate_image(webp));
}

TEST_F(IntakeTest, LockedAndOversizedPdfsAreReportedInWords) {
    const std::string plain = test::make_pdf_pages(dir / "src" / "Plain.pdf", 1);
    ASSERT_FALSE(plain.empty());
    const auto locked = (dir / "in" / "Locked.pdf").string();
    fs::create_directories(dir / "in");
    // Needs the qpdf tool on the PATH. A non-zero status stops the test here, since without the
    // locked file the later checks would mean nothing.
    ASSERT_EQ(std::system(("qpdf --encrypt secret owner 256 -- '" + plain + "' '" + locked + "'").c_str()), 0);
    // 1440 x 720 points: past a photo size limit of 1 MP at 300 DPI (the
    // program's own limit of 500 MP takes a 5400-point page to pass).
    const std::string big = test::make_pdf_declaring(dir / "in" / "Poster.pdf", 1, 1440, 720);

    ImageList images;
    IntakeRequest r = request({locked, big}, images);
    // At 300 DPI the poster page would be 1440 / 72 * 300 = 6000 by 3000 pixels, 18 million in
    // all, and so it has to be rendered smaller to stay within this limit.
    r.max_page_pixels = 1'000'000;
    auto session = run_import(std::move(r), images);
    const auto outcome = finalize_import(session, images);
    // Just the locked file counts as an error. The oversized page is still imported at a lower
    // resolution and is mentioned in the notice report.
    ASSERT_EQ(session.errors().size(), 1u);
    EXPECT_EQ(session.errors()[0].text, std::string(intake_text::PDF_FAILED) + PDF_NEEDS_PASSWORD);
    ASSERT_EQ(images.size(), 1u);
    // Both sides are read as long long so that their product cannot overflow an int.
    EXPECT_LE(images[0].meta()["width"].get<long long>() * images[0].meta()["height"].get<long long>(), 1'000'000);
    ASSERT_TRUE(outcome.notice_report);
    EXPECT_NE(outcome.notice_report->find("Poster.pdf"), std::string::npos);
    EXPECT_NE(outcome.notice_report->find("1 صفحه با وضوح کمتر"), std::string::npos) << *outcome.notice_report;
}

TEST_F(IntakeTest, AnImportWhereEverythingFailsLeavesTheListAlone) {
    const auto corrupt = test::make_corrupt_jpeg(dir / "in" / "broken.jpg");
    ImageList images;
    images.emplace_back("/kept.jpg", std::nullopt, 0);
    auto session = run_import(request({corrupt}, images), images);
    const auto outcome = finalize_import(session, images);
    EXPECT_EQ(images.size(), 1u);
    // With nothing added there is no thumbnail phase to move on to, so the progress display has to
    // close while the errors are still reported.
    EXPECT_TRUE(outcome.close_progress);
    EXPECT_TRUE(outcome.error_report);
    EXPECT_FALSE(outcome.large_dataset_mode);
    EXPECT_FALSE(outcome.thumbnails_phase);
}

TEST_F(IntakeTest, CancellingOrDroppingARunningImportIsSafe) {
    const auto photo = test::save_image(dir / "in" / "p.jpg", 800, 600, Qt::gray, "jpg");
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i) {
        const auto copy = dir / "in" / (std::to_string(i) + "p.jpg");
        fs::copy_file(photo, copy);
        files.push_back(copy.string());
    }
    // Pages large enough that the whole import takes far longer than the gap before cancelling.
    files.push_back(test::make_pdf_pages(dir / "in" / "long.pdf", 10, 576, 576));
    ImageList images;
    {
        ImageIntake dropped(request(files, images));  // destroyed at once: cancelled and joined
    }
    ImageIntake worker(request(files, images));
    worker.cancel();
    // cancel() only asks the worker to stop; wait() returns once it has ended, which the check of
    // running() relies on.
    worker.wait();
    EXPECT_FALSE(worker.running());
    auto items = worker.take_items();
    // Items queued before the cancel may still be there, but Done must not be among them, or a
    // cancelled import would look complete.
    EXPECT_TRUE(std::none_of(items.begin(), items.end(),
                             [](const IntakeItem& i) { return i.kind == IntakeItemKind::Done; }));
}

// Items as the worker would send them, for the session's own rules.
IntakeItem file_item(const std::string& path) {
    // Sets just the kind and the path; the thumbnail and the other fields keep their defaults.
    IntakeItem i;
    i.kind = IntakeItemKind::File;
    i.path = path;
    return i;
}

TEST(ImportSession, TheEndOfAnImportSwitchesToBulkModeAt200Entries) {
    // The two sides of the limit: 194 + 5 = 199 entries stay in normal mode, 195 + 5 = 200 switch
    // to bulk.
    for (const int before : {194, 195}) {
        ImageList images;
        for (int i = 0; i < before; ++i) images.emplace_back("/old/" + std::to_string(i) + ".jpg", std::nullopt, i);
        ImportSession session(5);
        std::vector<IntakeItem> items;
        for (int i = 0; i < 5; ++i) items.push_back(file_item("/new/" + std::to_string(i) + ".jpg"));
        items.push_back(file_item("/old/3.jpg"));  // already there
        IntakeItem done;
        done.kind = IntakeItemKind::Done;
        items.push_back(done);
        const auto applied = session.apply(items, images);
        EXPECT_TRUE(applied.done);
        // Six file items were sent, but /old/3.jpg is in the list already. The session checks for
        // duplicates itself, so 5 were added.
        EXPECT_EQ(applied.added, 5);

        const auto outcome = finalize_import(session, images);
        // Bulk mode and the thumbnail phase exclude each other, as the checks below show: crossing
        // the limit skips the thumbnails.
        const bool bulk = before + 5 >= 200;
        EXPECT_EQ(outcome.enter_bulk, bulk) << before;
        EXPECT_EQ(outcome.thumbnails_phase, !bulk) << before;
        EXPECT_EQ(outcome.large_dataset_mode, bulk) << before;
        if (bulk) {
            // The message names the size of the whole list, 195 + 5 = 200, and not the five new
            // entries.
            EXPECT_EQ(*outcome.bulk_message,
                      "200 محصول شناسایی شد.\nحالت کاتالوگ حجیم فعال شد — بدون ساخت thumbnail برای جلوگیری از لگ.");
        }
    }
}

TEST(ImportSession, SummaryAddsOnlyFailuresNotYetRecordedAndWarningsAreKept) {
    ImageList images;
    ImportSession session(3);
    IntakeItem error;
    error.kind = IntakeItemKind::Error;
    error.path = "/a.pdf";
    error.text = "خطا در پردازش PDF: broken";
    IntakeItem warning;
    warning.kind = IntakeItemKind::Warning;
    warning.path = "/big.jpg";
    warning.text = "فایل بزرگ (612.5 MB)";
    IntakeItem summary;
    summary.kind = IntakeItemKind::FailedSummary;
    // The summary repeats /a.pdf with a shorter text. The error recorded first keeps its wording,
    // and /b.jpg, not seen before, is appended.
    summary.failures = {{"/a.pdf", "broken"}, {"/b.jpg", "فایل معتبر نیست"}};
    session.apply({error, warning, file_item("/big.jpg"), summary}, images);
    EXPECT_EQ(session.errors(), (std::vector<IntakeFailure>{{"/a.pdf", "خطا در پردازش PDF: broken"},
                                                            {"/b.jpg", "فایل معتبر نیست"}}));
    EXPECT_EQ(session.warnings().size(), 1u);
    // A summary does not end the import; without a Done item the session stays open.
    EXPECT_FALSE(session.done());
}

TEST(ImportReport, ListsTheFirstFiveErrorsAndTheFirstThreeWarnings) {
    std::vector<IntakeFailure> errors;
    for (int i = 1; i <= 7; ++i) errors.push_back({"/d/f" + std::to_string(i) + ".jpg", "فایل معتبر نیست"});
    // Seven errors give five lines and a closing count of 7 - 5 = 2. Paths are cut to the file
    // name, and each name is wrapped in isolates so that it reads correctly inside Persian text.
    EXPECT_EQ(format_error_report(errors),
              "7 فایل با خطا مواجه شد:\n"
              "\n• \u2066f1.jpg\u2069: فایل معتبر نیست\n• \u2066f2.jpg\u2069: فایل معتبر نیست\n• \u2066f3.jpg\u2069: فایل معتبر نیست"
              "\n• \u2066f4.jpg\u2069: فایل معتبر نیست\n• \u2066f5.jpg\u2069: فایل معتبر نیست\n... و 2 مورد دیگر");
    // Exactly five errors fit, so the closing line must be gone rather than say 0 more.
    errors.resize(5);
    EXPECT_EQ(format_error_report(errors).find("مورد دیگر"), std::string::npos);
    // Warnings are cut off after three, leaving 4 - 3 = 1. Equal entries are listed each time and
    // not merged.
    std::vector<IntakeFailure> warnings(4, {"/w.tif", "فایل بزرگ (501.0 MB)"});
    EXPECT_EQ(format_warning_log(warnings),
              "4 فایل بزرگ شناسایی شد:\n\n• \u2066w.tif\u2069: فایل بزرگ (501.0 MB)\n• \u2066w.tif\u2069: فایل بزرگ (501.0 MB)"
              "\n• \u2066w.tif\u2069: فایل بزرگ (501.0 MB)\n... و 1 مورد دیگر");
}

TEST(BulkImport, DropsPdfsAppendsRegularFilesEvenTwiceAndOpensNothing) {
    TempDir dir;
    const auto x = (dir / "x.jpg").string();
    // The content is no picture at all, yet the file must be accepted: bulk import checks that a
    // regular file exists, not that it decodes.
    test::write_file(x, "not even decoded");
    test::write_file(dir / "a.jpg", "a");
    test::write_file(dir / "b.png", "b");
    fs::create_directories(dir / "folder.jpg");
    ImageList images;
    images.emplace_back(x, std::nullopt, 0);

    // Of the eight paths, x, a.jpg and b.png are appended. The three PDFs are dropped and counted,
    // P2.PDF too, so the case of the extension does not matter. The missing file and the folder
    // are left out without appearing in either count.
    const auto r = bulk_import({x, (dir / "p1.pdf").string(), (dir / "a.jpg").string(), (dir / "P2.PDF").string(),
                                (dir / "missing.jpg").string(), (dir / "folder.jpg").string(), (dir / "b.png").string(),
                                (dir / "p3.pdf").string()},
                               images, dir.path().string());
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.pdf_dropped, 3);
    ASSERT_EQ(images.size(), 4u);
    // x now stands at 0 and 1. Unlike the normal import, this one does not skip paths already in
    // the list.
    EXPECT_EQ(images[1].path, x);
    EXPECT_EQ(images[3].order, 3);
    EXPECT_EQ(r.message,
              "3 محصول شناسایی شد.\nبرای جلوگیری از لگ، پیشنمایشها ساخته نشدند.\nادامه دهید؛ پردازش تصاویر در "
              "مرحله پیشنمایش و خروجی انجام میشود.\n\n(3 فایل PDF در حالت حجیم نادیده گرفته شد.)");

    const auto only_pdfs = bulk_import({(dir / "p1.pdf").string()}, images, std::nullopt);
    // With nothing but PDFs there is nothing to append, so the import does not start, a warning
    // says why and the list keeps its four entries. An empty selection does not start either.
    EXPECT_FALSE(only_pdfs.started);
    EXPECT_EQ(only_pdfs.warning, std::string(intake_text::BULK_PDF_ONLY));
    EXPECT_EQ(images.size(), 4u);
    EXPECT_FALSE(bulk_import({}, images, std::nullopt).started);
}

TEST(IntakeTexts, DialogFiltersCoverEveryAcceptedFormat) {
    const auto filters = image_file_dialog_filters();
    ASSERT_EQ(filters.size(), 6u);
    for (const char* ext : {"jpg", "jpeg", "png", "bmp", "gif", "tif", "tiff", "webp"}) {
        const std::string pattern = std::string("*.") + ext;
        // The trailing space matters: without it "*.tif" would also be found inside "*.tiff". In
        // the first filter the PDF pattern comes last, so a space follows each picture pattern; in
        // the second a picture pattern may be last, hence the closing bracket as an alternative.
        EXPECT_NE(filters[0].find(pattern + " "), std::string::npos) << ext;
        EXPECT_TRUE(filters[1].find(pattern + " ") != std::string::npos ||
                    filters[1].find(pattern + ")") != std::string::npos)
            << ext;
    }
    EXPECT_NE(filters[0].find("*.pdf)"), std::string::npos);
    EXPECT_EQ(filters[0].rfind("فایلهای تصویری و PDF (", 0), 0u);
    EXPECT_EQ(filters[2], "PDF (*.pdf)");
    EXPECT_EQ(filters[5].rfind("همه فایلها (", 0), 0u);
}

TEST(IntakeTexts, ThresholdProgressAndInfoLine) {
    // The limit applies to the sum of both counts: 150 + 50 reaches 200 and 149 + 50 does not.
    EXPECT_TRUE(reaches_bulk_threshold(150, 50));
    EXPECT_FALSE(reaches_bulk_threshold(149, 50));
    EXPECT_TRUE(reaches_bulk_threshold(0, 200));
    EXPECT_FALSE(reaches_bulk_threshold(0, 199));

    const struct {
        int current, total;
        double ratio;
        const char* text;
    } cases[] = {{0, 0, 0.0, "0% (0/1)"}, {1, 3, 1.0 / 3, "33% (1/3)"}, {5, 4, 1.0, "100% (5/4)"}, {2, 2, 1.0, "100% (2/2)"}};
    // A total of 0 is shown as 1, so nothing is divided by zero. When current passes the total, as
    // in 5 of 4, the ratio stops at 1.0 while the text keeps the real numbers.
    for (const auto& c : cases) {
        const auto d = progress_display(c.current, c.total);
        EXPECT_DOUBLE_EQ(d.ratio, c.ratio);
        EXPECT_EQ(d.text, c.text);
    }
    EXPECT_EQ(info_line_text(false, {12, 3.456}), "تعداد عکسها: 12 | حجم کل: 3.46 MB");
    // The bulk line leaves out the size, so the 900 passed here must not appear.
    EXPECT_EQ(info_line_text(true, {250, 900}), "حالت حجیم | 250 محصول شناسایی شد | بدون thumbnail");
    EXPECT_EQ(pdf_page_display_name("/x/Spring.pdf", 7), "Spring - صفحه 7");
}

}  // namespace
}  // namespace mirvalto
