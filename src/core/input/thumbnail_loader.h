#pragma once
// Thumbnails of the step-1 grid: decoded at reduced size (JPEGs are scaled
// inside the decoder), EXIF orientation and the entry's clockwise rotation
// applied, fitted into a small square. Loaded in parallel on the shared task
// pool, off the UI thread. Caching is left to the caller.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>
#include <QSize>

#include "core/tasks/task_runner.h"

namespace mirvalto {

inline constexpr int THUMBNAIL_SIZE = 150;               // the thumbnail fits in this square
inline constexpr int THUMBNAIL_DECODE_SIZE = 256;        // first decode, normal lists
inline constexpr int THUMBNAIL_DECODE_SIZE_LARGE = 170;  // first decode, large lists
inline constexpr int THUMBNAIL_TILE_SIZE = 170;          // the square shown in a cell
inline constexpr int THUMBNAIL_MIN_RETRY_SIZE = 64;
inline constexpr double THUMBNAIL_LARGE_FILE_MB = 100.0;  // larger sources are logged

enum class ThumbnailStatus {
    Ok,
    Missing,      // the file does not exist
    Unreadable,   // not an image, or it cannot be decoded
    OutOfMemory,  // even the retry at half size ran out of memory
};

struct Thumbnail {
    QImage image;  // fitted into THUMBNAIL_SIZE; null unless status is Ok
    ThumbnailStatus status = ThumbnailStatus::Unreadable;
    std::string error;
    bool ok() const { return status == ThumbnailStatus::Ok; }
};

// Decodes an image with its EXIF orientation applied, reduced by the decoder
// where it can (JPEG), then fitted into `box` with Lanczos filtering (never
// enlarged). Throws ImageLoadError or one of its kinds (ImageMemoryError,
// ImageTooLargeError).
QImage decode_fitted(const std::string& path, QSize box);

// A box-filtered reduction of an RGB bitmap (3 bytes a pixel) by a whole
// factor, the largest that keeps it at least as large as a `box` square fit;
// a cheap first step before smooth scaling a big rendering to a thumbnail.
QImage reduce_rgb_to_fit(const unsigned char* pixels, int width, int height, std::ptrdiff_t stride, int box);

// The rest of the thumbnail path for an image already decoded (EXIF applied):
// fitted into the decode box (Lanczos), turned clockwise by `rotation`, then
// fitted into THUMBNAIL_SIZE (bilinear, the thumbnail filter).
Thumbnail thumbnail_from_decoded(QImage decoded, int rotation = 0, int decode_box = THUMBNAIL_DECODE_SIZE);

// The whole thumbnail path: decode into `decode_box` (retried once at half
// size, at least 64, when memory runs out), rotate, fit into THUMBNAIL_SIZE.
// A source over THUMBNAIL_LARGE_FILE_MB is logged. Never throws.
Thumbnail load_thumbnail(const std::string& path, int rotation = 0, int decode_box = THUMBNAIL_DECODE_SIZE);

// The cell's square: THUMBNAIL_TILE_SIZE filled with #f2f2f2, the thumbnail
// centred on it with its transparency kept.
QImage compose_thumbnail_tile(const QImage& thumbnail);

// The square shown when a thumbnail cannot be made: #FFEBEE with "خطا" in
// #C62828 centred on it. Needs a QGuiApplication (it draws text).
QImage make_error_thumbnail();

struct ThumbnailJob {
    std::string path;
    int rotation = 0;
    int decode_box = THUMBNAIL_DECODE_SIZE;
    std::size_t tag = 0;  // the caller's own reference, e.g. the list index
};

// Loads every job on the calling thread and up to `workers` - 1 pool threads
// (0: the whole pool) and returns the results in job order.
std::vector<Thumbnail> load_thumbnails(const std::vector<ThumbnailJob>& jobs, int workers = 0);

struct ThumbnailResult {
    std::uint64_t generation = 0;
    ThumbnailJob job;
    Thumbnail thumbnail;
};

// Thumbnails loaded in the background, one pool job each. The UI submits the
// jobs of a grid build and takes finished results on its own thread
// (`take_results`, when `on_result` has said there are some; it is called on
// a pool thread and must only post a wake-up). A new submit or a cancel drops
// the pending jobs and the results of the old build. Destroying the loader
// cancels its jobs and waits for those running.
class ThumbnailLoader {
public:
    explicit ThumbnailLoader(std::function<void()> on_result = {}, TaskRunner& runner = TaskRunner::shared());
    ~ThumbnailLoader();
    ThumbnailLoader(const ThumbnailLoader&) = delete;
    ThumbnailLoader& operator=(const ThumbnailLoader&) = delete;

    // Replaces whatever is pending with `jobs`; returns the new generation.
    std::uint64_t submit(std::vector<ThumbnailJob> jobs);
    // Adds jobs to the current generation.
    void append(std::vector<ThumbnailJob> jobs);
    // Drops the pending jobs and every result not yet taken.
    void cancel();
    // Finished results of the current generation, in the order they finished.
    std::vector<ThumbnailResult> take_results();
    // No job pending or running.
    bool idle();
    std::uint64_t generation() const;

private:
    void start(std::vector<ThumbnailJob> jobs, std::uint64_t generation);

    mutable std::mutex mutex_;
    std::vector<ThumbnailResult> done_;
    std::uint64_t generation_ = 0;
    std::function<void()> on_result_;
    TaskGroup jobs_;  // last: its jobs end before the rest goes
};

}  // namespace mirvalto
