// What step 5 runs for a template catalogue: PDFGenerator::create_pdf, end
// to end, writing the PDF to disk (temporary sibling, flush, rename, and in
// compressed quality MuPDF's re-save), with the program's own threading, in
// a child process pinned with taskset to 1, 8 and all CPUs, in every quality.
// Each figure is the median of --runs runs with its spread (min..max), wall
// time and the child's CPU time (user and system, all threads: on a machine
// shared with other work a pinned run may wait for its CPU, which the CPU
// time does not count); peak RSS is the child's own high-water mark (VmHWM).
// The machine's load is printed before and after, and before every run a
// probe spins one thread per pinned CPU for half a second: "free" is the
// median of the CPUs' worth it got, the CPU count on an idle machine and
// less when other work shares those CPUs (speed-ups are then bounded by it).
// The program's threading: the template road composes and encodes pages on
// the shared task pool, one page per worker, and writes them in order on the
// calling thread (a print page's image data itself is written by the pool
// in chunks), so the writing of the file is part of every figure. Each run writes a new file: the PDF of the
// run before is removed first, outside the clock.
//
// The floor is what no implementation can avoid, each part measured alone,
// on one CPU, in the same run:
//   decode  every slot photo decoded at the resolution the compositor decodes
//           it (JPEG DCT scaling to at least the cover size of its slot at the
//           quality's render scale), through the program's own loader;
//   encode  every composed page image encoded with the program's encoder and
//           settings (print: the lossless page encoder; standard: one 4:4:4
//           JPEG; compressed: the adaptive JPEG), the pages composed beforehand
//           and not timed.
// The floor leaves out composing (resampling, drawing, text), writing the file
// and the re-save; the whole run includes all of them, so whole / floor shows
// what the rest costs. An ideal parallel run on k CPUs would take floor / k.
// CPU/floorCPU is the same ratio in CPU time: on one CPU, whole / floor with
// any waiting for the CPU left out of both.
//
// The photos are made here, camera-like (bench_photos.h): 4000 x 3000 with
// texture, detail and sensor noise, JPEG quality 92. The template has four
// photo slots (two stretched, two fitted), a framed card, a line and three
// Persian fields; pages cycle through the photos.
//
//   bench_generate [--pages N] [--photos N] [--runs N] [--cpus 1,8,15]
//                  [--qualities print,standard,compressed] [--dir DIR] [--keep DIR]
// Child modes (used by the above, also handy alone):
//   bench_generate --generate QUALITY DIR OUT.pdf PAGES   prints seconds and pages
//   bench_generate --floor QUALITY DIR PAGES              prints decode and encode seconds
//   bench_generate --probe CPUS                           prints the CPUs' worth one busy thread each got
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/compose/page_compositor.h"
#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "core/pdf/jpeg_compressor.h"
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_image.h"
#include "core/pdf/pdf_syntax.h"
#include "core/records/catalog_config.h"
#include "core/records/image_model.h"
#if __has_include("core/pdf/page_encoder.h")
#include "core/pdf/page_encoder.h"
#define BENCH_HAVE_PAGE_ENCODER 1
#endif

using namespace mirvalto;
namespace fs = std::filesystem;

#include "bench_util.h"
#include "bench_photos.h"

using namespace mirvalto::bench;

