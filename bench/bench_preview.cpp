// What wizard step 4 runs, on 12 MP camera-like photos (bench_photos.h) and
// the built-in template:
//
//   page      one catalogue page at preview size (1 pixel per point) through
//             the step's own page renderer (render_preview_page: the
//             compositor in preview mode, the photo decoded from its JPEG at
//             the reduced size the page needs), on one thread; median of
//             --runs. Beside it, `pdftoppm -r 72 -singlefile` rendering the
//             same page of the standard-quality PDF of the same catalogue
//             (process start included, as a user would run it); the PDF is
//             written first by PDFGenerator and not timed. The floor is the
//             page's photo decoded at the size the compositor decodes it,
//             through the program's own loader (the page cannot be had
//             without it); the template alone is timed with a small photo.
//   bulk      a 500-product catalogue in a child process (for its own peak
//             RSS): the step itself (Stage4Preview on an offscreen screen)
//             from show() until the first page is on the canvas; then, once
//             the prefetch around it has landed, flipping to a cached page
//             (median of the flips); then 60 moves forward, each followed by
//             its prefetch, with the cache's total against its cap. Leaves
//             out the window system's drawing of the canvas (offscreen).
//   full      full generation of 100 pages through the step's pipeline
//             (PreviewPipeline on a task runner of the profile's workers, and
//             of one), polled every 2 ms instead of the screen's 50 ms so
//             that polling does not bound the figure; pages per second and
//             the speed-up.
//
//   bench_preview [--runs N] [--dir DIR]
//   bench_preview --bulk DIR OUT   (child mode: writes its figures to OUT)
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "bench_photos.h"
#include "bench_util.h"
#include "core/imaging/image_loading.h"
#include "core/pdf/pdf_generator.h"
#include "core/performance/performance_manager.h"
#include "core/preview/page_render.h"
#include "core/templates/template_manager.h"
#include "ui/shell/theme_manager.h"
#include "ui/stages/preview/preview_canvas.h"
#include "ui/stages/stage4_preview.h"

using namespace mirvalto;
using namespace mirvalto::bench;
namespace fs = std::filesystem;

