/*
 * Composes whole pages from JSON templates and small generated photos and compares the resulting
 * bitmap with boxes worked out by hand. A test writes solid or two-coloured files into a TempDir,
 * builds a template with make_template or page_template, and runs it through the Compose helper,
 * which fills a ComposeRequest and calls compose_page. The photos use colours that the page does
 * not, so box_of can find where a photo landed by its exact colour. Many tests compare the Pdf and
 * Preview modes, which differ in how they load the fallback image, treat errors and limit slots.
 * The last tests cover reduced decoding and composing pages on several threads.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <future>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/catalog_category_index.h"
#include "core/compose/page_compositor.h"
#include "core/imaging/image_processor.h"
#include "core/logging/logger.h"
#include "support/test_support.h"
#include "core/templates/template_manager.h"

using namespace mirvalto;
using mirvalto::test::TempDir;
namespace fs = std::filesystem;

namespace {

// kGrey equals the #C8C8C8 background of page_template (0xC8 is 200), so it marks places where the
// page itself shows.
const QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0), kWhite = qRgb(255, 255, 255),
           kBlack = qRgb(0, 0, 0), kGrey = qRgb(200, 200, 200), kYellow = qRgb(255, 255, 0);

std::string save(const QImage& img, const fs::path& path) {
    EXPECT_TRUE(img.save(QString::fromStdString(path.string())));
    return path.string();
}

// Tests pass PNG names, and PNG is lossless, so the exact colour survives the trip through the
// file and box_of can search for it.
std::string solid(const TempDir& dir, const std::string& name, int w, int h, QRgb colour) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return save(img, dir / name);
}

// Left half `left`, right half `right`.
std::string halves(const TempDir& dir, const std::string& name, int w, int h, QRgb left, QRgb right) {
    QImage img(w, h, QImage::Format_RGB32);
    // The right colour fills everything first and the left w / 2 columns are then painted over, so
    // an odd width gives the spare column to the right half.
    img.fill(right);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) img.setPixel(x, y, left);
    return save(img, dir / name);
}

// The JSON becomes the template's "config" member, where page, image, decorations and fields are
// looked up.
Value make_template(const std::string& config_json) {
    return Value{{"id", "t"}, {"config", Value::parse(config_json)}};
}

// A 600 x 800 point page in grey, with the given decorations and fields.
Value page_template(const std::string& decorations, const std::string& extra = "") {
    // `extra` is pasted inside the "page" object just after the background colour, so it must
    // start with a comma, as in `, "background_image": ...`. `decorations` must be a complete JSON
    // array.
    return make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 600, "height": 800},
                              "background_color": "#C8C8C8")" +
                         extra + R"(}, "decorations": )" + decorations + "}");
}

// Collects the inputs of one page so that a test can set only what it needs. The template, the
// first record, the catalog config, the store and the canvas are held as plain pointers and must
// outlive run(), while the page images and the bitmap are held by value. Members not taken by the
// constructor, such as `store` and `canvas`, are set afterwards.
struct Compose {
    Compose(const Value* t, ComposeMode m, double s, const ImageModel* f, std::vector<ImageModel> p = {}, QImage b = {})
        : tmpl(t), mode(m), scale(s), first(f), page(std::move(p)), bitmap(std::move(b)) {}

    const Value* tmpl = nullptr;
    ComposeMode mode = ComposeMode::Preview;
    double scale = 1.0;
    const ImageModel* first = nullptr;
    std::vector<ImageModel> page;
    QImage bitmap;
    const CatalogConfig* config = nullptr;
    const TemplateManager* store = nullptr;
    QImage* canvas = nullptr;

    QImage run() const {
        ComposeRequest r;
        r.mode = mode;
        r.scale = scale;
        r.template_record = tmpl;
        r.first_record = first;
        r.first_image = bitmap;
        // The request refers to this object's own vector and does not copy it, which is fine
        // because compose_page returns before the object can go away.
        r.page_images = page;
        r.catalog_config = config;
        r.templates = store;
        // Nearest neighbour never mixes neighbouring pixels, so a solid photo keeps one exact
        // colour after scaling and its edges can be measured to the pixel.
        r.filter = ResampleFilter::Nearest;
        r.max_threads = 1;
        r.canvas = canvas;
        return compose_page(r);
    }
};

// The bounding box of the pixels of exactly this colour.
QRect box_of(const QImage& img, QRgb colour) {
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y) {
        // The scan line is read as 32-bit pixels, so the image must be in a 32-bit format such as
        // RGB32.
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Alpha is forced to opaque on both sides, so only red, green and blue decide and the
            // unused byte of RGB32 does not matter.
            if ((line[x] | 0xff000000u) != (colour | 0xff000000u)) continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    }
    // A colour that is absent gives a null rectangle. Tests rely on this to check that something
    // was not drawn.
    return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
}

int count_of(const QImage& img, QRgb colour) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += (img.pixel(x, y) | 0xff000000u) == (colour | 0xff000000u);
    return n;
}

// Searches up to 100 recent entries of one level; entries written by earlier tests can match too,
// unless the log was cleared.
bool logged(const std::string& level, const std::string& text) {
    for (const auto& e : app_logger().get_recent_logs(level, 100))
        if (e.message.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Page size, colour and the fallback image

TEST(PageCompositor, PageSizeFollowsTheScale) {
    const Value a4 = make_template(R"({"page": {"size": "A4"}})");
    TempDir dir;
    ImageModel img(solid(dir, "p.png", 10, 10, kRed));
    // A4 is 210 x 297 mm, or 595.276 x 841.89 points, and is rounded only after scaling. At 300/72
    // the width is 2480.3 and gives 2480, whereas starting from a rounded 595 would give 2479. At
    // 118/72 the width 975.6 rounds up to 976.
    const std::vector<std::pair<double, QSize>> cases = {
        {1.0, {595, 842}}, {300.0 / 72, {2480, 3508}}, {150.0 / 72, {1240, 1754}}, {118.0 / 72, {976, 1380}}};
    for (const auto& [scale, size] : cases) {
        Compose c{&a4, ComposeMode::Pdf, scale, &img};
        const QImage page = c.run();
        EXPECT_EQ(page.size(), size) << scale;
        // The finished page must be in an opaque format in every case.
        EXPECT_FALSE(page.hasAlphaChannel());
    }
}

TEST(PageCompositor, NumbersNoPageHoldsTakeTheDefaults) {
    // Each number beyond any real page would overflow on its way to pixels.
    const Value huge = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 1e300, "height": "-1e300"}},
        "image": {"margin": 1e300, "border": {"width": 1e300, "color": "#000000"}},
        "decorations": [
          {"type": "rect", "position": {"x": 1e300, "y": -1e300}, "size": {"width": 1e300, "height": 40},
           "fill": "#0000FF", "width": 1e300, "radius": 1e300, "outline": "#00FF00"},
          {"type": "line", "points": [{"x": 1e300, "y": 0}, {"x": 10, "y": 1e300}], "width": 1e300},
          {"type": "main_image", "position": {"x": 1e300, "y": 1e300}, "size": {"width": 1e300, "height": 1e300},
           "rotation": 1e300}],
        "fields": [{"id": "f", "type": "text", "position": {"x": 1e300, "y": 1e300}, "font_size": 1e300,
                    "rotation": 1e300}]})");
    TempDir dir;
    ImageModel img(solid(dir, "p.png", 10, 10, kRed));
    // The record carries oversized numbers as well as the template, so the field, rotation and
    // adjustment paths are all taken.
    img.meta()["f"] = "x";
    img.meta()["rotation"] = 1e300;
    img.meta()["adjustments"] = Value{{"offset_x", 1e300}, {"offset_y", -1e300}, {"scale", 1e300}};
    Compose c{&huge, ComposeMode::Pdf, 1.0, &img, {img}};
    const QImage page = c.run();
    // The custom size's defaults, not a one-pixel page.
    EXPECT_EQ(page.size(), QSize(595, 842));
}

TEST(PageCompositor, FallbackImageIsCentredInsideTheMarginAndNeverEnlarged) {
    TempDir dir;
    ImageModel img(solid(dir, "photo.png", 800, 600, kRed));
    const Value a4 = make_template(R"({"page": {"size": "A4"}, "image": {"margin": 50}})");
    struct Case {
        ComposeMode mode;
        double scale;
        double adjust;
        QRect expected;
    };
    // Preview: 495 of the 495 points left by the margin; print: the photo's
    // own 800 pixels (192 points); an adjustment scale above 1 enlarges.
    const std::vector<Case> cases = {
        {ComposeMode::Preview, 1.0, 1.0, QRect(50, 235, 495, 371)},
        {ComposeMode::Pdf, 300.0 / 72, 1.0, QRect(840, 1454, 800, 600)},
        {ComposeMode::Pdf, 300.0 / 72, 1.5, QRect(640, 1304, 1200, 900)},
    };
    for (const auto& c : cases) {
        img.meta()["adjustments"] = {{"offset_x", 0}, {"offset_y", 0}, {"scale", c.adjust}};
        Compose run{&a4, c.mode, c.scale, &img};
        // For the PDF the caller hands over the decoded photo, while the preview reads the
        // fallback from the record's path.
        if (c.mode == ComposeMode::Pdf) run.bitmap = ImageProcessor::load_image_with_rotation(img.path);
        EXPECT_EQ(box_of(run.run(), kRed), c.expected) << c.scale << " " << c.adjust;
    }
}

TEST(PageCompositor, FallbackFrameAndOffsets) {
    TempDir dir;
    ImageModel img(solid(dir, "photo.png", 100, 50, kRed));
    img.meta()["adjustments"] = {{"offset_x", 10}, {"offset_y", -5}, {"scale", 1}};
    const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 400, "height": 300}},
                                      "image": {"margin": 10, "border": {"width": 3, "color": "#0000FF"}}})");
    const QImage page = Compose{&t, ComposeMode::Preview, 1.0, &img}.run();
    // x = (400 - 100) / 2 + 10, y = (300 - 50) / 2 - 5, truncated.
    EXPECT_EQ(box_of(page, kRed), QRect(160, 120, 100, 50));
    // Three one-pixel outlines from (x - 3, y - 3) to (x + w + 3, y + h + 3).
    EXPECT_EQ(box_of(page, kBlue), QRect(QPoint(157, 117), QPoint(263, 173)));
    // The outlines are nested one pixel apart, so the left side fills columns 157 to 159 and the
    // right side 261 to 263. The photo ends at column 259, which leaves 260 to the page.
    EXPECT_EQ(page.pixel(159, 140), kBlue);
    EXPECT_EQ(page.pixel(260, 140), kWhite);  // the outline's own geometry leaves this column
    EXPECT_EQ(page.pixel(261, 140), kBlue);
}

TEST(PageCompositor, FallbackErrorsEndThePdfPage) {
    TempDir dir;
    const Value t = make_template(R"({"page": {"size": "A4"}})");
    // This file is never written, so loading it has to fail.
    ImageModel broken((dir / "gone.png").string());
    // Neither a bitmap nor a readable file: the page cannot be drawn.
    EXPECT_THROW(Compose(&t, ComposeMode::Pdf, 1.0, &broken).run(), std::exception);
    EXPECT_THROW(Compose(&t, ComposeMode::Pdf, 1.0, nullptr).run(), std::exception);
    // The preview shows the page without its fallback image instead.
    EXPECT_EQ(Compose(&t, ComposeMode::Preview, 1.0, &broken).run().size(), QSize(595, 842));
}

TEST(PageCompositor, PageColourRules) {
    TempDir dir;
    ImageModel img(solid(dir, "p.png", 4, 4, kRed));
    // The colours are JSON text and not plain strings, so each one brings its own quotes and null
    // can be tested as well.
    const std::vector<std::pair<std::string, QRgb>> cases = {
        {R"("#102030")", qRgb(0x10, 0x20, 0x30)},
        {R"("#FF000080")", kRed},      // eight digits: the first six
        {R"("red")", kWhite},          // no "#": white
        {R"(null)", kWhite},
        {R"("#12G456")", kWhite},      // malformed: white, and logged
        {R"("#abc")", kWhite},
    };
    for (const auto& [colour, expected] : cases) {
        // A margin of 45 leaves 10 x 10 in the middle of the page. The 4 x 4 photo is centred
        // there at 48 to 51, so (50, 50) hits the photo and (2, 2) hits the background.
        const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 100, "height": 100},
                                          "background_color": )" + colour + R"(}, "image": {"margin": 45}})");
        const QImage page = Compose{&t, ComposeMode::Pdf, 1.0, &img, {}, ImageProcessor::load_image_with_rotation(img.path)}.run();
        EXPECT_EQ(page.pixel(2, 2), expected) << colour;
        EXPECT_EQ(page.pixel(50, 50), kRed) << colour;  // the page is still drawn
    }
    // The malformed value leaves a warning, although the page is drawn as usual with a white
    // background.
    EXPECT_TRUE(logged("WARNING", "#12G456"));
}

TEST(PageCompositor, MalformedFrameColourDrawsBlack) {
    TempDir dir;
    ImageModel img(solid(dir, "p.png", 20, 20, kRed));
    const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 100, "height": 100}},
                                      "image": {"margin": 10, "border": {"width": 2, "color": "#XYZXYZ"}}})");
    const QImage page = Compose{&t, ComposeMode::Pdf, 1.0, &img, {}, ImageProcessor::load_image_with_rotation(img.path)}.run();
    // The photo is centred at 40, so the outer line of a frame 2 wide runs at column 38. A colour
    // that cannot be read makes the frame black, unlike the page background, which falls back to
    // white.
    EXPECT_EQ(page.pixel(38, 50), kBlack);
    EXPECT_EQ(box_of(page, kRed), QRect(40, 40, 20, 20));
}

// ---------------------------------------------------------------------------
// Slots

TEST(PageCompositor, SlotsTakeThePageImagesInOrder) {
    TempDir dir;
    const Value t = page_template(R"([
        {"type": "main_image", "id": "a", "position": {"x": 10, "y": 10}, "size": {"width": 100, "height": 100}},
        {"type": "main_image", "id": "b", "position": {"x": 200, "y": 10}, "size": {"width": 100, "height": 100}},
        {"type": "main_image", "id": "c", "position": {"x": 400, "y": 10}, "size": {"width": 100, "height": 100}}])");
    ImageModel red(solid(dir, "r.png", 50, 50, kRed)), blue(solid(dir, "b.png", 50, 50, kBlue)),
        green(solid(dir, "g.png", 50, 50, kGreen));
    // A padding image takes up a slot without drawing anything in it.
    ImageModel padding = make_padding_image();
    ImageModel separator(green.path);
    separator.meta()[META_SEPARATOR] = true;  // a separator with a photo of the user's, not a full page
    // One run of the three-slot page. An empty list for a colour means that the colour must not
    // appear anywhere.
    struct Case {
        std::vector<ImageModel> images;
        std::vector<QRect> red, blue, green;  // expected boxes, empty when the colour is absent
    };
    // A 50 x 50 photo centred on the 600 x 800 page: (600 - 50) / 2 = 275 and (800 - 50) / 2 =
    // 375.
    const QRect fallback_green(275, 375, 50, 50);
    const std::vector<Case> cases = {
        // Two images on a three-slot page: the third slot stays empty, no fallback.
        {{red, blue}, {QRect(10, 10, 100, 100)}, {QRect(200, 10, 100, 100)}, {}},
        // A padding in a slot leaves it empty; the other slot still draws.
        {{red, padding, blue}, {QRect(10, 10, 100, 100)}, {QRect(400, 10, 100, 100)}, {}},
        // Every slot empty: the first image is the fallback, centred.
        {{separator, padding}, {}, {}, {fallback_green}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        // The first record is always the first page image, so in the last case the separator's own
        // green photo is what the fallback shows.
        Compose run{&t, ComposeMode::Preview, 1.0, &c.images[0], c.images};
        const QImage page = run.run();
        EXPECT_EQ(box_of(page, kRed), c.red.empty() ? QRect() : c.red[0]) << i;
        EXPECT_EQ(box_of(page, kBlue), c.blue.empty() ? QRect() : c.blue[0]) << i;
        EXPECT_EQ(box_of(page, kGreen), c.green.empty() ? QRect() : c.green[0]) << i;
    }
}

TEST(PageCompositor, AWorkersCanvasIsDrawnAnewOrLeftAlone) {
    TempDir dir;
    // One slot on a 600 x 800 page, leaving plenty of background where remains of an earlier page
    // would show.
    const Value t = page_template(R"([
        {"type": "main_image", "id": "a", "position": {"x": 10, "y": 10}, "size": {"width": 100, "height": 100}}])");
    // A page of another size, whose bitmap cannot hold the page to be drawn.
    const Value small = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 60, "height": 80}}})");
    ImageModel red(solid(dir, "r.png", 50, 50, kRed)), blue(solid(dir, "b.png", 50, 50, kBlue));
    ImageModel full(blue.path);
    full.meta()[META_FULL_PAGE] = true;
    // Reference pages made without a canvas. A page drawn into old memory must equal them in every
    // pixel, so nothing of the earlier picture may remain.
    const QImage want_red = Compose{&t, ComposeMode::Pdf, 1.0, &red}.run();
    const QImage want_full = Compose{&t, ComposeMode::Pdf, 1.0, &full}.run();
    struct Case {
        const char* label;
        QImage canvas;
        const ImageModel* first;
        const QImage* want;
        bool reused;
    };
    // This bitmap will have two owners when it is passed in, which is what must keep the composer
    // from drawing into it.
    QImage shared = Compose{&t, ComposeMode::Pdf, 1.0, &blue}.run();
    const QImage other_owner = shared;  // still in use elsewhere: never drawn over
    // Memory is expected to be reused only when the canvas has the page's size and no other owner.
    // The first two cases meet both conditions, one with an ordinary page and one with a full
    // page.
    std::vector<Case> cases = {
        {"an earlier page", Compose{&t, ComposeMode::Pdf, 1.0, &blue}.run(), &red, &want_red, true},
        {"a full page into an earlier page", Compose{&t, ComposeMode::Pdf, 1.0, &red}.run(), &full, &want_full, true},
        {"another size", Compose{&small, ComposeMode::Pdf, 1.0, &blue}.run(), &red, &want_red, false},
        {"a shared bitmap", shared, &red, &want_red, false},
    };
    shared = QImage();  // the case holds the one other reference
    for (auto& c : cases) {
        // constBits() is used because bits() would make a shared QImage copy its pixels first, and
        // the address would then no longer tell whether the memory was reused.
        const uchar* memory = c.canvas.constBits();
        Compose run{&t, ComposeMode::Pdf, 1.0, c.first};
        run.canvas = &c.canvas;
        const QImage page = run.run();
        // The canvas is given up in every case, even when its memory cannot be used, so a caller
        // must not count on it after the call.
        EXPECT_TRUE(c.canvas.isNull()) << c.label;
        EXPECT_EQ(page, *c.want) << c.label;
        EXPECT_EQ(page.constBits() == memory, c.reused) << c.label;
    }
    // The second owner still shows its blue slot, so the shared pixels were not touched.
    EXPECT_EQ(box_of(other_owner, kBlue), QRect(10, 10, 100, 100));
}

TEST(PageCompositor, ResizeImageStretchesOrFitsWithTheFrame) {
    TempDir dir;
    ImageModel square(solid(dir, "sq.png", 300, 300, kRed));
    ImageModel wide(solid(dir, "wide.png", 1000, 500, kRed));
    for (const ComposeMode mode : {ComposeMode::Pdf, ComposeMode::Preview}) {
        {
            // Without `resize_image` the slot stretches the photo: 300 x 300 becomes 400 x 500 and
            // its proportions are lost.
            Value t = page_template(R"([{"type": "main_image", "position": {"x": 50, "y": 60},
                                         "size": {"width": 400, "height": 500}}])");
            // The frame belongs to the config's "image" member, which page_template does not
            // write, so it is added afterwards.
            t["config"]["image"] = {{"border", {{"width", 2}, {"color", "#0000FF"}}}};
            const QImage page = Compose{&t, mode, 1.0, &square}.run();
            EXPECT_EQ(box_of(page, kRed), QRect(50, 60, 400, 500));
            // The frame surrounds the stretched photo.
            EXPECT_EQ(box_of(page, kBlue), QRect(QPoint(48, 58), QPoint(452, 562)));
        }
        {
            // With `resize_image` false the photo keeps its shape: 1000 x 500 shrinks by 0.4 to
            // 400 x 200 and is centred in the 500 high box at 60 + 150 = 210.
            Value t = page_template(R"([{"type": "main_image", "position": {"x": 50, "y": 60},
                                         "size": {"width": 400, "height": 500}, "resize_image": false}])");
            t["config"]["image"] = {{"border", {{"width", 2}, {"color", "#0000FF"}}}};
            const QImage page = Compose{&t, mode, 1.0, &wide}.run();
            EXPECT_EQ(box_of(page, kRed), QRect(50, 210, 400, 200));
            // The frame surrounds the whole slot box, not the photo.
            EXPECT_EQ(box_of(page, kBlue), QRect(QPoint(48, 58), QPoint(452, 562)));
            EXPECT_EQ(page.pixel(49, 100), kBlue);
            // Inside the frame but above the fitted photo the page's grey must still show.
            EXPECT_EQ(page.pixel(60, 100), kGrey);
        }
    }
}

TEST(PageCompositor, SlotBoxScaleAndPreviewLimit) {
    TempDir dir;
    // Fitting 100 x 400 into a height of 200 halves it to 50 x 200, in both modes.
    ImageModel tall(solid(dir, "tall.png", 100, 400, kRed));
    // A fitted slot reaching past the right edge: the preview first limits the
    // box to the page, the PDF keeps it.
    const Value t = page_template(R"([{"type": "main_image", "position": {"x": 400, "y": 100},
                                       "size": {"width": 400, "height": 200}, "resize_image": false}])");
    // PDF: box 400 x 200, photo 50 x 200 centred at 400 + 175, cut by the edge.
    EXPECT_EQ(box_of(Compose{&t, ComposeMode::Pdf, 1.0, &tall}.run(), kRed), QRect(575, 100, 25, 200));
    // Preview: box 200 x 200, photo 50 x 200 at 400 + 75.
    EXPECT_EQ(box_of(Compose{&t, ComposeMode::Preview, 1.0, &tall}.run(), kRed), QRect(475, 100, 50, 200));

    // A slot wholly outside the page draws nothing, yet counts as drawn: no
    // fallback image. The preview says so in its log.
    const Value outside = page_template(R"([{"type": "main_image", "position": {"x": 700, "y": 100},
                                             "size": {"width": 100, "height": 100}}])");
    for (const ComposeMode mode : {ComposeMode::Pdf, ComposeMode::Preview})
        EXPECT_TRUE(box_of(Compose{&outside, mode, 1.0, &tall}.run(), kRed).isNull());
    // At scale 1 the logged img_x is simply the slot's own x of 700, which lies past the page's
    // width of 600.
    EXPECT_TRUE(logged("DEBUG", "تصویر از محدوده صفحه خارج است: img_x=700"));
}

TEST(PageCompositor, SlotRotationNinety) {
    TempDir dir;
    // Two colours make the direction of a turn visible, which a solid photo could not show.
    ImageModel img(halves(dir, "h.png", 200, 100, kRed, kBlue));
    const Value t = page_template(R"([{"type": "main_image", "position": {"x": 20, "y": 30},
                                       "size": {"width": 400, "height": 500}, "rotation": 90}])");
    const QImage page = Compose{&t, ComposeMode::Pdf, 1.0, &img}.run();
    // Stretched to 400 x 500, then turned clockwise: 500 x 400 at the corner,
    // the left half (red) now on top.
    EXPECT_EQ(box_of(page, kRed).united(box_of(page, kBlue)), QRect(20, 30, 500, 400));
    // Stretched, the red half is 200 of 400 columns wide. Turned clockwise it becomes the upper
    // 200 of 400 rows.
    EXPECT_EQ(box_of(page, kRed), QRect(20, 30, 500, 200));

    const Value fitted = page_template(R"([{"type": "main_image", "position": {"x": 20, "y": 30},
                                            "size": {"width": 400, "height": 500}, "rotation": 90, "resize_image": false}])");
    // Fitted 400 x 200, turned to 200 x 400, fitted again (250 x 500) and centred.
    const QImage p2 = Compose{&fitted, ComposeMode::Pdf, 1.0, &img}.run();
    // After the turn, 200 x 400 may grow by min(400/200, 500/400) = 1.25 to 250 x 500, and
    // centring adds (400 - 250) / 2 = 75 to the slot's x of 20. Without the second fit the photo
    // would stay 200 x 400.
    EXPECT_EQ(box_of(p2, kRed).united(box_of(p2, kBlue)), QRect(95, 30, 250, 500));
    EXPECT_EQ(box_of(p2, kRed), QRect(95, 30, 250, 250));  // the left half turned to the top
}

TEST(PageCompositor, PerSlotAdjustments) {
    TempDir dir;
    const Value t = page_template(R"([
        {"type": "main_image", "id": "left", "position": {"x": 10, "y": 10}, "size": {"width": 100, "height": 100}},
        {"type": "main_image", "id": "right", "position": {"x": 300, "y": 10}, "size": {"width": 100, "height": 100}}])");
    // Metadata for the two images and the boxes their photos must fill. Both slots are 100 x 100.
    struct Case {
        Value first_meta, second_meta;
        QRect red, blue;
    };
    // A slot's own key, "adjustments_" plus the slot's id, replaces the general map as a whole:
    // the second photo gets scale 0.5 and not 2. Scaling keeps the slot's top left corner, so 0.5
    // gives 50 x 50 at (300 + 20, 10 + 5). In the last case scale 0.01 is raised to 0.1 and gives
    // 10 x 10, while the second image's key for the left slot has no effect on the right one.
    const std::vector<Case> cases = {
        // The second slot's own key wins over the image's general map.
        {Value::object(),
         {{"adjustments", {{"scale", 2}}}, {"adjustments_right", {{"offset_x", 20}, {"offset_y", 5}, {"scale", 0.5}}}},
         QRect(10, 10, 100, 100), QRect(320, 15, 50, 50)},
        // The first slot uses the first image's key for the first slot when present ...
        {{{"adjustments", {{"offset_x", 50}}}, {"adjustments_left", {{"offset_x", 5}}}},
         Value::object(),
         QRect(15, 10, 100, 100), QRect(300, 10, 100, 100)},
        // ... else that image's adjustments; a tiny scale counts as 0.1.
        {{{"adjustments", {{"offset_x", 50}, {"scale", 0.01}}}}, {{"adjustments_left", {{"scale", 3}}}},
         QRect(60, 10, 10, 10), QRect(300, 10, 100, 100)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ImageModel red(solid(dir, "r.png", 40, 40, kRed)), blue(solid(dir, "b.png", 40, 40, kBlue));
        // The whole metadata is replaced, so no adjustment from the previous case can remain.
        red.meta() = cases[i].first_meta;
        blue.meta() = cases[i].second_meta;
        const std::vector<ImageModel> page{red, blue};
        const QImage img = Compose{&t, ComposeMode::Pdf, 1.0, &page[0], page}.run();
        EXPECT_EQ(box_of(img, kRed), cases[i].red) << i;
        EXPECT_EQ(box_of(img, kBlue), cases[i].blue) << i;
    }
}

TEST(PageCompositor, FailingSlotIsLoggedAndThePageGoesOn) {
    TempDir dir;
    const Value t = page_template(R"([
        {"type": "main_image", "position": {"x": 10, "y": 10}, "size": {"width": 100, "height": 100}},
        {"type": "rect", "position": {"x": 300, "y": 300}, "size": {"width": 10, "height": 10}, "fill": "#0000FF"}])");
    // The record points to a file that was never written, so loading it for the slot fails.
    const std::vector<ImageModel> missing{ImageModel((dir / "gone.jpg").string())};
    const QImage red = ImageProcessor::load_image_with_rotation(solid(dir, "r.png", 40, 40, kRed));
    // PDF: the slot's file is gone, the caller's bitmap becomes the fallback.
    Compose pdf{&t, ComposeMode::Pdf, 1.0, nullptr, missing, red};
    const QImage page = pdf.run();
    EXPECT_TRUE(logged("ERROR", "خطا در رندر main_image در PDF"));
    EXPECT_EQ(page.pixel(305, 305), kBlue);
    // The failed slot does not count as drawn, so the fallback appears: 40 x 40 centred on the
    // page at (280, 380). The rect at (305, 305) shows that the decorations after the failure were
    // drawn too.
    EXPECT_EQ(box_of(page, kRed), QRect(280, 380, 40, 40));
    // Preview: the fallback is read again from the same missing file: none.
    Compose preview{&t, ComposeMode::Preview, 1.0, &missing[0]};
    const QImage p2 = preview.run();
    EXPECT_TRUE(logged("ERROR", "خطا در رندر main_image در پیشنمایش"));
    EXPECT_EQ(p2.pixel(305, 305), kBlue);
    // (300, 400) is the middle of the page, where a fallback would lie, and it still shows the
    // background.
    EXPECT_EQ(p2.pixel(300, 400), kGrey);
}

// ---------------------------------------------------------------------------
// Full pages

TEST(PageCompositor, FullPageCoverWithScale) {
    TempDir dir;
    ImageModel img(halves(dir, "h.png", 300, 400, kRed, kBlue));
    img.meta()[META_FULL_PAGE] = true;
    img.meta()["adjustments"] = {{"offset_x", 0}, {"offset_y", 0}, {"scale", 1.2}};
    // The template does have a field for this title, so its absence shows that full pages leave
    // out the fields.
    img.meta()["title"] = "never drawn";
    const Value t = make_template(R"({"page": {"size": "A4", "background_color": "#00FF00"},
        "decorations": [{"type": "rect", "position": {"x": 0, "y": 0}, "size": {"width": 50, "height": 50}, "fill": "#FFFF00"}],
        "fields": [{"id": "title", "position": {"x": 10, "y": 10}, "font_size": 30, "color": "#000000"}]})");
    for (const ComposeMode mode : {ComposeMode::Pdf, ComposeMode::Preview}) {
        const QImage page = Compose{&t, mode, 1.0, &img, {}, ImageProcessor::load_image_with_rotation(img.path)}.run();
        // cover 842 / 400 = 2.105 x 1.2: 757 x 1010 at (-81, -84); the
        // red/blue edge falls at -81 + 378.
        EXPECT_EQ(box_of(page, kRed), QRect(0, 0, 297, 842));
        EXPECT_EQ(box_of(page, kBlue), QRect(297, 0, 298, 842));
        // Yellow would come from the decoration and black from the title, so both counts must be
        // zero.
        EXPECT_EQ(count_of(page, kYellow), 0);
        EXPECT_EQ(count_of(page, kBlack), 0);
    }
}

TEST(PageCompositor, BlankSeparatorFullPageIsWhite) {
    const Value t = make_template(R"({"page": {"size": "A5", "background_color": "#00FF00"},
        "decorations": [{"type": "rect", "fill": "#FF0000"}]})");
    // This separator is given a title and no photo, unlike the one in the slot test.
    const ImageModel sep = make_separator_image("کفش", 0);
    const QImage page = Compose{&t, ComposeMode::Pdf, 150.0 / 72, &sep}.run();
    // A5 is 148 x 210 mm, or about 419.5 x 595.3 points; times 150/72 this rounds to 874 x 1240.
    EXPECT_EQ(page.size(), QSize(874, 1240));
    // Each pixel must be white, so neither the template's green background nor its red rect may
    // appear on such a page.
    EXPECT_EQ(count_of(page, kWhite), page.width() * page.height());
}

// ---------------------------------------------------------------------------
// Background images

TEST(PageCompositor, RepeatTilesKeepTheFilePixelSize) {
    TempDir dir;
    QImage tile(100, 100, QImage::Format_RGB32);
    tile.fill(kGreen);
    // One red pixel in the tile's corner lets the test count tiles by counting red pixels.
    tile.setPixel(0, 0, kRed);
    const std::string path = save(tile, dir / "tile.png");
    const Value t = make_template(R"({"page": {"size": "A4", "background_image": ")" + path +
                                  R"(", "background_image_fit": "repeat"}})");
    // (No first image: the preview then draws no fallback over the tiles.)
    const QImage page = Compose{&t, ComposeMode::Preview, 150.0 / 72, nullptr}.run();
    // Stops the test when the size is wrong, because the probes below read near the page's far
    // corner.
    ASSERT_EQ(page.size(), QSize(1240, 1754));
    // 13 columns and 18 rows, one marker per tile at multiples of 100.
    EXPECT_EQ(count_of(page, kRed), 13 * 18);
    EXPECT_EQ(page.pixel(1200, 1700), kRed);
    EXPECT_EQ(page.pixel(1239, 1753), kGreen);  // the last column 40 wide, the last row 54 high
    // At the preview's scale the same tiles are 100 points each.
    const QImage preview = Compose{&t, ComposeMode::Preview, 1.0, nullptr}.run();
    // The page is now 595 x 842, which takes 6 columns and 9 rows of the same 100 pixel tiles.
    EXPECT_EQ(count_of(preview, kRed), 6 * 9);
}

TEST(PageCompositor, BackgroundFitsAndPositions) {
    TempDir dir;
    // One image is limited by the page's height and the other by its width, so the position moves
    // the first sideways and the second up or down.
    const std::string tall = solid(dir, "tall.png", 100, 400, kRed);
    const std::string wide = solid(dir, "wide.png", 400, 100, kRed);
    struct Case {
        std::string image, fit, position;
        QRect red;
    };
    // On the 600 x 800 page "contain" gives 200 x 800 (tall) or 600 x 150 (wide).
    const std::vector<Case> cases = {
        {tall, "contain", "bottom_right", QRect(400, 0, 200, 800)},
        {wide, "contain", "bottom_right", QRect(0, 650, 600, 150)},
        {tall, "contain", "top_left", QRect(0, 0, 200, 800)},
        {wide, "contain", "top_left", QRect(0, 0, 600, 150)},
        {tall, "contain", "center", QRect(200, 0, 200, 800)},
        {wide, "contain", "center", QRect(0, 325, 600, 150)},
        {wide, "odd", "bottom", QRect(0, 650, 600, 150)},
        {wide, "fill", "center", QRect(0, 0, 600, 800)},
        {wide, "cover", "left", QRect(0, 0, 600, 800)},
    };
    for (const auto& c : cases) {
        // The fit and position are pasted in as plain text; the last piece closes the quote and
        // page_template adds the closing brace.
        const Value t = page_template("[]", R"(, "background_image": ")" + c.image + R"(", "background_image_fit": ")" +
                                                c.fit + R"(", "background_image_position": ")" + c.position + "\"");
        EXPECT_EQ(box_of(Compose{&t, ComposeMode::Preview, 1.0, nullptr}.run(), kRed), c.red) << c.fit << " " << c.position;
    }
}

TEST(PageCompositor, BackgroundPathsRelativeMissingAndBroken) {
    TempDir dir;
    // The store has to exist before the next line, as that saves a picture into its assets folder.
    TemplateManager store(dir / "templates");
    solid(dir, "templates/assets/bg.png", 10, 10, kRed);
    // The file exists but cannot be decoded, which must be reported differently from a missing
    // file.
    test::write_file(dir / "broken.png", "not an image");
    struct Case {
        std::string path;
        QRgb corner;
        std::string level, text;
    };
    // A relative path is looked up in the template store. A missing file leaves a warning, while
    // an unreadable picture or a path climbing above the store leaves an error. In these three
    // cases the page is still composed, with its plain grey background.
    const std::vector<Case> cases = {
        {"assets/bg.png", kRed, "", ""},
        {(dir / "none.png").string(), kGrey, "WARNING", "⚠️ Preview: Background image path exists but file not found: "},
        {(dir / "broken.png").string(), kGrey, "ERROR", "❌ خطا در بارگذاری عکس پسزمینه در پیشنمایش: "},
        {"../../outside.png", kGrey, "ERROR", "❌ خطا در resolve مسیر عکس پسزمینه در Preview: "},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a message cannot be credited to the wrong path.
        app_logger().clear_recent_logs();
        const Value t = page_template("[]", R"(, "background_image": ")" + c.path + R"(", "background_image_fit": "fill")");
        Compose run{&t, ComposeMode::Preview, 1.0, nullptr};
        run.store = &store;
        EXPECT_EQ(run.run().pixel(0, 0), c.corner) << c.path;
        if (!c.level.empty()) {
            EXPECT_TRUE(logged(c.level, c.text)) << c.path;
        }
    }
}

// ---------------------------------------------------------------------------
// Field texts

TEST(PageCompositor, FieldValuesDrawnUnlessEmpty) {
    TempDir dir;
    // The one-pixel main_image slot counts as drawn, which keeps the fallback photo off the page.
    // Each text has its own colour, so box_of can tell which field was drawn.
    const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 300, "height": 200}},
        "fields": [
          {"id": "a", "position": {"x": 20, "y": 20}, "font_size": 30, "align": "left", "color": "#FF0000"},
          {"id": "b", "type": "paragraph", "position": {"x": 20, "y": 100}, "size": {"width": 200, "height": 60},
           "font_size": 30, "align": "left", "color": "#0000FF"},
          {"id": "c", "type": "form_field", "position": {"x": 200, "y": 10}, "size": {"width": 60, "height": 20}}],
        "decorations": [{"type": "main_image", "position": {"x": 0, "y": 0}, "size": {"width": 1, "height": 1}}]})");
    struct Case {
        Value a, b;
        bool red, blue;
    };
    // Zero counts as a value, both as text and as a number, and is drawn. A field whose key is
    // missing from the metadata draws nothing.
    const std::vector<Case> cases = {
        {"0", "", true, false},
        {"", "0", false, true},
        {0, Value(), true, false},
        {Value(), "متن", false, true},
    };
    // A white photo on a white page cannot be mistaken for either field's text.
    ImageModel img(solid(dir, "w.png", 1, 1, kWhite));
    for (size_t i = 0; i < cases.size(); ++i) {
        img.meta() = Value::object();
        // A null value leaves the key out of the metadata altogether, which is the case of a field
        // never filled in.
        if (!cases[i].a.is_null()) img.meta()["a"] = cases[i].a;
        if (!cases[i].b.is_null()) img.meta()["b"] = cases[i].b;
        img.meta()["c"] = "not drawn as text";
        const QImage page = Compose{&t, ComposeMode::Pdf, 1.0, &img}.run();
        EXPECT_EQ(!box_of(page, kRed).isNull(), cases[i].red) << i;
        EXPECT_EQ(!box_of(page, kBlue).isNull(), cases[i].blue) << i;
        // Form fields get no text and, in the PDF, no box.
        EXPECT_EQ(page.pixel(200, 10), kWhite) << i;
    }
}

TEST(PageCompositor, FieldsBoundToSlotsTakeThatImagesValue) {
    TempDir dir;
    // Both slots are one pixel in size, so the photos do not get in the way of the texts. The
    // title names no slot and takes the first image's value, while the subtitle is bound to slot
    // 1.
    const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 400, "height": 200}},
        "decorations": [
          {"type": "main_image", "id": "m0", "position": {"x": 0, "y": 0}, "size": {"width": 1, "height": 1}},
          {"type": "main_image", "id": "m1", "position": {"x": 1, "y": 0}, "size": {"width": 1, "height": 1}}],
        "fields": [
          {"id": "title", "position": {"x": 20, "y": 20}, "font_size": 30, "align": "left", "color": "#FF0000"},
          {"id": "subtitle", "image_slot": 1, "position": {"x": 20, "y": 120}, "font_size": 30, "align": "left", "color": "#0000FF"}]})");
    ImageModel a(solid(dir, "a.png", 1, 1, kWhite)), b(solid(dir, "b.png", 1, 1, kWhite));
    a.meta()["title"] = "AAA";
    a.meta()["subtitle"] = "A";
    // Far longer than the first image's subtitle "A", so the width of the drawn text shows which
    // image the value came from.
    b.meta()["subtitle"] = "BBBBBBBBBB";
    const std::vector<ImageModel> page{a, b};
    const QImage img = Compose{&t, ComposeMode::Pdf, 1.0, &page[0], page}.run();
    // Ten letters are well over twice as wide as three in the same size; the first image's single
    // letter would fail this.
    EXPECT_GT(box_of(img, kBlue).width(), 2 * box_of(img, kRed).width());
    // A slot without an image leaves its fields empty.
    const std::vector<ImageModel> alone{a};
    const QImage img2 = Compose{&t, ComposeMode::Pdf, 1.0, &alone[0], alone}.run();
    // The first image has a subtitle of its own, but it must not stand in for the missing second
    // image.
    EXPECT_TRUE(box_of(img2, kBlue).isNull());
    EXPECT_FALSE(box_of(img2, kRed).isNull());
}

TEST(PageCompositor, PreviewDrawsFormFieldBoxes) {
    const Value t = make_template(R"({"page": {"size": "Custom", "custom_size": {"width": 300, "height": 200},
                                               "background_color": "#00FF00"},
        "fields": [{"id": "qty", "type": "form_field", "position": {"x": 50, "y": 40}, "size": {"width": 100, "height": 30},
                    "color": "#0000FF"}]})");
    TempDir dir;
    // The fallback photo is a single pixel at about (149, 99), below the box, so it cannot touch
    // the probes.
    ImageModel img(solid(dir, "w.png", 1, 1, kRed));
    const QImage preview = Compose{&t, ComposeMode::Preview, 1.0, &img}.run();
    // The box covers 50..150 by 40..70 with both corners on its outline, and (52, 68) lies inside
    // it. The PDF leaves that place in the page's green.
    EXPECT_EQ(preview.pixel(50, 40), kBlue);
    EXPECT_EQ(preview.pixel(150, 70), kBlue);
    EXPECT_EQ(preview.pixel(52, 68), kWhite);
    const QImage pdf = Compose{&t, ComposeMode::Pdf, 1.0, &img, {}, ImageProcessor::load_image_with_rotation(img.path)}.run();
    EXPECT_EQ(pdf.pixel(52, 68), kGreen);
}

// ---------------------------------------------------------------------------
// Defaults, decoding and threads

TEST(PageCompositor, PreviewDefaultsAreFilledBeforeAndOnlyWhereMissing) {
    // The slot ids matter: a key such as "adjustments_b" belongs to the slot with that id.
    const Value config = Value::parse(R"({"decorations": [
        {"type": "main_image", "id": "a"}, {"type": "main_image", "id": "b"}, {"type": "main_image", "id": "c"}]})");
    std::vector<ImageModel> page(3);
    page[0].meta()["adjustments"] = {{"offset_x", 5}, {"offset_y", 0}, {"scale", 1}};
    // Only the slot's own key is set here. That must be enough to keep the general default from
    // being added, because the image already has adjustments for its slot.
    page[1].meta()["adjustments_b"] = {{"scale", 2}};
    // An empty map counts as missing and is filled with the defaults.
    page[2].meta()["adjustments"] = Value::object();
    // A copy made after page[0] got its values, so the first record and the first page image agree
    // as they go in.
    ImageModel first = page[0];
    fill_preview_adjustment_defaults(config, first, page);
    const Value def = {{"offset_x", 0.0}, {"offset_y", 0.0}, {"scale", 1.0}};
    EXPECT_EQ(page[0].meta()["adjustments"]["offset_x"], 5);
    EXPECT_FALSE(page[1].meta().contains("adjustments"));
    EXPECT_EQ(page[2].meta()["adjustments"], def);

    // Without page images, the first record is the one that gets the defaults.
    ImageModel single;
    fill_preview_adjustment_defaults(Value::object(), single);
    EXPECT_EQ(single.meta()["adjustments"], def);

    // A scale below 0.1 is raised to 0.1 unless the second argument turns this off.
    EXPECT_EQ(read_adjustments(Value{{"adjustments", {{"scale", 0.05}}}}), (Adjustments{0, 0, 0.1}));
    EXPECT_EQ(read_adjustments(Value{{"adjustments", {{"scale", 0.05}}}}, false), (Adjustments{0, 0, 0.05}));
    // The slot's own map is not merged with the general one: the offset of 3 is lost and counts as
    // 0. The scale may also be a numeric string.
    EXPECT_EQ(slot_adjustments(Value{{"adjustments", {{"offset_x", 3}}}, {"adjustments_s", {{"scale", "2"}}}}, "s"),
              (Adjustments{0, 0, 2}));
}

namespace {

// A JPEG with an EXIF orientation tag of 6 (turn clockwise to show).
std::string exif_jpeg(const fs::path& path, const QImage& stored) {
    // The photo is encoded in memory first, so that the orientation segment can be put into the
    // byte stream before the file is written.
    QByteArray jpg;
    QBuffer buf(&jpg);
    buf.open(QIODevice::WriteOnly);
    stored.save(&buf, "JPEG", 95);
    // The lengths are passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01\0\x06\0\0", 12);
    tiff += QByteArray(4, '\0');
    const QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray seg;
    seg += char(0xFF);
    seg += char(0xE1);
    // The segment's length is written high byte first and includes its own two bytes. The payload
    // is 6 + 8 + 2 + 12 + 4 = 32 bytes, so the value is 34.
    seg += char((app1.size() + 2) >> 8);
    seg += char((app1.size() + 2) & 0xff);
    seg += app1;
    QFile f(QString::fromStdString(path.string()));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    // A JPEG starts with a two-byte marker, and the new segment goes directly behind it. The file
    // is closed when `f` goes out of scope, before the caller can open it.
    f.write(jpg.left(2) + seg + jpg.mid(2));
    return path.string();
}

QImage gradient_photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // Red grows to the right, green grows downwards and blue jumps at the middle, so the corners
    // have different colours and a wrong turn or mirroring shows in a pixel's value.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x < w / 2) ? 40 : 220));
    return img;
}

// The average difference per colour channel, from 0 to 255. Both images must have the same size,
// since `b` is read at the coordinates of `a`.
double mean_difference(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(PageCompositor, ReducedDecodingKeepsGeometryAndOrientation) {
    TempDir dir;
    // Stored 1600 x 800, shown 800 x 1600 (EXIF), then turned 90 more by the
    // record: 1600 x 800 again, in a slot that needs far fewer pixels.
    const std::string path = exif_jpeg(dir / "photo.jpg", gradient_photo(1600, 800));
    ImageModel img(path);
    // The turn is stored as text, so this also covers reading the rotation from a string.
    img.meta()["rotation"] = "90";
    // The same photo is used twice, once fitted and once stretched, because the two kinds of slot
    // need different numbers of pixels from it.
    const Value t = page_template(R"([
        {"type": "main_image", "position": {"x": 20, "y": 30}, "size": {"width": 300, "height": 300}, "resize_image": false},
        {"type": "main_image", "position": {"x": 20, "y": 400}, "size": {"width": 250, "height": 100}}])");
    const std::vector<ImageModel> page{img, img};
    // The request is filled by hand because the Compose helper does not set reduced_decode.
    ComposeRequest r;
    r.mode = ComposeMode::Pdf;
    r.template_record = &t;
    r.first_record = &page[0];
    r.page_images = page;
    r.reduced_decode = false;
    const QImage full = compose_page(r);
    r.reduced_decode = true;
    const QImage reduced = compose_page(r);
    // Decoding at a smaller size changes single pixels slightly, so the pages are compared on
    // average. A shifted or turned photo would go far beyond 1.5.
    EXPECT_LT(mean_difference(full, reduced), 1.5);
    // The fitted slot: 300 x 150 centred vertically, the picture upright.
    const QImage whole = ImageProcessor::load_image_with_rotation(path, 90);
    ASSERT_EQ(whole.size(), QSize(1600, 800));
    // 1600 x 800 fitted into 300 x 300 gives 300 x 150, so it starts at 30 + 75 = 105. The rows
    // just above and just below that edge are tested in both pages.
    EXPECT_EQ(full.pixel(100, 104), kGrey);   // above the fitted photo (y 105 .. 254)
    EXPECT_NE(full.pixel(100, 106), kGrey);
    EXPECT_EQ(reduced.pixel(100, 104), kGrey);
    EXPECT_NE(reduced.pixel(100, 106), kGrey);
    // The same corners in both: the shown top-left is the stored bottom-left
    // after the two turns.
    const QRgb shown = whole.pixel(10, 10);
    // This pixel is 2 right and 2 down from the photo's corner at (20, 105). One drawn pixel
    // stands for 1600 / 300 = 5.3 photo pixels, which leads back to about (10, 10) in the whole
    // photo. The tolerance of 30 allows for resampling and JPEG loss and is still far less than
    // the change from one corner to another.
    const QRgb drawn = reduced.pixel(22, 107);
    EXPECT_NEAR(qRed(drawn), qRed(shown), 30);
    EXPECT_NEAR(qGreen(drawn), qGreen(shown), 30);
}

TEST(PageCompositor, PagesComposedInParallelMatchOneByOne) {
    TempDir dir;
    std::vector<ImageModel> images;
    // Each photo has its own width, from 640 to 752, and its own title, so a page that picked up
    // another page's photo or text would differ.
    for (int i = 0; i < 8; ++i) {
        const std::string p = (dir / QString("p%1.jpg").arg(i).toStdString()).string();
        ASSERT_TRUE(gradient_photo(640 + 16 * i, 480).save(QString::fromStdString(p), "JPEG", 90));
        images.emplace_back(p);
        images.back().meta()["title"] = "محصول " + std::to_string(i);
    }
    Value t = page_template(R"([
        {"type": "main_image", "position": {"x": 20, "y": 30}, "size": {"width": 260, "height": 300}},
        {"type": "main_image", "position": {"x": 300, "y": 30}, "size": {"width": 260, "height": 300}, "resize_image": false},
        {"type": "ellipse", "position": {"x": 100, "y": 500}, "size": {"width": 80, "height": 40}, "fill": "#123456", "opacity": 0.5}])");
    t["config"]["fields"] = Value::parse(R"([{"id": "title", "position": {"x": 580, "y": 600}, "font_size": 24}])");
    // Composes page p from images 2p and 2p + 1. The template and the images are captured by
    // reference and read by several threads at once, so they must not be changed while the futures
    // are running.
    auto page_of = [&](int p) {
        ComposeRequest r;
        r.mode = ComposeMode::Pdf;
        r.scale = 2.0;
        r.template_record = &t;
        r.first_record = &images[static_cast<size_t>(2 * p)];
        // The span points into the vector's memory, so adding images after this point could leave
        // it dangling.
        r.page_images = std::span<const ImageModel>(images).subspan(static_cast<size_t>(2 * p), 2);
        // Each page stays on one thread, so the parallel work comes from the calls below and not
        // from inside a page.
        r.max_threads = 1;
        return compose_page(r);
    };
    std::vector<QImage> serial;
    // The pages made one after another are the reference for the parallel ones.
    for (int p = 0; p < 4; ++p) serial.push_back(page_of(p));
    std::vector<std::future<QImage>> futures;
    // std::launch::async demands a separate thread; the default policy may put off the work until
    // get() and would then run the pages one by one.
    for (int p = 0; p < 4; ++p) futures.push_back(std::async(std::launch::async, page_of, p));
    // get() waits for the page and rethrows an exception from its thread. The comparison allows no
    // tolerance, so the result must not depend on how the threads are scheduled.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(futures[static_cast<size_t>(p)].get(), serial[static_cast<size_t>(p)]) << p;
}
