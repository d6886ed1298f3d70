/*
 * Filters image rows for PNG prediction and reorders 32-bit pixels into RGB. filter_row picks one
 * of three filters by looking at the row above: none there gives Sub, an equal row gives Up with
 * zeros, and anything else gives Paeth. The vector routines handle the bulk of a row and leave its
 * end to the scalar ones, which must give the same bytes. SSE2 is chosen when building, SSSE3 when
 * running.
 */
#include "core/pdf/page_filter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define MIRVALTO_FILTER_SSE2 1
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace mirvalto::pdf {

namespace {

constexpr std::uint8_t FILTER_SUB = 1;
constexpr std::uint8_t FILTER_UP = 2;
constexpr std::uint8_t FILTER_PAETH = 4;

// With p = a + b - c, the distances p - a, p - b and p - c reduce to the three terms below. For a
// = 10, b = 20, c = 12 they are 8, 2 and 6, so b wins. Ties go to a, then b; a PNG reader repeats
// this choice, so the order cannot change.
inline std::uint8_t paeth_predict(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<std::uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

void paeth_scalar(const std::uint8_t* cur, const std::uint8_t* up, std::size_t from, std::size_t to, std::size_t bpp,
                  std::uint8_t* out) {
    for (std::size_t x = from; x < to; ++x) {
        // Left of the first pixel counts as zero, which makes the predictor equal to the byte
        // above.
        const int a = x >= bpp ? cur[x - bpp] : 0;
        const int c = x >= bpp ? up[x - bpp] : 0;
        // The difference wraps modulo 256: 5 minus a prediction of 20 is stored as 241, and the
        // reader's 241 + 20 gives 5 again.
        out[x] = static_cast<std::uint8_t>(cur[x] - paeth_predict(a, up[x], c));
    }
}

#if MIRVALTO_FILTER_SSE2
// SSE2 has no 16-bit absolute value. The inputs lie within -510..510, so the negation cannot
// overflow.
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The predictor for eight bytes widened to 16 bits.
inline __m128i paeth8(__m128i a, __m128i b, __m128i c) {
    const __m128i da = _mm_sub_epi16(a, c);  // a - c
    const __m128i db = _mm_sub_epi16(b, c);  // b - c
    const __m128i pa = abs16(db);
    const __m128i pb = abs16(da);
    const __m128i pc = abs16(_mm_add_epi16(da, db));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    // SSE2 compares signed words for greater-than, so the rule's "<=" tests are written as their
    // opposites. Equal distances leave the masks clear and keep a before b before c.
    const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i bc = _mm_or_si128(_mm_and_si128(use_c, c), _mm_andnot_si128(use_c, b));
    return _mm_or_si128(_mm_and_si128(not_a, bc), _mm_andnot_si128(not_a, a));
}

void paeth_sse2(const std::uint8_t* cur, const std::uint8_t* up, std::size_t n, std::size_t bpp, std::uint8_t* out) {
    // The first pixel has nothing to its left.
    const std::size_t lead = bpp < n ? bpp : n;
    paeth_scalar(cur, up, 0, lead, bpp, out);
    const __m128i zero = _mm_setzero_si128();
    // Starting after the first pixel keeps the loads at x - bpp inside the row. With n = 50 and
    // bpp = 3, blocks start at 3 and 19 and the scalar call finishes bytes 35 to 49.
    std::size_t x = lead;
    for (; x + 16 <= n; x += 16) {
        const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x));
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + x - bpp));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x));
        const __m128i vc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(up + x - bpp));
        const __m128i lo = paeth8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), _mm_unpacklo_epi8(vc, zero));
        const __m128i hi = paeth8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), _mm_unpackhi_epi8(vc, zero));
        // Predictions are input bytes, 0..255, so the saturating pack changes none of them.
        const __m128i pred = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_sub_epi8(vx, pred));
    }
    paeth_scalar(cur, up, x, n, bpp, out);
}
#endif

}  // namespace

void filter_row(const std::uint8_t* cur, const std::uint8_t* up, std::size_t row_bytes, int bpp, std::uint8_t* dst) {
    const std::size_t b = static_cast<std::size_t>(bpp);
    // Must not overlap `cur` or `up`: predictions use unfiltered bytes, and writing in place would
    // destroy the left neighbours of later pixels.
    std::uint8_t* out = dst + 1;
    if (!up) {
        // Paeth with no row above is Sub.
        dst[0] = FILTER_SUB;
        // The first pixel has no left neighbour and is stored unchanged.
        const std::size_t lead = b < row_bytes ? b : row_bytes;
        std::memcpy(out, cur, lead);
        for (std::size_t x = lead; x < row_bytes; ++x) out[x] = static_cast<std::uint8_t>(cur[x] - cur[x - b]);
        return;
    }
    if (std::memcmp(cur, up, row_bytes) == 0) {
        dst[0] = FILTER_UP;
        std::memset(out, 0, row_bytes);
        return;
    }
    dst[0] = FILTER_PAETH;
#if MIRVALTO_FILTER_SSE2
    paeth_sse2(cur, up, row_bytes, b, out);
#else
    paeth_scalar(cur, up, 0, row_bytes, b, out);
#endif
}

namespace {

void xrgb_scalar(const std::uint8_t* src, int width, std::uint8_t* dst) {
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Four pixels a shuffle: 16 bytes of B G R X in, 12 bytes of R G B out.
__attribute__((target("ssse3"))) void xrgb_ssse3(const std::uint8_t* src, int width, std::uint8_t* dst) {
    // Entry i names the source byte for output byte i, so 2, 1, 0 takes R, G, B of the first
    // pixel. The -1 entries give zeros, which the next store or the scalar tail overwrites.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    // Six pixels left mean 18 output bytes, enough for a 16-byte store; five mean 15. A width of
    // 10 runs blocks at 0 and 4 and leaves two pixels to the scalar loop.
    int x = 0;
    // Each store writes 16 bytes of which 12 count: stop while 4 spare bytes remain in the row.
    for (; x + 6 <= width; x += 4, src += 16, dst += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), order));
    xrgb_scalar(src, width - x, dst);
}
#endif

}  // namespace

void xrgb_row_to_rgb(const std::uint8_t* src, int width, std::uint8_t* dst) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Asked once, with initialisation that is safe across threads. xrgb_ssse3 is compiled for
    // SSSE3 whatever the build's baseline, so it may run only after this check.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return xrgb_ssse3(src, width, dst);
#endif
    xrgb_scalar(src, width, dst);
}

}  // namespace mirvalto::pdf
