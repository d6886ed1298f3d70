/*
 * Resizes a bitmap by weighted sums along one axis at a time, with a separate path that just picks
 * pixels for Nearest. resize_image first brings the input into a byte-per-channel working form,
 * builds one weight table for each axis that changes, runs the passes in the cheaper order, then
 * restores the output format and metadata. The kernel functions give each filter's shape and
 * reach. Nothing is shared between calls, and the input image is never written to.
 */
#include "core/imaging/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/imaging/parallel.h"
#include "core/imaging/separable.h"

namespace mirvalto {

namespace {

constexpr double kPi = 3.14159265358979323846;

double sinc(double x) {
    // Without this case the centre of the kernel would be 0/0, a NaN.
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}

}  // namespace

// Distance from the centre beyond which the kernel is zero. These numbers must agree with the
// cut-offs in resample_filter_weight; a smaller value here would cut off part of the curve.
double resample_filter_support(ResampleFilter filter) {
    switch (filter) {
        case ResampleFilter::Nearest: return 0.5;
        case ResampleFilter::Bilinear: return 1.0;
        case ResampleFilter::Bicubic: return 2.0;
        case ResampleFilter::Lanczos: return 3.0;
    }
    return 3.0;
}

// Kernel height at distance x from the centre; the sign of x is dropped because the kernels are
// symmetric.
double resample_filter_weight(ResampleFilter filter, double x) {
    x = std::fabs(x);
    switch (filter) {
        case ResampleFilter::Nearest: return x < 0.5 ? 1.0 : 0.0;
        case ResampleFilter::Bilinear: return x < 1.0 ? 1.0 - x : 0.0;
        case ResampleFilter::Bicubic: {
            // Keys' cubic convolution with a = -0.5.
            constexpr double a = -0.5;
            if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
            // The outer piece dips below zero: x = 1.5 gives 0.125 * -0.5 = -0.0625. Both pieces
            // reach 0 at x = 1, so the curve has no jump there.
            if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
            return 0.0;
        }
        case ResampleFilter::Lanczos: return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    }
    return 0.0;
}

namespace {

using namespace detail;

[[noreturn]] void throw_out_of_memory() { throw std::bad_alloc(); }

// QImage reports a failed allocation as a null image rather than by throwing, so it is turned into
// std::bad_alloc here.
QImage make_image(int w, int h, QImage::Format f) {
    QImage out(w, h, f);
    if (out.isNull()) throw_out_of_memory();
    return out;
}

// The plane only borrows the pixels: the image must outlive it and must not be reassigned
// meanwhile. bits() detaches first, so writes cannot reach another image sharing the data.
Plane plane_of(QImage& img, int channels) {
    return Plane{img.bits(), img.bytesPerLine(), img.width(), img.height(), channels};
}

Plane plane_of_const(const QImage& img, int channels) {
    // Reading only; constBits() avoids a detach.
    return Plane{const_cast<uint8_t*>(img.constBits()), img.bytesPerLine(), img.width(), img.height(), channels};
}

bool table_has_alpha(const QImage& img) {
    for (QRgb c : img.colorTable())
        if (qAlpha(c) != 255) return true;
    return false;
}

void copy_metadata(const QImage& from, QImage& to) {
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    for (const QString& key : from.textKeys()) to.setText(key, from.text(key));
}

// Copies whole source pixels without mixing, so palette indices stay valid and the colour table
// can be carried over. 1-bit images come out as Indexed8, since the loops below address whole
// bytes.
QImage resize_nearest(const QImage& src_in, int width, int height) {
    QImage src = src_in;
    if (src.depth() < 8) src = src.convertToFormat(QImage::Format_Indexed8);
    if (src.isNull()) throw_out_of_memory();
    QImage out = make_image(width, height, src.format());
    if (src.format() == QImage::Format_Indexed8) out.setColorTable(src.colorTable());
    const int bpp = src.depth() / 8;
    // Source columns are the same for every row, so they are worked out once. Sampling is at pixel
    // centres: 10 to 4 columns gives a step of 2.5 and picks columns 1, 3, 6 and 8. The min guards
    // against rounding past the last column.
    std::vector<int> xs(static_cast<size_t>(width));
    const double sx = static_cast<double>(src.width()) / width;
    const double sy = static_cast<double>(src.height()) / height;
    for (int x = 0; x < width; ++x)
        xs[static_cast<size_t>(x)] = std::min(src.width() - 1, static_cast<int>((x + 0.5) * sx));
    for (int y = 0; y < height; ++y) {
        const int ys = std::min(src.height() - 1, static_cast<int>((y + 0.5) * sy));
        const uint8_t* s = src.constScanLine(ys);
        uint8_t* d = out.scanLine(y);
        if (bpp == 4) {
            const auto* s32 = reinterpret_cast<const uint32_t*>(s);
            auto* d32 = reinterpret_cast<uint32_t*>(d);
            for (int x = 0; x < width; ++x) d32[x] = s32[xs[static_cast<size_t>(x)]];
        } else if (bpp == 1) {
            for (int x = 0; x < width; ++x) d[x] = s[xs[static_cast<size_t>(x)]];
        } else {
            for (int x = 0; x < width; ++x)
                std::memcpy(d + static_cast<size_t>(x) * bpp, s + static_cast<size_t>(xs[static_cast<size_t>(x)]) * bpp,
                            static_cast<size_t>(bpp));
        }
    }
    return out;
}

// Keeps premultiplied pixels valid after kernels with negative lobes: no
// colour channel may exceed the alpha.
void clamp_premultiplied(QImage& img, int max_threads) {
    const int w = img.width();
    parallel_for(0, img.height(), 256, max_threads, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
            auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const QRgb c = p[x];
                const int a = qAlpha(c);
                // At full alpha no 8-bit channel can exceed it. Otherwise a pixel with alpha 100
                // and red 104, for example, gets red 100.
                if (a == 255) continue;
                p[x] = qRgba(std::min(qRed(c), a), std::min(qGreen(c), a), std::min(qBlue(c), a), a);
            }
        }
    });
}

}  // namespace

