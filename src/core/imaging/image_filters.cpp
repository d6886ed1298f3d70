/*
 * Filters that spread bright values, blur, sharpen and smooth an image. The input goes through
 * to_working(), which gives a private bitmap of one or four bytes per pixel; the filter changes
 * its bytes in bands of rows shared out by parallel_for or the separable passes, and restore()
 * returns the result with the original resolution. Where a pixel depends on its neighbours, source
 * and target are separate bitmaps, so a band never reads what another is writing. A null image
 * gives a null image, and a bitmap that cannot be made throws std::bad_alloc.
 */
#include "core/imaging/image_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/imaging/parallel.h"
#include "core/imaging/separable.h"

namespace mirvalto {

namespace {

using namespace detail;

// One byte per pixel for grey images, four for the rest; premultiplied when
// the image can be transparent. `restore` gives the caller's format back.
struct Working {
    QImage image;
    int channels = 4;
    bool alpha = false;
    QImage::Format out_format = QImage::Format_RGB32;
};

// One entry that is not opaque is enough, whether or not a pixel uses it.
bool table_has_alpha(const QImage& img) {
    for (QRgb c : img.colorTable())
        if (qAlpha(c) != 255) return true;
    return false;
}

Working to_working(const QImage& image) {
    Working w;
    const QImage::Format f = image.format();
    QImage::Format work;
    // 16-bit grey is filtered at 8 bits; restore() brings back the format, not the finer levels.
    if (f == QImage::Format_Grayscale8 || f == QImage::Format_Grayscale16) {
        work = QImage::Format_Grayscale8;
        w.channels = 1;
        w.out_format = f;
    } else if (f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB) {
        w.alpha = table_has_alpha(image);
        work = w.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        // Palette images come back in 32 bits, since filtered colours need not be in the palette.
        w.out_format = w.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    } else {
        w.alpha = image.hasAlphaChannel();
        // Premultiplied values weight each colour by its alpha, so a fully transparent pixel adds
        // no colour to its neighbours when they are averaged.
        work = w.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
        w.out_format = f;
    }
    // copy() is needed when the format already fits: a plain assignment would share the caller's
    // pixels, and the first scanLine() inside a worker thread would then have to detach them.
    w.image = f == work ? image.copy() : image.convertToFormat(work);
    if (w.image.isNull()) throw std::bad_alloc();
    return w;
}

QImage restore(const Working& w, const QImage& original) {
    QImage out = w.image.format() == w.out_format ? w.image : w.image.convertToFormat(w.out_format);
    if (out.isNull()) throw std::bad_alloc();
    out.setDotsPerMeterX(original.dotsPerMeterX());
    out.setDotsPerMeterY(original.dotsPerMeterY());
    return out;
}

// bits() detaches a shared image first, so writes reach this image alone. The plane does not own
// the pixels: `img` must outlive it and not be reassigned meanwhile.
Plane plane_of(QImage& img, int channels) {
    return Plane{img.bits(), img.bytesPerLine(), img.width(), img.height(), channels};
}

// The pixels start uninitialized, so a pass has to write all of them before the next one reads.
QImage blank_like(const QImage& img) {
    QImage out(img.size(), img.format());
    if (out.isNull()) throw std::bad_alloc();
    return out;
}

// Both passes of a symmetric kernel, in place in `img`.
void separable_in_place(QImage& img, int channels, const std::vector<double>& kernel, int max_threads) {
    const AxisWeights ax = make_kernel_weights(img.width(), kernel);
    const AxisWeights ay = make_kernel_weights(img.height(), kernel);
    QImage mid = blank_like(img);
    Plane src = plane_of(img, channels);
    Plane pm = plane_of(mid, channels);
    // Columns go from `img` into `mid`, then rows from `mid` back into `img`. The order of the
    // passes may change, but each needs a target other than its source, because it reads
    // neighbouring pixels.
    vertical_pass(src, pm, ay, max_threads);
    horizontal_pass(pm, src, ax, max_threads);
}

// Cut off at three sigma: sigma 1 gives r = 3 and seven weights, from 1 in the middle to about
// 0.011 at the ends. They are not scaled to a sum of 1 here. Sigma must be above 0, which both
// callers check.
std::vector<double> gaussian_kernel(double sigma) {
    const int r = std::max(1, static_cast<int>(std::ceil(3.0 * sigma)));
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    for (int i = -r; i <= r; ++i) k[static_cast<size_t>(i + r)] = std::exp(-(i * i) / (2.0 * sigma * sigma));
    return k;
}

}  // namespace

QImage max_filter(const QImage& image, int size, int max_threads) {
    if (image.isNull()) return QImage();
    if (size < 1 || size % 2 == 0) throw std::invalid_argument("max_filter: the size must be odd and at least 1");
    Working w = to_working(image);
    if (size == 1) return restore(w, image);
    // An odd size has a centre pixel: size 5 gives r = 2, two neighbours on each side.
    const int r = size / 2;
    const int width = w.image.width();
    const int height = w.image.height();
    const int c = w.channels;
    QImage mid = blank_like(w.image);
    // Rows first, then columns: the square's maximum is the maximum of the
    // row maxima.
    parallel_for(0, height, 64, max_threads, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
            const uint8_t* s = w.image.constScanLine(y);
            uint8_t* d = mid.scanLine(y);
            for (int x = 0; x < width; ++x) {
                // At the borders the window shrinks instead of repeating pixels: with r = 2, x = 0
                // looks at columns 0 to 2.
                const int x0 = std::max(0, x - r), x1 = std::min(width - 1, x + r);
                // Channels are treated separately. Premultiplied pixels stay valid, because no
                // colour exceeds its alpha and so the largest colour cannot exceed the largest
                // alpha of the same window.
                for (int ch = 0; ch < c; ++ch) {
                    uint8_t m = 0;
                    for (int xx = x0; xx <= x1; ++xx) m = std::max(m, s[xx * c + ch]);
                    d[x * c + ch] = m;
                }
            }
        }
    });
    const int row_bytes = width * c;
    // Must start only after the first pass is complete: it reads rows of `mid` beyond its own band
    // and overwrites the bitmap the first pass reads from.
    parallel_for(0, height, 64, max_threads, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
            const int y0 = std::max(0, y - r), y1 = std::min(height - 1, y + r);
            uint8_t* d = w.image.scanLine(y);
            // The first row of the window replaces the old content, so the loop below starts at y0
            // + 1.
            std::memcpy(d, mid.constScanLine(y0), static_cast<size_t>(row_bytes));
            for (int yy = y0 + 1; yy <= y1; ++yy) {
                const uint8_t* s = mid.constScanLine(yy);
                for (int i = 0; i < row_bytes; ++i) d[i] = std::max(d[i], s[i]);
            }
        }
    });
    return restore(w, image);
}

