#pragma once
// The convolution engine under the resampler and the blur filters: one axis
// at a time over 8-bit planes of one or four bytes per pixel, with integer
// weights that sum to exactly 2^14 for every output pixel.
#include <cstdint>
#include <vector>

#include "core/imaging/resample_filter.h"

namespace mirvalto::detail {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

// Output pixel i reads count[i] source pixels from start[i] on, with the
// weights w[i * stride ...].
struct AxisWeights {
    int stride = 0;
    std::vector<int> start;
    std::vector<int> count;
    std::vector<int16_t> w;
};

// An 8-bit plane in memory the caller owns.
struct Plane {
    uint8_t* data = nullptr;
    long long stride = 0;  // bytes per line
    int width = 0;         // pixels
    int height = 0;
    int channels = 0;  // 1 or 4 bytes per pixel
    uint8_t* row(int y) const { return data + stride * y; }
};

// Resampling from in_size to out_size pixels, the kernel widened by the
// reduction factor when shrinking.
AxisWeights make_resample_weights(int in_size, int out_size, ResampleFilter filter);

// A symmetric kernel of odd length centred on each pixel of an axis of
// `size` pixels; at the borders the part that falls outside is dropped and
// the rest renormalised.
AxisWeights make_kernel_weights(int size, const std::vector<double>& kernel);

// dst.height rows from src through `a` (one weight set per output row);
// dst.width * channels bytes per row. Rows run on up to max_threads threads.
void vertical_pass(const Plane& src, const Plane& dst, const AxisWeights& a, int max_threads);
// dst[x] = sum of w[k] * rows[k][x] over k < n, rounded and clamped to a
// byte, for x < len: the inner loop of the vertical pass (SIMD where the
// machine has it). Also a horizontal filter of interleaved pixels, with rows
// pointing into one line at steps of a pixel.
void weighted_sum_row(const uint8_t* const* rows, const int16_t* w, int n, uint8_t* dst, int len);
// Each of dst.height rows of src through `a` (one weight set per output column).
void horizontal_pass(const Plane& src, const Plane& dst, const AxisWeights& a, int max_threads);

}  // namespace mirvalto::detail
