// The catalogue PDF writer against the reference tools, in one run, on 100
// camera-like 12 MP photos (bench_photos.h):
//   1. no template, the 100 photos in print quality: create_pdf in its own
//      process (its own pool, writing to disk) against img2pdf on the same
//      files, whole command against whole command; time and size ratios;
//   2. template road, in process, with the program's own threading on all
//      CPUs: pages per second and size in each quality (bench_generate has
//      the pinned runs, the floor and the peak memory); then print quality's
//      lossless page images alone: the writer's encoder (add_image) against a
//      plain zlib level 6 deflate of the same unfiltered bitmaps;
//   3. the compressed re-save of section 2's compressed PDF: ours as a whole
//      command (this benchmark binary's start included, which the program
//      itself does not pay: it re-saves in process) against `mutool clean
//      -gggz` on the same file, and against mutool followed by `sync FILE`
//      (ours flushes its copy to disk before it replaces the PDF, and checks
//      that the copy opens with every page; mutool does neither); the start
//      alone; ours in process, and of that MuPDF's part alone. Each run
//      re-saves a fresh copy made before the clock starts.
// Left out: composing is in section 2 only; nothing here is pinned to CPUs.
//
//   bench_pdf [--runs N] [--pages N] [--dir DIR]   the whole comparison
//   bench_pdf --no-template OUT IN...               print-quality PDF of IN files on A4
//   bench_pdf --resave PDF                          re-save PDF in place (compressed quality's step)
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pdf/jpeg_compressor.h"
#if __has_include("core/pdf/page_encoder.h")
#include "core/pdf/page_encoder.h"
#define BENCH_HAVE_PAGE_ENCODER 1
#endif
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_optimizer.h"
#include "core/pdf/pdf_writer.h"
#include "core/records/catalog_config.h"
#include "core/records/value.h"

extern char** environ;

using namespace mirvalto;
namespace fs = std::filesystem;

#include "bench_util.h"
#include "bench_photos.h"

using namespace mirvalto::bench;

