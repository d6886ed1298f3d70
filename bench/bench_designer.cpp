// The design canvas: what one redraw of the designer's page costs, and one
// pointer event of a move gesture. Times the canvas's own code path without
// a window: the display list built from the editor (the widget's paint event
// does exactly this), then painted with QPainter into an image of the view's
// size (1280 x 900, the middle column of the designer on a 1920 x 1080
// screen), for a 200-element template (rectangles plain, rounded and
// translucent, ellipses, lines, polygons, logo and product-image boxes,
// single-line fields, paragraphs, form fields) on an A4 page with a
// background picture, the grid, two guides and the rulers.
//
//   bench_designer [--repeat N] [--events N]
//
// - redraw after a change: the selection is nudged one point (one element
//   changes, as in every edit), then the whole view is drawn again; the
//   median over the repeats, at zoom 1 and at zoom 3 (scrolled to the middle
//   of the page). The first redraw at a zoom, when every text is laid out and
//   the background is scaled, is printed apart ("first").
// - move gesture: a press on a paragraph and N pointer motions, each handled
//   by the editor and followed by a full redraw (the widget bunches redraws
//   to one per 16 ms; here every event redraws, the worst case).
// - the floor: drawing one finished image of the view (what a canvas that
//   painted nothing but a cached picture would cost).
//
// Leaves out: the window system's copy of the view to the screen, and the
// toolkit's event delivery.
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/designer/canvas_display.h"
#include "core/designer/editor_model.h"

using namespace mirvalto;
using namespace mirvalto::designer;

#include "bench_util.h"

using namespace mirvalto::bench;

namespace {

const QSize kView(1280, 900);

Value make_template(const std::string& background) {
    Value decorations = Value::array();
    Value fields = Value::array();
    auto at = [](int i, int cols, double w, double h) {
        return Value{{"x", 20 + (i % cols) * w}, {"y", 20 + (i / cols) * h}};
    };
    for (int i = 0; i < 60; ++i) {
        Value r{{"type", "rect"}, {"position", at(i, 6, 95, 60)}, {"size", {{"width", 85}, {"height", 50}}},
                {"fill", i % 3 ? "#3B82F6" : "#E67E22"}, {"opacity", i % 4 ? 1.0 : 0.6}};
        if (i % 5 == 0) r["radius"] = 12;
        if (i % 7 == 0) {
            r["outline"] = "#222222";
            r["width"] = 2;
        }
        decorations.push_back(r);
    }
    for (int i = 0; i < 20; ++i)
        decorations.push_back(Value{{"type", "ellipse"}, {"position", at(i, 5, 110, 70)}, {"size", {{"width", 90}, {"height", 55}}},
                                    {"fill", "#8B5CF6"}, {"opacity", 0.8}});
    for (int i = 0; i < 20; ++i)
        decorations.push_back(Value{{"type", "line"},
                                    {"points", {{{"x", 20}, {"y", 30 + i * 40}}, {{"x", 570}, {"y", 45 + i * 40}}}},
                                    {"color", "#EF4444"}, {"width", 2}});
    for (int i = 0; i < 10; ++i)
        decorations.push_back(Value{{"type", "polygon"},
                                    {"points", {{{"x", 30 + i * 55}, {"y", 700}}, {{"x", 70 + i * 55}, {"y", 720}},
                                                {{"x", 45 + i * 55}, {"y", 760}}}},
                                    {"fill", "#FFC107"}, {"outline", "#333333"}});
    for (int i = 0; i < 5; ++i)
        decorations.push_back(Value{{"type", "logo"}, {"position", at(i, 5, 110, 0)}, {"size", {{"width", 100}, {"height", 60}}}});
    for (int i = 0; i < 5; ++i)
        decorations.push_back(Value{{"type", "main_image"}, {"id", "main_image_" + std::to_string(i)},
                                    {"position", at(i, 3, 190, 260)}, {"size", {{"width", 170}, {"height", 230}}}});
    for (int i = 0; i < 50; ++i)
        fields.push_back(Value{{"id", "field_" + std::to_string(i)}, {"type", "text"}, {"position", at(i, 5, 110, 16)},
                               {"font_size", 12 + i % 3 * 2}, {"align", "right"}, {"color", "#22313F"},
                               {"sample_text", "کفش چرم مدل " + std::to_string(1000 + i)}});
    for (int i = 0; i < 20; ++i)
        fields.push_back(Value{{"id", "note_" + std::to_string(i)}, {"type", "paragraph"}, {"position", at(i, 4, 140, 36)},
                               {"size", {{"width", 130}, {"height", 34}}}, {"font_size", 9}, {"align", "justify"},
                               {"sample_text", "چرم طبیعی، زیره لاستیکی ضد لغزش و دوخت دستی برای راحتی در تمام روز."}});
    for (int i = 0; i < 10; ++i)
        fields.push_back(Value{{"id", "form_" + std::to_string(i)}, {"type", "form_field"}, {"label", "نام"},
                               {"position", at(i, 2, 280, 40)}, {"size", {{"width", 200}, {"height", 30}}}});
    Value record{{"id", "bench"}, {"name", "bench"}};
    record["config"]["page"] = Value{{"size", "A4"}, {"background_color", "#FAF7F2"}, {"background_image", background}};
    record["config"]["decorations"] = decorations;
    record["config"]["fields"] = fields;
    record["config"]["editor"]["guides"] = Value::array({Value{{"id", 1}, {"orientation", "h"}, {"position", 300}},
                                                         Value{{"id", 2}, {"orientation", "v"}, {"position", 250}}});
    return record;
}

double redraw_ms(DesignerEditor& editor, CanvasResources& res, const CanvasView& view, QImage& target) {
    const auto t0 = bench::Clock::now();
    {
        QPainter p(&target);
        p.fillRect(target.rect(), QColor("#E0E0E0"));
        p.translate(-view.scroll);
        const DisplayList list = build_canvas_display(editor, view, res);
        paint_canvas(p, list, QRect(view.scroll, view.viewport));
    }
    return seconds_since(t0) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int repeat = 50, events = 100;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc) repeat = std::max(3, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--events") && i + 1 < argc) events = std::max(1, std::atoi(argv[++i]));
    }
    // A background picture of a photo's size, on disk like a user's.
    const std::filesystem::path bg = std::filesystem::temp_directory_path() / "mirvalto_bench_designer_bg.jpg";
    {
        QImage img(2480, 3508, QImage::Format_RGB32);
        QPainter p(&img);
        for (int y = 0; y < img.height(); y += 64) p.fillRect(0, y, img.width(), 64, QColor::fromHsv((y / 64 * 17) % 360, 40, 240));
        p.end();
        img.save(QString::fromStdString(bg.string()), "JPG", 90);
    }

