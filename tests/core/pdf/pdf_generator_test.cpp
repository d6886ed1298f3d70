/*
 * Runs PDFGenerator end to end on small pictures made here and reads the PDFs back through MuPDF,
 * poppler and qpdf. The config picks the road: without a template a photo gets its own page, with
 * one the page composer draws pages that can take several photos, and image-list tables replace
 * both. A test sets the template store and the hooks first, calls create_pdf once per generator,
 * and then reads result(), last_error() or the file. fake_compose mostly stands in for the real
 * compositor; composers may run on several threads at once, so tests that record in them use a
 * lock or atomics.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include "core/imagelist/image_list_table_builder.h"
#include "core/imaging/image_processor.h"
#include "core/imaging/parallel.h"
#include "core/pdf/pdf_generator.h"
#include "core/pdf/pdf_writer.h"
#include "core/performance/performance_manager.h"
#include "core/templates/template_record.h"
#include "pdf_test_helpers.h"
#include "support/test_support.h"

using namespace mirvalto;
using namespace mirvalto::test;

namespace {

// A4 in points without rounding: 210 mm / 25.4 * 72 = 595.2756 and 297 mm / 25.4 * 72 = 841.8898.
constexpr double A4_W = 595.2755905511812, A4_H = 841.8897637795277;

// Needs all three signs: exit code 0, no WARNING in the output, and the closing line of a full
// check. The last one also fails the test when qpdf printed nothing. Its error output is read too,
// as 2>&1 joins the two.
bool qpdf_clean(const std::filesystem::path& p) {
    int rc = -1;
    const std::string out = run_command("qpdf --check " + quote(p) + " 2>&1", &rc);
    return rc == 0 && out.find("WARNING") == std::string::npos &&
           out.find("No syntax or stream encoding errors") != std::string::npos;
}

// Every page rendered by poppler at `dpi`, in page order.
std::vector<QImage> render_pages(const std::filesystem::path& pdf, int dpi, const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    // pdftoppm pads the page number to a fixed width, so 26 pages give p-01.png to p-26.png and
    // sorting by name keeps them in page order.
    run_command("pdftoppm -png -r " + std::to_string(dpi) + " " + quote(pdf) + " " + quote(dir / "p") + " 2>&1");
    QStringList names = QDir(QString::fromStdString(dir.string())).entryList({"p-*.png"}, QDir::Files, QDir::Name);
    std::vector<QImage> out;
    for (const auto& n : names) out.emplace_back(QString::fromStdString(dir.string()) + "/" + n);
    return out;
}

// A JPEG with an EXIF orientation tag (1..8) placed right after SOI.
std::string with_exif_orientation(const std::string& jpeg, int orientation) {
    // The lengths are given because these bytes contain zeros, at which a plain string literal
    // would end. II means little-endian, 0x2A is the TIFF mark, and 8 is the offset of the first
    // directory.
    std::string tiff = std::string("II\x2A\x00", 4) + std::string("\x08\x00\x00\x00", 4);
    tiff += std::string("\x01\x00", 2);                                   // one entry
    tiff += std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);           // 0x0112, SHORT, count 1
    // A SHORT fills the first two of the entry's four value bytes, low byte first, so three zeros
    // follow the orientation.
    tiff += static_cast<char>(orientation);
    tiff += std::string("\x00\x00\x00", 3);
    tiff += std::string("\x00\x00\x00\x00", 4);                           // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length is big-endian and counts its own two bytes: 6 bytes of Exif header and 26
    // of TIFF make 32, so 34 is stored as 0x00 0x22.
    const size_t len = payload.size() + 2;
    std::string seg = "\xFF\xE1";
    seg += static_cast<char>((len >> 8) & 0xFF);
    seg += static_cast<char>(len & 0xFF);
    return jpeg.substr(0, 2) + seg + payload + jpeg.substr(2);
}

// Indexed top left, top right, bottom left, bottom right, the same order in which corner_colours
// samples.
const QColor QUADRANTS[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 60, 220), QColor(240, 220, 20)};

// Four flat quadrants (red, green / blue, yellow), so that every turn and
// mirror puts a different colour into each corner.
QImage quadrant_picture(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, w / 2, h / 2, QUADRANTS[0]);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QUADRANTS[1]);
    p.fillRect(0, h / 2, w / 2, h - h / 2, QUADRANTS[2]);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QUADRANTS[3]);
    return img;
}

int nearest_quadrant(const QColor& c) {
    int best = -1;
    double best_d = 1e18;
    for (int i = 0; i < 4; ++i) {
        const double d = std::pow(c.red() - QUADRANTS[i].red(), 2) + std::pow(c.green() - QUADRANTS[i].green(), 2) +
                         std::pow(c.blue() - QUADRANTS[i].blue(), 2);
        if (d < best_d) best_d = d, best = i;
    }
    // A colour must lie within a squared distance of 10800, about 60 off in each channel, which
    // allows for JPEG loss. White is 56675 from the nearest quadrant, yellow, and gives -1, so an
    // empty page is not taken for a picture.
    return best_d < 60 * 60 * 3 ? best : -1;
}

// The quadrant colours at the centres of the four quarters of a rectangle.
std::array<int, 4> corner_colours(const QImage& img, double x, double y, double w, double h) {
    std::array<int, 4> out{};
    // Samples at a quarter and three quarters of each side, well away from the joins where scaling
    // and JPEG mix the colours.
    const double fx[4] = {0.25, 0.75, 0.25, 0.75}, fy[4] = {0.25, 0.25, 0.75, 0.75};
    for (int k = 0; k < 4; ++k)
        out[static_cast<size_t>(k)] =
            nearest_quadrant(img.pixelColor(static_cast<int>(x + fx[k] * w), static_cast<int>(y + fy[k] * h)));
    return out;
}

ImageModel model(const std::filesystem::path& p, int rotation = 0) {
    ImageModel m(p.string());
    if (rotation) m.meta()["rotation"] = std::to_string(rotation);
    return m;
}

// A store with one template of `slot_count` main_image slots and a text form field.
void write_template(const std::filesystem::path& dir, const std::string& id, int slot_count, const std::string& size = "A5",
                    const std::string& orientation = "portrait") {
    Value t = Value::object();
    t["id"] = id;
    t["name"] = "Test";
    Value cfg = Value::object();
    cfg["page"] = Value{{"size", size}, {"orientation", orientation}, {"background_color", "#FFFFFF"}};
    Value decos = Value::array();
    // Slots are 50 wide and start 60 apart, at x = 10, 70, 130, so they do not overlap.
    for (int k = 0; k < slot_count; ++k)
        decos.push_back(Value{{"type", "main_image"}, {"id", "main_image_" + std::to_string(k)},
                              {"position", {{"x", 10 + 60 * k}, {"y", 10}}}, {"size", {{"width", 50}, {"height", 50}}}});
    cfg["decorations"] = decos;
    // Of the two fields only qty is a form_field and gives a widget; name is plain text.
    cfg["fields"] = Value::array({Value{{"id", "name"}, {"type", "text"}},
                                  Value{{"id", "qty"}, {"type", "form_field"}, {"field_type", "text"},
                                        {"position", {{"x", 20}, {"y", 30}}}, {"size", {{"width", 80}, {"height", 20}}},
                                        {"default_value", "1"}}});
    t["config"] = cfg;
    std::filesystem::create_directories(dir);
    // The generator finds a template by its id, so the file name has to be the id with .json.
    write_file(dir / (id + ".json"), t.dump(2));
}

// A composer in place of the real one: a page-sized gradient whose corner
// carries the colour of the page's first image.
QImage fake_compose(const QImage& first, const Value& tmpl, const CatalogConfig&, const Value&, int,
                    const ImageList*, const ImageModel*, double scale) {
    const PageSize size = get_page_size_from_template(tmpl);
    // Rounds as the size checks in the tests do, and keeps at least one pixel so that a tiny page
    // is still a valid picture.
    const int w = std::max(1, static_cast<int>(std::nearbyint(size.first * scale)));
    const int h = std::max(1, static_cast<int>(std::nearbyint(size.second * scale)));
    QImage page = test_picture(w, h);
    QPainter p(&page);
    // Paints the first photo's top-left pixel over a quarter of the width and height, so a page
    // depends on the photo it was made from.
    p.fillRect(0, 0, w / 4, h / 4, first.pixelColor(0, 0));
    return page.convertToFormat(QImage::Format_RGB32);
}

// Gives a test a temporary directory of inputs: JPEGs of differing width, one PNG, and a .jpg that
// exists but cannot be decoded. Tests also write their PDFs into dir, so the object must live as
// long as they are read.
struct Photos {
    TempDir dir;
    std::vector<std::filesystem::path> jpegs;
    std::filesystem::path png;
    std::filesystem::path broken;
    explicit Photos(int count = 3) {
        for (int i = 0; i < count; ++i) {
            jpegs.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
            write_file(jpegs.back(), qt_jpeg(test_picture(160 + 20 * i, 120), 90));
        }
        png = dir / "shape.png";
        write_file(png, qt_png(test_picture(90, 140)));
        broken = dir / "broken.jpg";
        write_file(broken, "not a picture at all");
    }
};

// callback() captures this, so the log has to outlive the run it is passed to and must not be
// moved meanwhile.
struct ProgressLog {
    std::vector<std::pair<int, int>> calls;
    PdfProgressCallback callback() {
        return [this](int c, int t) { calls.emplace_back(c, t); };
    }
};

}  // namespace

// At print quality a JPEG's file bytes go into the PDF as they are, which the raw stream
// comparison proves. The PNG has no JPEG bytes to keep, so for page 3, counted from 0, its pixel
// size is checked.
TEST(PdfGeneratorNoTemplate, PrintKeepsEveryFilesBytesOnPagesOfThePageSize) {
    Photos photos;
    const std::vector<std::pair<std::string, PageSize>> cases = {{"A4", {A4_W, A4_H}}, {"Letter", {612, 792}}};
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        CatalogConfig cfg;
        cfg.output_quality = OutputQuality::Print;
        cfg.page_size = size;
        ImageList images;
        for (const auto& j : photos.jpegs) images.push_back(model(j));
        images.push_back(model(photos.png));
        const auto out = photos.dir / ("print_" + name + ".pdf");
        PDFGenerator gen(cfg);
        ProgressLog progress;
        ASSERT_TRUE(gen.create_pdf(images, out, progress.callback())) << gen.last_error();
        EXPECT_EQ(gen.pages_written(), 4);

        const PdfInfo info = read_pdf(out);
        ASSERT_TRUE(info.ok) << info.error;
        ASSERT_EQ(info.page_sizes.size(), 4u);
        for (auto [w, h] : info.page_sizes) {
            EXPECT_NEAR(w, size.first, 0.01);
            EXPECT_NEAR(h, size.second, 0.01);
        }
        // The title when the config sets no catalogue name.
        EXPECT_EQ(info.title, "Catalog");
        for (size_t i = 0; i < photos.jpegs.size(); ++i)
            EXPECT_EQ(mupdf_first_image_raw_stream(out, static_cast<int>(i)), read_file(photos.jpegs[i]))
                << "page " << i;
        EXPECT_EQ(mupdf_first_image(out, 3).size(), QSize(90, 140));
        EXPECT_TRUE(qpdf_clean(out));
        // One report per photo, each with the count stored so far.
        ASSERT_EQ(progress.calls.size(), 4u);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(progress.calls[k], std::make_pair(static_cast<int>(k) + 1, 4));
    }
}

// Reference colours come from ImageProcessor, which turns the pixels, and are compared with the
// page as poppler draws it. A tag or rotation handled wrongly on the page thus shows as a colour
// in the wrong corner.
TEST(PdfGeneratorNoTemplate, OrientationTagAndRotationTurnThePageNotThePixels) {
    TempDir dir;
    const std::string plain = qt_jpeg(quadrant_picture(160, 100), 95);
    struct Case {
        int exif;
        int rotation;
    };
    std::vector<Case> cases;
    // Eight tags with three rotations give 24 pictures, and the two half turns below make 26, one
    // per page.
    for (int exif = 1; exif <= 8; ++exif)
        for (int rotation : {0, 90, 270}) cases.push_back({exif, rotation});
    cases.push_back({1, 180});
    cases.push_back({6, 180});

    ImageList images;
    std::vector<std::array<int, 4>> expected;
    for (size_t k = 0; k < cases.size(); ++k) {
        const auto path = dir / ("o" + std::to_string(k) + ".jpg");
        write_file(path, with_exif_orientation(plain, cases[k].exif));
        images.push_back(model(path, cases[k].rotation));
        const QImage upright = ImageProcessor::load_image_with_rotation(path.string(), cases[k].rotation);
        expected.push_back(corner_colours(upright, 0, 0, upright.width(), upright.height()));
        // Checks the references as well: if both sides gave -1, two unrecognised corners would
        // compare as equal.
        for (int c : expected.back()) ASSERT_GE(c, 0);
    }

    for (const std::string quality : {"print", "standard"}) {
        SCOPED_TRACE(quality);
        CatalogConfig cfg;
        cfg.output_quality = output_quality_from_key(quality);
        const auto out = dir / (quality + ".pdf");
        PDFGenerator gen(cfg);
        ASSERT_TRUE(gen.create_pdf(images, out)) << gen.last_error();
        if (quality == "print") {
            // Case 3 is tag 2 without rotation, a mirrored picture, and its bytes are still the
            // file's own.
            EXPECT_EQ(mupdf_first_image_raw_stream(out, 3), read_file(dir / "o3.jpg"));
        }
        EXPECT_TRUE(qpdf_clean(out));
        const int dpi = 36;
        const auto pages = render_pages(out, dpi, dir / ("render_" + quality));
        ASSERT_EQ(pages.size(), cases.size());
        for (size_t k = 0; k < cases.size(); ++k) {
            SCOPED_TRACE("exif " + std::to_string(cases[k].exif) + " rotation " + std::to_string(cases[k].rotation));
            const QImage upright = ImageProcessor::load_image_with_rotation(images[k].path, cases[k].rotation);
            // Uses the upright size, so a quarter turn swaps the sides: the 160 x 100 picture with
            // tag 6 is placed as 100 x 160.
            const auto box = pdf_generator_detail::place_on_page(A4_W, A4_H, cfg.image_margin, upright.width(),
                                                                 upright.height(), true, true);
            const double s = dpi / 72.0;
            // The box is in points from the page's lower edge, the rendered image in pixels from
            // its top. At 36 dpi s is 0.5, half a pixel per point.
            const double top = (A4_H - box.y - box.height) * s;
            EXPECT_EQ(corner_colours(pages[k], box.x * s, top, box.width * s, box.height * s), expected[k]);
            // The margin around the picture stays white.
            EXPECT_EQ(pages[k].pixelColor(2, 2), QColor(Qt::white));
        }
    }
}

// These qualities write JPEG streams of their own, PNG input included, with the rotation applied
// to the pixels: 160 x 120 turned by 90 is stored as 120 x 160. FF D8 is the marker that opens a
// JPEG.
TEST(PdfGeneratorNoTemplate, StandardAndCompressedReencodeWithTheRotation) {
    Photos photos(1);
    for (const std::string quality : {"standard", "compressed"}) {
        SCOPED_TRACE(quality);
        CatalogConfig cfg;
        cfg.output_quality = output_quality_from_key(quality);
        cfg.catalog_name = "بهار";
        const auto out = photos.dir / (quality + ".pdf");
        ImageList images{model(photos.jpegs[0], 90), model(photos.png)};
        PDFGenerator gen(cfg);
        ASSERT_TRUE(gen.create_pdf(images, out)) << gen.last_error();
        const PdfInfo info = read_pdf(out);
        ASSERT_EQ(info.page_sizes.size(), 2u);
        EXPECT_EQ(info.title, "بهار");
        const std::string raw = mupdf_first_image_raw_stream(out, 0);
        EXPECT_NE(raw, read_file(photos.jpegs[0]));
        EXPECT_EQ(raw.substr(0, 2), "\xFF\xD8");
        EXPECT_EQ(mupdf_first_image(out, 0).size(), QSize(120, 160));  // turned a quarter
        EXPECT_EQ(mupdf_first_image_raw_stream(out, 1).substr(0, 2), "\xFF\xD8");
        EXPECT_TRUE(qpdf_clean(out));
    }
}

TEST(PdfGeneratorNoTemplate, BadPhotosAreLeftOutAndNamedInTheResult) {
    Photos photos(2);
    CatalogConfig cfg;
    ImageList images{model(photos.jpegs[0]), model(photos.broken), model(photos.dir / "gone.jpg"),
                     model(photos.jpegs[1])};
    const auto out = photos.dir / "mixed.pdf";
    PDFGenerator gen(cfg);
    ProgressLog progress;
    ASSERT_TRUE(gen.create_pdf(images, out, progress.callback())) << gen.last_error();
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.page_sizes.size(), 2u);
    EXPECT_NEAR(info.page_sizes[0].first, A4_W, 0.01);
    ASSERT_EQ(progress.calls.size(), 4u);
    // A skipped photo is reported too, but the first number counts stored photos, so the last of
    // four calls is 2 of 4.
    EXPECT_EQ(progress.calls.back(), std::make_pair(2, 4));
    const PdfRunResult& r = gen.result();
    EXPECT_TRUE(r.written);
    EXPECT_EQ(r.pages_planned, 4);
    EXPECT_EQ(r.pages_written, 2);
    ASSERT_EQ(r.skipped.size(), 2u);
    // page is the photo's place in the plan counted from 1, and the name comes without its
    // directory.
    EXPECT_EQ(r.skipped[0].page, 2);
    EXPECT_EQ(r.skipped[0].name, "broken.jpg");
    EXPECT_EQ(r.skipped[1].name, "gone.jpg");
    EXPECT_FALSE(r.skipped[0].reason.empty());
    EXPECT_TRUE(r.left_out.empty());
}

TEST(PdfGeneratorFailures, FailedRunsKeepTheExistingFileAndSayWhy) {
    Photos photos(1);
    TempDir store;
    write_template(store.path(), "tpl", 1);
    write_file(store / "broken_tpl.json", "{ not json");
    const std::string old_bytes = "%PDF-1.4 the user's earlier catalogue";
    struct Case {
        const char* name;
        ImageList images;
        std::optional<std::string> template_id;
        bool failing_composer;
        bool cancel;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no images", {}, std::nullopt, false, false, "هیچ عکسی انتخاب نشده است"},
        {"no valid photo", {model(photos.broken), model(photos.dir / "gone.png")}, std::nullopt, false, false,
         "هیچ عکس معتبری برای تبدیل یافت نشد"},
        {"no page composed", {model(photos.jpegs[0]), model(photos.jpegs[0])}, "tpl", true, false,
         "هیچ صفحهای در PDF نوشته نشد"},
        {"template pages all invalid", {model(photos.broken)}, "tpl", false, false, "هیچ صفحهای در PDF نوشته نشد"},
        {"cancelled", {model(photos.jpegs[0])}, std::nullopt, false, true, "تولید PDF متوقف شد"},
        {"cancelled with template", {model(photos.jpegs[0])}, "tpl", false, true, "تولید PDF متوقف شد"},
        // A chosen template that cannot be read never turns into photo pages.
        {"missing template", {model(photos.jpegs[0])}, "no_such_template", false, false,
         "قالب «no_such_template» در پوشه قالبها یافت نشد."},
        {"unreadable template", {model(photos.jpegs[0])}, "broken_tpl", false, false,
         "فایل قالب «broken_tpl» خوانده نشد یا خراب است."},
        {"bad template id", {model(photos.jpegs[0])}, "../x", false, false, "شناسه قالب «../x» معتبر نیست."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = photos.dir / "existing.pdf";
        write_file(out, old_bytes);
        CatalogConfig cfg;
        cfg.template_id = c.template_id;
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        // A null QImage from the composer counts as a page that could not be made; with no page
        // left the run fails.
        if (c.failing_composer)
            gen.set_page_composer([](auto&&...) { return QImage(); });
        else
            gen.set_page_composer(fake_compose);
        // A cancel asked for before create_pdf must still hold, so the run may not clear the
        // request when it starts.
        if (c.cancel) gen.request_cancel();
        EXPECT_FALSE(gen.create_pdf(c.images, out));
        EXPECT_EQ(gen.last_error(), c.reason);
        EXPECT_FALSE(gen.result().written);
        EXPECT_EQ(read_file(out), old_bytes);
        EXPECT_FALSE(std::filesystem::exists(out.string() + ".tmp"));
    }
}

TEST(PdfGeneratorFailures, AFailingDiskFailsTheRunWithItsReasonAndKeepsTheOldFile) {
    Photos photos(3);
    TempDir store;
    write_template(store.path(), "tpl", 1);
    const std::string old_bytes = "%PDF-1.4 the user's earlier catalogue";
    for (const bool with_template : {true, false}) {
        SCOPED_TRACE(with_template ? "template road" : "no-template road");
        const auto out = photos.dir / "existing.pdf";
        write_file(out, old_bytes);
        CatalogConfig cfg;
        cfg.output_quality = OutputQuality::Print;
        if (with_template) cfg.template_id = "tpl";
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        gen.set_page_composer(fake_compose);
        bool ok = true;
        {
            // The inner block keeps the limit to the run itself, so the checks and the next
            // round's write_file come after it has ended.
            FileSizeLimit limit(4096);
            ok = gen.create_pdf({model(photos.jpegs[0]), model(photos.jpegs[1]), model(photos.jpegs[2])}, out);
        }
        EXPECT_FALSE(ok);
        // What happened, not that no page was made.
        EXPECT_NE(gen.last_error().find("فایل برای این دیسک بیش از حد بزرگ است"), std::string::npos)
            << gen.last_error();
        // The no-page reasons in the test above begin with this word, so finding it would mean
        // that the write error was replaced by a later one.
        EXPECT_EQ(gen.last_error().find("هیچ"), std::string::npos) << gen.last_error();
        EXPECT_EQ(read_file(out), old_bytes);
        // The target existing.pdf does not match, as the search includes a leading dot; what it
        // finds is a temporary file left under such a name.
        for (const auto& e : std::filesystem::directory_iterator(photos.dir.path()))
            EXPECT_EQ(e.path().filename().string().find(".existing.pdf"), std::string::npos) << e.path();
    }
}

TEST(PdfGeneratorFailures, ALinkPlantedBesideTheTargetIsNeverFollowed) {
    Photos photos(1);
    const auto victim = photos.dir / "victim.txt";
    write_file(victim, "precious");
    const auto out = photos.dir / "catalogue.pdf";
    // The names a writer with a fixed temporary name would use.
    for (const char* planted : {"catalogue.pdf.tmp", ".catalogue.pdf.tmp"})
        std::filesystem::create_symlink(victim, photos.dir / planted);
    CatalogConfig cfg;
    cfg.output_quality = OutputQuality::Print;
    PDFGenerator gen(cfg);
    ASSERT_TRUE(gen.create_pdf({model(photos.jpegs[0])}, out)) << gen.last_error();
    // Writing through either link would have changed victim.txt, and renaming a link onto the
    // target would have made the catalogue itself a link.
    EXPECT_EQ(read_file(victim), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    EXPECT_EQ(read_pdf(out).page_sizes.size(), 1u);
}

TEST(PdfGeneratorTemplate, PagesPerQualityWithTheirEncodingScaleAndFormFields) {
    Photos photos(3);
    TempDir store;
    write_template(store.path(), "tpl", 1, "A5", "landscape");
    struct Case {
        const char* quality;
        double scale;
        bool lossless;
    };
    // Scale is pixels per point, dpi / 72. A5 landscape is 595.28 points wide, which gives 2480
    // pixels at 300 dpi, 1240 at 150 and 976 at 118.
    const Case cases[] = {{"print", 300.0 / 72, true}, {"standard", 150.0 / 72, false}, {"compressed", 118.0 / 72, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        CatalogConfig cfg;
        cfg.template_id = "tpl";
        cfg.output_quality = output_quality_from_key(c.quality);
        cfg.catalog_name = "Spring";
        ImageList images;
        for (size_t i = 0; i < photos.jpegs.size(); ++i) {
            images.push_back(model(photos.jpegs[i]));
            // Quantities 10, 11 and 12 differ by page, so a value landing on the wrong page is
            // noticed.
            images.back().meta()["qty"] = std::to_string(10 + i);
        }
        const auto out = photos.dir / (std::string(c.quality) + "_tpl.pdf");
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        // Pages are composed on the pool, several at once and in any order.
        std::mutex mutex;
        std::map<int, QImage> composed;  // by the page's first index
        gen.set_page_composer([&](const QImage& img, const Value& t, const CatalogConfig& c, const Value& m, int index,
                                  const ImageList* page_images, const ImageModel* model, double s) {
            QImage page = fake_compose(img, t, c, m, index, page_images, model, s);
            // The lock is taken after drawing, so that it guards the map without making the pages
            // wait for one another.
            std::lock_guard lock(mutex);
            composed[index] = page;
            return page;
        });
        ProgressLog progress;
        ASSERT_TRUE(gen.create_pdf(images, out, progress.callback())) << gen.last_error();

        const PdfInfo info = read_pdf(out);
        ASSERT_TRUE(info.ok) << info.error;
        ASSERT_EQ(info.page_sizes.size(), 3u);
        for (auto [w, h] : info.page_sizes) {
            EXPECT_NEAR(w, 595.28, 0.01);  // A5 landscape
            EXPECT_NEAR(h, 419.53, 0.01);
        }
        EXPECT_EQ(info.title, "Spring");
        EXPECT_TRUE(info.display_doc_title);
        const QSize expected_px(static_cast<int>(std::nearbyint(595.28 * c.scale)),
                                static_cast<int>(std::nearbyint(419.53 * c.scale)));
        for (int p = 0; p < 3; ++p) {
            const QImage back = mupdf_first_image(out, p);
            EXPECT_EQ(back.size(), expected_px);
            const std::string raw = mupdf_first_image_raw_stream(out, p);
            EXPECT_EQ(raw.substr(0, 2) == "\xFF\xD8", !c.lossless);
            if (c.lossless) {
                // Lossless pages must equal the composed picture pixel for pixel. With one slot
                // per page the first photo's index is the page number, so at(p) finds the right
                // one.
                EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), composed.at(p));
            }
        }
        // The template's form field on every page, each page's copy its own field under the id.
        ASSERT_EQ(info.widgets.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(info.widgets[static_cast<size_t>(p)].page, p);
            EXPECT_EQ(info.widgets[static_cast<size_t>(p)].name, "qty." + std::to_string(p + 1));
            EXPECT_EQ(info.widgets[static_cast<size_t>(p)].value, std::to_string(10 + p));
            // The template counts y from the top: 419.53 - 30 - 20 = 369.53 for the lower edge.
            EXPECT_NEAR(info.widgets[static_cast<size_t>(p)].y0, 419.53 - 30 - 20, 0.01);
        }
        // Reports come in page order, even though the pages may be composed in another.
        EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        EXPECT_TRUE(qpdf_clean(out));
    }
}

TEST(PdfGeneratorTemplate, LeftOutPagesAndTheOrderFormBlocksPlace) {
    Photos photos(1);
    TempDir store;
    write_template(store.path(), "three", 3);
    // 7 entries on a three-slot template: pages start at entries 1, 4 and 7;
    // the first photo of page 2 is broken, so that page is left out.
    ImageList images;
    for (int i = 0; i < 7; ++i) images.push_back(model(i == 3 ? photos.broken : photos.jpegs[0]));
    struct Case {
        const char* name;
        Value order_form;
        std::vector<std::string> pages;  // "img" or "form"
    };
    // A left-out page keeps its number when the form is placed: with after_page 2 the form stands
    // between pages 1 and 3 although page 2 is missing. after_page may also be text, and a number
    // past the last page puts the form at the end.
    const std::vector<Case> cases = {
        {"none", nullptr, {"img", "img"}},
        {"after 2 (left out)", Value{{"enabled", true}, {"position", "after"}, {"after_page", 2}},
         {"img", "form", "img"}},
        {"after 10", Value{{"enabled", true}, {"position", "after"}, {"after_page", "10"}}, {"img", "img", "form"}},
        {"start", Value{{"enabled", true}, {"position", "start"}}, {"form", "img", "img"}},
        {"end by default", Value{{"enabled", true}}, {"img", "img", "form"}},
        // Records the settings window never writes stand at the end.
        {"after without a page", Value{{"enabled", true}, {"position", "after"}}, {"img", "img", "form"}},
        {"unknown position", Value{{"enabled", true}, {"position", "middle"}}, {"img", "img", "form"}},
        {"disabled", Value{{"enabled", false}, {"position", "start"}}, {"img", "img"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogConfig cfg;
        cfg.template_id = "three";
        if (!c.order_form.is_null()) cfg.order_form_config = OrderFormConfig::from_value(c.order_form);
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        gen.set_page_composer(fake_compose);
        // The writer gets the plan made before any page is dropped, so it sees three image pages
        // though two are written. It returns the number of pages it added.
        gen.set_order_form_writer([](PdfWriter& w, const PagePlan& plan, const ImageList&, const Value&, double,
                                     double, const PdfProgressCallback& cb) {
            EXPECT_EQ(plan.image_pages, 3);
            EXPECT_EQ(plan.form_pages, 1);
            w.begin_page(100, 100);  // a page of its own size marks the block
            w.end_page();
            if (cb) cb(1, 1);
            return 1;
        });
        ProgressLog progress;
        const auto out = photos.dir / "blocks.pdf";
        ASSERT_TRUE(gen.create_pdf(images, out, progress.callback())) << gen.last_error();
        const PdfInfo info = read_pdf(out);
        std::vector<std::string> kinds;
        for (auto [w, h] : info.page_sizes) kinds.push_back(std::abs(w - 100) < 0.01 ? "form" : "img");
        EXPECT_EQ(kinds, c.pages);
        std::vector<std::pair<int, int>> image_reports;
        // Keeps the reports on image pages, whose total is 3; the form writer reports 1 of 1. Here
        // the left-out page advances the count, unlike in runs without a template, where stored
        // photos are counted.
        for (auto pr : progress.calls)
            if (pr.second == 3) image_reports.push_back(pr);
        EXPECT_EQ(image_reports, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        // The left-out image page is counted and named.
        const PdfRunResult& r = gen.result();
        EXPECT_EQ(r.pages_written, static_cast<int>(c.pages.size()));
        // The plan includes the image page that was left out, so it is one more than what was
        // written.
        EXPECT_EQ(r.pages_planned, static_cast<int>(c.pages.size()) + 1);
        ASSERT_EQ(r.skipped.size(), 1u);
        EXPECT_EQ(r.skipped[0].name, "broken.jpg");
    }
}

TEST(PdfGeneratorTemplate, AnOrderFormThatCannotBeMadeIsReportedNotHidden) {
    Photos photos(1);
    TempDir store;
    write_template(store.path(), "tpl", 1);
    struct Case {
        const char* name;
        std::optional<std::string> template_id;
        bool writer;  // the generator's own order-form writer left in place
    };
    // The first case is the one where the form can be made; the others lack a writer or a
    // template.
    for (const Case& c : {Case{"template road", "tpl", true}, Case{"no writer", "tpl", false},
                          Case{"no template", std::nullopt, true}}) {
        SCOPED_TRACE(c.name);
        CatalogConfig cfg;
        cfg.template_id = c.template_id;
        cfg.order_form_config = OrderFormConfig::from_value(Value{{"enabled", true}, {"position", "start"}});
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        gen.set_page_composer(fake_compose);
        if (!c.writer) gen.set_order_form_writer({});
        const auto out = photos.dir / "form.pdf";
        ASSERT_TRUE(gen.create_pdf({model(photos.jpegs[0]), model(photos.jpegs[0])}, out)) << gen.last_error();
        const bool made = c.template_id && c.writer;
        EXPECT_EQ(read_pdf(out).page_sizes.size(), made ? 3u : 2u);
        const PdfRunResult& r = gen.result();
        EXPECT_EQ(r.pages_written, made ? 3 : 2);
        // Without a template the form is not part of the plan, so 2 pages are planned; with one it
        // is planned even if it cannot be written.
        EXPECT_EQ(r.pages_planned, c.template_id ? 3 : 2);
        if (made) {
            EXPECT_TRUE(r.left_out.empty());
            EXPECT_TRUE(r.skipped.empty());
            continue;
        }
        ASSERT_EQ(r.left_out.size(), 1u);
        EXPECT_NE(r.left_out[0].find("فرم سفارش"), std::string::npos);
        // A planned form page is named in skipped, as page 1 because the form stands at the start;
        // without a template there is just the left_out note.
        ASSERT_EQ(r.skipped.size(), c.template_id ? 1u : 0u);
        if (c.template_id) {
            EXPECT_EQ(r.skipped[0].page, 1);
            EXPECT_EQ(r.skipped[0].name, "فرم سفارش (صفحه 1/1)");
        }
    }
}

TEST(PdfGeneratorImageList, TablesWithoutAPageAreReportedNotHidden) {
    Photos photos(1);
    AppContext ctx;
    // An image list whose build made no page: the photo pages stand in, and the run says so.
    ctx.project.image_list_table_builder =
        std::make_shared<ImageListTableBuilder>(nullptr, "file", ImageList{}, Value::object());
    // The generator takes the context by pointer, so ctx is declared first and outlives it.
    PDFGenerator gen(CatalogConfig{}, &ctx);
    ASSERT_TRUE(gen.create_pdf({model(photos.jpegs[0])}, photos.dir / "list.pdf"));
    ASSERT_EQ(gen.result().left_out.size(), 1u);
    EXPECT_NE(gen.result().left_out[0].find("لیست تصویری"), std::string::npos);
}

TEST(PdfGeneratorTemplate, SeveralSlotsHandThePagesImagesToTheCompositor) {
    Photos photos(3);
    TempDir store;
    write_template(store.path(), "two", 2);
    CatalogConfig cfg;
    cfg.template_id = "two";
    ImageList images{model(photos.jpegs[0]), model(photos.jpegs[1]), model(photos.jpegs[2])};
    PDFGenerator gen(cfg);
    gen.set_template_store(store.path());
    std::mutex mutex;
    // Keyed by the index of the page's first photo. Three photos on two slots give pages starting
    // at 0 and 2, the last with one slot empty.
    std::map<int, std::vector<std::string>> calls;  // pages are composed on the pool, in any order
    gen.set_page_composer([&](const QImage& img, const Value& t, const CatalogConfig& c, const Value& m, int index,
                              const ImageList* page_images, const ImageModel* model, double s) {
        std::vector<std::string> paths;
        if (page_images)
            for (const auto& e : *page_images) paths.push_back(e.path);
        EXPECT_TRUE(model != nullptr);
        {
            std::lock_guard lock(mutex);
            calls.emplace(index, paths);
        }
        return fake_compose(img, t, c, m, index, page_images, model, s);
    });
    ASSERT_TRUE(gen.create_pdf(images, photos.dir / "two.pdf"));
    EXPECT_EQ(calls, (std::map<int, std::vector<std::string>>{{0, {images[0].path, images[1].path}},
                                                               {2, {images[2].path}}}));
}

TEST(PdfGeneratorTemplate, BulkRunsGiveMemoryBackEveryTwentyFivePages) {
    Photos photos(1);
    TempDir store;
    {
        // A page of 20 x 20 points without fields keeps 250 pages quick to draw and write.
        Value t = Value{{"id", "tiny"},
                        {"config",
                         {{"page", {{"size", "Custom"}, {"custom_size", {{"width", 20}, {"height", 20}}}}},
                          {"decorations", Value::array()},
                          {"fields", Value::array()}}}};
        write_file(store / "tiny.json", t.dump());
    }
    CatalogConfig cfg;
    cfg.template_id = "tiny";
    // 250 entries of one photo, enough for ten releases at 25, 50 and so on up to 250.
    ImageList images(250, model(photos.jpegs[0]));
    PDFGenerator gen(cfg);
    gen.set_template_store(store.path());
    gen.set_page_composer(fake_compose);
    std::vector<int> released;
    gen.set_memory_release_hook([&](int p) { released.push_back(p); });
    const auto profile_before = get_performance_manager().profile();
    ASSERT_TRUE(gen.create_pdf(images, photos.dir / "bulk.pdf"));
    // The run tuned itself by the bulk profile without switching the process's.
    EXPECT_EQ(get_performance_manager().profile(), profile_before);
    EXPECT_EQ(cfg.image_quality, 95);
    EXPECT_EQ(gen.pages_written(), 250);
    std::vector<int> expected;
    for (int p = 25; p <= 250; p += 25) expected.push_back(p);
    EXPECT_EQ(released, expected);
}

TEST(PdfGeneratorTemplate, PagesMadeOutOfOrderOnThePoolAreWrittenInPlanOrderAndACancelStopsTheRun) {
    Photos photos(1);
    TempDir store;
    write_file(store / "tiny.json",
               Value{{"id", "tiny"},
                     {"config",
                      {{"page", {{"size", "Custom"}, {"custom_size", {{"width", 20}, {"height", 20}}}}},
                       {"decorations", Value::array()},
                       {"fields", Value::array()}}}}
                   .dump());
    constexpr int n = 8;
    CatalogConfig cfg;
    cfg.template_id = "tiny";
    cfg.output_quality = OutputQuality::Print;  // lossless: each page's grey comes back exactly
    const ImageList images(n, model(photos.jpegs[0]));
    std::atomic<int> running{0}, peak{0}, composed{0};
    // Early pages take longest, so later ones finish first.
    auto slow_grey_page = [&](const QImage&, const Value& t, const CatalogConfig&, const Value&, int index,
                              const ImageList*, const ImageModel*, double scale) {
        const int now = ++running;
        // Raises peak to now unless another thread has already put a higher value there. A failed
        // exchange reloads seen, so the loop ends as soon as now is no longer greater.
        for (int seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
        }
        // Page 0 sleeps 80 ms and page 7 just 10 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (n - index)));
        const PageSize size = get_page_size_from_template(t);
        QImage page(static_cast<int>(std::nearbyint(size.first * scale)),
                    static_cast<int>(std::nearbyint(size.second * scale)), QImage::Format_RGB32);
        // The grey names the page, 0, 20, 40 up to 140, so a page written in the wrong place can
        // be told by one pixel.
        page.fill(qRgb(20 * index, 20 * index, 20 * index));
        --running;
        ++composed;
        return page;
    };
    {
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        gen.set_page_composer(slow_grey_page);
        ProgressLog progress;
        const auto out = photos.dir / "ordered.pdf";
        ASSERT_TRUE(gen.create_pdf(images, out, progress.callback())) << gen.last_error();
        for (int p = 0; p < n; ++p) EXPECT_EQ(qGray(mupdf_first_image(out, p).pixel(3, 3)), 20 * p) << "page " << p;
        std::vector<std::pair<int, int>> expected;
        for (int p = 1; p <= n; ++p) expected.emplace_back(p, n);
        EXPECT_EQ(progress.calls, expected);
        // On a machine with one thread pages cannot overlap, so the check is left out there.
        if (default_pixel_threads() > 1) {
            EXPECT_GT(peak.load(), 1) << "pages were made one at a time";
        }
    }
    {
        // Cancelled while page 2 is reported: nothing after it is handed
        // over, the run fails, and the file already there stays.
        const auto out = photos.dir / "kept.pdf";
        write_file(out, "earlier");
        PDFGenerator gen(cfg);
        gen.set_template_store(store.path());
        gen.set_page_composer(slow_grey_page);
        std::vector<std::pair<int, int>> calls;
        // The callback asks for the cancel from inside the run, during the second report; the call
        // list below shows that no third report follows.
        EXPECT_FALSE(gen.create_pdf(images, out, [&](int c, int t) {
            calls.emplace_back(c, t);
            if (c == 2) gen.request_cancel();
        }));
        EXPECT_EQ(gen.last_error(), "تولید PDF متوقف شد");
        EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, n}, {2, n}}));
        EXPECT_EQ(read_file(out), "earlier");
        // slow_grey_page holds references to locals of this test, so a page still running after
        // the return could use them once they are gone.
        EXPECT_EQ(running.load(), 0);  // no page is still being made once the run has returned
    }
}

// The template id names no template set up here, and a photo is passed as well, yet the two tables
// alone make the pages: given table pages take over before either is used.
TEST(PdfGeneratorImageList, TablePagesAreTheOnlyPages) {
    Photos photos(1);
    CatalogConfig cfg;
    cfg.template_id = "whatever";
    cfg.catalog_name = "List";
    PDFGenerator gen(cfg);
    ImageListPages pages;
    pages.page_width = 400;
    pages.page_height = 300;
    // 800 x 600 pixels on a page of 400 x 300 points, the same shape at two pixels per point.
    pages.tables.append(test_picture(800, 600));
    pages.tables.append(test_picture(800, 600, true));
    gen.set_image_list_pages(pages);
    ProgressLog progress;
    const auto out = photos.dir / "list.pdf";
    ASSERT_TRUE(gen.create_pdf({model(photos.jpegs[0])}, out, progress.callback()));
    const PdfInfo info = read_pdf(out);
    ASSERT_EQ(info.page_sizes.size(), 2u);
    EXPECT_NEAR(info.page_sizes[1].first, 400, 0.01);
    EXPECT_NEAR(info.page_sizes[1].second, 300, 0.01);
    EXPECT_EQ(info.title, "List");
    EXPECT_EQ(mupdf_first_image_raw_stream(out, 1).substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(progress.calls, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    // Without images it still writes the tables.
    PDFGenerator again(cfg);
    again.set_image_list_pages(pages);
    // An empty photo list fails a plain run, but not one that has tables.
    EXPECT_TRUE(again.create_pdf({}, photos.dir / "list2.pdf"));
}

TEST(PdfGeneratorRules, QualitySettingsAndSnapshots) {
    // odd is no known key and gets the values of standard: 150 dpi and JPEG quality 90.
    const std::vector<std::tuple<std::string, double, int>> cases = {
        {"print", 300.0 / 72, 95}, {"standard", 150.0 / 72, 90}, {"compressed", 118.0 / 72, 85}, {"odd", 150.0 / 72, 90}};
    for (const auto& [q, scale, list_quality] : cases) {
        CatalogConfig cfg;
        cfg.output_quality = output_quality_from_key(q);
        PDFGenerator gen(cfg);
        EXPECT_DOUBLE_EQ(gen._get_render_scale(), scale) << q;
        EXPECT_EQ(PDFGenerator::_jpeg_quality_value(output_quality_from_key(q)), list_quality) << q;
    }
    ImageList images{ImageModel("/a.jpg")};
    images[0].meta()["rotation"] = "90";
    ImageList copy = deep_copy_images(images);
    // The original is changed after the copy, so a copy that shared its meta data would read 180
    // here.
    images[0].meta()["rotation"] = "180";
    EXPECT_EQ(copy[0].meta()["rotation"], "90");
    EXPECT_EQ(copy[0].path, "/a.jpg");
}

// No composer is set, so the generator's own one draws.
TEST(PdfGeneratorTemplate, TheRealCompositorDrawsEachPageAtTheQualitysScale) {
    TempDir dir;
    const auto red = dir / "red.png";
    {
        // Twice as wide as high, like the 100 x 50 slot, so the shapes match and the slot's middle
        // shows the red photo.
        QImage img(200, 100, QImage::Format_RGB32);
        img.fill(QColor(200, 20, 20));
        write_file(red, qt_png(img));
    }
    Value t = Value{{"id", "real"},
                    {"config",
                     {{"page", {{"size", "A6"}, {"background_color", "#2050A0"}}},
                      {"decorations", Value::array({Value{{"type", "main_image"},
                                                          {"position", {{"x", 50}, {"y", 100}}},
                                                          {"size", {{"width", 100}, {"height", 50}}}}})},
                      {"fields", Value::array()}}}};
    write_file(dir / "real.json", t.dump());
    for (const auto& [quality, scale] : std::vector<std::pair<std::string, double>>{
             {"print", 300.0 / 72}, {"standard", 150.0 / 72}, {"compressed", 118.0 / 72}}) {
        SCOPED_TRACE(quality);
        CatalogConfig cfg;
        cfg.template_id = "real";
        cfg.output_quality = output_quality_from_key(quality);
        PDFGenerator gen(cfg);
        gen.set_template_store(dir.path());
        const auto out = dir / (quality + ".pdf");
        ASSERT_TRUE(gen.create_pdf({model(red)}, out)) << gen.last_error();
        const QImage page = mupdf_first_image(out, 0);
        // A6 is 297.64 points wide: 1240 pixels at 300 dpi, 620 at 150 and 488 at 118.
        EXPECT_EQ(page.width(), static_cast<int>(std::nearbyint(297.64 * scale)));
        // Less than 12 off in each channel passes, which leaves room for JPEG loss at the lower
        // qualities.
        auto near = [](QColor a, QColor b) {
            return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
                   std::abs(a.blue() - b.blue()) < 12;
        };
        EXPECT_TRUE(near(page.pixelColor(5, 5), QColor("#2050A0")));
        // The slot spans x 50 to 150 and y 100 to 150 in points, so (100, 125) is its middle;
        // pixel (5, 5) above lies in the background.
        EXPECT_TRUE(near(page.pixelColor(static_cast<int>(100 * scale), static_cast<int>(125 * scale)), QColor(200, 20, 20)));
        EXPECT_TRUE(qpdf_clean(out));
    }
}
