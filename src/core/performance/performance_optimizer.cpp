/*
 * Keeps thumbnails in a least-recently-used cache made of two linked parts: a hash map for lookup
 * and a list of keys for the order of use. Each map entry holds the iterator of its own list node,
 * so a hit is moved to the end without a search. Both parts must change together, or an entry is
 * left with a dangling position.
 */
#include "core/performance/performance_optimizer.h"

#include <algorithm>
#include <cmath>

#include "core/logging/logger.h"

namespace mirvalto {

// The rotation holds no colon, so the last colon always splits the key and two different pairs
// cannot share one. Angles are not normalised: 90 and 450 are separate entries.
std::string PerformanceOptimizer::cache_key(const std::string& image_path, int rotation) {
    return image_path + ":" + std::to_string(rotation);
}

ResampleFilter PerformanceOptimizer::get_optimal_resampling(bool for_thumbnail) const {
    return for_thumbnail ? THUMBNAIL_RESAMPLING : ResampleFilter::Lanczos;
}

int PerformanceOptimizer::get_optimal_batch_size(int base_batch_size) const {
    // Fractions are dropped: 8 gives 12, 5 gives 7 (from 7.5), and 0 or less ends at 1.
    const double scaled = std::trunc(static_cast<double>(base_batch_size) * BATCH_SIZE_MULTIPLIER);
    return std::max(1, static_cast<int>(scaled));
}

std::optional<QImage> PerformanceOptimizer::get_thumbnail_from_cache(const std::string& image_path, int rotation) {
    if (!THUMBNAIL_CACHE_ENABLED) return std::nullopt;
    const auto it = cache_.find(cache_key(image_path, rotation));
    if (it == cache_.end()) return std::nullopt;
    // Splicing moves the node without invalidating iterators, so the stored position stays good.
    order_.splice(order_.end(), order_, it->second.position);
    // QImage copies share pixels until one is written, so a caller that draws
    // on its copy leaves the cached one intact.
    return it->second.image;
}

void PerformanceOptimizer::add_thumbnail_to_cache(const std::string& image_path, int rotation,
                                                  const QImage& thumbnail) {
    if (!THUMBNAIL_CACHE_ENABLED) return;
    const std::string key = cache_key(image_path, rotation);
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.image = thumbnail;
        order_.splice(order_.end(), order_, it->second.position);
        return;
    }
    while (cache_.size() >= THUMBNAIL_CACHE_MAX_SIZE && !order_.empty()) {
        // The map goes first because the key is read from the list node that pop_front() destroys.
        cache_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    cache_.emplace(key, Entry{image_path, thumbnail, std::prev(order_.end())});
}

void PerformanceOptimizer::clear_thumbnail_cache() {
    cache_.clear();
    order_.clear();
    app_logger().debug("Thumbnail cache cleared");
}

void PerformanceOptimizer::remove_thumbnails_for_path(const std::string& image_path) {
    // Compared by path rather than by key prefix, so a file whose name itself
    // holds a colon never takes another file's thumbnails with it.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.path == image_path) {
            // The position lives in the map entry, so the list node has to go before it.
            order_.erase(it->second.position);
            it = cache_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> PerformanceOptimizer::cache_access_order() const {
    return std::vector<std::string>(order_.begin(), order_.end());
}

PerformanceOptimizer& get_performance_optimizer() {
    static PerformanceOptimizer optimizer;
    return optimizer;
}

}  // namespace mirvalto
