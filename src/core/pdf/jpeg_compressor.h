#pragma once
// Every JPEG that goes into a catalogue PDF. Standard and print quality: one
// plain encode (4:4:4, optimised Huffman tables, baseline). Compressed
// quality: the page is sharpened slightly, then the highest quality and the
// chroma subsampling that keep it under a size budget are searched (from
// cheap size estimates, confirmed by real encodes), without ever scaling the
// page down. Stateless; safe on several threads at once,
// each with its own image and target.
#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include <QImage>

#include "core/records/output_quality.h"

class QIODevice;

namespace mirvalto {

// Where encoded bytes go: a file (created or replaced), a string (appended
// to) or an open device (written at its position).
using JpegTarget = std::variant<std::filesystem::path, std::string*, QIODevice*>;

// Encodes `img` into `target` as the output quality encodes JPEG pages: the
// adaptive encode with `quality` as its hint where the quality's table says
// so (compressed), else once at `quality`. Errors of the encoder or of
// writing are thrown (std::runtime_error, std::invalid_argument for an
// unusable target).
void save_catalog_jpeg(const QImage& img, const JpegTarget& target, int quality,
                       OutputQuality output_quality = OutputQuality::Standard);

// Chroma subsampling codes.
inline constexpr int SUBSAMPLING_444 = 0;
inline constexpr int SUBSAMPLING_422 = 1;
inline constexpr int SUBSAMPLING_420 = 2;

// One libjpeg encode of an RGB image: RGB888 and RGB32 rows are read as they
// are, anything else is converted first (transparency onto white).
std::string encode_jpeg(const QImage& img, int quality, int subsampling, bool optimize_coding, bool progressive);

// The image as RGB, transparency composited onto white.
QImage jpeg_ready_rgb(const QImage& img);

namespace jpeg_detail {

inline constexpr int COMPRESSED_Q_MIN = 78;
inline constexpr int COMPRESSED_Q_MAX = 88;
inline constexpr std::array<int, 2> SUBSAMPLING_ORDER{SUBSAMPLING_422, SUBSAMPLING_420};
inline constexpr double BYTES_PER_PIXEL_TARGET = 0.2;
inline constexpr long long MIN_TARGET_BYTES = 80000;
struct UnsharpSettings {
    double radius;
    int percent;
    int threshold;
};
inline constexpr UnsharpSettings UNSHARP{1.2, 90, 3};

// One encode as the adaptive mode writes it: (image, quality, subsampling)
// -> bytes with that subsampling, optimised Huffman tables, progressive
// scans. Replaceable so that the search can be checked without real encodes.
using TrialEncoder = std::function<std::string(const QImage&, int quality, int subsampling)>;
// A cheap stand-in for the size a TrialEncoder would give.
using SizeEstimator = std::function<long long(const QImage&, int quality, int subsampling)>;
// The real ones. The estimate is a plain baseline encode with the standard
// Huffman tables (about a seventh of the work of a progressive, optimised
// one) scaled by ESTIMATE_RATIO.
std::string encode_jpeg_bytes(const QImage& img, int quality, int subsampling);
long long estimate_jpeg_size(const QImage& img, int quality, int subsampling);
// Progressive, optimised bytes over plain baseline bytes of the same page:
// 0.96..0.97 on photo pages, lower where flat areas leave the standard
// Huffman tables a poor fit; the search corrects it per page.
inline constexpr double ESTIMATE_RATIO = 0.96;

struct Candidate {
    std::string bytes;
    int quality = 0;
    int subsampling = 0;
};

long long size_budget(int width, int height);
int quality_ceiling(double hint);
// Higher is better: within the budget first, then the higher quality, then 4:2:2 before 4:2:0.
std::tuple<int, int, int> rank(const Candidate& c, long long target_bytes);

// The best encode of 78..q_max in both subsampling modes by `rank`: the
// highest quality within the budget, 4:2:2 before 4:2:0 at the same quality;
// 4:2:2 at 78 (over the budget) when nothing fits. Estimates say where the
// budget lies (the ceiling, then a bisection per mode, 4:2:0 only above what
// 4:2:2 reaches); a real encode at the predicted best then either fits or
// rules out its mode from there up, and its size against its estimate
// corrects the next predictions of the page. A page costs a few estimates
// and usually one or two real encodes, never more than 10. With sizes that
// grow with the quality, the answer is the exhaustive search's unless a
// candidate fits by less than the estimate's remaining error.
Candidate encode_best_under_budget(const QImage& img, long long target_bytes, int q_max, const TrialEncoder& encode,
                                   const SizeEstimator& estimate);

// Unsharp mask with the settings above (Gaussian blur, strength, threshold).
QImage preprocess_compressed(const QImage& img);
void save_compressed_adaptive(const QImage& img, const JpegTarget& target, double quality_hint,
                              const TrialEncoder& encode = encode_jpeg_bytes,
                              const SizeEstimator& estimate = estimate_jpeg_size);
void write_bytes(const JpegTarget& target, std::string_view data);

}  // namespace jpeg_detail

}  // namespace mirvalto