namespace {

double file_mb(const fs::path& p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(s) / 1048576.0;
}

int no_template_mode(const char* out, int argc, char** argv, int first) {
    ImageList images;
    for (int i = first; i < argc; ++i) images.emplace_back(std::string(argv[i]));
    CatalogConfig cfg;
    cfg.output_quality = OutputQuality::Print;
    PDFGenerator gen(cfg);
    if (!gen.create_pdf(images, out)) {
        std::fprintf(stderr, "%s\n", gen.last_error().c_str());
        return 1;
    }
    return 0;
}

int resave_mode(const char* pdf) { return optimize_compressed_pdf(pdf) ? 0 : 1; }

// A two-slot template with a text field and a form field, like a shop's page.
void write_template(const fs::path& store) {
    Value t = Value::object();
    t["id"] = "bench";
    t["name"] = "Bench";
    Value cfg = Value::object();
    cfg["page"] = Value{{"size", "A4"}, {"orientation", "portrait"}, {"background_color", "#F6F1E7"}};
    cfg["decorations"] = Value::array(
        {Value{{"type", "rect"}, {"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 596}, {"height", 90}}},
               {"fill", "#1F3A5F"}},
         Value{{"type", "main_image"}, {"id", "main_image_0"}, {"position", {{"x", 30}, {"y", 120}}},
               {"size", {{"width", 260}, {"height", 340}}}, {"resize_image", false}},
         Value{{"type", "main_image"}, {"id", "main_image_1"}, {"position", {{"x", 305}, {"y", 120}}},
               {"size", {{"width", 260}, {"height", 340}}}, {"resize_image", false}}});
    cfg["fields"] = Value::array(
        {Value{{"id", "title"}, {"type", "text"}, {"position", {{"x", 300}, {"y", 520}}}, {"font_size", 26}},
         Value{{"id", "qty"}, {"type", "form_field"}, {"field_type", "text"}, {"position", {{"x", 60}, {"y", 700}}},
               {"size", {{"width", 140}, {"height", 26}}}}});
    t["config"] = cfg;
    fs::create_directories(store);
    FILE* f = std::fopen((store / "bench.json").c_str(), "wb");
    const std::string text = t.dump(2);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--resave") == 0) {
        QCoreApplication app(argc, argv);
        return resave_mode(argv[2]);
    }
    if (argc >= 4 && std::strcmp(argv[1], "--no-template") == 0) {
        QCoreApplication app(argc, argv);
        return no_template_mode(argv[2], argc, argv, 3);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int runs = 5, pages = 100;
    std::string dir_arg;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--pages") == 0) pages = std::max(2, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--dir") == 0) dir_arg = argv[++i];
    }
    QTemporaryDir tmp;
    const fs::path dir = dir_arg.empty() ? fs::path(tmp.path().toStdString()) : fs::path(dir_arg);
    fs::create_directories(dir);
    const std::string self = QCoreApplication::applicationFilePath().toStdString();

    // ---- 1. no template
    std::printf("Preparing 100 camera-like photos (%d x %d JPEG, quality 92)...\n", kCameraW, kCameraH);
    const std::vector<std::string> photos = ensure_camera_photos(dir.string(), 100);
    double photos_mb = 0;
    for (const auto& p : photos) photos_mb += file_mb(p);
    std::printf("  %.1f MB of photos\n", photos_mb);

    const fs::path ours_pdf = dir / "ours_no_template.pdf", ref_pdf = dir / "img2pdf.pdf";
    std::vector<std::string> ours_cmd = {self, "--no-template", ours_pdf.string()};
    ours_cmd.insert(ours_cmd.end(), photos.begin(), photos.end());
    if (have_program("img2pdf")) {
        std::vector<std::string> ref_cmd = {"img2pdf", "--pagesize", "A4", "-o", ref_pdf.string()};
        ref_cmd.insert(ref_cmd.end(), photos.begin(), photos.end());
        const Figures f = paired(runs, ours_cmd, ref_cmd);
        std::printf("\n1. No template, 100 JPEGs, print quality (whole commands, median of %d pairs)\n", runs);
        std::printf("  ours %.3f s, img2pdf %.3f s, time ratio ours/img2pdf %.3f\n", f.ours, f.other, f.ratio);
        std::printf("  size: ours %.2f MB, img2pdf %.2f MB, ratio %.4f\n", file_mb(ours_pdf), file_mb(ref_pdf),
                    file_mb(ours_pdf) / std::max(1e-9, file_mb(ref_pdf)));
    } else {
        std::printf("\n1. img2pdf is not installed (bench/setup)\n");
    }

    // ---- 2. template road
    const fs::path store = dir / "templates";
    write_template(store);
    ImageList images;
    for (int i = 0; i < pages * 2; ++i) {
        ImageModel m(photos[static_cast<size_t>(i) % photos.size()]);
        m.meta()["title"] = "Product " + std::to_string(i + 1);
        m.meta()["qty"] = std::to_string(i % 9 + 1);
        images.push_back(std::move(m));
    }
    std::printf("\n2. Template road, %d pages of two photos each (in process)\n", pages);
    fs::path compressed_pdf;
    for (const char* quality : {"print", "standard", "compressed"}) {
        CatalogConfig cfg;
        cfg.template_id = "bench";
        cfg.output_quality = output_quality_from_key(quality);
        cfg.image_quality = std::string(quality) == "compressed" ? 88 : (std::string(quality) == "print" ? 100 : 95);
        cfg.catalog_name = "Bench";
        PDFGenerator gen(cfg);
        gen.set_template_store(store);
        const fs::path out = dir / (std::string("template_") + quality + ".pdf");
        const auto t0 = Clock::now();
        const bool ok = gen.create_pdf(images, out);
        const double t = seconds_since(t0);
        if (!ok) {
            std::printf("  %-10s failed: %s\n", quality, gen.last_error().c_str());
            continue;
        }
        std::printf("  %-10s %6.2f pages/s  %8.2f MB  (%d pages in %.2f s)\n", quality, gen.pages_written() / t,
                    file_mb(out), gen.pages_written(), t);
        if (std::string(quality) == "compressed") compressed_pdf = out;
    }

    // Lossless page images: the writer's row filters and deflate against a
    // plain zlib level 6 deflate of the same pixels.
    {
        const int w = static_cast<int>(std::lround(595.2756 * 300 / 72)), h = static_cast<int>(std::lround(841.8898 * 300 / 72));
        const int samples = 8;
        std::vector<QImage> bitmaps;
        for (int k = 0; k < samples; ++k) {
            QImage page(w, h, QImage::Format_RGB888);
            page.fill(QColor("#F6F1E7"));
            QPainter p(&page);
            p.fillRect(0, 0, w, 375, QColor("#1F3A5F"));
            p.drawImage(QRect(125, 500, 1083, 722), QImage(QString::fromStdString(photos[static_cast<size_t>(k)])));
            p.drawImage(QRect(1270, 500, 1083, 722), QImage(QString::fromStdString(photos[static_cast<size_t>(k + 50)])));
            p.end();
            bitmaps.push_back(std::move(page));
        }
        double ours_t = 0, zlib_t = 0, ours_bytes = 0, zlib_bytes = 0;
        {
            const fs::path out = dir / "lossless.pdf";
            PdfWriter writer(out);
            const auto t0 = Clock::now();
            for (const auto& b : bitmaps) writer.add_image(b);
            ours_t = seconds_since(t0);
            writer.begin_page(100, 100);
            writer.end_page();
            writer.close();
            ours_bytes = file_mb(out);
        }
        for (const auto& b : bitmaps) {
            std::string raw;
            raw.reserve(static_cast<size_t>(w) * h * 3);
            for (int y = 0; y < h; ++y) raw.append(reinterpret_cast<const char*>(b.constScanLine(y)), static_cast<size_t>(w) * 3);
            uLongf len = compressBound(raw.size());
            std::vector<Bytef> buf(len);
            const auto t0 = Clock::now();
            compress2(buf.data(), &len, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
            zlib_t += seconds_since(t0);
            zlib_bytes += static_cast<double>(len) / 1048576.0;
        }
        std::printf("  print page images (%d bitmaps of %d x %d): ours %.3f s, zlib-6 %.3f s, time ratio %.3f; "
                    "size ours %.2f MB, zlib-6 %.2f MB, ratio %.3f (ours: %s)\n",
                    samples, w, h, ours_t, zlib_t, ours_t / std::max(1e-9, zlib_t), ours_bytes, zlib_bytes,
                    ours_bytes / std::max(1e-9, zlib_bytes),
#ifdef BENCH_HAVE_PAGE_ENCODER
                    ("Paeth rows, " + pdf::LosslessPageEncoder::backend()).c_str());
#else
                    "five filters tried per row, libdeflate");
#endif
    }

    // ---- 3. compressed re-save
    if (compressed_pdf.empty()) {
        // Without the template road, re-save a compressed PDF of the photos.
        CatalogConfig cfg;
        cfg.output_quality = OutputQuality::Standard;
        PDFGenerator gen(cfg);
        ImageList some(images.begin(), images.begin() + static_cast<long>(std::min<size_t>(40, images.size())));
        compressed_pdf = dir / "resave_source.pdf";
        gen.create_pdf(some, compressed_pdf);
    }
    if (have_program("mutool") && fs::exists(compressed_pdf)) {
        const fs::path work = dir / "resave_work.pdf", mutool_out = dir / "mutool_clean.pdf";
        auto fresh_copy = [&] { fs::copy_file(compressed_pdf, work, fs::copy_options::overwrite_existing); };
        const std::vector<std::string> ours_cmd = {self, "--resave", work.string()};
        const std::vector<std::string> mutool_cmd = {"mutool", "clean", "-gggz", compressed_pdf.string(),
                                                     mutool_out.string()};
        const std::vector<std::string> start_cmd = {self, "--resave", (dir / "no_such_file.pdf").string()};
        // mutool leaves its output in the page cache; ours is on the disk
        // before it replaces the PDF. `sync FILE` gives mutool's the same.
        const std::vector<std::string> sync_cmd = {"sync", mutool_out.string()};
        const fs::path mupdf_only = dir / "resave_mupdf_only.pdf";
        std::vector<double> ours, theirs, theirs_synced, start, ratios, synced_ratios, inproc, mupdf;
        fresh_copy();
        run_timed(ours_cmd);  // warm-up: page cache, loader
        run_timed(mutool_cmd);
        for (int i = 0; i < runs; ++i) {
            fresh_copy();
            const double a = run_timed(ours_cmd), b = run_timed(mutool_cmd);
            const double b_synced = b + run_timed(sync_cmd);
            theirs_synced.push_back(b_synced);
            synced_ratios.push_back(a / b_synced);
            run_child(start_cmd);
            const auto t0 = Clock::now();
            run_child(start_cmd);
            start.push_back(seconds_since(t0));
            ours.push_back(a);
            theirs.push_back(b);
            ratios.push_back(a / b);
            fresh_copy();
            const auto t1 = Clock::now();
            optimize_compressed_pdf(work);
            inproc.push_back(seconds_since(t1));
            std::string error;
            const auto t2 = Clock::now();
            pdf_optimizer_detail::resave_with_mupdf(compressed_pdf.string(), mupdf_only.string(), error);
            mupdf.push_back(seconds_since(t2));
        }
        std::printf("\n3. Compressed re-save of %s (%.2f MB; median of %d runs)\n", compressed_pdf.filename().c_str(),
                    file_mb(compressed_pdf), runs);
        std::printf("  whole commands: ours %.3f s, mutool clean -gggz %.3f s, ratio %.2f; sizes %.2f MB and %.2f MB\n",
                    median(ours), median(theirs), median(ratios), file_mb(work), file_mb(mutool_out));
        std::printf("  with mutool's output flushed to disk as ours is (mutool, then sync FILE): %.3f s, ratio %.2f\n",
                    median(theirs_synced), median(synced_ratios));
        std::printf("  of ours, this benchmark binary's start alone (Qt, the static MuPDF): %.3f s\n", median(start));
        std::printf("  ours in process, as the program runs it (open, garbage 4, deflate, clean, verify, flush, "
                    "rename): %.3f s, %.2f of mutool's whole command, %.2f of mutool's with sync\n",
                    median(inproc), median(inproc) / std::max(1e-9, median(theirs)),
                    median(inproc) / std::max(1e-9, median(theirs_synced)));
        std::printf("  of that, MuPDF's open, save and the check that the copy opens with every page: %.3f s\n",
                    median(mupdf));
    } else {
        std::printf("\n3. mutool is not installed\n");
    }
    return 0;
}
