// The catalogue PDF writer against the reference tools, in one run:
//   1. no template, 100 JPEG photos in print quality: ours against img2pdf
//      on the same files (whole commands; time and size ratios);
//   2. template road, 100 pages in each quality: pages per second and size,
//      and print quality's lossless page images against a plain zlib level 6
//      deflate of the same bitmaps (in process);
//   3. the compressed re-save: ours against `mutool clean -gggz` on the same
//      file (whole commands).
//
//   bench_pdf [--runs N] [--pages N] [--dir DIR]   the whole comparison
//   bench_pdf --no-template OUT IN...               print-quality PDF of IN files on A4
//   bench_pdf --resave PDF                          copy PDF to PDF.work, re-save that copy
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
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_optimizer.h"
#include "core/pdf/pdf_writer.h"
#include "core/records/catalog_config.h"
#include "core/records/value.h"

extern char** environ;

using namespace mirvalto;
namespace fs = std::filesystem;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

double file_mb(const fs::path& p) {
    std::error_code ec;
    const auto s = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(s) / 1048576.0;
}

// A photograph's mix: smooth light, hard-edged objects, texture and noise;
// `seed` moves and tints it so that no two photos are alike.
QImage photo_like(int w, int h, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB32);
    uint32_t s = 12345u + seed * 7919u;
    auto rnd = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    const double cx = w * (0.3 + 0.4 * ((seed * 37) % 100) / 100.0), cy = h * (0.3 + 0.4 * ((seed * 53) % 100) / 100.0);
    const double tint = (seed % 7) * 9.0;
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double u = double(x) / w, v = double(y) / h;
            double r = 90 + 100 * u + 30 * std::sin(v * 9.0) + tint;
            double g = 110 + 60 * v + 25 * std::sin(u * 13.0 + v * 4.0);
            double b = 140 - 70 * u * v - tint;
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < 0.09 * w * w) {
                r = 200;
                g = 60 + 40 * std::sin(x * 0.05);
                b = 40;
            }
            const double tex = 18 * std::sin(x * 0.9) * std::sin(y * 0.7) + 10 * std::sin((x + y) * 2.3);
            const int noise = static_cast<int>(rnd() % 17) - 8;
            auto c = [&](double val) { return std::clamp(static_cast<int>(val + tex + noise), 0, 255); };
            p[x] = qRgb(c(r), c(g), c(b));
        }
    }
    return img;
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

int resave_mode(const char* pdf) {
    const fs::path work = std::string(pdf) + ".work";
    std::error_code ec;
    fs::copy_file(pdf, work, fs::copy_options::overwrite_existing, ec);
    if (ec) return 1;
    return optimize_compressed_pdf(work) ? 0 : 1;
}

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
    std::printf("Preparing 100 photos (2400 x 1600 JPEG, quality 90)...\n");
    std::vector<std::string> photos;
    for (int i = 0; i < 100; ++i) {
        const fs::path p = dir / ("photo_" + std::to_string(i) + ".jpg");
        if (!fs::exists(p)) {
            std::string bytes = encode_jpeg(photo_like(2400, 1600, static_cast<unsigned>(i)), 90, SUBSAMPLING_420, true, false);
            FILE* f = std::fopen(p.c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        photos.push_back(p.string());
    }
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
            p.drawImage(QRect(125, 500, 1083, 722), photo_like(1083, 722, static_cast<unsigned>(k)));
            p.drawImage(QRect(1270, 500, 1083, 722), photo_like(1083, 722, static_cast<unsigned>(k + 50)));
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
                    "size ours %.2f MB, zlib-6 %.2f MB, ratio %.3f\n",
                    samples, w, h, ours_t, zlib_t, ours_t / std::max(1e-9, zlib_t), ours_bytes, zlib_bytes,
                    ours_bytes / std::max(1e-9, zlib_bytes));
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
        const fs::path mutool_out = dir / "mutool_clean.pdf";
        const Figures f = paired(runs, {self, "--resave", compressed_pdf.string()},
                                 {"mutool", "clean", "-gggz", compressed_pdf.string(), mutool_out.string()});
        std::printf("\n3. Compressed re-save of %s (%.2f MB; whole commands, median of %d pairs)\n",
                    compressed_pdf.filename().c_str(), file_mb(compressed_pdf), runs);
        std::printf("  ours %.3f s, mutool clean -gggz %.3f s, time ratio %.3f; sizes %.2f MB and %.2f MB\n", f.ours,
                    f.other, f.ratio, file_mb(compressed_pdf.string() + ".work"), file_mb(mutool_out));
        // The re-save alone, in process: a fresh copy each time, not timed.
        std::vector<double> inproc;
        const fs::path copy = dir / "resave_inprocess.pdf";
        for (int i = 0; i <= runs; ++i) {
            fs::copy_file(compressed_pdf, copy, fs::copy_options::overwrite_existing);
            const auto t0 = Clock::now();
            optimize_compressed_pdf(copy);
            if (i) inproc.push_back(seconds_since(t0));  // the first run warms the caches
        }
        std::printf("  ours in process (open, garbage 4, deflate, clean, verify, flush, rename): %.3f s; "
                    "against mutool's whole command %.3f\n",
                    median(inproc), median(inproc) / std::max(1e-9, f.other));
    } else {
        std::printf("\n3. mutool is not installed\n");
    }
    return 0;
}