QImage resize_image(const QImage& image, int width, int height, ResampleFilter filter, int max_threads) {
    if (image.isNull()) return QImage();
    if (width < 1 || height < 1)
        throw std::invalid_argument("resize_image: the target size must be at least 1 x 1, not " +
                                    std::to_string(width) + " x " + std::to_string(height));
    // An unchanged size returns the image as it is, sharing its pixels, so a palette image stays a
    // palette image here although the smooth filters below would return RGB32 or ARGB32.
    if (width == image.width() && height == image.height()) {
        QImage same = image;
        return same;
    }
    if (filter == ResampleFilter::Nearest) {
        QImage out = resize_nearest(image, width, height);
        copy_metadata(image, out);
        return out;
    }

    // The working form: one byte per pixel for grey, four for everything else,
    // premultiplied whenever the image can be transparent.
    const QImage::Format in_format = image.format();
    QImage::Format work_format;
    QImage::Format out_format = in_format;
    int channels = 4;
    // Premultiplying weights each colour by its alpha. Averaging opaque white with transparent
    // black then gives half-transparent white; with plain ARGB32 it would give half-transparent
    // grey, seen as a dark fringe.
    bool premultiplied = false;
    switch (in_format) {
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
        case QImage::Format_Alpha8:
            work_format = QImage::Format_Grayscale8;
            channels = 1;
            break;
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
        case QImage::Format_Indexed8:
            // Palette indices cannot be averaged, as the mean of entries 3 and 5 is not a mix of
            // their colours, so these images are resized and returned as direct colour.
            if (table_has_alpha(image)) {
                work_format = QImage::Format_ARGB32_Premultiplied;
                out_format = QImage::Format_ARGB32;
                premultiplied = true;
            } else {
                work_format = QImage::Format_RGB32;
                out_format = QImage::Format_RGB32;
            }
            break;
        default:
            if (image.hasAlphaChannel()) {
                work_format = QImage::Format_ARGB32_Premultiplied;
                premultiplied = true;
            } else {
                work_format = QImage::Format_RGB32;
            }
            break;
    }
    QImage src = image;
    // The wrapper owns no pixels; it reads those of `image`, which stays alive for the whole call.
    if (in_format == QImage::Format_Alpha8) {
        // Alpha-only images keep their values as one grey channel.
        src = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                     QImage::Format_Grayscale8);
    } else if (in_format != work_format) {
        src = image.convertToFormat(work_format);
    }
    if (src.isNull()) throw_out_of_memory();

    const bool scale_x = width != src.width();
    const bool scale_y = height != src.height();
    AxisWeights ax, ay;
    if (scale_x) ax = make_resample_weights(src.width(), width, filter);
    if (scale_y) ay = make_resample_weights(src.height(), height, filter);

    // Pick the cheaper order. A horizontal tap costs about 2.5 times a
    // vertical one per pixel (the vertical loop streams whole rows).
    bool vertical_first = true;
    if (scale_x && scale_y) {
        const double h_cost = 2.5, v_cost = 1.0;
        const double cost_vfirst = static_cast<double>(height) * src.width() * ay.stride * v_cost +
                                   static_cast<double>(height) * width * ax.stride * h_cost;
        // Example, 4000 x 3000 to 400 x 300 with equal strides s: vertical first costs 1.2M s +
        // 0.3M s = 1.5M s, horizontal first 3M s + 0.12M s, so vertical goes first.
        const double cost_hfirst = static_cast<double>(src.height()) * width * ax.stride * h_cost +
                                   static_cast<double>(height) * width * ay.stride * v_cost;
        vertical_first = cost_vfirst <= cost_hfirst;
    }

    QImage out;
    try {
        const Plane in = plane_of_const(src, channels);
        if (scale_x && scale_y) {
            if (vertical_first) {
                QImage mid = make_image(src.width(), height, work_format);
                Plane pm = plane_of(mid, channels);
                vertical_pass(in, pm, ay, max_threads);
                out = make_image(width, height, work_format);
                Plane po = plane_of(out, channels);
                horizontal_pass(pm, po, ax, max_threads);
            } else {
                QImage mid = make_image(width, src.height(), work_format);
                Plane pm = plane_of(mid, channels);
                horizontal_pass(in, pm, ax, max_threads);
                out = make_image(width, height, work_format);
                Plane po = plane_of(out, channels);
                vertical_pass(pm, po, ay, max_threads);
            }
        } else if (scale_x) {
            out = make_image(width, height, work_format);
            Plane po = plane_of(out, channels);
            horizontal_pass(in, po, ax, max_threads);
        } else {
            // Equal sizes returned early, so here only the height differs.
            out = make_image(width, height, work_format);
            Plane po = plane_of(out, channels);
            vertical_pass(in, po, ay, max_threads);
        }
    } catch (const std::length_error&) {
        throw_out_of_memory();
    }

    // Bilinear weights are never negative, so its channels cannot overshoot the alpha; Bicubic and
    // Lanczos can.
    if (premultiplied && filter != ResampleFilter::Bilinear) clamp_premultiplied(out, max_threads);
    if (in_format == QImage::Format_Alpha8) {
        QImage alpha = make_image(width, height, QImage::Format_Alpha8);
        // The grey bytes are alpha values, so they are moved unchanged instead of through a colour
        // conversion, row by row because rows may end in padding.
        for (int y = 0; y < height; ++y) std::memcpy(alpha.scanLine(y), out.constScanLine(y), static_cast<size_t>(width));
        out = alpha;
    } else if (out.format() != out_format) {
        out = out.convertToFormat(out_format);
        if (out.isNull()) throw_out_of_memory();
    }
    copy_metadata(image, out);
    return out;
}

}  // namespace mirvalto
