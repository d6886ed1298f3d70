// Project packages against the reference archivers, whole process against
// whole process, interleaved runs, medians and ratios printed in one run:
//   save: a catalogue of 500 linked photos and ~200 MB of embedded files
//         (62 PDF-page images, a workbook, a font, a logo): ours builds the
//         payload (a stat per photo), signs it, writes the package through a
//         temporary sibling, flushes it to disk and renames it;
//         vs `zip -q -r -1` of the same embedded files (no flush to disk).
//   open: ours checks the central directory, reads and verifies the payload,
//         extracts every entry into a fresh work folder and resolves the 562
//         links; vs `unzip -q` of the same package.
// Left out: the photos' bytes (linked, never read, by design), the Qt event
// loop, dialogs, and removing the extracted folders (done between runs).
// Sub-commands run one side alone:
//   bench_project fixtures DIR | save DIR OUT | open PACKAGE ROOT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "core/project/project_package.h"
#include "core/project/project_payload.h"

namespace fs = std::filesystem;
using namespace mirvalto;
using namespace mirvalto::project;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

constexpr int kPhotos = 500;
constexpr int kPages = 62;
constexpr std::size_t kPageBytes = 3u << 20;  // an A4 page at 300 dpi as PNG, already deflated
constexpr std::size_t kWorkbookBytes = 8u << 20;
constexpr std::size_t kFontBytes = 4u << 20;
constexpr std::size_t kLogoBytes = 512u << 10;

