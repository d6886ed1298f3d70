#pragma once
// The one place where the program loads, converts, pastes and rotates images
// and removes flat backgrounds from them. Two promises run through it:
// transparent pixels never turn black (conversion, pasting and rotation keep
// or composite alpha), and photo files are never changed (every result is a
// new image; QImage shares pixels only until one side writes).
//
// Image kinds. A QImage keeps the kind it was read with:
//   "RGB"  RGB32, RGB888 and every other colour format without alpha
//   "RGBA" ARGB32 and every other colour format with alpha
//   "L"    Grayscale8 ("I;16" for Grayscale16)
//   "P"    Indexed8 (and 1-bit images whose colour table holds transparency);
//          a colour-table entry with alpha below 255 is its transparency entry
//   "1"    1-bit images without transparency
// Qt decodes grey-with-alpha files to ARGB32, so in memory they are "RGBA";
// every rule here treats grey with alpha exactly as RGBA, so nothing depends
// on it. get_image_info reads the stored kind from the file's header and does
// report "LA" (and "CMYK" for CMYK JPEGs, which Qt decodes to RGB).
#include <QColor>
#include <QImage>
#include <QSize>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/records/image_model.h"
#include "core/records/value.h"

namespace mirvalto {

// A file that cannot be opened or decoded. The message names the file and
// the reason, for the log and for error windows.
class ImageLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decoding or processing ran out of memory (a retry at a smaller size may
// succeed).
class ImageMemoryError : public ImageLoadError {
public:
    using ImageLoadError::ImageLoadError;
};

// A file whose decoded size would exceed the largest image the program takes.
class ImageTooLargeError : public ImageLoadError {
public:
    using ImageLoadError::ImageLoadError;
};

// The kind of an image in memory, as listed above.
std::string image_mode(const QImage& image);

// Where an image came from, so that a cached result of background removal is
// never handed out for a photo that was turned or edited since.
struct ImageSourceInfo {
    std::string path;
    int rotation = 0;
};

class ImageProcessor {
public:
    ImageProcessor() = delete;

    static constexpr long long max_pixels = 500'000'000;
    static constexpr int remove_bg_cache_max = 32;
    static constexpr int default_tolerance = 28;
    static constexpr double default_feather = 1.5;

    // ---- kinds and conversion
    // By kind alone: RGBA, and palette images with a transparency entry.
    static bool has_transparency(const QImage& image);
    // ARGB32: the image itself when it is ARGB32 already; otherwise a new
    // conversion (palette transparency becomes alpha; no alpha gives 255).
    static QImage to_rgba(const QImage& image);
    // The image itself when it is RGB; images that can be transparent are
    // laid through their alpha onto `background` (RGB32 result); other kinds
    // are converted plainly.
    static QImage to_rgb(const QImage& image, const QColor& background = QColor(255, 255, 255));
    // `background` as a colour name or "#RRGGBB"; an unknown name throws
    // std::invalid_argument.
    static QImage to_rgb(const QImage& image, const std::string& background);

    // Pastes `source` with its top-left corner at (x, y); what falls outside
    // `dest` is cut off. A source with transparency goes through its own
    // alpha (transparent pixels leave `dest` as it was); any other source
    // replaces the pixels it covers.
    static void paste_preserving_alpha(QImage& dest, const QImage& source, int x, int y);

    // ---- background removal
    // "none", "auto", "white" or "black" from any of the accepted words.
    static std::string normalize_remove_bg_mode(const Value& value);
    // "white" or "black" from the luma of ten points near the border.
    static std::string detect_solid_background(const QImage& image);
    // A new RGBA image whose background (the pixels close to the target
    // colour and connected to the border) is transparent with a feathered
    // edge. Mode "none" returns to_rgba(image).
    static QImage remove_solid_background(const QImage& image, const Value& mode = "auto",
                                          double tolerance = default_tolerance, double feather = default_feather);
    // remove_solid_background through the shared cache when `cache_key` is a
    // non-empty text. The tolerance may be any value: unreadable counts as
    // 28, then truncated and clamped to 0..80. With `source`, the cache key
    // also carries the source's rotation and its file's size and time of
    // change.
    static QImage apply_remove_bg(const QImage& image, const Value& mode = "none",
                                  const Value& tolerance = default_tolerance,
                                  const std::optional<std::string>& cache_key = std::nullopt,
                                  const ImageSourceInfo* source = nullptr);
    // apply_remove_bg with `remove_bg` and `remove_bg_tolerance` of the map
    // (missing: "none" and 28; a settings value that is not a map counts as
    // an empty one).
    static QImage apply_remove_bg_from_settings(const QImage& image, const Value& settings,
                                                const std::optional<std::string>& cache_key = std::nullopt,
                                                const ImageSourceInfo* source = nullptr);
    // The full cache key for these inputs (empty when `cache_key` is empty).
    static std::string remove_bg_cache_key(const std::string& cache_key, const std::string& mode, int tolerance,
                                           const QSize& size, const ImageSourceInfo* source = nullptr);
    // The cache's keys, oldest first; and emptying it.
    static std::vector<std::string> remove_bg_cache_keys();
    static void clear_remove_bg_cache();

    // ---- rotation
    // Counter-clockwise by `angle` degrees, nearest-neighbour sampling, grown
    // to hold the turned picture when `expand`. Quarter turns are exact
    // pixel moves. RGBA, palette and 1-bit-with-transparency images turn as
    // RGBA with transparent corners; RGB with `fill`; others with zero.
    static QImage rotate_image(const QImage& image, double angle, bool expand = true,
                               const QColor& fill = QColor(255, 255, 255));
    // Clockwise by `rotation` degrees with enlargement; 0 gives a copy.
    static QImage apply_rotation(const QImage& image, int rotation = 0);
    // The clockwise rotation stored in an image's metadata ("0", "90", 180,
    // "270.0", ...) as whole degrees in 0..359; anything unreadable is 0.
    static int rotation_from_value(const Value& value);
    // The same read from an image entry's `rotation` key; 0 without one.
    static int rotation_of(const ImageModel& image);

    // ---- files
    // True when the file's header reads as an image Qt can decode, its size
    // is within the limit and, for PNG, every chunk's checksum matches; no
    // pixels are decoded. Never throws.
    static bool validate_image(const std::string& path);
    // {width, height, format, mode, size_mb} of the stored file (before its
    // EXIF orientation), or {error}; never throws.
    static Value get_image_info(const std::string& path);
    // The image with its EXIF orientation applied, then turned clockwise by
    // `rotation`. Throws ImageLoadError (or one of its kinds).
    static QImage load_image_with_rotation(const std::string& path, int rotation = 0);
    // As load_image_with_rotation, but first fitted into `max_size` (aspect
    // kept, never enlarged, Lanczos) and only then turned; on running out of
    // memory with a box, one more try with half the box.
    static QImage load_image_optimized(const std::string& path, int rotation = 0,
                                       const std::optional<QSize>& max_size = std::nullopt);
    // The size that fits `size` into `box` keeping the aspect ratio (sides at
    // least 1), or `size` itself when it already fits.
    static QSize fit_size(const QSize& size, const QSize& box);
};

}  // namespace mirvalto
