// The page cache keeps the sum of its pages under the cap, least recently
// used out first; the pipeline renders on the pool from copies, hands results
// over only through poll(), and drops everything of a superseded run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/preview/page_cache.h"
#include "core/preview/preview_pipeline.h"

using namespace mirvalto;

namespace {

QImage page(int w, int h, QRgb colour = 0xff808080) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// 1024 x 1024 RGB: exactly 3 MB.
QImage three_mb() { return page(1024, 1024); }

PageJob job(const std::string& key, int first, std::string path = "") {
    PageJob j;
    j.key = key;
    j.first_record = first;
    j.display_index = first;
    j.image_page = first;
    ImageModel m(path.empty() ? "/p/" + key + ".jpg" : path);
    m.meta()["name"] = "original";
    j.records = {m};
    return j;
}

// Polls until the run is done (the test plays the UI thread's timer).
void poll_until_idle(PreviewPipeline& p) {
    for (int i = 0; i < 2000 && p.busy(); ++i) {
        p.poll();
        if (p.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(p.busy());
}

// A gate the fake renderer waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    void wait() {
        std::unique_lock lock(m);
        ++waiting;
        cv.wait(lock, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

}  // namespace

TEST(PageCache, SizesEvictionReplacementAndOversizePages) {
    EXPECT_DOUBLE_EQ(page_image_size_mb(QImage()), 0.0);
    EXPECT_NEAR(page_image_size_mb(page(595, 842)), 1.43, 0.01) << "an A4 page at 1 pixel per point";
    EXPECT_DOUBLE_EQ(page_image_size_mb(QImage(1024, 1024, QImage::Format_ARGB32)), 4.0);
    EXPECT_DOUBLE_EQ(page_image_size_mb(QImage(1024, 1024, QImage::Format_Grayscale8)), 1.0);

    PageCache cache(10.0);
    EXPECT_TRUE(cache.insert("a", three_mb()));
    EXPECT_TRUE(cache.insert("b", three_mb()));
    EXPECT_TRUE(cache.insert("c", three_mb()));
    EXPECT_DOUBLE_EQ(cache.total_mb(), 9.0);
    ASSERT_TRUE(cache.find("a"));  // a is now the most recently used
    EXPECT_TRUE(cache.insert("d", three_mb()));
    EXPECT_EQ(cache.keys_by_age(), (std::vector<PageKey>{"c", "a", "d"})) << "b, the least recently used, went";
    EXPECT_DOUBLE_EQ(cache.total_mb(), 9.0);

    // A key already held is replaced, and the total stays the sum of the pages held.
    EXPECT_TRUE(cache.insert("c", page(1024, 512)));
    EXPECT_DOUBLE_EQ(cache.total_mb(), 7.5);
    EXPECT_EQ(cache.peek("c")->height(), 512);

    // A page handed out stays drawable after it is evicted.
    const QImage shown = *cache.find("a");
    // Larger than the cap: the cache empties and holds it alone.
    EXPECT_TRUE(cache.insert("huge", page(2048, 2048)));
    EXPECT_EQ(cache.keys_by_age(), (std::vector<PageKey>{"huge"}));
    EXPECT_DOUBLE_EQ(cache.total_mb(), 12.0);
    EXPECT_EQ(shown.pixel(5, 5), 0xff808080);

    EXPECT_FALSE(cache.insert("", three_mb()));
    EXPECT_FALSE(cache.insert("null", QImage()));
    EXPECT_TRUE(cache.remove("huge"));
    EXPECT_DOUBLE_EQ(cache.total_mb(), 0.0);
    cache.insert("x", three_mb());
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_DOUBLE_EQ(cache.total_mb(), 0.0);
}

TEST(PageCache, EntriesHoldTheMapsTheirKeysName) {
    auto meta = std::make_shared<Value>(Value::object());
    std::weak_ptr<Value> watch = meta;
    PageCache cache(100);
    cache.insert("k", page(10, 10), {meta});
    meta.reset();
    EXPECT_FALSE(watch.expired()) << "the address in the key cannot be reused while the entry lives";
    cache.remove("k");
    EXPECT_TRUE(watch.expired());
}

TEST(PreviewPipeline, FullGenerationRendersCopiesAndDeliversOnlyThroughPoll) {
    TaskRunner runner(4);
    std::atomic<int> rendered{0};
    PreviewPipeline pipeline(
        [&](const PageJob& j, const CancelToken&) {
            // A worker that writes its records must not reach the catalogue's.
            j.records.front().metadata->operator[]("name") = "written by a worker";
            ++rendered;
            return page(20, 30, j.first_record % 2 ? 0xffff0000 : 0xff0000ff);
        },
        runner, 100);
    std::vector<PageKey> ready;
    std::vector<double> progress;
    int done = 0;
    pipeline.set_events({[&](const PageKey& k) { ready.push_back(k); }, [&](double f) { progress.push_back(f); }, {},
                         [&] { ++done; }});

    ImageList originals = {ImageModel("/p/a.jpg")};
    originals[0].meta()["name"] = "original";
    std::vector<PageJob> jobs;
    for (int i = 0; i < 6; ++i) {
        static const char* const names[] = {"k0", "k1", "k2", "k3", "k4", "k5"};
        PageJob j = job(names[i], i);
        j.records = deep_copy_images(originals);
        jobs.push_back(std::move(j));
    }
    pipeline.cache().insert("stale", page(5, 5));
    pipeline.start_full(std::move(jobs));
    EXPECT_FALSE(pipeline.cache().contains("stale")) << "a full generation starts from an empty cache";
    // Nothing reaches the cache before poll(), however long the workers take.
    for (int i = 0; i < 200 && rendered < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(pipeline.cache().size(), 0u);
    poll_until_idle(pipeline);
    EXPECT_EQ(pipeline.cache().size(), 6u);
    EXPECT_EQ(ready.size(), 6u);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(progress.size(), 6u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(pipeline.cache().peek("k1")->pixel(0, 0), 0xffff0000);
    EXPECT_EQ(originals[0].meta()["name"], "original");
}

TEST(PreviewPipeline, ARefreshDropsTheOldRunsPagesAndAStopDropsEverything) {
    TaskRunner runner(2);
    Gate gate;
    std::atomic<bool> first_run{true};
    PreviewPipeline pipeline(
        [&](const PageJob& j, const CancelToken&) {
            if (first_run) gate.wait();
            return page(10, 10, j.key.starts_with("old") ? 0xffff0000 : 0xff00ff00);
        },
        runner, 100);
    int done = 0;
    pipeline.set_events({{}, {}, {}, [&] { ++done; }});
    pipeline.start_full({job("old0", 0), job("old1", 1)});
    const auto old_generation = pipeline.generation();
    while (gate.waiting < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // The refresh: a new run while the old pages are still being drawn.
    first_run = false;
    pipeline.start_full({job("new0", 0)});
    EXPECT_GT(pipeline.generation(), old_generation);
    gate.release();
    poll_until_idle(pipeline);
    EXPECT_EQ(pipeline.cache().keys_by_age(), (std::vector<PageKey>{"new0"}));
    EXPECT_EQ(done, 1) << "only the current run's done counts";

    // After a stop (leaving the step) nothing of the stopped run lands.
    Gate second;
    first_run = true;
    PreviewPipeline stopped(
        [&](const PageJob&, const CancelToken&) {
            second.wait();
            return page(10, 10);
        },
        runner, 100);
    stopped.start_prefetch({job("p0", 0), job("p1", 1)});
    while (second.waiting < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stopped.stop();
    EXPECT_FALSE(stopped.busy());
    second.release();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stopped.poll(), 0);
    EXPECT_EQ(stopped.cache().size(), 0u);
}

TEST(PreviewPipeline, PrefetchSkipsCachedPagesAndAFailedPageLeavesTheOthers) {
    TaskRunner runner(3);
    std::vector<std::string> rendered;
    std::mutex m;
    PreviewPipeline pipeline(
        [&](const PageJob& j, const CancelToken&) {
            {
                std::lock_guard lock(m);
                rendered.push_back(j.key);
            }
            if (j.key == "bad") throw std::runtime_error("cannot decode");
            return page(10, 10);
        },
        runner, 100);
    std::vector<PageKey> errors;
    int done = 0;
    pipeline.set_events({{}, {}, [&](const PageKey& k, const std::string&) { errors.push_back(k); }, [&] { ++done; }});
    pipeline.cache().insert("p1", page(10, 10));
    EXPECT_TRUE(pipeline.start_prefetch({job("p0", 0), job("p1", 1), job("bad", 2), job("p3", 3)}));
    EXPECT_TRUE(pipeline.cache().contains("p1")) << "a prefetch keeps the cache";
    poll_until_idle(pipeline);
    std::sort(rendered.begin(), rendered.end());
    EXPECT_EQ(rendered, (std::vector<std::string>{"bad", "p0", "p3"}));
    EXPECT_EQ(errors, (std::vector<PageKey>{"bad"}));
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(pipeline.cache().contains("p0") && pipeline.cache().contains("p3"));
    // Everything cached: no run starts.
    EXPECT_FALSE(pipeline.start_prefetch({job("p0", 0), job("p1", 1)}));
    EXPECT_FALSE(pipeline.busy());
}

TEST(PreviewPipeline, AnOversizePageFillsTheCacheAloneAndAHungPageCanBeStopped) {
    TaskRunner runner(2);
    Gate hung;
    PreviewPipeline pipeline(
        [&](const PageJob& j, const CancelToken&) {
            if (j.key == "hung") hung.wait();
            return j.key == "big" ? page(2048, 2048) : page(1024, 1024);
        },
        runner, 10);
    pipeline.set_max_in_flight(1);
    pipeline.start_full({job("a", 0), job("b", 1), job("big", 2)});
    poll_until_idle(pipeline);
    EXPECT_EQ(pipeline.cache().keys_by_age(), (std::vector<PageKey>{"big"}));

    // A page that never finishes keeps the run busy until it is stopped.
    pipeline.start_full({job("hung", 0), job("after", 1)});
    while (hung.waiting < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5; ++i) pipeline.poll();
    EXPECT_TRUE(pipeline.busy());
    pipeline.stop();
    EXPECT_FALSE(pipeline.busy());
    hung.release();  // the pipeline's destructor waits for the page
}
