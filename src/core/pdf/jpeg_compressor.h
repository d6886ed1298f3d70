#pragma once
// Every JPEG that goes into a catalogue PDF. Standard and print quality: one
// plain encode (4:4:4, optimised Huffman tables, baseline). Compressed
// quality: the page is sharpened slightly, then the highest quality and the
// chroma subsampling that keep it under a size budget are searched, without
// ever scaling the page down. Stateless; safe on several threads at once,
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

// One libjpeg encode of an RGB image (anything else is converted first).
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

// One trial encode: (image, quality, subsampling) -> bytes. Replaceable so
// that the search can be checked without real encodes.
using TrialEncoder = std::function<std::string(const QImage&, int quality, int subsampling)>;
// The real one: the subsampling mode, optimised Huffman tables, progressive scans.
std::string encode_jpeg_bytes(const QImage& img, int quality, int subsampling);

struct Candidate {
    std::string bytes;
    int quality = 0;
    int subsampling = 0;
};

long long size_budget(int width, int height);
int quality_ceiling(double hint);
// Higher is better: within the budget first, then the higher quality, then 4:2:2 before 4:2:0.
std::tuple<int, int, int> rank(const Candidate& c, long long target_bytes);

// Binary search of 78..q_max for one subsampling mode: the best encode within
// the budget with its quality, else an encode at 78 (over the budget).
std::pair<std::string, int> find_best_jpeg(const QImage& img, long long target_bytes, int q_max, int subsampling,
                                           const TrialEncoder& encode);
Candidate encode_best_under_budget(const QImage& img, long long target_bytes, int q_max,
                                   const TrialEncoder& encode);

// Unsharp mask with the settings above (Gaussian blur, strength, threshold).
QImage preprocess_compressed(const QImage& img);
void save_compressed_adaptive(const QImage& img, const JpegTarget& target, double quality_hint,
                              const TrialEncoder& encode = encode_jpeg_bytes);
void write_bytes(const JpegTarget& target, std::string_view data);

}  // namespace jpeg_detail

}  // namespace mirvalto
