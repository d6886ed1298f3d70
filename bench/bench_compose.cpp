// The page compositor alone, at print scale: 100 A4 pages at 300/72 pixels
// per point, each with four slots of camera-like 12 MP photos (bench_photos.h)
// and three Persian fields, against the floor of decoding the same photos at
// the resolution the compositor decodes them (JPEG DCT scaling to the cover
// size of the slot, through the program's loader).
//
// What this is not: the program. The pages run on this benchmark's own pool
// of plain threads (one page per task, each resize on its page's thread),
// not the program's threading, and composing is all that is timed: encoding
// the page images, writing the PDF and the re-save are left out. The
// speed-up column is therefore what the compositor would allow, not what a
// run gives; bench_generate times create_pdf end to end.
//
//   bench_compose [--pages N] [--photos N] [--threads a,b,c] [--dir DIR]
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/compose/page_compositor.h"
#include "core/tasks/task_runner.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"

using namespace mirvalto;

#include "bench_util.h"
#include "bench_photos.h"

using namespace mirvalto::bench;

namespace {

Value bench_template() { return Value::parse(four_slot_template_json("bench")); }

std::vector<int> parse_list(const char* s) {
    std::vector<int> out;
    for (const char* p = s; *p;) {
        out.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

// Runs job(i) for i in [0, n) on `threads` threads (the calling one and a
// task pool of its own, made before the clock starts); returns the wall time.
template <typename F>
double run_pool(int n, int threads, F&& job) {
    TaskRunner pool(std::max(1, threads - 1));
    const auto t0 = Clock::now();
    pool.for_each_index(n, threads, [&](int i) { job(i); });
    return seconds_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int pages = 100, photos = 16;
    std::vector<int> thread_counts = {1, 8, static_cast<int>(std::thread::hardware_concurrency())};
    std::string dir_arg;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--photos") && i + 1 < argc) photos = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) thread_counts = parse_list(argv[++i]);
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir_arg = argv[++i];
    }
    QTemporaryDir tmp;
    const std::string dir = dir_arg.empty() ? tmp.path().toStdString() : dir_arg;
    QDir().mkpath(QString::fromStdString(dir));

    // ---- photos
    const auto tg = Clock::now();
    const std::vector<std::string> paths = ensure_camera_photos(dir, photos);
    std::printf("photos: %d of %dx%d, JPEG q92, ready in %.1f s (%s)\n", photos, kCameraW, kCameraH, seconds_since(tg),
                dir.c_str());

    const Value tmpl = bench_template();
    CatalogConfig config;
    std::vector<ImageModel> images;
    for (int i = 0; i < pages * 4; ++i) {
        ImageModel m(paths[static_cast<size_t>(i % photos)]);
        m.meta()["title"] = "کفش چرم مردانه مدل " + std::to_string(1000 + i);
        m.meta()["price"] = std::to_string(1250000 + 5000 * i) + " تومان";
        m.meta()["note"] = "چرم طبیعی گاوی، زیره لاستیکی ضد لغزش، دوخت دستی و آستر نرم برای راحتی در تمام روز.";
        images.push_back(std::move(m));
    }

    auto compose = [&](int p, bool reduced) {
        ComposeRequest r;
        r.mode = ComposeMode::Pdf;
        r.scale = 300.0 / 72.0;
        r.template_record = &tmpl;
        r.first_record = &images[static_cast<size_t>(4 * p)];
        r.page_images = std::span<const ImageModel>(images).subspan(static_cast<size_t>(4 * p), 4);
        r.catalog_config = &config;
        r.max_threads = 1;
        r.reduced_decode = reduced;
        const QImage page = compose_page(r);
        if (page.width() != 2480) std::abort();
    };
    // The compositor's own decode of slot i % 4 (two stretched, two fitted slots).
    const bool stretched[4] = {true, false, false, true};
    auto decode = [&](int i) {
        const QSize box = compositor_decode_box(QSize(kCameraW, kCameraH), 250, 320, stretched[i % 4], 300.0 / 72);
        const QImage img = detail::decode_image_file(images[static_cast<size_t>(i)].path, box);
        if (img.isNull()) std::abort();
    };
    auto full_decode = [&](int i) {
        const QImage img = ImageProcessor::load_image_with_rotation(images[static_cast<size_t>(i)].path, 0);
        if (img.width() != kCameraW) std::abort();
    };

    compose(0, true);  // fonts, caches and the page-cache warm-up
    for (int i = 0; i < photos; ++i) decode(i);

    std::printf("\n(composing only, on this benchmark's pool; no encoding, no writing)\n");
    std::printf("%-8s %12s %12s %12s %14s %14s\n", "threads", "pages/s", "decode s", "compose s", "compose/decode",
                "speed-up");
    double one_thread_compose = 0;
    for (const int threads : thread_counts) {
        const double t_decode = run_pool(pages * 4, threads, decode);
        const double t_compose = run_pool(pages, threads, [&](int p) { compose(p, true); });
        if (threads == 1) one_thread_compose = t_compose;
        std::printf("%-8d %12.2f %12.2f %12.2f %14.2f %14s\n", threads, pages / t_compose, t_decode, t_compose,
                    t_compose / t_decode,
                    one_thread_compose > 0 ? (std::to_string(one_thread_compose / t_compose).substr(0, 5) + "x").c_str()
                                           : "-");
    }
    // The same pages with every photo decoded in full, against full decodes.
    const int threads = thread_counts.back();
    const double t_full = run_pool(pages, threads, [&](int p) { compose(p, false); });
    const double t_decode = run_pool(pages * 4, threads, full_decode);
    std::printf("\nwith full decodes, %d threads: %.2f pages/s, compose/full decode %.2f\n", threads, pages / t_full,
                t_full / t_decode);
    return 0;
}
