#pragma once
// The program's own resampler: every resize of a bitmap goes through here.
//
// Separable convolution with precomputed fixed-point weights. When shrinking,
// the kernel is widened by the reduction factor, so what lies above the new
// Nyquist limit is filtered out instead of folding back as aliasing. Images
// with alpha are filtered premultiplied, so colour never bleeds out of fully
// transparent pixels. Large jobs are shared between the calling thread and
// the task pool (core/imaging/parallel) and done before the call returns.
#include <QImage>

#include "core/imaging/resample_filter.h"

namespace mirvalto {

// Exactly width x height pixels of `image` resampled with `filter`.
//
// The result keeps the source's format, with two exceptions: palette and
// 1-bit images come back as ARGB32 when their colour table holds transparency
// and as RGB32 otherwise (new colours appear between the old ones), except
// under Nearest, which only picks pixels and so keeps any format of 8 bits or
// more per pixel, palette included. Dots per metre and the image's text keys
// are kept.
//
// A null image gives a null image. A width or height below 1 throws
// std::invalid_argument. `max_threads` 0 lets the resampler choose (a pixel
// job's default share for large images, one thread for small ones).
QImage resize_image(const QImage& image, int width, int height, ResampleFilter filter = ResampleFilter::Lanczos,
                    int max_threads = 0);

// The kernel of each filter, on the source grid at a scale of 1: its radius
// and its weight at a distance x (Nearest is a box of radius 0.5).
double resample_filter_support(ResampleFilter filter);
double resample_filter_weight(ResampleFilter filter, double x);

}  // namespace mirvalto
