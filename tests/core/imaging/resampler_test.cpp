/*
 * Checks image resizing and a few neighbourhood filters on small synthetic images whose correct
 * output can be worked out by hand or bounded by theory. The helpers build repeatable noise and
 * step edges and measure contrast; each test builds its own inputs, so nothing mutable is shared
 * and the tests can run in any order. Resizing is checked for size, format, flatness, overshoot,
 * aliasing, alpha handling and independence from the thread count. The filter tests place single
 * bright pixels or edges and compare the result with known kernel weights.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/imaging/image_filters.h"
#include "core/imaging/resampler.h"

using namespace mirvalto;

namespace {

// Tests that loop over this list include Nearest. Those that check blending name the smooth
// filters themselves, because Nearest copies pixels and would not meet their expectations.
const ResampleFilter kAllFilters[] = {ResampleFilter::Nearest, ResampleFilter::Bilinear, ResampleFilter::Bicubic,
                                      ResampleFilter::Lanczos};

// The same seed gives the same picture on each run, so a failure can be reproduced. Alpha stays
// between 128 and 255, so no pixel is close to fully transparent.
QImage noise_image(int w, int h, QImage::Format f, unsigned seed = 7) {
    QImage img(w, h, QImage::Format_ARGB32);
    unsigned s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned overflow wraps by definition, which this generator relies on. Its lowest
            // bits repeat quickly, so the channels are read from bit 4 upwards.
            s = s * 1103515245u + 12345u;
            img.setPixel(x, y, qRgba((s >> 8) & 255, (s >> 16) & 255, (s >> 24) & 255, 255 - ((s >> 4) & 127)));
        }
    // Pixels are written as ARGB32 first because setPixel on an Indexed8 image takes a palette
    // index, not a colour.
    return img.convertToFormat(f);
}

// A horizontal step from `lo` to `hi` at the middle column.
QImage step_image(int w, int h, int lo, int hi) {
    // With an odd width the extra column goes to `hi`: a width of 301 gives 150 columns of `lo`
    // and 151 of `hi`.
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.scanLine(y)[x] = static_cast<uint8_t>(x < w / 2 ? lo : hi);
    return img;
}

// The margin leaves out border pixels, where a filter kernel runs past the image. The image must
// be wider and taller than twice the margin, or there is nothing to average.
double stddev_grey(const QImage& img, int margin) {
    double sum = 0, sq = 0;
    int n = 0;
    for (int y = margin; y < img.height() - margin; ++y)
        for (int x = margin; x < img.width() - margin; ++x) {
            const int v = qGray(img.pixel(x, y));
            sum += v;
            sq += double(v) * v;
            ++n;
        }
    const double mean = sum / n;
    // Rounding can push the variance of a nearly flat image slightly below zero; the clamp keeps
    // the square root from giving NaN.
    return std::sqrt(std::max(0.0, sq / n - mean * mean));
}

}  // namespace

TEST(Resampler, ExactTargetSizesAndFormats) {
    struct Case { int sw, sh, dw, dh; };
    // The mix covers shrinking and growing, one axis growing while the other shrinks (3x301 to
    // 300x2), single-pixel sources and targets, ratios just under one, and an axis that keeps its
    // size.
    const std::vector<Case> sizes = {
        {101, 57, 33, 19}, {7, 5, 1, 1}, {1, 1, 13, 7}, {640, 480, 639, 479}, {3, 301, 300, 2},
        {97, 89, 211, 23}, {2, 2, 3, 3}, {500, 7, 499, 7}, {31, 1000, 31, 333},
    };
    struct FormatCase { QImage::Format in; QImage::Format out_smooth; QImage::Format out_nearest; };
    // Indexed8 is the one input whose output format depends on the filter: blended colours need
    // not exist in the palette, so smooth filters yield ARGB32, while Nearest can keep the
    // indices.
    const std::vector<FormatCase> formats = {
        {QImage::Format_RGB32, QImage::Format_RGB32, QImage::Format_RGB32},
        {QImage::Format_ARGB32, QImage::Format_ARGB32, QImage::Format_ARGB32},
        {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
        {QImage::Format_RGB888, QImage::Format_RGB888, QImage::Format_RGB888},
        {QImage::Format_Grayscale8, QImage::Format_Grayscale8, QImage::Format_Grayscale8},
        {QImage::Format_Indexed8, QImage::Format_ARGB32, QImage::Format_Indexed8},
    };
    for (const auto& f : formats)
        for (const auto& c : sizes) {
            const QImage src = noise_image(c.sw, c.sh, f.in);
            for (ResampleFilter filter : kAllFilters) {
                const QImage out = resize_image(src, c.dw, c.dh, filter);
                EXPECT_EQ(out.size(), QSize(c.dw, c.dh)) << c.sw << "x" << c.sh << " " << resample_filter_name(filter);
                EXPECT_EQ(out.format(), filter == ResampleFilter::Nearest ? f.out_nearest : f.out_smooth)
                    << int(f.in) << " " << resample_filter_name(filter);
            }
        }
}

TEST(Resampler, RejectsEmptyTargetsAndPassesNull) {
    const QImage src = noise_image(10, 10, QImage::Format_RGB32);
    EXPECT_THROW(resize_image(src, 0, 5), std::invalid_argument);
    EXPECT_THROW(resize_image(src, 5, -1), std::invalid_argument);
    // A null source is not an error even though the target size is valid; the result is null too.
    EXPECT_TRUE(resize_image(QImage(), 5, 5).isNull());
}

TEST(Resampler, FlatImageStaysExactlyFlat) {
    struct Case { int sw, sh, dw, dh; };
    const std::vector<Case> sizes = {{64, 48, 17, 13}, {17, 13, 64, 48}, {200, 3, 7, 11}, {9, 9, 1000, 2}};
    // Only the opaque colour must come back exactly. At alpha 3, a blue of 77 premultiplies to
    // about 0.9, which is stored as 1 in 8 bits and turns back into 85.
    const QRgb colours[] = {qRgba(200, 37, 90, 255), qRgba(120, 30, 10, 128), qRgba(1, 254, 77, 3)};
    for (QRgb colour : colours)
        for (const auto& c : sizes)
            for (ResampleFilter filter : kAllFilters) {
                QImage src(c.sw, c.sh, QImage::Format_ARGB32);
                src.fill(colour);
                const QImage out = resize_image(src, c.dw, c.dh, filter);
                // Premultiplied filtering rounds a low alpha's colour; the
                // stored result is still one single value everywhere.
                const QRgb first = out.pixel(0, 0);
                EXPECT_EQ(qAlpha(first), qAlpha(colour));
                if (qAlpha(colour) == 255) {
                    EXPECT_EQ(first, colour);
                }
                // Both loops stop at the first differing pixel, so a bad case reports one failure,
                // not thousands.
                bool flat = true;
                for (int y = 0; y < out.height() && flat; ++y)
                    for (int x = 0; x < out.width() && flat; ++x) flat = out.pixel(x, y) == first;
                EXPECT_TRUE(flat) << resample_filter_name(filter) << " " << c.dw << "x" << c.dh;
            }
}

TEST(Resampler, EdgeResponse) {
    // Up and down across a step from 64 to 192.
    const int sizes[][2] = {{40, 151}, {300, 97}, {301, 41}};
    for (const auto& s : sizes) {
        const QImage src = step_image(s[0], 3, 64, 192);
        {
            const QImage out = resize_image(src, s[1], 3, ResampleFilter::Bilinear);
            const uint8_t* row = out.constScanLine(1);
            // Bilinear weights are never negative, so a rising step must stay rising without
            // ringing.
            for (int x = 1; x < out.width(); ++x) EXPECT_LE(row[x - 1], row[x]) << "bilinear not monotone at " << x;
            EXPECT_EQ(row[0], 64);
            EXPECT_EQ(row[out.width() - 1], 192);
        }
        {
            const QImage out = resize_image(src, s[1], 3, ResampleFilter::Lanczos);
            const uint8_t* row = out.constScanLine(1);
            const auto [mn, mx] = std::minmax_element(row, row + out.width());
            // Sampled Lanczos (a = 3) overshoots a step by at most 11.8 %.
            EXPECT_GE(*mn, 64 - 16);
            EXPECT_LE(*mx, 192 + 16);
            EXPECT_EQ(row[0], 64);
            EXPECT_EQ(row[out.width() - 1], 192);
        }
    }
}

TEST(Resampler, ShrinkingFiltersOutDetailAboveTheNewNyquistLimit) {
    // A one-pixel checkerboard has no business in a third-size image.
    QImage src(300, 300, QImage::Format_Grayscale8);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x) src.scanLine(y)[x] = ((x + y) % 2) ? 255 : 0;
    for (ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos}) {
        const QImage out = resize_image(src, 97, 97, filter);
        // Averaging black and white evenly gives a uniform mid grey, so almost no deviation may
        // remain. A filter that did not widen its kernel when shrinking would leave a visible
        // pattern here.
        EXPECT_LT(stddev_grey(out, 3), 2.0) << resample_filter_name(filter);
    }
    // The counter-check: Nearest keeps pure 0 and 255, whose deviation can reach 127.5. It shows
    // that the measurement does detect aliasing.
    EXPECT_GT(stddev_grey(resize_image(src, 97, 97, ResampleFilter::Nearest), 3), 100.0);
}

// Colour has to be weighted by alpha while blending. Averaging the raw channels would bleed the
// invisible green into the half-transparent pixels along the seam.
TEST(Resampler, TransparentPixelsLendNoColour) {
    // Opaque red beside fully transparent green.
    QImage src(60, 40, QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) src.setPixel(x, y, x < 30 ? qRgba(255, 0, 0, 255) : qRgba(0, 255, 0, 0));
    const QSize targets[] = {{23, 17}, {173, 91}};
    for (ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos})
        for (const QSize& t : targets) {
            const QImage out = resize_image(src, t.width(), t.height(), filter);
            ASSERT_EQ(out.format(), QImage::Format_ARGB32);
            for (int y = 0; y < out.height(); ++y)
                for (int x = 0; x < out.width(); ++x) {
                    const QRgb c = out.pixel(x, y);
                    EXPECT_EQ(qGreen(c), 0) << resample_filter_name(filter) << " at " << x << "," << y;
                    // Dividing by a small alpha magnifies rounding. At alpha 64 an error of one
                    // premultiplied level becomes about 255 / 64, or 4 levels, which the limit of
                    // 250 allows for; below that, red is not checked.
                    if (qAlpha(c) >= 64) {
                        EXPECT_GE(qRed(c), 250) << resample_filter_name(filter);
                    }
                }
        }
}

// The last argument sets the thread count. Results must match bit for bit, both shrinking and
// growing, so splitting the work may not affect rounding.
TEST(Resampler, ThreadsGiveTheSameResultAsOneThread) {
    const QImage src = noise_image(1500, 1100, QImage::Format_ARGB32);
    for (ResampleFilter filter : {ResampleFilter::Bilinear, ResampleFilter::Lanczos}) {
        const QImage one = resize_image(src, 613, 457, filter, 1);
        const QImage many = resize_image(src, 613, 457, filter, 8);
        EXPECT_EQ(one, many) << resample_filter_name(filter);
        const QImage up_one = resize_image(src, 1703, 1211, filter, 1);
        EXPECT_EQ(up_one, resize_image(src, 1703, 1211, filter, 8));
    }
}

TEST(Resampler, NearestPicksSourcePixels) {
    QImage src(4, 2, QImage::Format_Indexed8);
    // The palette must be in place before setPixel, which takes an index into it here. Row 0 holds
    // 0 1 2 3 and row 1 the reverse, so mixed-up rows would show.
    src.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
    for (int x = 0; x < 4; ++x) {
        src.setPixel(x, 0, static_cast<uint>(x));
        src.setPixel(x, 1, static_cast<uint>(3 - x));
    }
    const QImage out = resize_image(src, 8, 2, ResampleFilter::Nearest);
    ASSERT_EQ(out.format(), QImage::Format_Indexed8);
    for (int x = 0; x < 8; ++x) {
        // Doubling the width repeats each index: 0 0 1 1 2 2 3 3. For example, x = 5 reads source
        // column 2.
        EXPECT_EQ(out.pixelIndex(x, 0), x / 2);
        EXPECT_EQ(out.pixelIndex(x, 1), 3 - x / 2);
    }
}

// ------------------------------------------------------------------ filters

TEST(ImageFilters, MaxFilterGrowsByOnePixel) {
    QImage mask(9, 7, QImage::Format_Grayscale8);
    mask.fill(0);
    mask.scanLine(3)[4] = 200;
    mask.scanLine(0)[0] = 90;  // a corner: the square is cut at the border
    const QImage out = max_filter(mask, 3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            int want = 0;
            // Size 3 reaches one pixel each way, so the 200 fills columns 3 to 5 of rows 2 to 4,
            // and the corner's 90 fills only a 2x2 block. The two areas do not overlap, so the
            // order of these branches does not matter.
            if (std::abs(x - 4) <= 1 && std::abs(y - 3) <= 1) want = 200;
            else if (x <= 1 && y <= 1) want = 90;
            EXPECT_EQ(out.constScanLine(y)[x], want) << x << "," << y;
        }
}

TEST(ImageFilters, GaussianBlurKeepsFlatAreasAndMass) {
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(qRgb(10, 130, 250));
    EXPECT_EQ(gaussian_blur(flat, 1.5), flat);

    QImage dot(41, 41, QImage::Format_Grayscale8);
    dot.fill(0);
    dot.scanLine(20)[20] = 255;
    const QImage out = gaussian_blur(dot, 1.5);
    long sum = 0;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) sum += out.constScanLine(y)[x];
    EXPECT_NEAR(sum, 255, 40);  // each output value is rounded separately
    // Symmetric and peaked at the centre.
    EXPECT_EQ(out.constScanLine(20)[17], out.constScanLine(20)[23]);
    EXPECT_EQ(out.constScanLine(17)[20], out.constScanLine(23)[20]);
    EXPECT_GT(out.constScanLine(20)[20], out.constScanLine(20)[21]);
    // A two-dimensional Gaussian peaks at 1 / (2 pi sigma squared); with sigma 1.5 and a dot of
    // 255 that is about 18.
    EXPECT_NEAR(out.constScanLine(20)[20], 255.0 / (2 * 3.14159265 * 1.5 * 1.5), 2.0);
}

TEST(ImageFilters, UnsharpMaskSharpensEdgesAboveThreshold) {
    const QImage edge = step_image(40, 5, 100, 150).convertToFormat(QImage::Format_RGB32);
    const QImage out = unsharp_mask(edge, 1.2, 90, 3);
    // Columns 19 and 20 are the last dark and the first bright one, where sharpening pushes the
    // values outside the original 100 to 150.
    EXPECT_LT(qRed(out.pixel(19, 2)), 100);  // the dark side darkens at the edge
    EXPECT_GT(qRed(out.pixel(20, 2)), 150);
    EXPECT_EQ(qRed(out.pixel(2, 2)), 100);  // far from the edge nothing moves
    // A difference within the threshold leaves the pixels alone.
    const QImage faint = step_image(40, 5, 100, 104);
    EXPECT_EQ(unsharp_mask(faint, 1.2, 90, 3), faint);
}

TEST(ImageFilters, SmoothMoreKernel) {
    QImage img(9, 9, QImage::Format_Grayscale8);
    img.fill(0);
    img.scanLine(4)[4] = 255;
    const QImage out = smooth_more(img);
    // A single bright pixel reads the kernel back: 44 at the centre, 5 next to it and 1 in the
    // outer ring. With 8 inner and 16 outer cells the weights add up to 100, the divisor, and
    // adding 50 rounds to nearest. The centre gives 11270 / 100 = 112.
    EXPECT_EQ(out.constScanLine(4)[4], (255 * 44 + 50) / 100);
    EXPECT_EQ(out.constScanLine(4)[5], (255 * 5 + 50) / 100);
    EXPECT_EQ(out.constScanLine(2)[2], (255 * 1 + 50) / 100);
    // Three rows above the dot lies beyond the 5x5 kernel's reach of two.
    EXPECT_EQ(out.constScanLine(1)[4], 0);
    QImage flat(6, 6, QImage::Format_ARGB32);
    flat.fill(qRgba(30, 60, 90, 255));
    EXPECT_EQ(smooth_more(flat), flat);  // edges repeat, so a flat image stays flat up to its border
}