// Compressed formats look like noise to deflate; a font has long runs of
// tables that compress about by half.
void write_noise(const fs::path& p, std::size_t bytes, std::uint64_t seed, bool half_compressible = false) {
    std::mt19937_64 rng(seed);
    std::string data(bytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        const std::uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    if (half_compressible)
        for (std::size_t i = 0; i < bytes; i += 64) std::memset(&data[i], 'A' + (i / 64) % 7, std::min<std::size_t>(32, bytes - i));
    std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

int make_fixtures(const fs::path& dir) {
    const fs::path photos = dir / "photos", assets = dir / "assets";
    if (fs::exists(dir / "ready")) return 0;
    fs::remove_all(dir);
    fs::create_directories(photos);
    fs::create_directories(assets / "pages");
    std::printf("making %d photos and ~200 MB of embedded files in %s...\n", kPhotos, dir.c_str());
    for (int i = 0; i < kPhotos; ++i) write_noise(photos / ("photo_" + std::to_string(i) + ".jpg"), 64 << 10, i);
    for (int i = 0; i < kPages; ++i)
        write_noise(assets / "pages" / ("catalog_Page_" + std::to_string(1000 + i) + ".png"), kPageBytes, 1000 + i);
    write_noise(assets / "products.xlsx", kWorkbookBytes, 7);
    write_noise(assets / "Vazir-Custom.ttf", kFontBytes, 8, true);
    write_noise(assets / "logo.png", kLogoBytes, 9);
    std::ofstream(dir / "ready") << "ok";
    return 0;
}

Value catalogue_payload(const fs::path& dir) {
    CatalogConfig cc;
    cc.catalog_name = "کاتالوگ آزمایشی";
    cc.template_id = "rudod1";
    cc.logo_path = (dir / "assets/logo.png").string();
    cc.font_path = (dir / "assets/Vazir-Custom.ttf").string();
    ImageList images;
    for (int i = 0; i < kPhotos; ++i) {
        ImageModel img((dir / "photos" / ("photo_" + std::to_string(i) + ".jpg")).string());
        img.order = i;
        img.meta()["name"] = "محصول " + std::to_string(i);
        img.meta()["price"] = std::to_string(1000 * i);
        img.meta()["adjustments"] = Value{{"offset_x", 0.0}, {"offset_y", 0.0}, {"scale", 1.0}};
        images.push_back(img);
    }
    for (int i = 0; i < kPages; ++i) {
        ImageModel page((dir / "assets/pages" / ("catalog_Page_" + std::to_string(1000 + i) + ".png")).string());
        page.order = kPhotos + i;
        page.meta()["is_pdf_page"] = true;
        page.meta()["temp_file"] = true;
        page.meta()["page_number"] = i + 1;
        page.meta()["original_pdf"] = "/home/user/catalog.pdf";
        images.push_back(page);
    }
    ProjectSettings s;
    s.excel_source_path = (dir / "assets/products.xlsx").string();
    s.excel_sheet = "Sheet1";
    s.excel_file_column = "code";
    s.mapping_source = "excel";
    return build_payload(cc, images, s, 4);
}

int cmd_save(const fs::path& dir, const fs::path& out) {
    MirvaltoProject::save(out, catalogue_payload(dir));
    return 0;
}

int cmd_open(const fs::path& package, const fs::path& root) {
    LoadOptions o;
    o.open_root = root;
    const ProjectLoadResult r = MirvaltoProject::load(package, o);
    if (!r.ok) {
        std::fprintf(stderr, "open failed: %s\n", r.error.c_str());
        return 1;
    }
    std::size_t linked = 0;
    for (const auto& s : r.media_status) linked += !s.offline;
    return linked == r.media_status.size() ? 0 : 1;
}

void reset(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::create_directories(p);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string self = fs::canonical("/proc/self/exe").string();
    if (argc >= 3 && std::strcmp(argv[1], "fixtures") == 0) return make_fixtures(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "save") == 0) return cmd_save(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "open") == 0) return cmd_open(argv[2], argv[3]);

    for (const char* tool : {"zip", "unzip"})
        if (!have_program(tool)) {
            std::fprintf(stderr, "%s is missing: run bench/setup\n", tool);
            return 1;
        }
    const char* env_dir = std::getenv("MIRVALTO_BENCH_DIR");
    const fs::path dir = env_dir ? fs::path(env_dir) : fs::temp_directory_path() / "mirvalto_bench_project";
    if (make_fixtures(dir) != 0) return 1;
    const fs::path out = dir / "out", ours_root = dir / "ours_open", unzip_root = dir / "unzip_open";
    const fs::path package = out / "catalog.mirvalto", zipped = out / "reference.zip";
    reset(out);

    const std::vector<std::string> ours_save = {self, "save", dir.string(), package.string()};
    // zip is run from inside the fixture folder so it stores the same relative names.
    const std::vector<std::string> zip_save = {"sh", "-c", "cd '" + dir.string() + "' && exec zip -q -r -1 '" +
                                                               zipped.string() + "' assets"};
    const std::vector<std::string> ours_open = {self, "open", package.string(), ours_root.string()};
    const std::vector<std::string> unzip_open = {"unzip", "-q", "-o", package.string(), "-d", unzip_root.string()};

    const int runs = 5;
    std::vector<double> save_ours, save_zip, save_ratio, open_ours, open_unzip, open_ratio;
    for (int i = 0; i <= runs; ++i) {  // run 0 warms the page cache
        std::error_code ec;
        fs::remove(zipped, ec);
        const double a = run_timed(ours_save), b = run_timed(zip_save);
        reset(ours_root);
        reset(unzip_root);
        const double c = run_timed(ours_open), d = run_timed(unzip_open);
        if (a < 0 || b < 0 || c < 0 || d < 0) {
            std::fprintf(stderr, "a command failed (save %.2f, zip %.2f, open %.2f, unzip %.2f)\n", a, b, c, d);
            return 1;
        }
        if (i == 0) continue;
        save_ours.push_back(a), save_zip.push_back(b), save_ratio.push_back(a / b);
        open_ours.push_back(c), open_unzip.push_back(d), open_ratio.push_back(c / d);
    }
    const double mb = static_cast<double>(fs::file_size(package)) / 1e6;
    std::printf("package: %.1f MB, %d linked photos, %d embedded pages\n", mb, kPhotos, kPages);
    std::printf("%-34s %8s %8s %7s %6s\n", "case", "ours s", "ref s", "ratio", "goal");
    std::printf("%-34s %8.3f %8.3f %7.2f %6s\n", "save vs zip -r -1", median(save_ours), median(save_zip),
                median(save_ratio), "<=1.3");
    std::printf("%-34s %8.3f %8.3f %7.2f %6s\n", "open (verify+extract) vs unzip", median(open_ours),
                median(open_unzip), median(open_ratio), "<=1.3");
    reset(ours_root);
    reset(unzip_root);
    return 0;
}
