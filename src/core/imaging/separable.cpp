/*
 * Convolves 8-bit pixel planes along one axis at a time with fixed-point weights. Two builders
 * turn a filter or a ready kernel into an AxisWeights table, and each pass walks that table to
 * know which source samples feed an output position. Rows go out through parallel_for; they share
 * the table and the source read-only, and each writes its own output row. Vector and scalar loops
 * do the same integer arithmetic, so the resulting bytes do not depend on which one runs. A table
 * must be built for the source and output lengths of the axis it is used on.
 */
#include "core/imaging/separable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#define MIRVALTO_RESAMPLE_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MIRVALTO_RESAMPLE_AVX2 1
#endif

#include "core/imaging/parallel.h"
#include "core/imaging/resampler.h"

namespace mirvalto::detail {

namespace {
// Half of one output step (8192). Sums start from it so that the shift by kWeightBits rounds to
// nearest instead of down: a weighted mean of 100.5 comes out as 101.
constexpr int kRounding = 1 << (kWeightBits - 1);
// Sums can leave 0..255 even though the weights add up to one, because a kernel with negative
// weights overshoots at hard edges.
inline uint8_t clamp_byte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Normalises raw weights into fixed point; the largest weight takes the
// rounding remainder so that the sum is exactly kWeightOne.
void quantise(const double* k, int n, double sum, int16_t* wi) {
    // The sum must not be zero. A normalised weight must also stay below 2, since 2 * 16384 no
    // longer fits an int16_t.
    int isum = 0;
    int biggest = 0;
    for (int j = 0; j < n; ++j) {
        // Rounding each weight alone can miss the total: three equal weights give 5461 each, 16383
        // together. The missing 1 goes to the first of them, making it 5462. Without that, a flat
        // area could shift in brightness.
        const int q = static_cast<int>(std::lround(k[j] / sum * kWeightOne));
        wi[j] = static_cast<int16_t>(q);
        isum += q;
        if (q > wi[biggest]) biggest = j;
    }
    wi[biggest] = static_cast<int16_t>(wi[biggest] + (kWeightOne - isum));
}

}  // namespace

// The kernel length has to be odd, so that 2 * r + 1 equals the stride and the widest window fits
// its row of weights. The kept part of the kernel must not sum to zero, as there is no fallback
// here.
AxisWeights make_kernel_weights(int size, const std::vector<double>& kernel) {
    const int r = static_cast<int>(kernel.size()) / 2;
    AxisWeights a;
    a.stride = static_cast<int>(kernel.size());
    a.start.resize(static_cast<size_t>(size));
    a.count.resize(static_cast<size_t>(size));
    a.w.assign(static_cast<size_t>(size) * static_cast<size_t>(a.stride), 0);
    for (int i = 0; i < size; ++i) {
        // Near a border the window is cut and the kernel index shifts with it. With 5 taps (r = 2)
        // and i = 0, lo is 0 and hi is 3, so kernel entries 2 to 4 are used and divided by their
        // own sum.
        const int lo = std::max(0, i - r);
        const int hi = std::min(size, i + r + 1);
        double sum = 0.0;
        for (int j = lo; j < hi; ++j) sum += kernel[static_cast<size_t>(j - i + r)];
        quantise(&kernel[static_cast<size_t>(lo - i + r)], hi - lo, sum,
                 &a.w[static_cast<size_t>(i) * static_cast<size_t>(a.stride)]);
        a.start[static_cast<size_t>(i)] = lo;
        a.count[static_cast<size_t>(i)] = hi - lo;
    }
    return a;
}

// Works in source coordinates, where pixel j covers j to j + 1 and has its centre at j + 0.5. Both
// sizes must be at least 1. Enlarging keeps the filter at its natural width, because filter_scale
// never drops below 1; shrinking 1000 to 250 makes a radius of 3 reach 12 source pixels each way.
AxisWeights make_resample_weights(int in_size, int out_size, ResampleFilter filter) {
    const double scale = static_cast<double>(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = resample_filter_support(filter) * filter_scale;
    const double inv = 1.0 / filter_scale;

    AxisWeights a;
    // Room for the widest window: hi - lo is at most twice the support, rounded up. A support of
    // 1.5 gives a stride of 5.
    a.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
    a.start.resize(static_cast<size_t>(out_size));
    a.count.resize(static_cast<size_t>(out_size));
    // The zero fill matters beyond tidiness: horizontal_row_4_avx2 may read weights past count[i]
    // and relies on them being 0.
    a.w.assign(static_cast<size_t>(out_size) * static_cast<size_t>(a.stride), 0);

    std::vector<double> k(static_cast<size_t>(a.stride));
    for (int i = 0; i < out_size; ++i) {
        // The half-pixel offsets keep the picture from shifting. Going from 4 to 2 pixels, output
        // 0 is centred at 1.0, exactly between source pixels 0 and 1.
        const double center = (i + 0.5) * scale;
        // The window is half open: a pixel centre exactly on the lower edge is left out, one on
        // the upper edge is taken in. For 4 to 2 pixels with a radius of 0.5 the support is 1, so
        // output 0 gets lo = 0 and hi = 2.
        int lo = static_cast<int>(std::floor(center - support + 0.5));
        int hi = static_cast<int>(std::floor(center + support + 0.5));
        // Taps outside the image are dropped. As the sum below covers just the remaining ones, the
        // normalisation makes up for the loss at the borders.
        lo = std::max(lo, 0);
        hi = std::min(hi, in_size);
        if (hi - lo > a.stride) hi = lo + a.stride;
        if (hi <= lo) {  // cannot happen for sane sizes; keep one tap
            lo = std::min(std::max(0, static_cast<int>(center)), in_size - 1);
            hi = lo + 1;
        }
        const int n = hi - lo;
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            // The distance is scaled back to the filter's own units. In the 4 to 2 example the two
            // taps lie at -0.5 and 0.5 source pixels, which become -0.25 and 0.25.
            k[static_cast<size_t>(j)] = resample_filter_weight(filter, (j + lo - center + 0.5) * inv);
            sum += k[static_cast<size_t>(j)];
        }
        if (sum == 0.0) {  // a kernel that misses every sample: take the nearest pixel
            std::fill(k.begin(), k.begin() + n, 0.0);
            // The index is relative to lo, and the clamp keeps it inside the window when the
            // centre falls outside it.
            k[static_cast<size_t>(std::clamp(static_cast<int>(center) - lo, 0, n - 1))] = 1.0;
            sum = 1.0;
        }
        quantise(k.data(), n, sum, &a.w[static_cast<size_t>(i) * static_cast<size_t>(a.stride)]);
        a.start[static_cast<size_t>(i)] = lo;
        a.count[static_cast<size_t>(i)] = n;
    }
    return a;
}


// ---------------------------------------------------------------- vertical

namespace {


// Handles columns from..to-1 so that the vector versions can pass it the columns left over after
// their last full block. Its rounding and clamping define the result they have to match.
void vertical_row_scalar(const uint8_t* const* rows, const int16_t* w, int n, uint8_t* dst, int from, int to) {
    for (int x = from; x < to; ++x) {
        int acc = kRounding;
        for (int k = 0; k < n; ++k) acc += w[k] * rows[k][x];
        dst[x] = clamp_byte(acc >> kWeightBits);
    }
}

#if MIRVALTO_RESAMPLE_SSE2
// Puts w0 in the low and w1 in the high half of each 32-bit lane, the layout _mm_madd_epi16 needs
// to compute w0 * a + w1 * b. The casts to uint16_t stop sign extension: without them w0 = -1
// would set all the upper bits and destroy w1.
inline __m128i pair_weights_128(int16_t w0, int16_t w1) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(w0)) |
                          static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16));
}

