#include <gtest/gtest.h>

#include <map>
#include <set>

#include <QBuffer>
#include <QImage>

#include "core/pdf/jpeg_compressor.h"
#include "core/pdf/pdf_image.h"
#include "pdf_test_helpers.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::jpeg_detail;
using namespace mirvalto::test;

namespace {

// A size function instead of real encodes: each (subsampling, quality) gives
// a chosen size; every call is recorded.
struct FakeEncoder {
    std::map<int, int> fits_up_to;  // subsampling -> highest quality within the budget (0: none)
    long long budget = 100000;
    std::vector<std::pair<int, int>> calls;  // (subsampling, quality)

    TrialEncoder fn() {
        return [this](const QImage&, int q, int ss) {
            calls.emplace_back(ss, q);
            const bool fits = q <= fits_up_to[ss];
            return std::string(static_cast<size_t>(fits ? budget - 100 + q : budget + 1000 + q), 'x');
        };
    }
};

struct Sampling {
    int h = 0, v = 0;
    bool progressive = false;
};

// The luma sampling factors of the frame header.
Sampling sampling_of(const std::string& jpeg) {
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.data());
    for (size_t i = 2; i + 4 < jpeg.size();) {
        const unsigned char m = p[i + 1];
        const size_t len = (size_t(p[i + 2]) << 8) | p[i + 3];
        if (m == 0xC0 || m == 0xC1 || m == 0xC2) return {p[i + 11] >> 4, p[i + 11] & 15, m == 0xC2};
        i += 2 + len;
    }
    return {};
}

}  // namespace

TEST(JpegBudget, BudgetAndQualityCeiling) {
    EXPECT_EQ(size_budget(976, 1380), 269376);  // 0.2 bytes per pixel, above the floor
    EXPECT_EQ(size_budget(300, 200), 80000);    // the floor
    EXPECT_EQ(size_budget(0, 0), 80000);
    const std::vector<std::pair<double, int>> hints = {{95, 88}, {88, 88}, {85, 85}, {80.9, 80}, {50, 78}, {-3, 78}};
    for (auto [hint, ceiling] : hints) EXPECT_EQ(quality_ceiling(hint), ceiling) << hint;
}

TEST(JpegBudget, SearchAndRanking) {
    const QImage img(8, 8, QImage::Format_RGB888);
    struct Case {
        const char* label;
        std::map<int, int> fits_up_to;
        int q_max;
        int quality, subsampling;
        bool within;
    };
    const std::vector<Case> cases = {
        {"fits at 88 in both", {{1, 88}, {2, 88}}, 88, 88, SUBSAMPLING_422, true},
        {"4:2:2 to 80, 4:2:0 to 84", {{1, 80}, {2, 84}}, 88, 84, SUBSAMPLING_420, true},
        {"4:2:2 to 84, 4:2:0 to 84", {{1, 84}, {2, 84}}, 88, 84, SUBSAMPLING_422, true},
        {"fits nowhere", {{1, 0}, {2, 0}}, 88, 78, SUBSAMPLING_422, false},
        {"only 4:2:0 fits, at 78", {{1, 0}, {2, 78}}, 88, 78, SUBSAMPLING_420, true},
        {"ceiling 85", {{1, 88}, {2, 88}}, 85, 85, SUBSAMPLING_422, true},
    };
    for (const auto& c : cases) {
        FakeEncoder fake;
        fake.fits_up_to = c.fits_up_to;
        const Candidate best = encode_best_under_budget(img, fake.budget, c.q_max, fake.fn());
        EXPECT_EQ(best.quality, c.quality) << c.label;
        EXPECT_EQ(best.subsampling, c.subsampling) << c.label;
        EXPECT_EQ(static_cast<long long>(best.bytes.size()) <= fake.budget, c.within) << c.label;
        EXPECT_LE(fake.calls.size(), 10u) << c.label;
        for (auto [ss, q] : fake.calls) {
            EXPECT_GE(q, COMPRESSED_Q_MIN) << c.label;
            EXPECT_LE(q, c.q_max) << c.label;
            EXPECT_NE(ss, SUBSAMPLING_444) << c.label;
        }
    }
}