QImage gaussian_blur(const QImage& image, double sigma, int max_threads) {
    if (image.isNull()) return QImage();
    // Written as a negation so that NaN is turned away too; the input comes back without any
    // conversion.
    if (!(sigma > 0.0)) return image;
    Working w = to_working(image);
    separable_in_place(w.image, w.channels, gaussian_kernel(sigma), max_threads);
    return restore(w, image);
}

QImage unsharp_mask(const QImage& image, double radius, int percent, int threshold, int max_threads) {
    if (image.isNull()) return QImage();
    Working w = to_working(image);
    if (w.alpha) {
        // Sharpen the colours themselves, not their premultiplied form.
        w.image = w.image.convertToFormat(QImage::Format_ARGB32);
        if (w.image.isNull()) throw std::bad_alloc();
    }
    // Taken after the conversion above, so both bitmaps have the same byte layout and can be
    // subtracted byte by byte.
    QImage blurred = w.image.copy();
    if (blurred.isNull()) throw std::bad_alloc();
    // Without a blur the two copies are equal, every difference is 0 and the colours stay as they
    // are.
    if (radius > 0.0) separable_in_place(blurred, w.channels, gaussian_kernel(radius), max_threads);
    const int c = w.channels;
    const int colour_bytes = c == 1 ? 1 : 3;  // B, G, R of 32-bit pixels; alpha stays
    const int width = w.image.width();
    parallel_for(0, w.image.height(), 64, max_threads, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
            uint8_t* p = w.image.scanLine(y);
            const uint8_t* b = blurred.constScanLine(y);
            for (int x = 0; x < width; ++x) {
                for (int ch = 0; ch < colour_bytes; ++ch) {
                    const int i = x * c + ch;
                    const int diff = p[i] - b[i];
                    // With p = 120, b = 100, percent = 150 and threshold = 3, the difference 20
                    // adds 30 and gives 150. Writing in place is possible because each byte needs
                    // only itself and the blurred copy.
                    if (std::abs(diff) > threshold) p[i] = static_cast<uint8_t>(std::clamp(p[i] + diff * percent / 100, 0, 255));
                }
            }
        }
    });
    return restore(w, image);
}

QImage smooth_more(const QImage& image, int max_threads) {
    if (image.isNull()) return QImage();
    Working w = to_working(image);
    // The weights add up to 100 (16 ones, 8 fives and 44), which is the divisor below, so an even
    // area keeps its value. Changing a weight means changing the divisor and its rounding term as
    // well.
    static constexpr int kernel[5][5] = {{1, 1, 1, 1, 1}, {1, 5, 5, 5, 1}, {1, 5, 44, 5, 1}, {1, 5, 5, 5, 1}, {1, 1, 1, 1, 1}};
    const QImage src = w.image.copy();
    if (src.isNull()) throw std::bad_alloc();
    const int width = src.width(), height = src.height(), c = w.channels;
    parallel_for(0, height, 32, max_threads, [&](int lo, int hi) {
        const uint8_t* rows[5];
        std::vector<int> xs(5);
        for (int y = lo; y < hi; ++y) {
            // Rows beyond the border repeat the nearest one: for y = 0 they are 0, 0, 0, 1, 2.
            // Columns are treated alike, as byte offsets.
            for (int k = 0; k < 5; ++k) rows[k] = src.constScanLine(std::clamp(y + k - 2, 0, height - 1));
            uint8_t* d = w.image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                for (int k = 0; k < 5; ++k) xs[static_cast<size_t>(k)] = std::clamp(x + k - 2, 0, width - 1) * c;
                for (int ch = 0; ch < c; ++ch) {
                    // Half the divisor, so the division rounds to nearest. The largest sum is 255
                    // * 100 + 50, which gives 255, so no clamp is needed.
                    int acc = 50;
                    for (int ky = 0; ky < 5; ++ky)
                        for (int kx = 0; kx < 5; ++kx) acc += kernel[ky][kx] * rows[ky][xs[static_cast<size_t>(kx)] + ch];
                    d[x * c + ch] = static_cast<uint8_t>(acc / 100);
                }
            }
        }
    });
    return restore(w, image);
}

}  // namespace mirvalto