// Produces 16 columns per step and takes the source rows in pairs, since one multiply-add
// instruction covers two taps. Loads and stores are unaligned, so the rows need no particular
// alignment.
void vertical_row_sse2(const uint8_t* const* rows, const int16_t* w, int n, uint8_t* dst, int len) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(kRounding);
    int x = 0;
    for (; x + 16 <= len; x += 16) {
        __m128i a0 = round, a1 = round, a2 = round, a3 = round;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x));
            const __m128i ww = pair_weights_128(w[k], w[k + 1]);
            // Interleaving puts the two rows' bytes for the same column side by side. Widened with
            // zeros, each 32-bit lane then holds one column's pair. a0 collects columns 0 to 3, a1
            // 4 to 7, a2 8 to 11 and a3 12 to 15.
            const __m128i lo = _mm_unpacklo_epi8(r0, r1);
            const __m128i hi = _mm_unpackhi_epi8(r0, r1);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), ww));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), ww));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), ww));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), ww));
        }
        // With an odd tap count the last row has no partner, so it is paired with zeros and a zero
        // weight.
        if (k < n) {
            const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i ww = pair_weights_128(w[k], 0);
            const __m128i lo = _mm_unpacklo_epi8(r0, zero);
            const __m128i hi = _mm_unpackhi_epi8(r0, zero);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi16(lo, zero), ww));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi16(lo, zero), ww));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi16(hi, zero), ww));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi16(hi, zero), ww));
        }
        // The shift has to be arithmetic: a negative sum must stay negative to end up as 0 in the
        // packing below.
        a0 = _mm_srai_epi32(a0, kWeightBits);
        a1 = _mm_srai_epi32(a1, kWeightBits);
        a2 = _mm_srai_epi32(a2, kWeightBits);
        a3 = _mm_srai_epi32(a3, kWeightBits);
        // Both packing steps saturate, first to 16 signed bits and then to 0..255, which gives the
        // same bytes as clamp_byte.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packed);
    }
    vertical_row_scalar(rows, w, n, dst, x, len);
}
#endif

