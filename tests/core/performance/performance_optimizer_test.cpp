/*
 * Checks a thumbnail cache that is keyed by path and rotation, and the batch size and filter
 * choices offered by the same class. The cache tests build their own PerformanceOptimizer, so
 * entries from one test can't disturb the eviction order in another. Stored keys appear as
 * "path:rotation" in cache_access_order(), oldest first, and both a store and a successful read
 * move a key to the end.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "core/logging/logger.h"
#include "core/performance/performance_optimizer.h"

using namespace mirvalto;

namespace {

QImage thumb(QRgb colour) {
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

}  // namespace

TEST(ThumbnailCache, LeastRecentlyUsedGoesFirst) {
    PerformanceOptimizer cache;
    for (int i = 0; i < 100; ++i) cache.add_thumbnail_to_cache("/p/" + std::to_string(i) + ".jpg", 0, thumb(i));
    EXPECT_EQ(cache.cache_size(), 100u);
    // Without this read /p/0.jpg would be the oldest entry, and the 101st store would drop it
    // instead of /p/1.jpg.
    ASSERT_TRUE(cache.get_thumbnail_from_cache("/p/0.jpg"));  // now the most recently used
    cache.add_thumbnail_to_cache("/p/100.jpg", 0, thumb(100));
    EXPECT_EQ(cache.cache_size(), 100u);
    // This hit moves /p/0.jpg behind the newer /p/100.jpg, which is why it is expected at the back
    // below.
    EXPECT_TRUE(cache.get_thumbnail_from_cache("/p/0.jpg", 0));
    EXPECT_FALSE(cache.get_thumbnail_from_cache("/p/1.jpg", 0));
    const auto order = cache.cache_access_order();
    EXPECT_EQ(order.front(), "/p/2.jpg:0");
    EXPECT_EQ(order.back(), "/p/0.jpg:0");

    // Storing a key again refreshes it without evicting anything.
    cache.add_thumbnail_to_cache("/p/2.jpg", 0, thumb(7));
    EXPECT_EQ(cache.cache_size(), 100u);
    EXPECT_EQ(cache.cache_access_order().back(), "/p/2.jpg:0");
    EXPECT_EQ(cache.get_thumbnail_from_cache("/p/2.jpg")->pixel(0, 0), thumb(7).pixel(0, 0));
}

TEST(ThumbnailCache, CachedCopiesStayIntact) {
    PerformanceOptimizer cache;
    QImage given = thumb(qRgb(10, 20, 30));
    cache.add_thumbnail_to_cache("/p/a.jpg", 90, given);
    given.fill(qRgb(255, 0, 0));  // the caller reuses its image
    QImage got = *cache.get_thumbnail_from_cache("/p/a.jpg", 90);
    EXPECT_EQ(got.pixel(1, 1), qRgb(10, 20, 30));
    got.fill(qRgb(0, 255, 0));  // and draws on what it got
    got = QImage();
    EXPECT_EQ(cache.get_thumbnail_from_cache("/p/a.jpg", 90)->pixel(1, 1), qRgb(10, 20, 30));
}

TEST(ThumbnailCache, RotationsAreSeparateAndDroppedTogether) {
    PerformanceOptimizer cache;
    cache.add_thumbnail_to_cache("C:/a.jpg", 0, thumb(1));
    cache.add_thumbnail_to_cache("C:/a.jpg", 90, thumb(2));
    cache.add_thumbnail_to_cache("C:/a.jpg.png", 0, thumb(3));
    // Its key "C:/a.jpg:90:0" starts with "C:/a.jpg:", so removal by a plain key prefix would
    // wrongly take it along with the rotations of C:/a.jpg.
    cache.add_thumbnail_to_cache("C:/a.jpg:90", 0, thumb(4));  // a file name that holds a colon
    cache.add_thumbnail_to_cache("/b.jpg", 180, thumb(5));
    EXPECT_EQ(cache.get_thumbnail_from_cache("C:/a.jpg", 90)->pixel(0, 0), thumb(2).pixel(0, 0));
    EXPECT_EQ(cache.get_thumbnail_from_cache("C:/a.jpg")->pixel(0, 0), thumb(1).pixel(0, 0));

    cache.remove_thumbnails_for_path("C:/a.jpg");
    EXPECT_FALSE(cache.get_thumbnail_from_cache("C:/a.jpg", 0));
    EXPECT_FALSE(cache.get_thumbnail_from_cache("C:/a.jpg", 90));
    EXPECT_EQ(cache.cache_access_order(), (std::vector<std::string>{"C:/a.jpg.png:0", "C:/a.jpg:90:0", "/b.jpg:180"}));

    cache.clear_thumbnail_cache();
    EXPECT_EQ(cache.cache_size(), 0u);
    EXPECT_TRUE(cache.cache_access_order().empty());
    EXPECT_EQ(app_logger().get_recent_logs("DEBUG", 1).back().message, "Thumbnail cache cleared");
}

TEST(ThumbnailCache, BatchSizesAndFilters) {
    const PerformanceOptimizer& opt = get_performance_optimizer();
    EXPECT_EQ(&opt, &get_performance_optimizer());
    struct Case { int base, batch; };
    // The batch is one and a half times the base, cut to a whole number and never below 1: 3 gives
    // 4.5 and so 4, while 0 and -5 are raised to 1.
    for (const auto& c : std::vector<Case>{{8, 12}, {50, 75}, {1, 1}, {0, 1}, {3, 4}, {-5, 1}})
        EXPECT_EQ(opt.get_optimal_batch_size(c.base), c.batch) << c.base;
    EXPECT_EQ(opt.get_optimal_batch_size(), 12);
    EXPECT_EQ(opt.get_optimal_resampling(), ResampleFilter::Bilinear);
    EXPECT_EQ(opt.get_optimal_resampling(false), ResampleFilter::Lanczos);
    EXPECT_EQ(PerformanceOptimizer::UI_UPDATE_THROTTLE_MS, 16);
}
