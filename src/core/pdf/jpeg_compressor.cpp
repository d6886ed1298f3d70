#include "core/pdf/jpeg_compressor.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QIODevice>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>

#include "core/imaging/separable.h"

namespace mirvalto {

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void jpeg_error_exit_to_caller(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

extern "C" void jpeg_quiet_message(j_common_ptr) {}

// A destination that only counts the bytes, for size estimates.
struct CountingDestination {
    jpeg_destination_mgr pub;
    unsigned long long total;
    JOCTET buffer[1 << 16];
};

extern "C" void counting_init(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<CountingDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
}

extern "C" boolean counting_empty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<CountingDestination*>(cinfo->dest);
    d->total += sizeof d->buffer;  // the whole buffer is full when libjpeg asks
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = sizeof d->buffer;
    return TRUE;
}

extern "C" void counting_term(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<CountingDestination*>(cinfo->dest);
    d->total += sizeof d->buffer - d->pub.free_in_buffer;
}

// Plain C on purpose: libjpeg reports errors by longjmp, which must not skip
// any C++ destructor. Returns false with `error` filled on failure. With
// `counter` the bytes are only counted there, not kept.
// `xrgb`: 32-bit rows as Qt's RGB32 stores them (B, G, R, X bytes) instead
// of R, G, B bytes; the colour conversion gives the same JPEG either way.
bool encode_rgb_rows(const unsigned char* pixels, int width, int height, size_t stride, bool xrgb, int quality,
                     int subsampling, bool optimize, bool progressive, unsigned char** out, unsigned long* out_size,
                     char* error, CountingDestination* counter = nullptr) {
    jpeg_compress_struct cinfo;
    JpegErrorManager jerr;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&jerr.pub);
    jerr.pub.error_exit = jpeg_error_exit_to_caller;
    jerr.pub.output_message = jpeg_quiet_message;
    jerr.message[0] = '\0';
    *out = nullptr;
    *out_size = 0;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&cinfo);
        // The memory destination may already have freed the buffer *out names
        // when it grew; a rare failure leaks it rather than freeing it twice.
        *out = nullptr;
        std::snprintf(error, JMSG_LENGTH_MAX, "%s", jerr.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    if (counter) {
        counter->total = 0;
        counter->pub.init_destination = counting_init;
        counter->pub.empty_output_buffer = counting_empty;
        counter->pub.term_destination = counting_term;
        cinfo.dest = &counter->pub;
    } else {
        jpeg_mem_dest(&cinfo, out, out_size);
    }
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = xrgb ? 4 : 3;
    cinfo.in_color_space = xrgb ? JCS_EXT_BGRX : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.comp_info[0].h_samp_factor = subsampling == SUBSAMPLING_444 ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = subsampling == SUBSAMPLING_420 ? 2 : 1;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.optimize_coding = optimize ? TRUE : FALSE;
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

QImage jpeg_ready_rgb(const QImage& img) {
    if (img.isNull()) return img;
    if (!img.hasAlphaChannel()) return img.convertToFormat(QImage::Format_RGB888);
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888);
    QImage out(rgba.width(), rgba.height(), QImage::Format_RGB888);
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar* s = rgba.constScanLine(y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const int a = s[4 * x + 3];
            for (int c = 0; c < 3; ++c) d[3 * x + c] = static_cast<uchar>((s[4 * x + c] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    return out;
}

namespace {

// Rows libjpeg reads directly: RGB888, or RGB32 as it is; anything else is
// converted (transparency onto white).
QImage encoder_input(const QImage& img) {
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) throw std::runtime_error("JPEG: empty image");
    if (img.format() == QImage::Format_RGB888 || img.format() == QImage::Format_RGB32) return img;
    return jpeg_ready_rgb(img);
}

}  // namespace

std::string encode_jpeg(const QImage& img, int quality, int subsampling, bool optimize_coding, bool progressive) {
    const QImage rgb = encoder_input(img);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX] = {0};
    if (!encode_rgb_rows(rgb.constBits(), rgb.width(), rgb.height(), static_cast<size_t>(rgb.bytesPerLine()),
                         rgb.format() == QImage::Format_RGB32, std::clamp(quality, 1, 100), subsampling,
                         optimize_coding, progressive, &out, &size, error))
        throw std::runtime_error(std::string("JPEG encoding failed: ") + error);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

namespace {

// The byte count of a plain baseline encode (standard Huffman tables), with
// nothing kept.
unsigned long long encoded_jpeg_size(const QImage& img, int quality, int subsampling) {
    const QImage rgb = encoder_input(img);
    auto counter = std::make_unique<CountingDestination>();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX] = {0};
    if (!encode_rgb_rows(rgb.constBits(), rgb.width(), rgb.height(), static_cast<size_t>(rgb.bytesPerLine()),
                         rgb.format() == QImage::Format_RGB32, std::clamp(quality, 1, 100), subsampling, false, false,
                         &out, &size, error, counter.get()))
        throw std::runtime_error(std::string("JPEG encoding failed: ") + error);
    return counter->total;
}

}  // namespace

void save_catalog_jpeg(const QImage& img, const JpegTarget& target, int quality, OutputQuality output_quality) {
    const QImage rgb = encoder_input(img);
    if (output_quality_settings(output_quality).page_encoding == PageEncoding::AdaptiveJpeg) {
        jpeg_detail::save_compressed_adaptive(rgb, target, quality);
        return;
    }
    jpeg_detail::write_bytes(target, encode_jpeg(rgb, quality, SUBSAMPLING_444, true, false));
}

namespace jpeg_detail {

std::string encode_jpeg_bytes(const QImage& img, int quality, int subsampling) {
    return encode_jpeg(img, quality, subsampling, true, true);
}

long long estimate_jpeg_size(const QImage& img, int quality, int subsampling) {
    return static_cast<long long>(std::llround(static_cast<double>(encoded_jpeg_size(img, quality, subsampling)) *
                                               ESTIMATE_RATIO));
}

long long size_budget(int width, int height) {
    const long long pixels = std::max(static_cast<long long>(width) * height, 1LL);
    const auto budget = static_cast<long long>(std::trunc(static_cast<double>(pixels) * BYTES_PER_PIXEL_TARGET));
    return std::max(budget, MIN_TARGET_BYTES);
}

int quality_ceiling(double hint) {
    const int h = std::isfinite(hint) ? static_cast<int>(std::trunc(std::clamp(hint, -1e6, 1e6))) : COMPRESSED_Q_MIN;
    return std::min(std::max(h, COMPRESSED_Q_MIN), COMPRESSED_Q_MAX);
}

std::tuple<int, int, int> rank(const Candidate& c, long long target_bytes) {
    return {static_cast<long long>(c.bytes.size()) <= target_bytes ? 1 : 0, c.quality, -c.subsampling};
}

Candidate encode_best_under_budget(const QImage& img, long long target_bytes, int q_max, const TrialEncoder& encode,
                                   const SizeEstimator& estimate) {
    q_max = std::clamp(q_max, COMPRESSED_Q_MIN, COMPRESSED_Q_MAX);
    constexpr int MODES = static_cast<int>(SUBSAMPLING_ORDER.size());
    std::map<std::pair<int, int>, long long> estimates;  // (mode, quality)
    auto est = [&](int m, int q) {
        const auto key = std::make_pair(m, q);
        auto it = estimates.find(key);
        if (it == estimates.end())
            it = estimates.emplace(key, estimate(img, q, SUBSAMPLING_ORDER[static_cast<size_t>(m)])).first;
        return it->second;
    };
    // What real encodes have shown: the best candidate within the budget, the
    // lowest quality over it per mode, and each mode's real-to-estimate ratio.
    int fit_mode = -1, fit_q = 0;
    std::string fit_bytes;
    std::array<int, MODES> over{};
    over.fill(q_max + 1);
    std::array<double, MODES> ratio{};
    ratio.fill(0);
    std::string fallback;  // 4:2:2 at 78, over the budget
    auto predicted = [&](int m, int q) {
        const double r = ratio[static_cast<size_t>(m)] > 0 ? ratio[static_cast<size_t>(m)]
                                                           : std::max(ratio[0], ratio[MODES - 1]);
        return static_cast<double>(est(m, q)) * (r > 0 ? r : 1.0) <= static_cast<double>(target_bytes);
    };
    // The highest quality of mode m that ranks above the known fit, lies below
    // the known overs and is predicted to fit; 0 for none. The ceiling first
    // (light pages fit there), then a bisection.
    auto best_predicted = [&](int m, int above) {
        int lo = std::max(COMPRESSED_Q_MIN, above + 1);
        if (fit_mode >= 0) lo = std::max(lo, m < fit_mode ? fit_q : fit_q + 1);
        const int hi = over[static_cast<size_t>(m)] - 1;
        if (lo > hi) return 0;
        if (predicted(m, hi)) return hi;
        int a = lo, b = hi - 1, best = 0;
        while (a <= b) {
            const int mid = (a + b) / 2;
            if (predicted(m, mid)) {
                best = mid;
                a = mid + 1;
            } else {
                b = mid - 1;
            }
        }
        return best;
    };
    // Predict, encode, learn; every round either raises the fit or lowers an
    // over, so the loop ends. At most 10 real encodes with the fallback.
    for (int real = 0; real < 9; ++real) {
        int mode = -1, q = 0;
        for (int m = 0; m < MODES; ++m) {
            // A later mode only matters above what an earlier one reaches.
            const int qm = best_predicted(m, q);
            if (qm > q) {
                q = qm;
                mode = m;
            }
        }
        if (mode < 0) {
            // Nothing left that is predicted to fit: settle the bottom row once
            // so a page never goes over the budget on an estimate alone.
            for (int m = 0; m < MODES && fit_mode < 0; ++m)
                if (over[static_cast<size_t>(m)] > COMPRESSED_Q_MIN) {
                    mode = m;
                    q = COMPRESSED_Q_MIN;
                    break;
                }
            if (mode < 0) break;
        }
        std::string bytes = encode(img, q, SUBSAMPLING_ORDER[static_cast<size_t>(mode)]);
        ratio[static_cast<size_t>(mode)] =
            static_cast<double>(bytes.size()) / static_cast<double>(std::max<long long>(1, est(mode, q)));
        if (static_cast<long long>(bytes.size()) <= target_bytes) {
            fit_mode = mode;
            fit_q = q;
            fit_bytes = std::move(bytes);
        } else {
            over[static_cast<size_t>(mode)] = q;
            if (mode == 0 && q == COMPRESSED_Q_MIN) fallback = std::move(bytes);
        }
    }
    if (fit_mode >= 0) return {std::move(fit_bytes), fit_q, SUBSAMPLING_ORDER[static_cast<size_t>(fit_mode)]};
    if (fallback.empty()) fallback = encode(img, COMPRESSED_Q_MIN, SUBSAMPLING_ORDER[0]);
    return {std::move(fallback), COMPRESSED_Q_MIN, SUBSAMPLING_ORDER[0]};
}

namespace {

// out = s where |s - b| < threshold, else s + (s - b) * percent / 100
// (truncated toward zero), clamped to a byte.
void sharpen_row_scalar(const uchar* s, const uchar* b, uchar* d, size_t from, size_t to) {
    for (size_t x = from; x < to; ++x) {
        const int diff = s[x] - b[x];
        d[x] = std::abs(diff) < UNSHARP.threshold
                   ? s[x]
                   : static_cast<uchar>(std::clamp(s[x] + diff * UNSHARP.percent / 100, 0, 255));
    }
}

#if defined(__SSE2__)
// Sixteen bytes at a time; |diff| * percent / 100 as (x * 5243) >> 19, which
// is exact for every x below 2^16 that these products reach.
static_assert(UNSHARP.percent > 0 && UNSHARP.percent * 255 < 65536);
void sharpen_row(const uchar* s, const uchar* b, uchar* d, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i percent = _mm_set1_epi16(static_cast<short>(UNSHARP.percent));
    const __m128i magic = _mm_set1_epi16(5243);
    const __m128i below = _mm_set1_epi16(static_cast<short>(UNSHARP.threshold));
    auto half = [&](__m128i vs, __m128i vb) {
        const __m128i diff = _mm_sub_epi16(vs, vb);
        const __m128i neg = _mm_cmplt_epi16(diff, zero);
        const __m128i mag = _mm_max_epi16(diff, _mm_sub_epi16(zero, diff));
        const __m128i step = _mm_srli_epi16(_mm_mulhi_epu16(_mm_mullo_epi16(mag, percent), magic), 3);
        const __m128i signed_step = _mm_sub_epi16(_mm_xor_si128(step, neg), neg);
        const __m128i keep = _mm_cmplt_epi16(mag, below);
        return _mm_or_si128(_mm_and_si128(keep, vs), _mm_andnot_si128(keep, _mm_add_epi16(vs, signed_step)));
    };
    size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        const __m128i lo = half(_mm_unpacklo_epi8(vs, zero), _mm_unpacklo_epi8(vb, zero));
        const __m128i hi = half(_mm_unpackhi_epi8(vs, zero), _mm_unpackhi_epi8(vb, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(lo, hi));
    }
    sharpen_row_scalar(s, b, d, x, n);
}
#else
void sharpen_row(const uchar* s, const uchar* b, uchar* d, size_t n) { sharpen_row_scalar(s, b, d, 0, n); }
#endif

}  // namespace

QImage preprocess_compressed(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    if (w == 0 || h == 0) return img;
    // The Gaussian blur through the resampler's engine: its SIMD weighted
    // sums for the columns, and for the rows the same sums over pointers one
    // pixel apart; the few pixels at each end of a row, where the kernel is
    // cut and renormalised, are summed one by one.
    const double sigma = UNSHARP.radius;
    const int r = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> kernel(static_cast<size_t>(2 * r + 1));
    for (int i = -r; i <= r; ++i) kernel[static_cast<size_t>(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    const detail::AxisWeights ay = detail::make_kernel_weights(h, kernel);
    const detail::AxisWeights ax = detail::make_kernel_weights(w, kernel);
    const size_t row = static_cast<size_t>(w) * 3;
    QImage vertical(w, h, QImage::Format_RGB888);
    QImage out(w, h, QImage::Format_RGB888);
    if (vertical.isNull() || out.isNull()) throw std::bad_alloc();
    const detail::Plane src{const_cast<uchar*>(img.constBits()), img.bytesPerLine(), w, h, 3};
    const detail::Plane mid{vertical.bits(), vertical.bytesPerLine(), w, h, 3};
    detail::vertical_pass(src, mid, ay, 1);

    const int taps = 2 * r + 1;
    const int16_t* inner = &ax.w[static_cast<size_t>(std::min(r, w - 1)) * static_cast<size_t>(ax.stride)];
    const bool has_inner = w > 2 * r;
    std::vector<const uint8_t*> rows(static_cast<size_t>(taps));
    std::vector<uchar> blurred(row);
    for (int y = 0; y < h; ++y) {
        const uchar* m = vertical.constScanLine(y);
        auto edge = [&](int x) {
            const int16_t* wk = &ax.w[static_cast<size_t>(x) * static_cast<size_t>(ax.stride)];
            const int lo = ax.start[static_cast<size_t>(x)], n = ax.count[static_cast<size_t>(x)];
            for (int c = 0; c < 3; ++c) {
                int acc = 1 << (detail::kWeightBits - 1);
                for (int k = 0; k < n; ++k) acc += wk[k] * m[(lo + k) * 3 + c];
                blurred[static_cast<size_t>(x) * 3 + c] = static_cast<uchar>(std::clamp(acc >> detail::kWeightBits, 0, 255));
            }
        };
        if (has_inner) {
            for (int k = 0; k < taps; ++k) rows[static_cast<size_t>(k)] = m + 3 * k;
            detail::weighted_sum_row(rows.data(), inner, taps, blurred.data() + 3 * r, 3 * (w - 2 * r));
            for (int x = 0; x < r; ++x) edge(x);
            for (int x = w - r; x < w; ++x) edge(x);
        } else {
            for (int x = 0; x < w; ++x) edge(x);
        }
        sharpen_row(img.constScanLine(y), blurred.data(), out.scanLine(y), row);
    }
    return out;
}

void save_compressed_adaptive(const QImage& img, const JpegTarget& target, double quality_hint,
                              const TrialEncoder& encode, const SizeEstimator& estimate) {
    const QImage sharpened = preprocess_compressed(img);
    const long long budget = size_budget(sharpened.width(), sharpened.height());
    Candidate best = encode_best_under_budget(sharpened, budget, quality_ceiling(quality_hint), encode, estimate);
    write_bytes(target, best.bytes);
}

void write_bytes(const JpegTarget& target, std::string_view data) {
    if (const auto* path = std::get_if<std::filesystem::path>(&target)) {
        std::ofstream out(*path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot open " + path->string() + " for writing");
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + path->string());
        return;
    }
    if (const auto* s = std::get_if<std::string*>(&target); s && *s) {
        (*s)->append(data);
        return;
    }
    if (const auto* dev = std::get_if<QIODevice*>(&target); dev && *dev && (*dev)->isWritable()) {
        if ((*dev)->write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size()))
            throw std::runtime_error("cannot write the JPEG bytes: " + (*dev)->errorString().toStdString());
        return;
    }
    const char* kind = std::holds_alternative<std::string*>(target) ? "null string" : "closed or null device";
    throw std::invalid_argument(std::string("Unsupported JPEG target type: ") + kind);
}

}  // namespace jpeg_detail

}  // namespace mirvalto
