#pragma once
// The thumbnails of the image step, kept so that a rebuilt grid need not
// decode the photos again, and the constants the step builds its grid with.
// Used on the UI thread only.
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>

#include "core/imaging/resample_filter.h"

namespace mirvalto {

class PerformanceOptimizer {
public:
    static constexpr ResampleFilter THUMBNAIL_RESAMPLING = ResampleFilter::Bilinear;
    static constexpr bool THUMBNAIL_CACHE_ENABLED = true;
    static constexpr std::size_t THUMBNAIL_CACHE_MAX_SIZE = 100;
    static constexpr double BATCH_SIZE_MULTIPLIER = 1.5;
    // Milliseconds between two batches of thumbnails built on the UI thread.
    static constexpr int UI_UPDATE_THROTTLE_MS = 16;

    // "<path>:<rotation>", the rotation in clockwise degrees as the caller wrote it.
    static std::string cache_key(const std::string& image_path, int rotation);

    ResampleFilter get_optimal_resampling(bool for_thumbnail = true) const;
    int get_optimal_batch_size(int base_batch_size = 8) const;

    // A copy of the cached thumbnail, which becomes the most recently used.
    std::optional<QImage> get_thumbnail_from_cache(const std::string& image_path, int rotation = 0);
    // Stores a copy as the most recently used; beyond the limit the least
    // recently used one goes.
    void add_thumbnail_to_cache(const std::string& image_path, int rotation, const QImage& thumbnail);
    void clear_thumbnail_cache();
    // Drops every rotation of one file; other entries keep their order.
    void remove_thumbnails_for_path(const std::string& image_path);

    std::size_t cache_size() const { return cache_.size(); }
    // Keys from least to most recently used.
    std::vector<std::string> cache_access_order() const;

private:
    struct Entry {
        std::string path;
        QImage image;
        std::list<std::string>::iterator position;
    };
    std::unordered_map<std::string, Entry> cache_;
    std::list<std::string> order_;  // least recently used first
};

// The one thumbnail cache of the process, made on first use.
PerformanceOptimizer& get_performance_optimizer();

}  // namespace mirvalto
