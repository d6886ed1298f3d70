// Page composition at print scale: 100 A4 pages at 300/72 pixels per point,
// each with four slots of 12-megapixel photos and three Persian fields, on one
// thread and with pages in parallel, against the floor of only decoding the
// same photos (a full decode of each JPEG through Qt's reader, which is what
// the program's loader does; libjpeg-turbo underneath).
//
//   bench_compose [--pages N] [--photos N] [--threads a,b,c] [--dir DIR]
//
// The photos are made here: smooth gradients and shapes with sensor-like
// noise, encoded as JPEG of quality 90. Pages run on a pool of plain threads,
// one page per task, each resize on its page's own thread.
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
#include "core/imaging/image_processor.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"

using namespace mirvalto;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

constexpr int kPhotoW = 4000, kPhotoH = 3000;


QImage make_photo(int index) {
    QImage img(kPhotoW, kPhotoH, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, kPhotoW * 0.3, kPhotoH);
    sky.setColorAt(0, QColor::fromHsv((index * 37) % 360, 60, 235));
    sky.setColorAt(1, QColor::fromHsv((index * 37 + 60) % 360, 120, 120));
    p.fillRect(img.rect(), sky);
    for (int k = 0; k < 6; ++k) {
        QRadialGradient blob(kPhotoW * (0.15 + 0.14 * k), kPhotoH * (0.3 + 0.08 * ((k + index) % 5)), kPhotoW * 0.12);
        blob.setColorAt(0, QColor::fromHsv((index * 53 + k * 40) % 360, 200, 230));
        blob.setColorAt(1, QColor(0, 0, 0, 0));
        p.setBrush(blob);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(kPhotoW * (0.15 + 0.14 * k), kPhotoH * (0.3 + 0.08 * ((k + index) % 5))),
                      kPhotoW * 0.12, kPhotoW * 0.12);
    }
    p.end();
    uint32_t state = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    for (int y = 0; y < kPhotoH; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kPhotoW; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const int n = static_cast<int>(state % 13) - 6;
            auto c = [n](int v) { return std::clamp(v + n, 0, 255); };
            line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
        }
    }
    return img;
}

Value bench_template() {
    return Value::parse(R"({"id": "bench", "config": {
      "page": {"size": "A4", "background_color": "#FAF7F2"},
      "image": {"margin": 40, "border": {"width": 1, "color": "#D0C8B8"}},
      "decorations": [
        {"type": "rect", "position": {"x": 20, "y": 20}, "size": {"width": 555, "height": 700}, "fill": "#FFFFFF",
         "radius": 12, "outline": "#E3D9CA", "width": 1.5},
        {"type": "main_image", "id": "s0", "position": {"x": 40, "y": 40}, "size": {"width": 250, "height": 320}},
        {"type": "main_image", "id": "s1", "position": {"x": 305, "y": 40}, "size": {"width": 250, "height": 320},
         "resize_image": false},
        {"type": "main_image", "id": "s2", "position": {"x": 40, "y": 380}, "size": {"width": 250, "height": 320},
         "resize_image": false},
        {"type": "main_image", "id": "s3", "position": {"x": 305, "y": 380}, "size": {"width": 250, "height": 320}},
        {"type": "line", "points": [{"x": 40, "y": 740}, {"x": 555, "y": 740}], "color": "#D4AF37", "width": 2}
      ],
      "fields": [
        {"id": "title", "position": {"x": 555, "y": 750}, "font_size": 24, "align": "right", "bold": true,
         "color": "#22313F"},
        {"id": "price", "position": {"x": 40, "y": 752}, "font_size": 20, "align": "left", "digit_mode": "fa",
         "color": "#C0392B"},
        {"id": "note", "type": "paragraph", "position": {"x": 40, "y": 785}, "size": {"width": 515, "height": 45},
         "font_size": 11, "align": "justify", "color": "#555555"}
      ]}})");
}

std::vector<int> parse_list(const char* s) {
    std::vector<int> out;
    for (const char* p = s; *p;) {
        out.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

// Runs job(i) for i in [0, n) on `threads` threads; returns the wall time.
template <typename F>
double run_pool(int n, int threads, F&& job) {
    std::atomic<int> next{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = next++; i < n; i = next++) job(i);
        });
    for (auto& th : pool) th.join();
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
    std::vector<std::string> paths(static_cast<size_t>(photos));
    run_pool(photos, static_cast<int>(std::thread::hardware_concurrency()), [&](int i) {
        const std::string p = dir + "/photo_" + std::to_string(i) + ".jpg";
        if (!QFileInfo::exists(QString::fromStdString(p))) make_photo(i).save(QString::fromStdString(p), "JPEG", 90);
        paths[static_cast<size_t>(i)] = p;
    });
    std::printf("photos: %d of %dx%d, JPEG q90, made in %.1f s (%s)\n", photos, kPhotoW, kPhotoH, seconds_since(tg),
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
    auto decode = [&](int i) {
        const QImage img = ImageProcessor::load_image_with_rotation(images[static_cast<size_t>(i)].path, 0);
        if (img.width() != kPhotoW) std::abort();
    };

    compose(0, true);  // fonts, caches and the page-cache warm-up
    for (int i = 0; i < photos; ++i) decode(i);

    std::printf("\n%-8s %12s %12s %12s %14s %14s\n", "threads", "pages/s", "decode s", "compose s", "whole/decode",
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
    // The same pages with every photo decoded in full.
    const int threads = thread_counts.back();
    const double t_full = run_pool(pages, threads, [&](int p) { compose(p, false); });
    const double t_decode = run_pool(pages * 4, threads, decode);
    std::printf("\nfull decodes only, %d threads: %.2f pages/s, whole/decode %.2f\n", threads, pages / t_full,
                t_full / t_decode);
    return 0;
}
