// Lanczos downscale of a 24-megapixel photo to 2480 pixels wide: our
// resampler against `vips resize --kernel lanczos3` and Qt's smooth scaling,
// in one run, with an aliasing figure on a zone plate.
//
//   bench_resample [--runs N] [--dir DIR]      the whole comparison
//   bench_resample --resize IN OUT WIDTH       load, resize (Lanczos), save:
//                                               the whole-process side of ours
//   bench_resample --thumb IN OUT SIZE         a thumbnail that fits SIZE x SIZE
//                                               (the import's loader), saved
//
// Whole-process figures start the command and wait for it (no shell, nothing
// subtracted): vips's command line against this program's --resize mode, on
// the same JPEG, both writing a JPEG of quality 90. In-process figures time
// only the resize of an image already in memory.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/imaging/image_processor.h"
#include "core/imaging/resampler.h"

// Makes two synthetic images, times several resizers on them and measures how much false detail
// each leaves behind. The program plays two roles: `main` first looks for a single-job mode, and
// otherwise runs the comparison, which starts this same executable again in those modes through
// `paired`. The photo has to be on disk before any timing, because the in-process loads, the child
// processes and the vips tools read that one JPEG. The zone plate is resized from memory by our
// code and Qt, and from a PNG by vips, and `ring_stddev` scores every result.
extern char** environ;

using namespace mirvalto;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

// The scale is 6000 / 2480 = 2.419, and the height follows as 4000 * 2480 / 6000 = 1653.
// `ring_stddev` also takes the source size from here, so it only suits images shrunk from this
// size.
constexpr int kSrcW = 6000, kSrcH = 4000, kDstW = 2480;