#if MIRVALTO_RESAMPLE_AVX2
// The target attribute lets this function use AVX2 even when the rest of the file is built without
// it. It must therefore be called only after the processor has been checked, as pick_vertical_row
// does.
__attribute__((target("avx2"))) void vertical_row_avx2(const uint8_t* const* rows, const int16_t* w, int n,
                                                        uint8_t* dst, int len) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(kRounding);
    int x = 0;
    for (; x + 32 <= len; x += 32) {
        __m256i a0 = round, a1 = round, a2 = round, a3 = round;
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i r1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x));
            const __m256i ww = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(w[k])) |
                                                 static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(w[k + 1])) << 16));
            // Lane-wise unpacking here and lane-wise packing below undo each other.
            const __m256i lo = _mm256_unpacklo_epi8(r0, r1);
            // Within each 128-bit lane the order is that of the SSE2 version, so a0 holds columns
            // 0 to 3 and 16 to 19, a1 4 to 7 and 20 to 23, and so on.
            const __m256i hi = _mm256_unpackhi_epi8(r0, r1);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), ww));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), ww));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), ww));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), ww));
        }
        if (k < n) {
            const __m256i r0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            // The upper half of each lane stays zero, which cancels the missing partner row.
            const __m256i ww = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(w[k])));
            const __m256i lo = _mm256_unpacklo_epi8(r0, zero);
            const __m256i hi = _mm256_unpackhi_epi8(r0, zero);
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo, zero), ww));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo, zero), ww));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi, zero), ww));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi, zero), ww));
        }
        a0 = _mm256_srai_epi32(a0, kWeightBits);
        a1 = _mm256_srai_epi32(a1, kWeightBits);
        a2 = _mm256_srai_epi32(a2, kWeightBits);
        a3 = _mm256_srai_epi32(a3, kWeightBits);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), packed);
    }
    // Up to 31 columns remain here; a row shorter than 32 bytes is done entirely by the scalar
    // loop.
    vertical_row_scalar(rows, w, n, dst, x, len);
}
#endif

