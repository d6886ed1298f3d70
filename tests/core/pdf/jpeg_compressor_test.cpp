#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Sizes instead of real encodes: each (subsampling, quality) gives a chosen
// size; the estimate is that size off by `estimate_error` (0.02: 2 % high).
// Every call is recorded.
struct FakeEncoder {
    std::map<int, int> fits_up_to;  // subsampling -> highest quality within the budget (0: none)
    long long budget = 100000;
    double estimate_error = 0;
    std::vector<std::pair<int, int>> calls;      // real encodes (subsampling, quality)
    std::vector<std::pair<int, int>> estimates;  // estimates

    long long size(int q, int ss) const {
        const auto it = fits_up_to.find(ss);
        const int top = it == fits_up_to.end() ? 0 : it->second;
        // About 3.5 % more per quality step, the budget crossed just above `top`.
        return static_cast<long long>(std::llround(budget * 0.999 * std::pow(1.035, q - std::max(top, 77))));
    }
    TrialEncoder fn() {
        return [this](const QImage&, int q, int ss) {
            calls.emplace_back(ss, q);
            return std::string(static_cast<size_t>(size(q, ss)), 'x');
        };
    }
    SizeEstimator est() {
        return [this](const QImage&, int q, int ss) {
            estimates.emplace_back(ss, q);
            return static_cast<long long>(std::llround(static_cast<double>(size(q, ss)) * (1 + estimate_error)));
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
        {"4:2:2 to 83, 4:2:0 to 84", {{1, 83}, {2, 84}}, 88, 84, SUBSAMPLING_420, true},
        {"fits nowhere", {{1, 0}, {2, 0}}, 88, 78, SUBSAMPLING_422, false},
        {"only 4:2:0 fits, at 78", {{1, 0}, {2, 78}}, 88, 78, SUBSAMPLING_420, true},
        {"ceiling 85", {{1, 88}, {2, 88}}, 85, 85, SUBSAMPLING_422, true},
        {"a hint of 50: only 78", {{1, 88}, {2, 88}}, 78, 78, SUBSAMPLING_422, true},
    };
    // The answer never depends on how good the estimate is; only the number
    // of real encodes does.
    for (const double error : {0.0, 0.02, -0.02, 0.08, -0.08}) {
        for (const auto& c : cases) {
            FakeEncoder fake;
            fake.fits_up_to = c.fits_up_to;
            fake.estimate_error = error;
            const std::string label = std::string(c.label) + ", estimate off by " + std::to_string(error);
            const Candidate best = encode_best_under_budget(img, fake.budget, c.q_max, fake.fn(), fake.est());
            EXPECT_EQ(best.quality, c.quality) << label;
            EXPECT_EQ(best.subsampling, c.subsampling) << label;
            EXPECT_EQ(static_cast<long long>(best.bytes.size()) <= fake.budget, c.within) << label;
            EXPECT_EQ(static_cast<long long>(best.bytes.size()), fake.size(best.quality, best.subsampling)) << label;
            EXPECT_LE(fake.calls.size(), 10u) << label;
            // A close estimate leaves one or two real encodes (a page that fits
            // nowhere also needs its 4:2:0 at 78 ruled out).
            if (std::abs(error) <= 0.02) {
                EXPECT_LE(fake.calls.size(), c.within ? 2u : 3u) << label;
                EXPECT_LE(fake.estimates.size(), 12u) << label;
            }
            for (auto [ss, q] : fake.calls) {
                EXPECT_GE(q, COMPRESSED_Q_MIN) << label;
                EXPECT_LE(q, c.q_max) << label;
                EXPECT_NE(ss, SUBSAMPLING_444) << label;
            }
            EXPECT_LE(fake.estimates.size(), 22u) << label;  // each candidate at most once
        }
    }
}

TEST(JpegBudget, EstimateOnlyAboveTheFirstModesQuality) {
    const QImage img(8, 8, QImage::Format_RGB888);
    // 4:2:2 fits at the ceiling: nothing of 4:2:0 is looked at.
    FakeEncoder top;
    top.fits_up_to = {{1, 88}, {2, 88}};
    encode_best_under_budget(img, top.budget, 88, top.fn(), top.est());
    EXPECT_EQ(top.estimates, (std::vector<std::pair<int, int>>{{1, 88}}));
    EXPECT_EQ(top.calls, (std::vector<std::pair<int, int>>{{1, 88}}));

    // 4:2:2 fits to 84: 4:2:0 is estimated only at 85..88.
    FakeEncoder mid;
    mid.fits_up_to = {{1, 84}, {2, 86}};
    const Candidate best = encode_best_under_budget(img, mid.budget, 88, mid.fn(), mid.est());
    EXPECT_EQ(best.quality, 86);
    EXPECT_EQ(best.subsampling, SUBSAMPLING_420);
    for (auto [ss, q] : mid.estimates) {
        if (ss == SUBSAMPLING_420) {
            EXPECT_GT(q, 84);
        }
    }
}

TEST(JpegBudget, RealEstimateKeepsItsRatioAcrossQualities) {
    // The search corrects the estimate by one page's real-to-estimate ratio,
    // so that ratio must hold across the qualities of a mode.
    for (const QImage& page : {test_picture(976, 1380).convertToFormat(QImage::Format_RGB888),
                               test_picture(300, 200).convertToFormat(QImage::Format_RGB888)}) {
        for (int ss : SUBSAMPLING_ORDER) {
            std::vector<double> ratios;
            for (int q : {78, 83, 88})
                ratios.push_back(static_cast<double>(encode_jpeg_bytes(page, q, ss).size()) /
                                 static_cast<double>(estimate_jpeg_size(page, q, ss)));
            const auto [lo, hi] = std::minmax_element(ratios.begin(), ratios.end());
            EXPECT_LT(*hi / *lo, 1.03) << page.width() << " ss " << ss;
            EXPECT_GT(*lo, 0.7);
            EXPECT_LT(*hi, 1.1);
        }
    }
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

    // The compositor's RGB32 pages go in as they are, with the same bytes
    // out as from their RGB888 copy.
    const QImage page32 = test_picture(301, 203).convertToFormat(QImage::Format_RGB32);
    std::string from32, from888;
    save_catalog_jpeg(page32, &from32, 90);
    save_catalog_jpeg(page32.convertToFormat(QImage::Format_RGB888), &from888, 90);
    EXPECT_EQ(from32, from888);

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
