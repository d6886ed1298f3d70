/*
 * Checks thumbnails made one at a time, in a parallel batch and by the background ThumbnailLoader.
 * The direct calls return a Thumbnail whose status tells a missing file from an unreadable one,
 * and compose_thumbnail_tile centres the picture on a fixed tile. The loader takes jobs through
 * submit, marks results with the generation of that call and runs a wakeup callback; the tests
 * wait until it is idle and then collect the results. A newer submit or a cancel must discard what
 * came before.
 */
#include "core/input/thumbnail_loader.h"

#include "core/imaging/image_processor.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "input_fixtures.h"
#include "support/test_support.h"

namespace mirvalto {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A JPEG whose EXIF orientation says "turn 90 degrees clockwise to show".
std::string jpeg_with_orientation(const fs::path& p, int w, int h, int orientation) {
    const auto plain = test::save_image(p.string() + ".plain.jpg", w, h, Qt::red, "jpg");
    std::string bytes = test::read_file(plain);
    std::string app1 = "\xFF\xE1";
    // The pieces contain zero bytes, so each is built with an explicit length; a plain literal
    // would end at the first one. "MM" marks big-endian order, which makes the orientation the
    // second, low byte of its two-byte value.
    const std::string body = std::string("Exif\0\0", 6) + std::string("MM\0\x2A\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                             std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) + std::string("\0\0", 2) +
                             std::string(4, '\0');
    // A JPEG segment length includes its own two bytes but not the marker: 32 bytes of body give
    // 34, written high byte first.
    const int len = static_cast<int>(body.size()) + 2;
    app1 += char(len >> 8);
    app1 += char(len & 0xFF);
    app1 += body;
    // The new segment goes right behind the two-byte start marker and before everything the writer
    // put there.
    bytes.insert(2, app1);
    test::write_file(p, bytes);
    return p.string();
}

// Compares channel by channel with some slack, since JPEG compression and scaling shift the
// colours.
bool near(QColor a, QColor b, int tolerance = 40) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

TEST(Thumbnails, ExifOrientationThenTheEntrysRotationThenFitInto150) {
    TempDir dir;
    // Stored 400 x 300 with its blue mark top-left; shown portrait, the mark top-right.
    const auto path = jpeg_with_orientation(dir / "turned.jpg", 400, 300, 6);

    const Thumbnail t = load_thumbnail(path, 0);
    ASSERT_TRUE(t.ok()) << t.error;
    // Orientation 6 turns 400 x 300 into 300 x 400, and fitting the height into 150 leaves a width
    // of 112.5, which may round either way.
    EXPECT_EQ(t.image.height(), 150);
    EXPECT_NEAR(t.image.width(), 112.5, 0.5);
    EXPECT_TRUE(near(t.image.pixelColor(105, 8), Qt::blue));
    EXPECT_TRUE(near(t.image.pixelColor(8, 140), Qt::red));

    // The entry's 90 degrees come on top of the EXIF turn, 180 in all, so the picture is landscape
    // again and the mark has moved to the bottom right.
    const Thumbnail turned = load_thumbnail(path, 90);  // shown upside-down from the stored picture
    ASSERT_TRUE(turned.ok());
    EXPECT_EQ(turned.image.width(), 150);
    EXPECT_NEAR(turned.image.height(), 112.5, 0.5);
    EXPECT_TRUE(near(turned.image.pixelColor(142, 105), Qt::blue));

    // The large-list decode size gives the same final size, give or take the rounding of two fits.
    const QSize large = load_thumbnail(path, 0, THUMBNAIL_DECODE_SIZE_LARGE).image.size();
    EXPECT_EQ(large.height(), 150);
    EXPECT_NEAR(large.width(), 112.5, 1);
}

TEST(Thumbnails, SmallImagesAreNotEnlargedAndTransparencyIsKeptOnTheTile) {
    TempDir dir;
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x) img.setPixelColor(x, y, Qt::blue);
    ASSERT_TRUE(img.save(QString::fromStdString((dir / "alpha.png").string())));

    const Thumbnail t = load_thumbnail((dir / "alpha.png").string());
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t.image.size(), QSize(40, 30));
    EXPECT_TRUE(t.image.hasAlphaChannel());

    const QImage tile = compose_thumbnail_tile(t.image);
    EXPECT_EQ(tile.size(), QSize(170, 170));
    EXPECT_EQ(tile.pixelColor(0, 0), QColor("#f2f2f2"));
    // The thumbnail sits at ((170-40)/2, (170-30)/2) = (65, 70); its clear parts show the tile.
    EXPECT_EQ(tile.pixelColor(65 + 2, 70 + 2), QColor("#f2f2f2"));
    // The blue block covers x 10 to 29 and y 10 to 19 of the image, so an offset of (15, 15) falls
    // inside it, while (2, 2) above is clear.
    EXPECT_EQ(tile.pixelColor(65 + 15, 70 + 15), QColor(Qt::blue));
}