using VerticalRowFn = void (*)(const uint8_t* const*, const int16_t*, int, uint8_t*, int);

[[maybe_unused]] void vertical_row_plain(const uint8_t* const* rows, const int16_t* w, int n, uint8_t* dst, int len) {
    vertical_row_scalar(rows, w, n, dst, 0, len);
}

// Tries the widest version first. AVX2 is decided at run time on the machine itself, while SSE2 is
// settled when the file is compiled.
VerticalRowFn pick_vertical_row() {
#if MIRVALTO_RESAMPLE_AVX2
    if (__builtin_cpu_supports("avx2")) return vertical_row_avx2;
#endif
#if MIRVALTO_RESAMPLE_SSE2
    return vertical_row_sse2;
#else
    return vertical_row_plain;
#endif
}

}  // namespace

void weighted_sum_row(const uint8_t* const* rows, const int16_t* w, int n, uint8_t* dst, int len) {
    // The choice is made on the first call and kept; initialising a local static is thread-safe.
    static const VerticalRowFn row_fn = pick_vertical_row();
    row_fn(rows, w, n, dst, len);
}

// The table needs an entry for each row of dst, with its taps inside src.height. src and dst must
// not share memory, because later output rows still read source rows that earlier ones would have
// overwritten.
void vertical_pass(const Plane& src, const Plane& dst, const AxisWeights& a, int max_threads) {
    static const VerticalRowFn row_fn = pick_vertical_row();
    const int len = dst.width * dst.channels;
    // Rows are cheap to start in parallel; keep each thread's share above a
    // few hundred thousand multiply-adds.
    const long long per_row = static_cast<long long>(len) * a.stride;
    // For 1000 pixels of 4 channels and a stride of 7, per_row is 28000 and min_rows 14. The inner
    // max avoids dividing by zero for an empty row, and the clamp keeps the result between 1 and
    // 2^20.
    const int min_rows = static_cast<int>(std::clamp<long long>(400000 / std::max<long long>(per_row, 1), 1, 1 << 20));
    parallel_for(0, dst.height, min_rows, max_threads, [&](int lo, int hi) {
        // Allocated inside the lambda so that concurrent calls do not share it. A stride's worth
        // of pointers is enough, as the builders keep count within the stride.
        std::vector<const uint8_t*> rows(static_cast<size_t>(a.stride));
        for (int y = lo; y < hi; ++y) {
            const int s = a.start[static_cast<size_t>(y)];
            const int n = a.count[static_cast<size_t>(y)];
            for (int k = 0; k < n; ++k) rows[static_cast<size_t>(k)] = src.row(s + k);
            row_fn(rows.data(), &a.w[static_cast<size_t>(y) * static_cast<size_t>(a.stride)], n, dst.row(y), len);
        }
    });
}

// -------------------------------------------------------------- horizontal

