#include "core/pdf/jpeg_compressor.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include <QIODevice>

#include <jpeglib.h>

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

// Plain C on purpose: libjpeg reports errors by longjmp, which must not skip
// any C++ destructor. Returns false with `error` filled on failure.
bool encode_rgb_rows(const unsigned char* pixels, int width, int height, size_t stride, int quality, int subsampling,
                     bool optimize, bool progressive, unsigned char** out, unsigned long* out_size, char* error) {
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
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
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

std::string encode_jpeg(const QImage& img, int quality, int subsampling, bool optimize_coding, bool progressive) {
    if (img.isNull() || img.width() <= 0 || img.height() <= 0) throw std::runtime_error("JPEG: empty image");
    const QImage rgb = img.format() == QImage::Format_RGB888 ? img : jpeg_ready_rgb(img);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX] = {0};
    if (!encode_rgb_rows(rgb.constBits(), rgb.width(), rgb.height(), static_cast<size_t>(rgb.bytesPerLine()),
                         std::clamp(quality, 1, 100), subsampling, optimize_coding, progressive, &out, &size, error))
        throw std::runtime_error(std::string("JPEG encoding failed: ") + error);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return bytes;
}

void save_catalog_jpeg(const QImage& img, const JpegTarget& target, int quality, OutputQuality output_quality) {
    const QImage rgb = jpeg_ready_rgb(img);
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

std::pair<std::string, int> find_best_jpeg(const QImage& img, long long target_bytes, int q_max, int subsampling,
                                           const TrialEncoder& encode) {
    int lo = COMPRESSED_Q_MIN, hi = q_max;
    std::string best;
    int best_q = -1;
    std::map<int, std::string> tried_over;  // an over-budget trial at 78 is the fallback itself
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;  // both positive: halved down
        std::string data = encode(img, mid, subsampling);
        if (static_cast<long long>(data.size()) <= target_bytes) {
            best = std::move(data);
            best_q = mid;
            lo = mid + 1;
        } else {
            if (mid == COMPRESSED_Q_MIN) tried_over.emplace(mid, std::move(data));
            hi = mid - 1;
        }
    }
    if (best_q >= 0) return {std::move(best), best_q};
    if (auto it = tried_over.find(COMPRESSED_Q_MIN); it != tried_over.end()) return {std::move(it->second), COMPRESSED_Q_MIN};
    return {encode(img, COMPRESSED_Q_MIN, subsampling), COMPRESSED_Q_MIN};
}

Candidate encode_best_under_budget(const QImage& img, long long target_bytes, int q_max, const TrialEncoder& encode) {
    std::vector<Candidate> candidates;
    for (int ss : SUBSAMPLING_ORDER) {
        auto [bytes, q] = find_best_jpeg(img, target_bytes, q_max, ss, encode);
        candidates.push_back({std::move(bytes), q, ss});
    }
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (rank(candidates[i], target_bytes) > rank(candidates[best], target_bytes)) best = i;
    return std::move(candidates[best]);
}

QImage preprocess_compressed(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_RGB888);
    const int w = img.width(), h = img.height();
    if (w == 0 || h == 0) return img;
    // Gaussian kernel in 1/65536 steps, three standard deviations wide.
    const double sigma = UNSHARP.radius;
    const int r = static_cast<int>(std::ceil(sigma * 3));
    std::vector<double> kd(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += kd[static_cast<size_t>(i + r)] = std::exp(-(i * i) / (2 * sigma * sigma));
    std::vector<int> k(kd.size());
    for (size_t i = 0; i < kd.size(); ++i) k[i] = static_cast<int>(std::lround(kd[i] / sum * 65536));
    const size_t row = static_cast<size_t>(w) * 3;
    std::vector<std::uint8_t> tmp(row * static_cast<size_t>(h)), blur(row * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar* s = img.constScanLine(y);
        std::uint8_t* d = tmp.data() + row * static_cast<size_t>(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                long acc = 0;
                for (int i = -r; i <= r; ++i) {
                    const int xx = std::clamp(x + i, 0, w - 1);
                    acc += static_cast<long>(k[static_cast<size_t>(i + r)]) * s[xx * 3 + c];
                }
                d[x * 3 + c] = static_cast<std::uint8_t>(std::clamp((acc + 32768) >> 16, 0L, 255L));
            }
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* d = blur.data() + row * static_cast<size_t>(y);
        for (size_t x = 0; x < row; ++x) {
            long acc = 0;
            for (int i = -r; i <= r; ++i) {
                const int yy = std::clamp(y + i, 0, h - 1);
                acc += static_cast<long>(k[static_cast<size_t>(i + r)]) * tmp[row * static_cast<size_t>(yy) + x];
            }
            d[x] = static_cast<std::uint8_t>(std::clamp((acc + 32768) >> 16, 0L, 255L));
        }
    }
    QImage out(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        const uchar* s = img.constScanLine(y);
        const std::uint8_t* b = blur.data() + row * static_cast<size_t>(y);
        uchar* d = out.scanLine(y);
        for (size_t x = 0; x < row; ++x) {
            const int diff = s[x] - b[x];
            d[x] = std::abs(diff) < UNSHARP.threshold
                       ? s[x]
                       : static_cast<uchar>(std::clamp(s[x] + diff * UNSHARP.percent / 100, 0, 255));
        }
    }
    return out;
}

void save_compressed_adaptive(const QImage& img, const JpegTarget& target, double quality_hint,
                              const TrialEncoder& encode) {
    const QImage sharpened = preprocess_compressed(img);
    const long long budget = size_budget(sharpened.width(), sharpened.height());
    Candidate best = encode_best_under_budget(sharpened, budget, quality_ceiling(quality_hint), encode);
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
