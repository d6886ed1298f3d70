// Step-1 intake against the reference tools, whole process against whole
// process, several interleaved runs, medians and ratios printed in one run:
//   thumbnails of 200 synthetic 12 MP JPEGs: ours (the program's thumbnail
//     pool, one worker per CPU) vs vipsthumbnail -s 150 with the same
//     parallelism: one vipsthumbnail process per CPU, each given its share of
//     the files and VIPS_CONCURRENCY=1 (a single vipsthumbnail works through
//     its files one after another); ours on one thread against one
//     vipsthumbnail process for reference;
//   a 20-page PDF at 300/72 to PNG:          ours vs mutool draw -r 300
//     (mutool draws on one thread; ours renders pages in parallel, so this
//     ratio is ours-as-the-program-runs against the tool as it ships).
// Left out: the thumbnail grid and everything on screen; the photos are
// smooth synthetic scenes with noise, made once and kept in the folder.
// Sub-commands run one side alone (for outside timers):
//   bench_intake fixtures DIR | thumbs DIR [WORKERS] | pdf FILE.pdf [OUTROOT]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>

#include "core/input/pdf_processor.h"
#include "core/input/png_writer.h"
#include "core/input/thumbnail_loader.h"
#include "core/tasks/task_runner.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace mirvalto;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

constexpr int kPhotos = 200;
constexpr int kPhotoW = 4000, kPhotoH = 3000;  // 12 MP
constexpr int kPages = 20;
constexpr int kPageW = 1654, kPageH = 2339;  // A4 at 200 dpi, scaled up when drawn at 300

struct Rng {
    std::uint64_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s >> 11);
    }
};

// Something a camera could have taken: soft gradients, a few blurred shapes
// and sensor noise, so the JPEG has a photo's size and entropy.
QImage synthetic_photo(int w, int h, std::uint64_t seed) {
    QImage img(w, h, QImage::Format_RGB888);
    Rng rng{seed * 2654435761u + 1};
    struct Blob {
        double cx, cy, r;
        int col[3];
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 7; ++i)
        blobs.push_back({double(rng.next() % w), double(rng.next() % h), double(h / 8 + rng.next() % (h / 3)),
                         {int(rng.next() % 256), int(rng.next() % 256), int(rng.next() % 256)}});
    const int base[3] = {int(rng.next() % 200), int(rng.next() % 200), int(rng.next() % 200)};
    for (int y = 0; y < h; ++y) {
        uchar* row = img.scanLine(y);
        for (int x = 0; x < w; ++x) {
            double c[3] = {base[0] + 55.0 * x / w, base[1] + 55.0 * y / h, base[2] + 40.0 * (x + y) / (w + h)};
            for (const auto& b : blobs) {
                const double dx = x - b.cx, dy = y - b.cy;
                const double d2 = (dx * dx + dy * dy) / (b.r * b.r);
                if (d2 < 4.0) {
                    const double a = std::exp(-d2 * 1.5) * 0.85;
                    for (int k = 0; k < 3; ++k) c[k] = c[k] * (1 - a) + b.col[k] * a;
                }
            }
            for (int k = 0; k < 3; ++k) {
                const int v = int(c[k]) + int(rng.next() % 13) - 6;
                row[x * 3 + k] = static_cast<uchar>(std::clamp(v, 0, 255));
            }
        }
    }
    return img;
}

bool save_jpeg(const QImage& img, const fs::path& p, int quality) {
    QImageWriter w(QString::fromStdString(p.string()), "jpg");
    w.setQuality(quality);
    return w.write(img);
}


double time_child(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = run_child(args);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        std::fprintf(stderr, "command failed (%d): %s\n", rc, args[0].c_str());
        std::exit(1);
    }
    return s;
}