TEST(JpegBudget, BinarySearchTrials) {
    const QImage img(8, 8, QImage::Format_RGB888);
    FakeEncoder fits;
    fits.fits_up_to = {{1, 88}};
    auto [bytes, q] = find_best_jpeg(img, fits.budget, 88, SUBSAMPLING_422, fits.fn());
    EXPECT_EQ(q, 88);
    EXPECT_EQ(fits.calls, (std::vector<std::pair<int, int>>{{1, 83}, {1, 86}, {1, 87}, {1, 88}}));

    // Nothing fits: 83, 80, 78 and the over-budget encode at 78 is the answer itself.
    FakeEncoder none;
    auto [b2, q2] = find_best_jpeg(img, none.budget, 88, SUBSAMPLING_420, none.fn());
    EXPECT_EQ(q2, 78);
    EXPECT_EQ(none.calls, (std::vector<std::pair<int, int>>{{2, 83}, {2, 80}, {2, 78}}));
    EXPECT_GT(static_cast<long long>(b2.size()), none.budget);

    // A hint of 50: only quality 78 is tried.
    FakeEncoder low;
    low.fits_up_to = {{1, 88}, {2, 88}};
    encode_best_under_budget(img, low.budget, quality_ceiling(50), low.fn());
    EXPECT_EQ(low.calls, (std::vector<std::pair<int, int>>{{1, 78}, {2, 78}}));
}

TEST(JpegEncoder, PlainEncodeIsBaseline444AndCompositesOntoWhite) {
    QImage rgba(64, 32, QImage::Format_ARGB32);
    rgba.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) rgba.setPixel(x, y, qRgba(200, 30, 30, 255));
    std::string out;
    save_catalog_jpeg(rgba, &out, 90);
    const Sampling s = sampling_of(out);
    EXPECT_EQ(s.h, 1);
    EXPECT_EQ(s.v, 1);
    EXPECT_FALSE(s.progressive);
    QImage back;
    ASSERT_TRUE(back.loadFromData(reinterpret_cast<const uchar*>(out.data()), static_cast<int>(out.size())));
    const QColor clear = back.pixelColor(8, 16), red = back.pixelColor(56, 16);
    EXPECT_GE(clear.red(), 250);
    EXPECT_GE(clear.green(), 250);
    EXPECT_GE(clear.blue(), 250);
    EXPECT_NEAR(red.red(), 200, 6);
    EXPECT_NEAR(red.green(), 30, 6);

    // A higher quality gives a larger file of the same picture.
    const QImage photo = test_picture(300, 200);
    std::string q60, q95;
    save_catalog_jpeg(photo, &q60, 60, OutputQuality::Print);
    save_catalog_jpeg(photo, &q95, 95, OutputQuality::Standard);
    EXPECT_LT(q60.size(), q95.size());
}

TEST(JpegEncoder, CompressedEncodeStaysInBudgetWithoutShrinking) {
    // A page of soft gradients, as rendered catalogue pages mostly are.
    QImage page(976, 1380, QImage::Format_RGB888);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) page.setPixel(x, y, qRgb(x / 4, y / 6, (x + y) / 10));
    std::string out;
    save_catalog_jpeg(page, &out, 95, OutputQuality::Compressed);
    const auto header = pdf::parse_jpeg_header(out);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 976);
    EXPECT_EQ(header->height, 1380);
    EXPECT_TRUE(header->progressive);
    EXPECT_LE(static_cast<long long>(out.size()), size_budget(976, 1380));
    const Sampling s = sampling_of(out);
    EXPECT_EQ(s.h, 2);  // 4:2:2 or 4:2:0, never 4:4:4
}

TEST(JpegEncoder, SharpeningRaisesEdgesAndKeepsFlatAreas) {
    QImage img(40, 10, QImage::Format_RGB888);
    img.fill(QColor(100, 100, 100));
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x) img.setPixelColor(x, y, QColor(160, 160, 160));
    const QImage sharp = preprocess_compressed(img);
    EXPECT_EQ(sharp.pixelColor(5, 5), QColor(100, 100, 100));   // flat: below the threshold
    EXPECT_EQ(sharp.pixelColor(35, 5), QColor(160, 160, 160));
    EXPECT_LT(sharp.pixelColor(19, 5).red(), 100);               // the dark side of the edge darker
    EXPECT_GT(sharp.pixelColor(20, 5).red(), 160);               // the light side lighter
}

TEST(JpegEncoder, Targets) {
    TempDir dir;
    const QImage img = test_picture(40, 30);
    const auto path = dir / "x.jpg";
    write_file(path, std::string(100000, 'z'));  // replaced whole, not overwritten in part
    save_catalog_jpeg(img, path, 80);
    std::string in_memory = "prefix";
    save_catalog_jpeg(img, &in_memory, 80);
    EXPECT_EQ(read_file(path), in_memory.substr(6));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    save_catalog_jpeg(img, &buffer, 80);
    EXPECT_EQ(bytes.toStdString(), in_memory.substr(6));

    std::string* none = nullptr;
    try {
        save_catalog_jpeg(img, none, 80);
        FAIL() << "a null target was accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unsupported JPEG target type: ", 0), 0u) << e.what();
    }
    EXPECT_THROW(save_catalog_jpeg(img, dir / "no" / "such" / "dir.jpg", 80), std::runtime_error);
    EXPECT_THROW(save_catalog_jpeg(QImage(), &in_memory, 80), std::runtime_error);
}