namespace {


// With one byte per pixel, start[x] serves directly as a byte offset.
void horizontal_row_1(const uint8_t* src, uint8_t* dst, const AxisWeights& a, int out_w) {
    for (int x = 0; x < out_w; ++x) {
        const uint8_t* p = src + a.start[static_cast<size_t>(x)];
        const int16_t* w = &a.w[static_cast<size_t>(x) * static_cast<size_t>(a.stride)];
        const int n = a.count[static_cast<size_t>(x)];
        int acc = kRounding;
        for (int k = 0; k < n; ++k) acc += w[k] * p[k];
        dst[x] = clamp_byte(acc >> kWeightBits);
    }
}

// The four bytes of a pixel are filtered alike, alpha included, so any premultiplying has to
// happen before the pass.
[[maybe_unused]] void horizontal_row_4_scalar(const uint8_t* src, uint8_t* dst, const AxisWeights& a, int out_w) {
    for (int x = 0; x < out_w; ++x) {
        const uint8_t* p = src + 4 * a.start[static_cast<size_t>(x)];
        const int16_t* w = &a.w[static_cast<size_t>(x) * static_cast<size_t>(a.stride)];
        const int n = a.count[static_cast<size_t>(x)];
        int c0 = kRounding, c1 = kRounding, c2 = kRounding, c3 = kRounding;
        for (int k = 0; k < n; ++k) {
            c0 += w[k] * p[4 * k];
            c1 += w[k] * p[4 * k + 1];
            c2 += w[k] * p[4 * k + 2];
            c3 += w[k] * p[4 * k + 3];
        }
        dst[4 * x] = clamp_byte(c0 >> kWeightBits);
        dst[4 * x + 1] = clamp_byte(c1 >> kWeightBits);
        dst[4 * x + 2] = clamp_byte(c2 >> kWeightBits);
        dst[4 * x + 3] = clamp_byte(c3 >> kWeightBits);
    }
}

#if MIRVALTO_RESAMPLE_SSE2
// Takes a column range so that the AVX2 version can hand over single pairs and a last odd column.
// The accumulator holds one 32-bit sum per channel.
void horizontal_row_4_sse2(const uint8_t* src, uint8_t* dst, const AxisWeights& a, int from, int to) {
    const __m128i zero = _mm_setzero_si128();
    for (int x = from; x < to; ++x) {
        const uint8_t* p = src + 4 * a.start[static_cast<size_t>(x)];
        const int16_t* w = &a.w[static_cast<size_t>(x) * static_cast<size_t>(a.stride)];
        const int n = a.count[static_cast<size_t>(x)];
        __m128i acc = _mm_set1_epi32(kRounding);
        int k = 0;
        for (; k + 1 < n; k += 2) {
            // Two pixels, interleaved channel by channel: b0 b1 g0 g1 r0 r1 a0 a1.
            const __m128i px = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4 * k));
            // Shifting by 4 bytes lines the second pixel up with the first. The load before it
            // reads exactly the 8 bytes of these two taps.
            const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi8(px, _mm_srli_si128(px, 4)), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, pair_weights_128(w[k], w[k + 1])));
        }
        if (k < n) {
            uint32_t v;
            // Copies just 4 bytes, since the last tap may be the last pixel of the row and a wider
            // load would run past it.
            std::memcpy(&v, p + 4 * k, 4);
            const __m128i px = _mm_cvtsi32_si128(static_cast<int>(v));
            const __m128i pair = _mm_unpacklo_epi8(_mm_unpacklo_epi8(px, zero), zero);
            acc = _mm_add_epi32(acc, _mm_madd_epi16(pair, pair_weights_128(w[k], 0)));
        }
        acc = _mm_srai_epi32(acc, kWeightBits);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(acc, acc), zero);
        const int v = _mm_cvtsi128_si32(packed);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}
#endif

