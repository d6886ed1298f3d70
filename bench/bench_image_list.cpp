// The image-list catalogue from a large sheet, as the program runs it:
//   1. the build (ImageListTableBuilder::build: grouping, matching, layout,
//      drawing every A4 page at 200/72, encoding each page into the page
//      store in the temporary folder) of 3,000 sheet rows over 300 photos of
//      12 MP (camera-like JPEGs with noise and detail, every tenth tagged to
//      be turned): pages per second;
//   2. the PDF (PDFGenerator::create_pdf on the built tables, written to
//      disk): its time and size against img2pdf of the same pages as PNG
//      files (our own page PNGs, which img2pdf embeds losslessly);
//   3. the peak resident memory of the process doing 1 and 2 (goal: under
//      1 GB), measured by the parent from the child's resource usage.
// Left out: reading the workbook (the sheet is made in memory; bench_xlsx
// times the reader) and making the photos (cached between runs in --dir).
//
//   bench_image_list [--dir DIR] [--rows N] [--photos N]
//   bench_image_list --child DIR ROWS PHOTOS    steps 1 and 2; prints its figures
#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "core/excel/sheet_table.h"
#include "core/imagelist/image_list_table_builder.h"
#include "core/logging/logger.h"
#include "core/pdf/pdf_generator.h"
#include "core/tasks/task_runner.h"

using namespace mirvalto;
namespace fs = std::filesystem;
using bench::Clock;
using bench::seconds_since;

namespace {

std::string photo_name(int k) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "PRD-%04d", k);
    return buf;
}

// APP1 with an EXIF orientation tag, as cameras write it.
std::string with_orientation(const std::string& jpeg, int orientation) {
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\x00\x00\x00", 4) + std::string("\x01\x00", 2) +
                       std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    tiff += static_cast<char>(orientation);
    tiff += std::string("\x00\x00\x00\x00\x00\x00\x00", 7);
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    const std::size_t len = payload.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>((len >> 8) & 0xFF);
    app1 += static_cast<char>(len & 0xFF);
    return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

// A 4000 x 3000 photo: a lit backdrop, objects with edges and texture, and
// sensor noise, so the JPEG is as heavy as a camera's (about 4 to 6 MB).
void make_photo(const fs::path& path, int k) {
    QImage img(4000, 3000, QImage::Format_RGB32);
    std::mt19937 rng(static_cast<unsigned>(k * 7919 + 1));
    std::uniform_int_distribution<int> hue(0, 359);
    QPainter p(&img);
    QLinearGradient back(0, 0, 4000, 3000);
    back.setColorAt(0, QColor::fromHsv(hue(rng), 40, 230));
    back.setColorAt(1, QColor::fromHsv(hue(rng), 90, 120));
    p.fillRect(img.rect(), back);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(hue(rng), 150, 200));
        p.setPen(QPen(QColor::fromHsv(hue(rng), 200, 60), 8));
        p.drawEllipse(QPointF(rng() % 4000, rng() % 3000), 100 + rng() % 500, 80 + rng() % 400);
    }
    p.end();
    std::uint32_t s = static_cast<std::uint32_t>(k + 1) * 2654435761u;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            s ^= s << 13, s ^= s >> 17, s ^= s << 5;
            const int n = static_cast<int>(s % 41) - 20;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 92);
    std::string jpeg = bytes.toStdString();
    if (k % 10 == 3) jpeg = with_orientation(jpeg, 6);
    std::ofstream(path, std::ios::binary) << jpeg;
}

void make_photos(const fs::path& dir, int count) {
    fs::create_directories(dir);
    TaskRunner::shared().for_each_index(count, 8, [&](int k) {
        const fs::path path = dir / (photo_name(k) + ".jpg");
        if (!fs::exists(path)) make_photo(path, k);
    });
}

CellValue text(const std::string& t) { return {CellKind::Text, QString::fromStdString(t)}; }
CellValue number(const std::string& t) { return {CellKind::Number, QString::fromStdString(t)}; }

std::shared_ptr<const SheetTable> make_sheet(int rows, int photos) {
    SheetGrid grid;
    const std::vector<std::string> headers = {"کد کالا", "نام", "سایز", "قیمت", "تعداد"};
    GridRow head;
    head.row = 0;
    for (int c = 0; c < 5; ++c) head.cells.push_back({c, text(headers[static_cast<std::size_t>(c)])});
    grid.rows.push_back(head);
    const int per = std::max(1, rows / std::max(1, photos));
    for (int r = 0; r < rows; ++r) {
        GridRow row;
        row.row = r + 1;
        const int k = std::min(photos - 1, r / per);
        row.cells.push_back({0, text(photo_name(k))});
        row.cells.push_back({1, text("پیراهن مردانه مدل " + std::to_string(k))});
        row.cells.push_back({2, text(std::to_string(36 + r % per))});
        char price[32];
        std::snprintf(price, sizeof price, "%d,%03d,000", 1 + k % 9, (r * 37) % 1000);
        row.cells.push_back({3, text(price)});
        row.cells.push_back({4, number(std::to_string(1 + r % 7))});
        grid.rows.push_back(std::move(row));
    }
    return std::make_shared<const SheetTable>(build_sheet_table(std::move(grid)));
}