TEST(Thumbnails, FailuresSayWhy) {
    TempDir dir;
    test::write_file(dir / "words.png", "no picture here");
    test::make_corrupt_jpeg(dir / "broken.jpg");
    EXPECT_EQ(load_thumbnail((dir / "gone.jpg").string()).status, ThumbnailStatus::Missing);
    // The extension says PNG but the content is text: a file that exists and cannot be decoded is
    // Unreadable, not Missing.
    EXPECT_EQ(load_thumbnail((dir / "words.png").string()).status, ThumbnailStatus::Unreadable);
    EXPECT_EQ(load_thumbnail((dir / "broken.jpg").string()).status, ThumbnailStatus::Unreadable);

    const QImage error = make_error_thumbnail();
    EXPECT_EQ(error.size(), QSize(170, 170));
    EXPECT_EQ(error.pixelColor(2, 2), QColor("#FFEBEE"));
    // Counts pixels near the text colour instead of comparing a picture, because fonts differ
    // between machines.
    int red = 0;
    for (int y = 60; y < 110; ++y)
        for (int x = 40; x < 130; ++x)
            if (near(error.pixelColor(x, y), QColor("#C62828"), 30)) ++red;
    EXPECT_GT(red, 20) << "the word is drawn in the middle";
}

TEST(Thumbnails, BatchesLoadInParallelInJobOrder) {
    TempDir dir;
    std::vector<ThumbnailJob> jobs;
    for (int i = 0; i < 12; ++i) {
        // Each picture gets its own width. Scaled down, neighbours differ by 7.5 pixels, well over
        // the tolerance of 1 below, so results in the wrong order would show.
        const int w = 100 + 20 * i;
        jobs.push_back({test::save_image(dir / (std::to_string(i) + ".jpg"), w, 400, Qt::red, "jpg"), 0,
                        THUMBNAIL_DECODE_SIZE, static_cast<std::size_t>(i)});
    }
    jobs.push_back({(dir / "missing.jpg").string(), 0, THUMBNAIL_DECODE_SIZE, 12});
    const auto out = load_thumbnails(jobs, 4);
    ASSERT_EQ(out.size(), jobs.size());
    for (int i = 0; i < 12; ++i) {
        // Two fits in a row (decode box, then thumbnail) may land a pixel off the direct one.
        const QSize direct = ImageProcessor::fit_size({100 + 20 * i, 400}, {150, 150});
        EXPECT_EQ(out[i].image.height(), 150) << i;
        EXPECT_NEAR(out[i].image.width(), direct.width(), 1) << i;
    }
    // A failed job keeps its slot with a status, so results and jobs still match by index.
    EXPECT_EQ(out[12].status, ThumbnailStatus::Missing);
}

std::vector<ThumbnailResult> drain(ThumbnailLoader& loader) {
    std::vector<ThumbnailResult> all;
    // A loader that never becomes idle ends as a failed check after 20 seconds and not as a test
    // that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!loader.idle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Results are taken once, after the wait; on a timeout this returns whatever is ready.
    auto r = loader.take_results();
    all.insert(all.end(), r.begin(), r.end());
    return all;
}

TEST(ThumbnailLoader, ANewBuildDropsTheResultsOfTheOldOne) {
    TempDir dir;
    std::vector<ThumbnailJob> old_jobs, new_jobs;
    for (int i = 0; i < 20; ++i)
        old_jobs.push_back({test::save_image(dir / ("old" + std::to_string(i) + ".jpg"), 600, 400, Qt::red, "jpg"), 0,
                            THUMBNAIL_DECODE_SIZE, static_cast<std::size_t>(i)});
    for (int i = 0; i < 3; ++i)
        new_jobs.push_back({test::save_image(dir / ("new" + std::to_string(i) + ".png"), 30, 30), 90,
                            THUMBNAIL_DECODE_SIZE, static_cast<std::size_t>(100 + i)});

    // Declared before the loader and so destroyed after it, which keeps the callback's reference
    // valid. Being atomic, it can be raised from another thread.
    std::atomic<int> wakeups{0};
    ThumbnailLoader loader([&] { ++wakeups; });
    loader.submit(old_jobs);
    // Submitted at once, while old jobs may be waiting, running or done; in all three states their
    // results must vanish.
    const auto gen = loader.submit(new_jobs);
    const auto results = drain(loader);
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) {
        EXPECT_EQ(r.generation, gen);
        // New tags start at 100 and old ones stop at 19, so a stale result shows by its tag as
        // well as by its generation.
        EXPECT_GE(r.job.tag, 100u);
        EXPECT_TRUE(r.thumbnail.ok());
    }
    // A lower bound only, as old jobs may have caused wakeups before they were replaced.
    EXPECT_GE(wakeups.load(), 3);

    loader.submit(old_jobs);
    // Nothing may come out after a cancel, even if some jobs had already finished.
    loader.cancel();
    EXPECT_TRUE(drain(loader).empty());
}

}  // namespace
}  // namespace mirvalto