std::vector<std::string> photo_files(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".jpg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

int make_fixtures(const fs::path& dir) {
    const fs::path photos = dir / "photos", pages = dir / "pages";
    fs::create_directories(photos);
    fs::create_directories(pages);
    if (photo_files(photos).size() != kPhotos) {
        std::printf("making %d synthetic %dx%d JPEGs...\n", kPhotos, kPhotoW, kPhotoH);
        TaskRunner::shared().for_each_index(kPhotos, 0, [&](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo_%04d.jpg", i + 1);
            save_jpeg(synthetic_photo(kPhotoW, kPhotoH, i + 1), photos / name, 90);
        });
    }
    const fs::path pdf = dir / "catalog20.pdf";
    if (!fs::exists(pdf)) {
        std::printf("making a %d-page PDF...\n", kPages);
        std::vector<std::string> args = {"img2pdf", "--pagesize", "A4", "-o", pdf.string()};
        std::vector<std::string> files(kPages);
        TaskRunner::shared().for_each_index(kPages, 0, [&](int i) {
            char name[32];
            std::snprintf(name, sizeof name, "page_%02d.jpg", i + 1);
            files[static_cast<std::size_t>(i)] = (pages / name).string();
            save_jpeg(synthetic_photo(kPageW, kPageH, 1000 + i), files[static_cast<std::size_t>(i)], 88);
        });
        args.insert(args.end(), files.begin(), files.end());
        if (run_child(args, false) != 0) {
            std::fprintf(stderr, "img2pdf failed\n");
            return 1;
        }
    }
    return 0;
}

int cmd_thumbs(const fs::path& dir, int workers) {
    std::vector<ThumbnailJob> jobs;
    for (const auto& f : photo_files(dir)) jobs.push_back({f, 0, THUMBNAIL_DECODE_SIZE, jobs.size()});
    const auto thumbs = load_thumbnails(jobs, workers);
    const auto ok = std::count_if(thumbs.begin(), thumbs.end(), [](const Thumbnail& t) { return t.ok(); });
    std::printf("%zd/%zu thumbnails\n", ok, thumbs.size());
    return ok == static_cast<long>(thumbs.size()) ? 0 : 1;
}

int cmd_pdf(const fs::path& pdf, const fs::path& root) {
    fs::create_directories(root);
    PDFProcessor processor(root);
    const auto pages = processor.extract_pages(pdf.string());
    std::printf("%zu pages (%s)\n", pages.size(), png_deflate_backend().c_str());
    std::error_code ec;
    fs::remove_all(processor.page_folder(), ec);
    return pages.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string self = fs::canonical("/proc/self/exe").string();
    if (argc >= 3 && std::strcmp(argv[1], "fixtures") == 0) return make_fixtures(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "thumbs") == 0) return cmd_thumbs(argv[2], argc >= 4 ? std::atoi(argv[3]) : 0);
    if (argc >= 3 && std::strcmp(argv[1], "pdf") == 0)
        return cmd_pdf(argv[2], argc >= 4 ? fs::path(argv[3]) : fs::temp_directory_path());

    const char* env_dir = std::getenv("MIRVALTO_BENCH_DIR");
    const fs::path dir = env_dir ? fs::path(env_dir) : fs::temp_directory_path() / "mirvalto_bench_intake";
    if (make_fixtures(dir) != 0) return 1;
    const int runs = 5;
    const fs::path vips_out = dir / "vips_out", mutool_out = dir / "mutool_out", our_root = dir / "ours";
    fs::create_directories(vips_out);
    fs::create_directories(mutool_out);
    fs::create_directories(our_root);

    const std::vector<std::string> files = photo_files(dir / "photos");
    std::vector<std::string> vips = {"vipsthumbnail", "-s", "150", "-o", (vips_out / "%s.jpg").string()};
    vips.insert(vips.end(), files.begin(), files.end());
    // The same files over as many processes as our thumbnail run has threads
    // (the shared pool's workers and the calling thread).
    const int workers = TaskRunner::shared().worker_count() + 1;
    std::vector<std::vector<std::string>> vips_parallel(static_cast<size_t>(workers));
    for (auto& cmd : vips_parallel)
        cmd = {"env", "VIPS_CONCURRENCY=1", "vipsthumbnail", "-s", "150", "-o", (vips_out / "%s.jpg").string()};
    for (size_t i = 0; i < files.size(); ++i) vips_parallel[i % vips_parallel.size()].push_back(files[i]);
    const std::vector<std::string> ours_thumbs = {self, "thumbs", (dir / "photos").string()};
    const std::vector<std::string> ours_thumbs_1 = {self, "thumbs", (dir / "photos").string(), "1"};
    const std::vector<std::string> mutool = {"mutool", "draw", "-q", "-r", "300", "-o",
                                             (mutool_out / "page%d.png").string(), (dir / "catalog20.pdf").string()};
    const std::vector<std::string> ours_pdf = {self, "pdf", (dir / "catalog20.pdf").string(), our_root.string()};

    struct Case {
        std::string name;
        std::vector<std::string> ours;
        std::vector<std::vector<std::string>> ref;  // started together
        const char* goal;
    } cases[] = {
        {"thumbnails, 200 x 12 MP, " + std::to_string(workers) + " workers each", ours_thumbs, vips_parallel, "<= 1.0"},
        {"thumbnails, 200 x 12 MP, 1 thread each", ours_thumbs_1, {vips}, "(for reference)"},
        {"20-page PDF at 300/72 to PNG", ours_pdf, {mutool}, "<= 1.1"},
    };
    auto time_ref = [](const std::vector<std::vector<std::string>>& ref) {
        const double t = run_timed_all(ref);
        if (t < 0) {
            std::fprintf(stderr, "command failed: %s\n", ref.front().front().c_str());
            std::exit(1);
        }
        return t;
    };
    std::printf("%-42s %10s %10s %8s  %s\n", "case", "ours s", "ref s", "ratio", "goal");
    for (auto& c : cases) {
        time_child(c.ours);  // warm the page cache for both
        time_ref(c.ref);
        std::vector<double> a, b, r;
        for (int i = 0; i < runs; ++i) {
            a.push_back(time_child(c.ours));
            b.push_back(time_ref(c.ref));
            r.push_back(a.back() / b.back());
        }
        std::printf("%-42s %10.3f %10.3f %8.2f  %s\n", c.name.c_str(), median(a), median(b), median(r), c.goal);
    }
    std::printf("PNG: %s, Sub filter\n", png_deflate_backend().c_str());
    return 0;
}