int child(const fs::path& dir, int rows, int photos) {
    ImageList images;
    for (int k = 0; k < photos; ++k) images.emplace_back((dir / "photos" / (photo_name(k) + ".jpg")).string());
    for (auto& img : images) img.metadata = std::make_shared<Value>(Value::object());
    const Value config = {
        {"page_size", "A4"},
        {"page_orientation", "portrait"},
        {"products_per_page", 10},
        {"column_order", {"image", "کد کالا", "نام", "سایز", "قیمت", "تعداد", "calc_1"}},
        {"calculated_columns",
         {{{"id", "calc_1"}, {"name", "جمع"}, {"operation", "multiply"}, {"columns", {"قیمت", "تعداد"}}}}}};
    auto builder = std::make_shared<ImageListTableBuilder>(make_sheet(rows, photos), "کد کالا", images, config);
    auto t0 = Clock::now();
    if (!builder->build()) return 2;
    const double build_s = seconds_since(t0);
    const int pages = builder->page_count();

    AppContext ctx;
    ctx.project.image_list_table_builder = builder;
    CatalogConfig cfg;
    cfg.catalog_name = "bench";
    PDFGenerator gen(cfg, &ctx);
    t0 = Clock::now();
    if (!gen.create_pdf({}, dir / "ours.pdf")) return 3;
    const double pdf_s = seconds_since(t0);

    // Our page PNGs, for img2pdf (not timed here).
    fs::create_directories(dir / "pages");
    for (int k = 0; k < pages; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "page%04d.png", k);
        std::ofstream(dir / "pages" / name, std::ios::binary) << builder->tables.encoded(k);
    }
    std::printf("%d %.3f %.3f %lld\n", pages, build_s, pdf_s, builder->tables.encoded_bytes());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--child") return child(args[1], std::stoi(args[2]), std::stoi(args[3]));

    fs::path dir = fs::temp_directory_path() / "mirvalto_bench_image_list";
    int rows = 3000, photos = 300;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--dir") dir = args[i + 1];
        else if (args[i] == "--rows") rows = std::stoi(args[i + 1]);
        else if (args[i] == "--photos") photos = std::stoi(args[i + 1]);
    }
    std::printf("photos: %d of 4000 x 3000 in %s (made once)\n", photos, (dir / "photos").c_str());
    make_photos(dir / "photos", photos);
    fs::remove_all(dir / "pages");

    // The build and the PDF in a child, whose peak memory the parent reads.
    const std::string out_file = (dir / "child.txt").string();
    double peak_mb = 0;
    {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const std::string cmd = self + " --child " + dir.string() + " " + std::to_string(rows) + " " +
                                std::to_string(photos) + " > " + out_file;
        if (bench::run_child({"sh", "-c", cmd}, false, &peak_mb) != 0) {
            std::printf("the build failed\n");
            return 1;
        }
    }
    int pages = 0;
    double build_s = 0, pdf_s = 0;
    long long stored = 0;
    std::ifstream(out_file) >> pages >> build_s >> pdf_s >> stored;
    std::printf("sheet: %d rows, %d photos -> %d A4 pages at 200/72\n", rows, photos, pages);
    std::printf("build: %.2f s, %.2f pages/s; page store %.1f MB encoded (%.1f MB as bitmaps)\n", build_s,
                pages / build_s, stored / 1e6, pages * 1652.0 * 2338 * 3 / 1e6);
    std::printf("peak RSS of build + PDF: %.0f MB (goal < 1024)\n", peak_mb);
    const double ours_mb = static_cast<double>(fs::file_size(dir / "ours.pdf")) / 1e6;
    if (!bench::have_program("img2pdf")) {
        std::printf("PDF: %.2f s, %.1f MB; img2pdf missing (bench/setup installs it): no comparison\n", pdf_s, ours_mb);
        return 0;
    }
    std::vector<std::string> cmd = {"img2pdf", "--pagesize", "A4", "-o", (dir / "img2pdf.pdf").string()};
    for (const auto& e : fs::directory_iterator(dir / "pages")) cmd.push_back(e.path().string());
    std::sort(cmd.begin() + 5, cmd.end());
    const double ref_s = bench::run_timed(cmd);
    const double ref_mb = static_cast<double>(fs::file_size(dir / "img2pdf.pdf")) / 1e6;
    std::printf("PDF: ours %.2f s, %.1f MB (JPEG q90 pages) | img2pdf of our PNGs %.2f s, %.1f MB (lossless) | "
                "time x%.2f, size x%.2f\n",
                pdf_s, ours_mb, ref_s, ref_mb, pdf_s / ref_s, ours_mb / ref_mb);
    return 0;
}