// A photograph's mix: smooth light, objects with hard edges, fine texture
// and sensor noise.
QImage photo_like() {
    // RGB32 holds four bytes per pixel, which is what lets a scan line be written as an array of
    // QRgb.
    QImage img(kSrcW, kSrcH, QImage::Format_RGB32);
    // The fixed seed gives the same photo in every run. It must not be zero, as shifts and xors of
    // zero stay zero.
    uint32_t s = 12345;
    auto rnd = [&s] { s ^= s << 13; s ^= s >> 17; s ^= s << 5; return s; };
    for (int y = 0; y < kSrcH; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < kSrcW; ++x) {
            const double u = double(x) / kSrcW, v = double(y) / kSrcH;
            double r = 90 + 100 * u + 30 * std::sin(v * 9.0);
            double g = 110 + 60 * v + 25 * std::sin(u * 13.0 + v * 4.0);
            double b = 140 - 70 * u * v;
            // Objects: a disc and a box with hard edges.
            const double dx = x - 2100.0, dy = y - 1900.0;
            // The disc ends before x = 3000 and the box starts after 3600, so the two never
            // overlap and their order doesn't matter.
            if (dx * dx + dy * dy < 900.0 * 900.0) { r = 200; g = 60 + 40 * std::sin(x * 0.05); b = 40; }
            if (x > 3600 && x < 5200 && y > 800 && y < 3300) { r = 30; g = 35 + 20 * std::sin(y * 0.3); b = 50; }
            // Fabric-like texture and fine lines.
            const double tex = 18 * std::sin(x * 0.9) * std::sin(y * 0.7) + 10 * std::sin((x + y) * 2.3);
            // The remainder is 0 to 16, giving noise from -8 to 8. The cast comes before the
            // subtraction because the remainder is unsigned and would wrap below zero.
            const int noise = static_cast<int>(rnd() % 17) - 8;
            // One texture and noise value is shared by the three channels, so it changes
            // brightness rather than hue. The clamp matters in the dark box: 30 - 18 - 10 - 8 =
            // -6, which qRgb would mask to a bright 250.
            auto c = [&](double val) { return std::clamp(static_cast<int>(val + tex + noise), 0, 255); };
            p[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return img;
}

// cos(pi r^2 / N): the local frequency r / N cycles per pixel reaches the
// source's Nyquist limit at the corners.
constexpr double kZoneN = 2.0 * 3605.6;

QImage zone_plate() {
    QImage img(kSrcW, kSrcH, QImage::Format_Grayscale8);
    const double cx = kSrcW / 2.0, cy = kSrcH / 2.0;
    for (int y = 0; y < kSrcH; ++y) {
        uint8_t* p = img.scanLine(y);
        for (int x = 0; x < kSrcW; ++x) {
            // Half a pixel is added to measure from pixel centres. With even sides the middle
            // falls between pixels, so the four central ones share r2 = 0.5.
            const double r2 = (x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy);
            // The wave spans 0.5 to 254.5 before rounding, so the result fits a byte without a
            // clamp.
            p[x] = static_cast<uint8_t>(std::lround(127.5 + 127.0 * std::cos(3.14159265358979 * r2 / kZoneN)));
        }
    }
    return img;
}

// The standard deviation of the output over the ring where the source
// frequency lies between lo and hi times the new Nyquist limit.
double ring_stddev(const QImage& out, double lo, double hi) {
    // Brings every scaler's output to one byte per pixel, which the loop below relies on.
    const QImage g = out.convertToFormat(QImage::Format_Grayscale8);
    // Each axis takes its scale from the output's real size, so a result that is a pixel larger or
    // smaller still maps onto the right source positions.
    const double sx = double(kSrcW) / g.width(), sy = double(kSrcH) / g.height();
    // For 2480 pixels this is 0.5 / 2.419 = 0.2067. The source corners, at 0.5 cycles per pixel,
    // therefore lie at f = 2.419, just beyond the highest band measured.
    const double nyquist = 0.5 / sx;  // cycles per source pixel
    double sum = 0, sq = 0;
    long n = 0;
    for (int y = 0; y < g.height(); ++y) {
        const uint8_t* p = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x) {
            const double dx = (x + 0.5) * sx - kSrcW / 2.0, dy = (y + 0.5) * sy - kSrcH / 2.0;
            // A point 1000 source pixels from the centre has 1000 / 7211.2 = 0.1387 cycles per
            // pixel, so f = 0.1387 / 0.2067 = 0.67, in the band that should survive.
            const double f = std::sqrt(dx * dx + dy * dy) / kZoneN / nyquist;
            if (f < lo || f > hi) continue;
            sum += p[x];
            sq += double(p[x]) * p[x];
            ++n;
        }
    }
    // An empty ring, or a null image whose loops never run, ends here instead of dividing by zero.
    if (n == 0) return 0.0;
    const double mean = sum / n;
    // On a flat ring, rounding can push the difference slightly below zero, and the square root
    // would then be NaN.
    return std::sqrt(std::max(0.0, sq / n - mean * mean));
}

// The return value becomes the process's exit code, and `paired` gives up on its figures when that
// isn't 0.
int resize_mode(const char* in, const char* out, int width) {
    try {
        const QImage img = ImageProcessor::load_image_with_rotation(in);
        // Keeps the proportions: 6000x4000 at width 2480 gives 1653, the same as `dst_h` in
        // `main`. The lower bound keeps a very flat image at least one row high.
        const int height = std::max(1, static_cast<int>(std::lround(double(img.height()) * width / img.width())));
        const QImage small = resize_image(img, width, height, ResampleFilter::Lanczos);
        QImageWriter w(QString::fromUtf8(out));
        w.setQuality(90);
        return w.write(small) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// The target box goes straight to the loader, so there is no separate resize step as in
// `resize_mode`.
int thumb_mode(const char* in, const char* out, int size) {
    try {
        const QImage img = ImageProcessor::load_image_optimized(in, 0, QSize(size, size));
        QImageWriter w(QString::fromUtf8(out));
        w.setQuality(90);
        return w.write(img) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Calls `fn` once untimed, so that first-use costs stay out of the figures, then takes the median
// of `runs` timed calls. `fn` therefore runs `runs` + 1 times.
template <typename Fn>
double time_median(int runs, Fn&& fn) {
    std::vector<double> t;
    fn();
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        t.push_back(seconds_since(t0));
    }
    return median(t);
}

}  // namespace

// The application object comes first because `applicationFilePath`, used to restart this program,
// depends on it. The single-job modes return before any image is generated, so a timed child does
// only its own job.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--resize") == 0) return resize_mode(argv[2], argv[3], std::atoi(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "--thumb") == 0) return thumb_mode(argv[2], argv[3], std::atoi(argv[4]));

    int runs = 7;
    QString dir_arg;
    // Stops one short of the end so that an option always has a value after it; a last word on its
    // own is ignored.
    for (int i = 1; i + 1 < argc; ++i) {
        // Text that isn't a number reads as 0 and becomes 1, so there is always a timed run.
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0) dir_arg = QString::fromUtf8(argv[++i]);
    }
    // Removed with its contents when `main` returns; files survive only in a directory given with
    // --dir.
    QTemporaryDir tmp;
    const QString dir = dir_arg.isEmpty() ? tmp.path() : dir_arg;
    QDir().mkpath(dir);
    const std::string photo = (dir + "/photo.jpg").toStdString();
    const std::string zone = (dir + "/zone.png").toStdString();
    const int dst_h = static_cast<int>(std::lround(double(kSrcH) * kDstW / kSrcW));

    std::printf("making a %dx%d photo-like JPEG and a zone plate...\n", kSrcW, kSrcH);
    const QImage photo_img = photo_like();
    {
        QImageWriter w(QString::fromStdString(photo));
        w.setQuality(92);
        w.write(photo_img);
    }
    // Saved as PNG because JPEG losses would add their own variation to the deviation measured
    // later.
    const QImage zone_img = zone_plate();
    zone_img.save(QString::fromStdString(zone));

    std::printf("\nIn-process resize, %dx%d -> %dx%d, median of %d (s):\n", kSrcW, kSrcH, kDstW, dst_h, runs);
    // Uses the decoded JPEG rather than `photo_img`, so these timings work on the same pixels as
    // the whole-process runs.
    const QImage loaded = ImageProcessor::load_image_with_rotation(photo);
    const double t_ours = time_median(runs, [&] { (void)resize_image(loaded, kDstW, dst_h, ResampleFilter::Lanczos); });
    // Capped at three timed runs, so with the default of 7 this row is a median of 3.
    const double t_ours1 =
        time_median(std::min(runs, 3), [&] { (void)resize_image(loaded, kDstW, dst_h, ResampleFilter::Lanczos, 1); });
    const double t_qt = time_median(runs, [&] {
        (void)loaded.scaled(kDstW, dst_h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    });
    std::printf("  ours, Lanczos, all threads   %8.4f\n", t_ours);
    std::printf("  ours, Lanczos, one thread    %8.4f\n", t_ours1);
    std::printf("  Qt smooth scaling            %8.4f   (ours / Qt = %.2f)\n", t_qt, t_ours / t_qt);

    const bool vips = have_program("vips");
    // Six decimals give 0.413333, and 0.413333 * 6000 = 2479.998, which is why the size vips
    // really produced is printed further down.
    const std::string vips_scale = std::to_string(double(kDstW) / kSrcW);
    if (vips) {
        std::printf("\nWhole process, load + resize + save JPEG q90, median of %d paired runs (s):\n", runs);
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        const std::string out_a = (dir + "/ours.jpg").toStdString(), out_b = (dir + "/vips.jpg").toStdString();
        const Figures f = paired(runs, {self, "--resize", photo, out_a, std::to_string(kDstW)},
                                 {"vips", "resize", photo, out_b + "[Q=90]", vips_scale, "--kernel", "lanczos3"});
        if (f.ratio < 0) {
            std::printf("  a command failed\n");
        } else {
            std::printf("  ours (this program --resize)  %8.4f\n", f.ours);
            std::printf("  vips resize --kernel lanczos3 %8.4f\n", f.other);
            // This is the median of the per-pair ratios, so it can differ slightly from dividing
            // the two medians above.
            std::printf("  time ratio ours / vips        %8.2f   (goal: at most 1.5)\n", f.ratio);
        }
        std::printf("  in-process ours / whole vips  %8.2f\n", t_ours / f.other);
    } else {
        std::printf("\nvips is not installed (bench/setup installs it): no vips figures.\n");
    }

    std::printf("\nThumbnail fitting 150 x 150 from the same JPEG, median of %d (s):\n", runs);
    // Unlike the resize figures above, each run here reads and decodes the file too.
    const double t_thumb = time_median(runs, [&] { (void)ImageProcessor::load_image_optimized(photo, 0, QSize(150, 150)); });
    const double t_qt_thumb = time_median(runs, [&] {
        QImageReader r(QString::fromStdString(photo));
        r.setAutoTransform(true);
        // Qt takes this size literally, without keeping proportions, so the fit is worked out by
        // hand: 6000 / 150 = 40 and 4000 / 40 = 100.
        r.setScaledSize(QSize(150, 100));
        (void)r.read();
    });
    std::printf("  ours, in-process (load_image_optimized)  %8.4f\n", t_thumb);
    std::printf("  Qt reader with a scaled size             %8.4f   (ours / Qt = %.2f)\n", t_qt_thumb,
                t_thumb / t_qt_thumb);
    if (have_program("vipsthumbnail")) {
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        const std::string out_a = (dir + "/thumb_ours.jpg").toStdString();
        const std::string out_b = (dir + "/thumb_vips.jpg").toStdString();
        const Figures f = paired(runs, {self, "--thumb", photo, out_a, "150"},
                                 {"vipsthumbnail", photo, "-s", "150", "-o", out_b + "[Q=90]"});
        if (f.ratio >= 0) {
            std::printf("  ours, whole process (--thumb)            %8.4f\n", f.ours);
            std::printf("  vipsthumbnail -s 150, whole process      %8.4f   (ours / vips = %.2f)\n", f.other, f.ratio);
        }
    }

    std::printf("\nAliasing on a zone plate, %dx%d -> %dx%d: standard deviation of the output\n", kSrcW, kSrcH, kDstW,
                dst_h);
    std::printf("where the source frequency is f times the new Nyquist limit (flat grey is ideal above 1;\n"
                "the pass band shows the detail kept):\n");
    std::printf("  %-22s %12s %12s %12s\n", "", "f 0.3-0.6", "f 1.1-1.5", "f 1.5-2.4");
    // The first band should keep a high deviation; in the other two, anything well above zero is
    // aliasing.
    auto row = [](const char* name, const QImage& out) {
        std::printf("  %-22s %12.2f %12.2f %12.2f\n", name, ring_stddev(out, 0.3, 0.6), ring_stddev(out, 1.1, 1.5),
                    ring_stddev(out, 1.5, 2.4));
    };
    row("ours, Lanczos", resize_image(zone_img, kDstW, dst_h, ResampleFilter::Lanczos));
    row("ours, bicubic", resize_image(zone_img, kDstW, dst_h, ResampleFilter::Bicubic));
    row("ours, bilinear", resize_image(zone_img, kDstW, dst_h, ResampleFilter::Bilinear));
    row("Qt smooth", zone_img.scaled(kDstW, dst_h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    if (vips) {
        const std::string out = (dir + "/zone_vips.png").toStdString();
        // Only the sign of the time matters here: a negative value means the command failed, and
        // the row is left out.
        if (run_timed({"vips", "resize", zone, out, vips_scale, "--kernel", "lanczos3"}) >= 0) {
            QImage v(QString::fromStdString(out));
            std::printf("  (vips output %dx%d)\n", v.width(), v.height());
            row("vips lanczos3", v);
        }
    }
    return 0;
}