    SteadyClock clock;
    DesignerEditor editor(DesignerDocument(make_template(bg.string())), clock);
    editor.toggle_grid();
    CanvasResources res;
    QImage target(kView, QImage::Format_RGB32);

    std::printf("%d elements, view %dx%d, %d repeats\n",
                static_cast<int>(editor.document().decorations().size() + editor.document().fields().size()),
                kView.width(), kView.height(), repeat);
    std::printf("%-34s %9s %9s %9s %9s\n", "", "first ms", "median", "lowest", "highest");
    editor.select(editor.document().decoration_at(3));
    for (double zoom : {1.0, 3.0}) {
        editor.set_zoom(zoom);
        const PagePoint page = editor.page_size();
        const CanvasView view{kView, zoom == 1.0 ? QPoint(0, 0)
                                                 : QPoint(static_cast<int>(page.x * zoom / 2 - kView.width() / 2),
                                                          static_cast<int>(page.y * zoom / 2 - kView.height() / 2))};
        const double first = redraw_ms(editor, res, view, target);
        std::vector<double> times;
        for (int i = 0; i < repeat; ++i) {
            editor.on_key(KeyInput{i % 2 ? 37 : 39, 0, i % 2 ? "Left" : "Right", false, false});
            times.push_back(redraw_ms(editor, res, view, target));
        }
        const auto [lo, hi] = std::minmax_element(times.begin(), times.end());
        char label[64];
        std::snprintf(label, sizeof label, "redraw after a change, zoom %.0f", zoom);
        std::printf("%-34s %9.2f %9.2f %9.2f %9.2f\n", label, first, median(times), *lo, *hi);
    }

    // A move gesture at zoom 1 over a paragraph.
    editor.set_zoom(1.0);
    const CanvasView view{kView, QPoint(0, 0)};
    redraw_ms(editor, res, view, target);
    const Value& note = editor.document().fields()[50];
    const double px = note["position"]["x"].get<double>() + 20, py = note["position"]["y"].get<double>() + 10;
    PointerInput in;
    in.view_x = 50 + px;
    in.view_y = 50 + py;
    editor.on_pointer(in);
    std::vector<double> per_event;
    for (int i = 1; i <= events; ++i) {
        const auto t0 = bench::Clock::now();
        in.action = PointerAction::Move;
        in.view_x = 50 + px + i * 2;
        in.view_y = 50 + py + i;
        editor.on_pointer(in);
        QPainter p(&target);
        const DisplayList list = build_canvas_display(editor, view, res);
        paint_canvas(p, list, QRect(view.scroll, view.viewport));
        p.end();
        per_event.push_back(seconds_since(t0) * 1000.0);
    }
    in.action = PointerAction::Release;
    editor.on_pointer(in);
    {
        const auto [lo, hi] = std::minmax_element(per_event.begin(), per_event.end());
        char label[64];
        std::snprintf(label, sizeof label, "move gesture, ms per event (%d)", events);
        std::printf("%-34s %9s %9.2f %9.2f %9.2f\n", label, "", median(per_event), *lo, *hi);
    }

    // The floor: one finished picture of the view drawn.
    const QImage finished = target.copy();
    std::vector<double> floor;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = bench::Clock::now();
        QPainter p(&target);
        p.drawImage(0, 0, finished);
        p.end();
        floor.push_back(seconds_since(t0) * 1000.0);
    }
    std::printf("%-34s %9s %9.2f\n", "floor (one cached view drawn)", "", median(floor));
    std::filesystem::remove(bg);
    return 0;
}