#if MIRVALTO_RESAMPLE_AVX2
// Two output pixels at a time, one in each half of the register. Where their
// tap counts differ, the shorter one's extra weights are the zeros its row of
// weights is padded with, so the sums are exactly the one-pixel path's. Pairs
// whose taps would read past the row go through that path.
__attribute__((target("avx2"))) void horizontal_row_4_avx2(const uint8_t* src, uint8_t* dst, const AxisWeights& a,
                                                            int out_w, int in_w) {
    const __m128i zero = _mm_setzero_si128();
    const size_t stride = static_cast<size_t>(a.stride);
    int x = 0;
    for (; x + 1 < out_w; x += 2) {
        const int s0 = a.start[static_cast<size_t>(x)], s1 = a.start[static_cast<size_t>(x) + 1];
        const int n = std::max(a.count[static_cast<size_t>(x)], a.count[static_cast<size_t>(x) + 1]);
        // Taking the larger count can push the shorter pixel's window over the edge. With in_w =
        // 10, a pixel with start 5 and count 5 next to one with start 6 and count 4 gives n = 5,
        // and 6 + 5 exceeds 10.
        if (n > a.stride || s0 + n > in_w || s1 + n > in_w) {
            horizontal_row_4_sse2(src, dst, a, x, x + 2);
            continue;
        }
        const uint8_t* p0 = src + 4 * s0;
        const uint8_t* p1 = src + 4 * s1;
        const int16_t* w0 = &a.w[static_cast<size_t>(x) * stride];
        const int16_t* w1 = w0 + stride;
        __m256i acc = _mm256_set1_epi32(kRounding);
        int k = 0;
        for (; k + 1 < n; k += 2) {
            const __m128i q0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + 4 * k));
            const __m128i q1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + 4 * k));
            const __m128i pair0 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q0, _mm_srli_si128(q0, 4)), zero);
            const __m128i pair1 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(q1, _mm_srli_si128(q1, 4)), zero);
            // The low half carries pixel x and the high half pixel x + 1; the weights are laid out
            // the same way, so the two sums never mix.
            const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(pair0), pair1, 1);
            const __m256i ww = _mm256_inserti128_si256(_mm256_castsi128_si256(pair_weights_128(w0[k], w0[k + 1])),
                                                       pair_weights_128(w1[k], w1[k + 1]), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(pairs, ww));
        }
        if (k < n) {
            uint32_t v0, v1;
            std::memcpy(&v0, p0 + 4 * k, 4);
            std::memcpy(&v1, p1 + 4 * k, 4);
            const __m128i one0 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v0)), zero), zero);
            const __m128i one1 = _mm_unpacklo_epi8(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v1)), zero), zero);
            const __m256i ones = _mm256_inserti128_si256(_mm256_castsi128_si256(one0), one1, 1);
            const __m256i ww = _mm256_inserti128_si256(_mm256_castsi128_si256(pair_weights_128(w0[k], 0)),
                                                       pair_weights_128(w1[k], 0), 1);
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(ones, ww));
        }
        acc = _mm256_srai_epi32(acc, kWeightBits);
        const __m128i lo = _mm256_castsi256_si128(acc), hi = _mm256_extracti128_si256(acc, 1);
        // Packing the two halves in this order leaves pixel x in the first 4 bytes and x + 1 in
        // the next 4, ready for one 8-byte store.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lo, hi), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 4 * x), packed);
    }
    if (x < out_w) horizontal_row_4_sse2(src, dst, a, x, out_w);
}
#endif

}  // namespace

// Any channel count other than 1 is processed as 4 bytes per pixel. src and dst must not overlap,
// because a column still reads source pixels to its left that would already be overwritten.
void horizontal_pass(const Plane& src, const Plane& dst, const AxisWeights& a, int max_threads) {
#if MIRVALTO_RESAMPLE_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    const long long per_row = static_cast<long long>(dst.width) * a.stride * src.channels;
    // For 1000 output pixels of 4 channels and a stride of 25, per_row is 100000, so min_rows is
    // 2.
    const int min_rows = static_cast<int>(std::clamp<long long>(200000 / std::max<long long>(per_row, 1), 1, 1 << 20));
    parallel_for(0, dst.height, min_rows, max_threads, [&](int lo, int hi) {
        for (int y = lo; y < hi; ++y) {
            if (src.channels == 1) {
                horizontal_row_1(src.row(y), dst.row(y), a, dst.width);
            } else {
#if MIRVALTO_RESAMPLE_AVX2 && MIRVALTO_RESAMPLE_SSE2
                if (avx2)
                    horizontal_row_4_avx2(src.row(y), dst.row(y), a, dst.width, src.width);
                else
                    horizontal_row_4_sse2(src.row(y), dst.row(y), a, 0, dst.width);
#elif MIRVALTO_RESAMPLE_SSE2
                horizontal_row_4_sse2(src.row(y), dst.row(y), a, 0, dst.width);
#else
                horizontal_row_4_scalar(src.row(y), dst.row(y), a, dst.width);
#endif
            }
        }
    });
}

}  // namespace mirvalto::detail