namespace {

ImageList catalogue(const std::vector<std::string>& photos, int count) {
    ImageList images;
    for (int i = 0; i < count; ++i) {
        ImageModel m(photos[static_cast<std::size_t>(i) % photos.size()]);
        m.meta()["title"] = "محصول شماره " + std::to_string(i + 1);
        m.meta()["price"] = std::to_string(100 + i) + ",000 تومان";
        images.push_back(m);
    }
    return images;
}

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double vm_hwm_mb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

int bulk_child(const std::string& dir, const std::string& out_path) {
    const std::vector<std::string> photos = ensure_camera_photos(dir, 12);
    QWidget parent;
    parent.resize(1400, 900);
    AppContext ctx;
    *ctx.project.images = catalogue(photos, 500);
    ctx.project.catalog_config->template_id = "rudod1";
    Stage4Preview stage(&parent, ctx);
    parent.show();
    const auto t0 = Clock::now();
    stage.show();
    const double first = seconds_since(t0);
    auto* canvas = stage.screen().preview_canvas.data();
    const bool shown = canvas && canvas->has_page();
    while (stage.pipeline().busy()) wait_ms(5);
    // Flips between cached pages (the prefetch holds the radius around page 1).
    std::vector<double> flips;
    for (int k = 0; k < 20; ++k) {
        const int target = k % 2 ? 0 : 1;
        if (!stage.pipeline().cache().contains(stage.page_model().key(target))) break;
        const auto t = Clock::now();
        stage._go_to_page(target);
        flips.push_back(seconds_since(t));
        while (stage.pipeline().busy()) wait_ms(2);
    }
    double worst_ratio = 0;
    for (int d = 1; d <= 60; ++d) {
        stage._go_to_page(d);
        while (stage.pipeline().busy()) wait_ms(2);
        worst_ratio = std::max(worst_ratio, stage.pipeline().cache().total_mb() / stage.pipeline().cache().cap_mb());
    }
    std::ofstream out(out_path);
    out << "first_page_s " << first << "\nshown " << shown << "\nflip_median_s " << median(flips) << "\nflips "
        << flips.size() << "\ncache_cap_mb " << stage.pipeline().cache().cap_mb() << "\ncache_mb "
        << stage.pipeline().cache().total_mb() << "\ncache_worst_fill " << worst_ratio << "\npeak_rss_mb " << vm_hwm_mb()
        << "\n";
    return 0;
}

double full_generation(const ImageList& images, const Value& tmpl, int workers, std::shared_ptr<const PreviewRunContext> ctx) {
    TaskRunner runner(workers);
    PreviewPipeline pipeline([](const PageJob& j, const CancelToken& c) { return render_preview_page(j, c); }, runner, 100000);
    pipeline.set_max_in_flight(2 * workers);
    PreviewPageModel model;
    ImageList list = images;
    model.rebuild(build_page_plan(list, &tmpl["config"], std::nullopt), list);
    std::vector<PageJob> jobs;
    for (int d = 0; d < model.page_count(); ++d) {
        prepare_page_records(tmpl, list, *model.page(d));
        jobs.push_back(make_page_job(model, list, d, ctx));
    }
    const auto t0 = Clock::now();
    pipeline.start_full(std::move(jobs));
    while (pipeline.busy()) {
        pipeline.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double s = seconds_since(t0);
    if (pipeline.cache().size() != static_cast<std::size_t>(model.page_count())) {
        std::fprintf(stderr, "full generation rendered %zu of %d pages\n", pipeline.cache().size(), model.page_count());
        std::exit(1);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc >= 4 && std::string(argv[1]) == "--bulk") return bulk_child(argv[2], argv[3]);

    int runs = 15;
    std::string dir = "/tmp/mirvalto_bench_photos";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs") runs = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--dir") dir = argv[++i];
    }
    fs::create_directories(dir);
    const std::vector<std::string> photos = ensure_camera_photos(dir, 12);
    auto templates = std::make_shared<TemplateManager>();
    const std::optional<Value> tmpl = templates->get_template("rudod1");
    if (!tmpl) {
        std::fprintf(stderr, "the built-in template is missing\n");
        return 1;
    }
    CatalogConfig config;
    config.template_id = "rudod1";
    config.output_quality = OutputQuality::Standard;
    auto ctx = std::make_shared<PreviewRunContext>();
    ctx->template_record = *tmpl;
    ctx->catalog_config = config;
    ctx->templates = templates;

