#pragma once
// Neighbourhood filters on bitmaps, built on the resampler's engine. Each
// returns a new image of the same size and format (palette and 1-bit images
// come back as ARGB32 or RGB32); images with alpha are filtered premultiplied
// so that transparent pixels lend no colour to their neighbours.
#include <QImage>

namespace mirvalto {

// Each pixel becomes the largest value of each channel in the size x size
// square around it (size odd, at least 1; parts outside the image ignored).
QImage max_filter(const QImage& image, int size = 3, int max_threads = 0);

// Gaussian blur with the standard deviation `sigma` (pixels); the kernel
// reaches 3 sigma; near the border it is cut and renormalised. A sigma of 0
// or less returns the image unchanged.
QImage gaussian_blur(const QImage& image, double sigma, int max_threads = 0);

// Unsharp masking: each colour channel moves away from its Gaussian blur by
// `percent` of the difference, where that difference exceeds `threshold`
// levels; alpha is kept.
QImage unsharp_mask(const QImage& image, double radius = 2.0, int percent = 150, int threshold = 3,
                    int max_threads = 0);

// The 5 x 5 softening kernel with weights 1 on the outer ring, 5 on the inner
// ring and 44 at the centre, divided by 100. Pixels beyond the border repeat
// the nearest edge pixel, so edges are softened like the rest.
QImage smooth_more(const QImage& image, int max_threads = 0);

}  // namespace mirvalto