namespace {

// ---------------------------------------------------------------- template

const std::string kTemplate = four_slot_template_json("benchgen");
constexpr int kSlots = 4;

struct Setup {
    std::string store;
    ImageList images;
    Value record;
};

Setup make_setup(const std::string& dir, int pages) {
    Setup s;
    std::vector<std::string> photos;
    for (int i = 0;; ++i) {
        const std::string p = dir + "/photo_" + std::to_string(i) + ".jpg";
        if (!QFileInfo::exists(QString::fromStdString(p))) break;
        photos.push_back(p);
    }
    if (photos.empty()) {
        std::fprintf(stderr, "no photos in %s\n", dir.c_str());
        std::exit(2);
    }
    s.store = dir + "/templates";
    fs::create_directories(s.store);
    std::ofstream(s.store + "/benchgen.json") << kTemplate;
    s.record = Value::parse(kTemplate);
    for (int i = 0; i < pages * kSlots; ++i) {
        ImageModel m(photos[static_cast<size_t>(i) % photos.size()]);
        m.meta()["title"] = "کفش چرم مردانه مدل " + std::to_string(1000 + i);
        m.meta()["price"] = std::to_string(1250000 + 5000 * i) + " تومان";
        m.meta()["note"] = "چرم طبیعی گاوی، زیره لاستیکی ضد لغزش، دوخت دستی و آستر نرم برای راحتی در تمام روز.";
        s.images.push_back(std::move(m));
    }
    return s;
}

CatalogConfig config_for(const std::string& quality) {
    CatalogConfig c;
    c.template_id = "benchgen";
    c.output_quality = output_quality_from_key(quality);
    c.catalog_name = "bench";
    // What step 5 sets for the run: print at least 100, standard at least 90, compressed 78..88.
    c.image_quality = quality == "print" ? 100 : quality == "standard" ? 95 : 88;
    return c;
}

double render_scale(const std::string& quality) {
    return output_quality_settings(output_quality_from_key(quality)).render_scale;
}

// ------------------------------------------------------------- child modes

// CPU time of this process, every thread, user and system.
double process_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// CPU time of the calling thread.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// This process's own peak (VmHWM). A spawned child's rusage would not do: the
// kernel carries the parent's high-water mark over into the child at exec.
long peak_rss_kb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int generate_mode(const std::string& quality, const std::string& dir, const std::string& out, int pages) {
    Setup s = make_setup(dir, pages);
    PDFGenerator gen(config_for(quality));
    gen.set_template_store(s.store);
    const auto t0 = Clock::now();
    const bool ok = gen.create_pdf(s.images, out);
    const double t = seconds_since(t0);
    if (!ok) {
        std::fprintf(stderr, "create_pdf failed: %s\n", gen.last_error().c_str());
        return 1;
    }
    std::printf("%.4f %d %ld %.4f\n", t, gen.pages_written(), peak_rss_kb(), process_cpu_seconds());
    return 0;
}

// How much of the CPUs it is pinned to this process gets: one busy thread
// per CPU for `seconds`, their CPU time over the wall time. On an idle
// machine this is the CPU count; other work on the same CPUs lowers it.
int probe_mode(int threads, double seconds) {
    std::vector<std::thread> spinners;
    std::atomic<bool> stop{false};
    std::vector<double> cpu(static_cast<size_t>(threads), 0.0);
    const auto t0 = Clock::now();
    for (int i = 0; i < threads; ++i)
        spinners.emplace_back([&, i] {
            volatile unsigned long x = 0;
            while (!stop.load(std::memory_order_relaxed))
                for (int k = 0; k < 100000; ++k) x = x + static_cast<unsigned long>(k);
            cpu[static_cast<size_t>(i)] = thread_cpu_seconds();
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : spinners) t.join();
    const double wall = seconds_since(t0);
    double total = 0;
    for (double c : cpu) total += c;
    std::printf("%.3f\n", total / wall);
    return 0;
}

int floor_mode(const std::string& quality, const std::string& dir, int pages) {
    Setup s = make_setup(dir, pages);
    const double scale = render_scale(quality);
    const bool resize[kSlots] = {true, false, false, true};
    // Decoding alone.
    double t_decode = 0, c_decode = 0;
    long long decoded_pixels = 0;
    for (int i = 0; i < pages * kSlots; ++i) {
        const QSize box = compositor_decode_box(QSize(kCameraW, kCameraH), 250, 320, resize[i % kSlots], scale);
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_seconds();
        const QImage img = detail::decode_image_file(s.images[static_cast<size_t>(i)].path, box);
        c_decode += thread_cpu_seconds() - c0;
        t_decode += seconds_since(t0);
        decoded_pixels += static_cast<long long>(img.width()) * img.height();
    }
    // Encoding alone: each page composed first (not timed), then encoded.
    CatalogConfig cfg = config_for(quality);
    double t_encode = 0, c_encode = 0;
    long long bytes = 0;
#ifdef BENCH_HAVE_PAGE_ENCODER
    pdf::LosslessPageEncoder encoder;
    pdf::FlateImage encoded;
#endif
    for (int p = 0; p < pages; ++p) {
        ComposeRequest r;
        r.mode = ComposeMode::Pdf;
        r.scale = scale;
        r.template_record = &s.record;
        r.first_record = &s.images[static_cast<size_t>(kSlots * p)];
        r.page_images = std::span<const ImageModel>(s.images).subspan(static_cast<size_t>(kSlots * p), kSlots);
        r.catalog_config = &cfg;
        r.max_threads = 1;
        const QImage page = compose_page(r);
        const auto t0 = Clock::now();
        const double c0 = thread_cpu_seconds();
        if (cfg.quality().page_encoding == PageEncoding::Lossless) {
#ifdef BENCH_HAVE_PAGE_ENCODER
            encoder.encode(page, encoded);
            bytes += static_cast<long long>(encoded.data.size());
#else
            const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
            const std::string filtered = pdf::png_filter_rows(rgb.constBits(), rgb.width(), rgb.height(), 3,
                                                              static_cast<size_t>(rgb.bytesPerLine()));
            bytes += static_cast<long long>(pdf::deflate(filtered, pdf::DEFAULT_DEFLATE_LEVEL).size());
#endif
        } else {
            std::string jpeg;
            save_catalog_jpeg(page, &jpeg, cfg.image_quality, cfg.output_quality);
            bytes += static_cast<long long>(jpeg.size());
        }
        t_encode += seconds_since(t0);
        c_encode += thread_cpu_seconds() - c0;
    }
    std::printf("%.4f %.4f %lld %lld %.4f %.4f\n", t_decode, t_encode, decoded_pixels / std::max(1, pages * kSlots), bytes,
                c_decode, c_encode);
    return 0;
}

// ------------------------------------------------------------------ parent

struct ChildRun {
    bool ok = false;
    std::string out;
    double wall = 0;
};

ChildRun run_pinned(const std::string& cpus, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"taskset", "-c", cpus};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    pid_t pid;
    const auto t0 = Clock::now();
    const int rc = posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipefd[1]);
    ChildRun r;
    if (rc != 0) {
        close(pipefd[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.wall = seconds_since(t0);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t a = 0;
    while (a <= s.size()) {
        const size_t b = s.find(sep, a);
        out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    return out;
}

std::string cpu_list(int count, int total) {
    // The highest-numbered CPUs, away from where the shell and other builds start.
    const int first = std::max(0, total - count);
    return count == 1 ? std::to_string(total - 1) : std::to_string(first) + "-" + std::to_string(total - 1);
}

struct Stat {
    double med = 0, lo = 0, hi = 0;
};
Stat stat_of(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {median(v), v.front(), v.back()};
}

std::string encoder_name() {
#ifdef BENCH_HAVE_PAGE_ENCODER
    return "Paeth rows, " + pdf::LosslessPageEncoder::backend();
#else
    return "five filters tried per row, deflate level " + std::to_string(pdf::DEFAULT_DEFLATE_LEVEL);
#endif
}

std::string load_now() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 6 && !std::strcmp(argv[1], "--generate")) return generate_mode(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    if (argc >= 5 && !std::strcmp(argv[1], "--floor")) return floor_mode(argv[2], argv[3], std::atoi(argv[4]));
    if (argc >= 3 && !std::strcmp(argv[1], "--probe")) return probe_mode(std::atoi(argv[2]), 0.5);

    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when the output goes to a file
    int pages = 20, photos = 8, runs = 3;
    const int ncpu = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> cpus = {1, 8, ncpu};
    std::vector<std::string> qualities = {"print", "standard", "compressed"};
    std::string dir_arg, keep;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) pages = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--photos") && i + 1 < argc) photos = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--cpus") && i + 1 < argc) {
            cpus.clear();
            for (const auto& c : split(argv[++i], ',')) cpus.push_back(std::atoi(c.c_str()));
        } else if (!std::strcmp(argv[i], "--qualities") && i + 1 < argc) qualities = split(argv[++i], ',');
        else if (!std::strcmp(argv[i], "--dir") && i + 1 < argc) dir_arg = argv[++i];
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
    }
    if (!have_program("taskset")) {
        std::fprintf(stderr, "taskset is needed (util-linux)\n");
        return 2;
    }
    QTemporaryDir tmp;
    const std::string dir = dir_arg.empty() ? tmp.path().toStdString() : dir_arg;
    fs::create_directories(dir);
    if (!keep.empty()) fs::create_directories(keep);
    const std::string self = fs::canonical("/proc/self/exe").string();

    const auto tg = Clock::now();
    ensure_camera_photos(dir, photos);
    std::printf("photos: %d of %dx%d, JPEG q92, ready in %.1f s (%s)\n", photos, kCameraW, kCameraH, seconds_since(tg),
                dir.c_str());
    std::printf("pages: %d, %d slots each; runs: %d; CPUs: %d; lossless pages: %s; load before: %s\n", pages,
                kSlots, runs, ncpu, encoder_name().c_str(), load_now().c_str());
    const bool qpdf = have_program("qpdf");

    for (const auto& q : qualities) {
        // Floor, one CPU, measured alone.
        std::vector<double> fd, fe, fcd, fce;
        std::string floor_info;
        for (int r = 0; r < runs; ++r) {
            const ChildRun c = run_pinned(cpu_list(1, ncpu), {self, "--floor", q, dir, std::to_string(pages)});
            if (!c.ok) {
                std::printf("%s: floor run failed\n", q.c_str());
                break;
            }
            double d = 0, e = 0, cd = 0, ce = 0;
            long long px = 0, bytes = 0;
            std::sscanf(c.out.c_str(), "%lf %lf %lld %lld %lf %lf", &d, &e, &px, &bytes, &cd, &ce);
            fd.push_back(d);
            fe.push_back(e);
            fcd.push_back(cd);
            fce.push_back(ce);
            floor_info = std::to_string(px / 1000) + " kpx per decoded photo, " +
                         std::to_string(bytes / std::max(1, pages) / 1024) + " KiB per encoded page";
        }
        const Stat sd = stat_of(fd), se = stat_of(fe);
        const double floor1 = sd.med + se.med;
        const double floor_cpu = stat_of(fcd).med + stat_of(fce).med;
        std::printf("\n== %s ==\nfloor (1 CPU): decode %.2f s [%.2f..%.2f] + encode %.2f s [%.2f..%.2f] = %.2f s; "
                    "CPU time %.2f + %.2f = %.2f s (%s)\n",
                    q.c_str(), sd.med, sd.lo, sd.hi, se.med, se.lo, se.hi, floor1, stat_of(fcd).med, stat_of(fce).med,
                    floor_cpu, floor_info.c_str());
        std::printf("%-6s %10s %16s %10s %12s %9s %9s %12s %9s %8s %6s %s\n", "CPUs", "whole s", "[min..max]",
                    "pages/s", "whole/floor", "speed-up", "CPU s", "CPU/floorCPU", "RSS MB", "MB", "free", "qpdf");
        double one_cpu = 0;
        for (int k : cpus) {
            std::vector<double> t, cpu;
            long rss = 0;
            double mb = 0;
            std::string check = "-";
            const std::string out = (keep.empty() ? dir : keep) + "/generate_" + q + "_" + std::to_string(k) + ".pdf";
            std::vector<double> free_cpus;
            for (int r = 0; r < runs; ++r) {
                // A fresh target: replacing the last run's PDF would add the
                // freeing of its pages in the page cache to this run.
                std::error_code gone;
                fs::remove(out, gone);
                const ChildRun probe = run_pinned(cpu_list(k, ncpu), {self, "--probe", std::to_string(k)});
                if (probe.ok) free_cpus.push_back(std::atof(probe.out.c_str()));
                const ChildRun c = run_pinned(cpu_list(k, ncpu), {self, "--generate", q, dir, out, std::to_string(pages)});
                if (!c.ok) {
                    std::printf("%-6d run failed\n", k);
                    t.clear();
                    break;
                }
                double secs = 0, cpu_secs = 0;
                int written = 0;
                long peak = 0;
                std::sscanf(c.out.c_str(), "%lf %d %ld %lf", &secs, &written, &peak, &cpu_secs);
                t.push_back(secs);
                cpu.push_back(cpu_secs);
                rss = std::max(rss, peak);
            }
            if (t.empty()) continue;
            std::error_code ec;
            mb = static_cast<double>(fs::file_size(out, ec)) / 1048576.0;
            if (qpdf) check = run_child({"qpdf", "--check", out}) == 0 ? "ok" : "FAILED";
            const Stat st = stat_of(t);
            if (k == 1) one_cpu = st.med;
            char spread[64];
            std::snprintf(spread, sizeof spread, "[%.2f..%.2f]", st.lo, st.hi);
            char speed[32] = "-";
            if (one_cpu > 0) std::snprintf(speed, sizeof speed, "%.2fx", one_cpu / st.med);
            const double cpu_med = stat_of(cpu).med;
            std::printf("%-6d %10.2f %16s %10.2f %12.2f %9s %9.2f %12.2f %9.0f %8.1f %6.1f %s\n", k, st.med, spread,
                        pages / st.med, st.med / floor1, speed, cpu_med, cpu_med / floor_cpu, rss / 1024.0, mb,
                        stat_of(free_cpus).med, check.c_str());
            if (keep.empty()) fs::remove(out, ec);
        }
    }
    std::printf("\nload after: %s\n", load_now().c_str());
    return 0;
}