    // ---- page
    ImageList small = catalogue(photos, 3);
    PreviewPageModel model;
    model.rebuild(build_page_plan(small, &(*tmpl)["config"], std::nullopt), small);
    prepare_page_records(*tmpl, small, *model.page(1));
    const PageJob job = make_page_job(model, small, 1, ctx);
    std::vector<double> ours;
    render_preview_page(job);  // warm the font and template caches
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        const QImage page = render_preview_page(job);
        ours.push_back(seconds_since(t0));
        if (page.size() != QSize(595, 842)) return 1;
    }
    // The same page from a small photo: what the template costs without the 12 MP decode.
    const std::string tiny = dir + "/bench_preview_small.jpg";
    QImage(400, 300, QImage::Format_RGB32).save(QString::fromStdString(tiny), "JPEG", 90);
    ImageList tiny_list = small;
    tiny_list[1].path = tiny;
    PreviewPageModel tiny_model;
    tiny_model.rebuild(build_page_plan(tiny_list, &(*tmpl)["config"], std::nullopt), tiny_list);
    const PageJob tiny_job = make_page_job(tiny_model, tiny_list, 1, ctx);
    std::vector<double> template_only;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        render_preview_page(tiny_job);
        template_only.push_back(seconds_since(t0));
    }
    // The floor: the page's photo decoded at the size the compositor decodes it
    // (JPEG DCT scaling to the cover of its slot), through the program's loader.
    std::vector<double> floor;
    {
        const Value& decos = (*tmpl)["config"]["decorations"];
        double sw = 0, sh = 0;
        bool resize = false;
        for (const Value& d : decos)
            if (d.value("type", std::string()) == "main_image") {
                sw = d["size"].value("width", 0.0);
                sh = d["size"].value("height", 0.0);
                resize = d.value("resize_image", false);
                break;
            }
        const QSize box = compositor_decode_box(QSize(kCameraW, kCameraH), sw, sh, resize, 1.0);
        for (int r = 0; r < runs; ++r) {
            const auto t0 = Clock::now();
            const QImage img = detail::decode_image_file(small[1].path, box);
            floor.push_back(seconds_since(t0));
            if (img.isNull()) return 1;
        }
    }
    const std::string pdf = dir + "/bench_preview_standard.pdf";
    {
        PDFGenerator gen(config);
        if (!gen.create_pdf(small, pdf)) {
            std::fprintf(stderr, "PDF: %s\n", gen.last_error().c_str());
            return 1;
        }
    }
    std::vector<double> theirs;
    if (have_program("pdftoppm")) {
        for (int r = 0; r < runs; ++r)
            theirs.push_back(run_timed({"pdftoppm", "-r", "72", "-singlefile", "-f", "2", "-l", "2", "-png", pdf,
                                        dir + "/bench_preview_pdftoppm"}));
    }
    const double ours_ms = median(ours) * 1000, theirs_ms = median(theirs) * 1000;
    std::printf("page     preview page from 12 MP photos, 1 thread: median %.1f ms (min %.1f, max %.1f, %d runs)\n", ours_ms,
                *std::min_element(ours.begin(), ours.end()) * 1000, *std::max_element(ours.begin(), ours.end()) * 1000, runs);
    std::printf("         floor: the photo decoded at the size the page needs: median %.1f ms -> ours/floor %.2fx\n",
                median(floor) * 1000, ours_ms / (median(floor) * 1000));
    std::printf("         of which the template and texts alone (a 400 x 300 photo): median %.1f ms\n",
                median(template_only) * 1000);
    if (!theirs.empty())
        std::printf("         pdftoppm -r 72 -singlefile, same page of the standard PDF: median %.1f ms -> ours/theirs %.2fx\n",
                    theirs_ms, ours_ms / theirs_ms);

    // ---- bulk (child process, for its own peak RSS)
    const std::string figures = dir + "/bench_preview_bulk.txt";
    double child_rss = 0;
    if (run_child({argv[0], "--bulk", dir, figures}, true, &child_rss) != 0) {
        std::fprintf(stderr, "bulk child failed\n");
        return 1;
    }
    std::ifstream in(figures);
    std::string key;
    double value;
    std::map<std::string, double> bulk;
    while (in >> key >> value) bulk[key] = value;
    std::printf("bulk     500 products: first page on screen %.0f ms (shown: %s); flip to a cached page median %.2f ms (%d flips)\n",
                bulk["first_page_s"] * 1000, bulk["shown"] ? "yes" : "NO", bulk["flip_median_s"] * 1000,
                static_cast<int>(bulk["flips"]));
    std::printf("         cache %.1f MB of a %.0f MB cap after 60 moves (fullest %.0f%% of the cap); peak RSS %.0f MB\n",
                bulk["cache_mb"], bulk["cache_cap_mb"], bulk["cache_worst_fill"] * 100, bulk["peak_rss_mb"]);

    // ---- full
    const ImageList hundred = catalogue(photos, 100);
    const int workers = std::max(1, get_performance_manager().get_max_workers());
    const double one = full_generation(hundred, *tmpl, 1, ctx);
    const double many = full_generation(hundred, *tmpl, workers, ctx);
    std::printf("full     100 pages: %.1f pages/s on 1 worker, %.1f pages/s on %d workers -> speed-up %.2fx\n", 100 / one,
                100 / many, workers, one / many);
    return 0;
}
