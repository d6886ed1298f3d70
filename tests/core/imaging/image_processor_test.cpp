/*
 * Checks ImageProcessor and the reduced decoder on pictures that are drawn in memory or written to
 * a temporary folder. The helpers assemble PNG bytes by hand, encode a QImage, and compare colours
 * at the centre of each quarter, so turned or reduced pictures can be checked without matching
 * every pixel. Later tests take an image through loading, turning, pasting and background removal,
 * and then through damaged and oversized files. Results of background removal are kept in one
 * cache shared by the whole process, so a test that looks at its keys has to clear it first.
 */
#include <gtest/gtest.h>

#include "support/sample_images.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/imaging/image_loading.h"
#include "core/imaging/image_processor.h"
#include "support/test_support.h"

using namespace mirvalto;
using mirvalto::test::TempDir;

namespace {

// PNG stores its integers with the highest byte first, so the shifts run 24, 16, 8, 0: 30000 is
// 0x7530 and becomes 00 00 75 30.
void put_be32(std::string& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}

// Appends length, type, data and checksum. The length counts the data alone while the CRC covers
// type and data together, so an empty IEND has length 0 and still a CRC over its four letters. The
// type must point to at least four characters.
void png_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_be32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// A PNG written byte by byte, so that its colour type and chunks are exactly
// those of files made by other programs. `rows` holds the raw samples.
std::string make_png(uint32_t w, uint32_t h, int colour_type, const std::vector<std::string>& rows,
                     const std::string& plte = {}, const std::string& trns = {}) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    // Bit depth 8 and the colour type, then zeros for compression, filter method and no
    // interlacing. One sample is thus one byte, and a row must hold the width times the samples
    // per pixel.
    ihdr += std::string{char(8), char(colour_type), 0, 0, 0};
    png_chunk(out, "IHDR", ihdr);
    // The order is fixed by the format: the palette comes before its transparency, and both come
    // before the pixel data.
    if (!plte.empty()) png_chunk(out, "PLTE", plte);
    if (!trns.empty()) png_chunk(out, "tRNS", trns);
    std::string raw;
    // Each row starts with a filter byte, and 0 means no filter, so the samples are read exactly
    // as the test gives them.
    for (const auto& r : rows) raw += char(0) + r;
    // compressBound gives the worst case for the buffer; compress then puts the real length into
    // len, and the resize cuts off the unused tail that would otherwise end up in the IDAT chunk.
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string z(len, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    z.resize(len);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", "");
    return out;
}

// Quality -1 leaves the choice to Qt. The check is an EXPECT because an ASSERT cannot return from
// a function that gives back a value; after a failed save the test goes on with whatever bytes
// were written.
std::string save_to_bytes(const QImage& img, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    EXPECT_TRUE(img.save(&buf, format, quality));
    return bytes.toStdString();
}

// Compares channel by channel and ignores alpha. The wide default tolerance takes up the colour
// shifts of JPEG coding and of scaling.
bool near_colour(QRgb a, QRgb b, int tol = 40) {
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
           std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// Which quadrant colour sits at each quarter's centre: top-left, top-right,
// bottom-left, bottom-right.
std::vector<QRgb> quarter_colours(const QImage& img) {
    // Samples lie in the middle of each quarter, for 64 x 32 at x 16 and 48 and y 8 and 24, away
    // from the borders where coding and scaling mix neighbouring colours.
    const int w = img.width(), h = img.height();
    return {img.pixel(w / 4, h / 4), img.pixel(3 * w / 4, h / 4), img.pixel(w / 4, 3 * h / 4),
            img.pixel(3 * w / 4, 3 * h / 4)};
}

// Any two of these differ by 255 in at least one channel, so a tolerance of 40 cannot take one
// quarter for another.
const QRgb R = qRgb(255, 0, 0), G = qRgb(0, 255, 0), B = qRgb(0, 0, 255), Y = qRgb(255, 255, 0);

void expect_quarters(const QImage& img, std::vector<QRgb> want, const std::string& what) {
    const auto got = quarter_colours(img);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(near_colour(got[i], want[i])) << what << " quarter " << i << " is " << std::hex << got[i];
}

// A product on pure white: a dark ring whose inside is white too.
QImage ring_on_white(int size) {
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    const double c = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Half a pixel is added to measure from pixel centres, which keeps the ring
            // symmetrical. With size 200 it spans radius 40 to 70, so on row 100 its left part
            // covers x 30 to 59.
            const double r = std::hypot(x + 0.5 - c, y + 0.5 - c);
            if (r >= size * 0.2 && r <= size * 0.35) img.setPixel(x, y, qRgb(40, 60, 120));
        }
    return img;
}

}  // namespace

// The kind follows from the storage format, and for palettes also from the alpha in the colour
// table. Pixel values play no part, which is why several of these images are never filled.
TEST(ImageProcessorKinds, ModesAndTransparencyByKindAlone) {
    QImage opaque_rgba(4, 4, QImage::Format_ARGB32);
    opaque_rgba.fill(qRgba(1, 2, 3, 255));
    QImage palette(4, 4, QImage::Format_Indexed8);
    palette.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // QImage copies share their data until one is changed, so giving this copy another colour
    // table leaves the opaque palette as it is.
    QImage palette_t = palette;
    palette_t.setColorTable({qRgba(0, 0, 0, 0), qRgb(255, 255, 255)});
    struct Case { QImage img; std::string mode; bool transparent; };
    const std::vector<Case> cases = {
        {QImage(2, 2, QImage::Format_RGB32), "RGB", false},
        {QImage(2, 2, QImage::Format_RGB888), "RGB", false},
        {opaque_rgba, "RGBA", true},  // all pixels opaque, still the RGBA kind
        {QImage(2, 2, QImage::Format_RGBA64), "RGBA", true},
        {QImage(2, 2, QImage::Format_Grayscale8), "L", false},
        {QImage(2, 2, QImage::Format_Grayscale16), "I;16", false},
        {palette, "P", false},
        {palette_t, "P", true},
        {QImage(2, 2, QImage::Format_Mono), "1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(image_mode(c.img), c.mode) << int(c.img.format());
        EXPECT_EQ(ImageProcessor::has_transparency(c.img), c.transparent) << int(c.img.format());
    }
}

TEST(ImageProcessorKinds, PalettePngWithTransparentColourTurnsWhiteNotBlack) {
    TempDir dir;
    // Index 0 black and transparent, index 1 opaque red.
    const std::string plte = std::string("\x00\x00\x00\xff\x00\x00", 6);
    // tRNS lists alpha values from index 0 onwards; index 1 is not listed and therefore counts as
    // opaque.
    const std::string trns = std::string("\x00", 1);
    // The lengths are given because these bytes include zeros, at which a plain C string would
    // end.
    const std::vector<std::string> rows = {std::string("\x00\x01\x00\x01", 4), std::string("\x01\x00\x01\x00", 4)};
    const auto path = dir / "palette.png";
    test::write_file(path, make_png(4, 2, 3, rows, plte, trns));

    const QImage img = ImageProcessor::load_image_with_rotation(path.string());
    EXPECT_EQ(image_mode(img), "P");
    EXPECT_TRUE(ImageProcessor::has_transparency(img));
    EXPECT_EQ(ImageProcessor::get_image_info(path.string())["mode"], "P");

    const QImage white = ImageProcessor::to_rgb(img);
    EXPECT_EQ(image_mode(white), "RGB");
    // Index 0 holds black beneath its transparency, so merely dropping the alpha would give black
    // here. White shows that the pixel was laid on the default background.
    EXPECT_EQ(white.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(white.pixel(1, 0), qRgb(255, 0, 0));
    const QImage grey = ImageProcessor::to_rgb(img, std::string("#F2F2F2"));
    EXPECT_EQ(grey.pixel(0, 0), qRgb(242, 242, 242));
    EXPECT_EQ(ImageProcessor::to_rgb(img, std::string("navy")).pixel(2, 0), qRgb(0, 0, 128));
    EXPECT_THROW(ImageProcessor::to_rgb(img, std::string("no-such-colour")), std::invalid_argument);

    // The other conversion keeps the transparency: alpha 0 survives and nothing is blended.
    const QImage rgba = ImageProcessor::to_rgba(img);
    EXPECT_EQ(rgba.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(rgba.pixel(0, 0)), 0);
    EXPECT_EQ(rgba.pixel(1, 0), qRgba(255, 0, 0, 255));
}

TEST(ImageProcessorKinds, HalfTransparentPixelsBlendOntoTheBackground) {
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(0, 0, 0, 128));
    const QRgb c = ImageProcessor::to_rgb(img).pixel(0, 0);
    // Black at alpha 128 lets 127/255 of the white through: 255 * 127 / 255 = 127, with one step
    // allowed for rounding.
    EXPECT_NEAR(qRed(c), 127, 1);
    // Grey with alpha is stored as "LA" and loads as RGBA; both composite.
    TempDir dir;
    const auto path = dir / "la.png";
    // Colour type 4 uses two bytes a pixel, grey then alpha: grey 16 at alpha 0, which has to turn
    // white, and grey 128 at alpha 255, which has to stay.
    test::write_file(path, make_png(2, 1, 4, {std::string("\x10\x00\x80\xff", 4)}));
    EXPECT_EQ(ImageProcessor::get_image_info(path.string())["mode"], "LA");
    const QImage la = ImageProcessor::load_image_with_rotation(path.string());
    EXPECT_TRUE(ImageProcessor::has_transparency(la));
    const QImage rgb = ImageProcessor::to_rgb(la);
    EXPECT_EQ(rgb.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(rgb.pixel(1, 0), qRgb(128, 128, 128));
}

TEST(ImageProcessorPaste, ClipsAtTheEdges) {
    // Each source pixel tells where it came from.
    QImage src(100, 100, QImage::Format_ARGB32);
    // Red holds x and green holds y, so a page pixel that is shifted by even one place shows up as
    // a wrong colour.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) src.setPixel(x, y, qRgba(x, y, 7, 255));
    QImage page(200, 120, QImage::Format_RGB32);
    page.fill(qRgb(1, 2, 3));
    ImageProcessor::paste_preserving_alpha(page, src, -30, 50);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x) {
            // At -30 the source columns 30 to 99 land on x 0 to 69; at 50 the source rows 0 to 69
            // land on y 50 to 119, and the last 30 rows fall off the bottom.
            const QRgb want = (x < 70 && y >= 50) ? qRgb(x + 30, y - 50, 7) : qRgb(1, 2, 3);
            ASSERT_EQ(page.pixel(x, y), want) << x << "," << y;
        }
    QImage untouched(200, 120, QImage::Format_RGB32);
    untouched.fill(qRgb(1, 2, 3));
    const QImage before = untouched.copy();
    // Each position only just misses the page: the source starts right behind the far edge, or
    // ends right before the near one. An error of one in the clipping would draw a line of pixels.
    const int outside[][2] = {{200, 0}, {0, 120}, {-100, 0}, {0, -100}};
    for (const auto& p : outside) {
        ImageProcessor::paste_preserving_alpha(untouched, src, p[0], p[1]);
        EXPECT_EQ(untouched, before) << p[0] << "," << p[1];
    }
    // An opaque source at a negative position is cut the same way.
    const QImage rgb = src.convertToFormat(QImage::Format_RGB32);
    ImageProcessor::paste_preserving_alpha(untouched, rgb, 150, -90);
    // With y at -90 only the source rows 90 to 99 remain, on page rows 0 to 9, and the columns 0
    // to 49 fill x 150 to 199. The next two checks look just outside that rectangle.
    EXPECT_EQ(untouched.pixel(150, 0), qRgb(0, 90, 7));
    EXPECT_EQ(untouched.pixel(199, 9), qRgb(49, 99, 7));
    EXPECT_EQ(untouched.pixel(149, 0), qRgb(1, 2, 3));
    EXPECT_EQ(untouched.pixel(150, 10), qRgb(1, 2, 3));
}

TEST(ImageProcessorPaste, TransparentPixelsLeaveTheDestination) {
    QImage src(3, 1, QImage::Format_ARGB32);
    src.setPixel(0, 0, qRgba(255, 0, 0, 0));
    src.setPixel(1, 0, qRgba(255, 0, 0, 255));
    src.setPixel(2, 0, qRgba(255, 0, 0, 51));
    struct Case { QImage::Format dest_format; };
    for (QImage::Format f : {QImage::Format_RGB32, QImage::Format_RGB888, QImage::Format_ARGB32}) {
        QImage dest(3, 1, f);
        dest.fill(QColor(0, 0, 255));
        ImageProcessor::paste_preserving_alpha(dest, src, 0, 0);
        EXPECT_EQ(dest.format(), f);
        // The mask drops the alpha byte, so the same expected colours serve destinations with and
        // without alpha.
        EXPECT_EQ(dest.pixel(0, 0) & 0xffffff, qRgb(0, 0, 255) & 0xffffff) << int(f);
        EXPECT_EQ(dest.pixel(1, 0) & 0xffffff, qRgb(255, 0, 0) & 0xffffff) << int(f);
        // Alpha 51 is one fifth of 255: red gives 255 / 5 = 51 and the blue beneath keeps 255 * 4
        // / 5 = 204.
        EXPECT_TRUE(near_colour(dest.pixel(2, 0), qRgb(51, 0, 204), 1)) << int(f);
    }
    // On a transparent page the pasted alpha stays as it was, not squared.
    QImage clear(1, 1, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(10, 20, 30, 128));
    ImageProcessor::paste_preserving_alpha(clear, half, 0, 0);
    // Using the source alpha as a mask on itself would leave 128 * 128 / 255, about 64, and make
    // the picture fainter with each paste.
    EXPECT_EQ(clear.pixel(0, 0), qRgba(10, 20, 30, 128));
}

// Setting values arrive as booleans, numbers, text or null. Text is trimmed and compared without
// regard to case, and a value that is not recognised gives "none". The number 1.5 is not cut down
// to 1.
TEST(ImageProcessorRemoveBg, ModeWords) {
    struct Case { Value in; std::string want; };
    const std::vector<Case> cases = {
        {true, "auto"}, {1, "auto"}, {"  YES ", "auto"}, {"on", "auto"}, {"Auto", "auto"},
        {false, "none"}, {nullptr, "none"}, {0, "none"}, {"", "none"}, {"off", "none"}, {"none", "none"},
        {"purple", "none"}, {1.5, "none"}, {Value::array({1}), "none"},
        {"W", "white"}, {"سفید", "white"}, {"white", "white"},
        {"b", "black"}, {"مشکی", "black"}, {"سیاه", "black"}, {" BLACK", "black"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageProcessor::normalize_remove_bg_mode(c.in), c.want) << c.in.dump();
}

TEST(ImageProcessorRemoveBg, DetectsTheBackgroundColour) {
    QImage img(50, 40, QImage::Format_RGB32);
    img.fill(qRgb(250, 250, 250));
    EXPECT_EQ(ImageProcessor::detect_solid_background(img), "white");
    img.fill(qRgb(20, 20, 20));
    EXPECT_EQ(ImageProcessor::detect_solid_background(img), "black");
    // An image one pixel wide gets the answer white without any pixel having been set.
    EXPECT_EQ(ImageProcessor::detect_solid_background(QImage(1, 40, QImage::Format_RGB32)), "white");
}

// Only white that is connected to the border counts as background. The centre has the same colour
// as the corner, so colour alone could not tell them apart; the ring in between does.
TEST(ImageProcessorRemoveBg, OuterWhiteGoesEnclosedWhiteStays) {
    const QImage src = ring_on_white(200);
    const QImage out = ImageProcessor::remove_solid_background(src, "auto", 28, 1.5);
    ASSERT_EQ(out.format(), QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(out.pixel(100, 10)), 0);
    EXPECT_EQ(qAlpha(out.pixel(100, 100)), 255);  // white inside the ring
    EXPECT_EQ(qAlpha(out.pixel(100, 45)), 255);   // the ring itself, well inside
    // The outer rim of the ring (at radius 40) is softened and slightly eaten
    // into: the grown, blurred mask reaches a pixel or two into the product.
    int soft = 0;
    // These four rows cross the left rim of the ring, which begins at x = 30, with ten columns on
    // either side. Four soft pixels in total means one per row on average.
    for (int y = 98; y < 102; ++y)
        for (int x = 20; x < 40; ++x) {
            const int a = qAlpha(out.pixel(x, y));
            if (a > 0 && a < 255) ++soft;
        }
    EXPECT_GE(soft, 4);
    const int rim = qAlpha(out.pixel(30, 100));  // first ring pixel on this row
    EXPECT_LT(rim, 255);
    // Colours are untouched; the source is untouched.
    EXPECT_EQ(out.pixel(100, 45) & 0xffffff, qRgb(40, 60, 120) & 0xffffff);
    EXPECT_EQ(src.pixel(0, 0), qRgb(255, 255, 255));
}

// When there is nothing to remove the result still changes to ARGB32, so callers get one format in
// both cases. The red border is 55, 255 and 255 away from white, far beyond the tolerance of 28.
TEST(ImageProcessorRemoveBg, UnchangedCopies) {
    // A border nowhere near the target, and an image too thin to work on.
    QImage red(60, 40, QImage::Format_RGB32);
    red.fill(qRgb(200, 0, 0));
    const QImage thin = QImage(1, 500, QImage::Format_RGB32);
    for (const QImage& img : {red, thin}) {
        const QImage out = ImageProcessor::remove_solid_background(img, "white", 28);
        EXPECT_EQ(out.format(), QImage::Format_ARGB32);
        EXPECT_EQ(out, img.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST(ImageProcessorRemoveBg, ToleranceZeroStillAcceptsDistanceThree) {
    struct Case { QRgb background; bool removed; };
    // The distance is the sum of the three channel differences. 254, 254, 254 gives 3 and goes,
    // while 253, 254, 254 gives 2 + 1 + 1 = 4 and stays, although its straight-line distance is
    // only about 2.4.
    const std::vector<Case> cases = {{qRgb(254, 254, 254), true}, {qRgb(255, 255, 252), true},
                                     {qRgb(253, 254, 254), false}, {qRgb(255, 255, 251), false}};
    for (const auto& c : cases) {
        QImage img(30, 30, QImage::Format_RGB32);
        img.fill(c.background);
        // The black square must survive in every case, also when the whole surroundings are
        // removed.
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 20; ++x) img.setPixel(x, y, qRgb(0, 0, 0));
        const QImage out = ImageProcessor::remove_solid_background(img, "white", 0, 0.0);
        EXPECT_EQ(qAlpha(out.pixel(0, 0)) == 0, c.removed) << std::hex << c.background;
        EXPECT_EQ(qAlpha(out.pixel(15, 15)), 255);
    }
}

TEST(ImageProcessorRemoveBg, LargePhotoIsFilledReducedAndMaskedAtFullSize) {
    // The scaling ignores the aspect ratio, so the ring becomes an ellipse: its radii of 200 to
    // 350 grow to 800 to 1400 across and 600 to 1050 down.
    const QImage src = ring_on_white(1000).scaled(4000, 3000);
    const QImage out = ImageProcessor::remove_solid_background(src, "white", 28);
    ASSERT_EQ(out.size(), QSize(4000, 3000));
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    // The opposite corner shows that the mask covers the full size and not just the part a smaller
    // working copy would span.
    EXPECT_EQ(qAlpha(out.pixel(3999, 2999)), 0);
    EXPECT_EQ(qAlpha(out.pixel(2000, 1500)), 255);  // enclosed white
    // 800 above the centre lies between the vertical radii 600 and 1050, so this pixel belongs to
    // the ring.
    EXPECT_EQ(qAlpha(out.pixel(2000, 1500 - 800)), 255);  // on the ring
}

TEST(ImageProcessorRemoveBgCache, KeysCarryModeToleranceSizeAndSource) {
    ImageProcessor::clear_remove_bg_cache();
    const QImage img = ring_on_white(40);
    struct Case { Value tolerance; int counted; };
    // Numbers and numeric text are cut to whole numbers and held between 0 and 80; text that is no
    // number and null fall back to 28. The second value is the one that must appear in the key, so
    // 35.9 and "35.9" share an entry.
    const std::vector<Case> cases = {{"35.9", 35}, {35.9, 35}, {-5, 0}, {200, 80}, {"abc", 28}, {Value(), 28}, {0, 0}};
    for (const auto& c : cases) {
        ImageProcessor::clear_remove_bg_cache();
        ImageProcessor::apply_remove_bg(img, "auto", c.tolerance, std::string("canvas:a.png"));
        // The key is made of source, mode, tolerance and size. It carries the mode as asked for,
        // "auto", and not the colour that was detected.
        ASSERT_EQ(ImageProcessor::remove_bg_cache_keys(),
                  std::vector<std::string>{std::string("canvas:a.png|auto|").append(std::to_string(c.counted)).append("|40x40")})
            << c.tolerance.dump();
    }
    // No key, or an empty one: nothing is kept.
    ImageProcessor::clear_remove_bg_cache();
    ImageProcessor::apply_remove_bg(img, "white", 28);
    ImageProcessor::apply_remove_bg(img, "white", 28, std::string());
    EXPECT_TRUE(ImageProcessor::remove_bg_cache_keys().empty());
    // The same key with another size of input is another entry.
    ImageProcessor::apply_remove_bg(img, "white", 28, std::string("k"));
    ImageProcessor::apply_remove_bg(ring_on_white(41), "white", 28, std::string("k"));
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 2u);
    // Mode none never touches the cache and hands RGB images back as they are.
    const QImage same = ImageProcessor::apply_remove_bg(img, "none", 28, std::string("n"));
    EXPECT_EQ(same.format(), QImage::Format_RGB32);
    // Still 2: the call with mode none left no entry under its key.
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 2u);
}

TEST(ImageProcessorRemoveBgCache, FirstInFirstOutAndCopies) {
    ImageProcessor::clear_remove_bg_cache();
    const QImage img = ring_on_white(24);
    // Keys k0 to k31 fill the cache to its limit of 32 entries.
    for (int i = 0; i < 32; ++i) ImageProcessor::apply_remove_bg(img, "white", 28, std::string("k").append(std::to_string(i)));
    // Reading the oldest entry does not make it younger.
    QImage hit = ImageProcessor::apply_remove_bg(img, "white", 28, std::string("k0"));
    hit.fill(Qt::red);  // a caller's copy: the cache keeps its own
    ImageProcessor::apply_remove_bg(img, "white", 28, std::string("k32"));
    const auto keys = ImageProcessor::remove_bg_cache_keys();
    ASSERT_EQ(keys.size(), 32u);
    // k32 is the 33rd key and pushes out k0, although k0 was read just before. Eviction by last
    // use would have dropped k1 instead.
    EXPECT_EQ(keys.front(), "k1|white|28|24x24");
    EXPECT_EQ(keys.back(), "k32|white|28|24x24");
    const QImage again = ImageProcessor::apply_remove_bg(img, "white", 28, std::string("k1"));
    EXPECT_EQ(qAlpha(again.pixel(0, 0)), 0);
    // k1 was still present, so asking for it again adds no entry and drops none.
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 32u);
}

TEST(ImageProcessorRemoveBgCache, TurnedOrEditedSourceGetsAFreshResult) {
    ImageProcessor::clear_remove_bg_cache();
    TempDir dir;
    const auto path = dir / "photo.png";
    test::write_file(path, save_to_bytes(ring_on_white(30), "PNG"));
    const Value settings = {{"remove_bg", "white"}, {"remove_bg_tolerance", 28}};
    ImageSourceInfo source{path.string(), 0};
    const QImage img = ImageProcessor::load_image_with_rotation(path.string());
    ImageProcessor::apply_remove_bg_from_settings(img, settings, std::string("pdf:").append(path.string()), &source);
    // The same call twice must leave a single entry, so neither the key nor the file's state may
    // vary between calls on an unchanged file.
    ImageProcessor::apply_remove_bg_from_settings(img, settings, std::string("pdf:").append(path.string()), &source);
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 1u);
    const std::string first_key = ImageProcessor::remove_bg_cache_keys().front();
    EXPECT_NE(first_key.find("|r0|"), std::string::npos);

    // The key text, settings and 30 x 30 size stay equal here; only the rotation given with the
    // source can keep the two results apart.
    source.rotation = 180;  // turned: same size, other pixels
    ImageProcessor::apply_remove_bg_from_settings(ImageProcessor::apply_rotation(img, 180), settings,
                                                  std::string("pdf:").append(path.string()), &source);
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 2u);

    source.rotation = 0;  // edited on disk: another size of file
    // Bytes behind the end of the PNG change the length of the file but not its picture, and the
    // image passed in is the same as before. The new key can therefore only come from the state of
    // the file on disk.
    test::write_file(path, save_to_bytes(ring_on_white(30), "PNG") + std::string(100, '\0'));
    ImageProcessor::apply_remove_bg_from_settings(img, settings, std::string("pdf:").append(path.string()), &source);
    const auto keys = ImageProcessor::remove_bg_cache_keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_NE(keys[2], first_key);
    // Up to the rotation mark both keys agree, so the part that reflects the file's state stands
    // behind it.
    EXPECT_EQ(keys[2].substr(0, keys[2].find("|r0|")), first_key.substr(0, first_key.find("|r0|")));
}

// Eight threads share 40 names while the cache holds 32, so hits, inserts and evictions overlap
// throughout.
TEST(ImageProcessorRemoveBgCache, SafeFromManyThreads) {
    ImageProcessor::clear_remove_bg_cache();
    const QImage img = ring_on_white(32);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // The offset t makes the threads meet the same names at different moments, and 60
                // rounds take each thread through all 40 names.
                const QImage out = ImageProcessor::apply_remove_bg(img, "white", 28, std::string("key").append(std::to_string((i + t) % 40)));
                if (qAlpha(out.pixel(0, 0)) != 0 || qAlpha(out.pixel(16, 16)) != 255) ++bad;
            }
        });
    // Every thread must have ended before the counter and the keys are read; destroying a thread
    // that was not joined would also end the program.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ImageProcessor::remove_bg_cache_keys().size(), 32u);
}

TEST(ImageProcessorRotation, QuarterTurnsAreExactPixelMoves) {
    QImage src(300, 200, QImage::Format_RGB32);
    // x runs to 299 and does not fit one channel, so blue marks the columns from 256 on. Each
    // pixel is then unique, and any misplaced one is noticed.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) src.setPixel(x, y, qRgb(x % 256, y, (x / 256) * 100));
    struct Case { int clockwise; int w, h; };
    for (const Case c : {Case{90, 200, 300}, Case{180, 300, 200}, Case{270, 200, 300}, Case{-90, 200, 300}}) {
        const QImage out = ImageProcessor::apply_rotation(src, c.clockwise);
        ASSERT_EQ(out.size(), QSize(c.w, c.h)) << c.clockwise;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 300; ++x) {
                int ox, oy;
                // The remainder of a negative number is negative in C++, so 360 is added first:
                // -90 becomes 270 and shares that case.
                switch ((c.clockwise + 360) % 360) {
                    case 90: ox = 199 - y; oy = x; break;
                    case 180: ox = 299 - x; oy = 199 - y; break;
                    default: ox = y; oy = 299 - x; break;
                }
                ASSERT_EQ(out.pixel(ox, oy), src.pixel(x, y)) << c.clockwise << " at " << x << "," << y;
            }
    }
    // The top-left pixel of a clockwise quarter turn lands top-right.
    EXPECT_EQ(ImageProcessor::apply_rotation(src, 90).pixel(199, 0), src.pixel(0, 0));
    EXPECT_EQ(ImageProcessor::rotate_image(src, 0.0), src);
    EXPECT_EQ(ImageProcessor::rotate_image(src, 360.0), src);
}

TEST(ImageProcessorRotation, OddAnglesEnlargeWithTheRightCorners) {
    QImage rgb(300, 200, QImage::Format_RGB32);
    rgb.fill(qRgb(10, 20, 30));
    const QImage turned = ImageProcessor::apply_rotation(rgb, 45);
    // At 45 degrees the enclosing box has equal sides of (300 + 200) / 1.414, about 353.6; the 2
    // pixels allow for rounding.
    EXPECT_NEAR(turned.width(), (300 + 200) / std::sqrt(2.0), 2.0);
    EXPECT_EQ(turned.width(), turned.height());
    // The corners uncovered by the turn are white in an opaque image and fully transparent in one
    // with alpha, while the grey image below gets 0.
    EXPECT_EQ(turned.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(turned.pixel(turned.width() / 2, turned.height() / 2), qRgb(10, 20, 30));
    EXPECT_EQ(ImageProcessor::rotate_image(rgb, 30.0, true, QColor(1, 2, 3)).pixel(0, 0), qRgb(1, 2, 3));

    QImage rgba(300, 200, QImage::Format_ARGB32);
    rgba.fill(qRgba(10, 20, 30, 255));
    const QImage t2 = ImageProcessor::apply_rotation(rgba, 45);
    EXPECT_EQ(t2.format(), QImage::Format_ARGB32);
    EXPECT_EQ(t2.pixel(0, 0), qRgba(0, 0, 0, 0));

    QImage grey(30, 20, QImage::Format_Grayscale8);
    grey.fill(200);
    const QImage t3 = ImageProcessor::rotate_image(grey, 45.0);
    EXPECT_EQ(t3.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(t3.constScanLine(0)[0], 0);
}

TEST(ImageProcessorLoading, ExifOrientationThenRotation) {
    TempDir dir;
    const auto path = dir / "turned.jpg";
    test::write_file(path, test::jpeg_with_exif_orientation(test::quadrants(64, 32), 6));
    // Stored: R G / B Y. Orientation 6 shows it turned a quarter clockwise.
    const QImage shown = ImageProcessor::load_image_with_rotation(path.string());
    ASSERT_EQ(shown.size(), QSize(32, 64));
    // A clockwise quarter turn moves the left column, read from bottom to top, into the top row: R
    // G over B Y becomes B R over Y G.
    expect_quarters(shown, {B, R, Y, G}, "orientation 6");
    // And a further 90 clockwise: half a turn from the stored pixels.
    const QImage half = ImageProcessor::load_image_with_rotation(path.string(), 90);
    ASSERT_EQ(half.size(), QSize(64, 32));
    expect_quarters(half, {Y, B, G, R}, "orientation 6 + 90");
    // The stored size is what the file information reports.
    const Value info = ImageProcessor::get_image_info(path.string());
    EXPECT_EQ(info["width"], 64);
    EXPECT_EQ(info["height"], 32);
    EXPECT_EQ(info["format"], "JPEG");
    EXPECT_EQ(info["mode"], "RGB");
}

TEST(ImageProcessorLoading, ReducedJpegDecodingKeepsEveryExifOrientation) {
    // Thumbnails of JPEGs are decoded at a reduced size with our own reading
    // of the orientation tag; it must agree with the full decode for all eight.
    TempDir dir;
    const QImage stored = test::quadrants(512, 256);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const auto path = dir / (std::string("o").append(std::to_string(orientation)).append(".jpg"));
        test::write_file(path, test::jpeg_with_exif_orientation(stored, orientation));
        const QImage full = ImageProcessor::load_image_with_rotation(path.string());
        // The reduced decode only comes near the box: 512 x 256 becomes 128 x 64, a quarter, with
        // both sides still at least 64. One more halving would give 64 x 32 and fall short in
        // height.
        const QImage reduced = detail::decode_image_file(path.string(), QSize(64, 64));
        // Orientations 5 to 8 involve a quarter turn, so width and height change places when
        // shown.
        const bool swap = orientation >= 5;
        EXPECT_EQ(reduced.size(), swap ? QSize(64, 128) : QSize(128, 64)) << orientation;
        const auto want = quarter_colours(full);
        expect_quarters(reduced, want, std::string("orientation ").append(std::to_string(orientation)));
        const QImage thumb = ImageProcessor::load_image_optimized(path.string(), 90, QSize(64, 64));
        // The final thumbnail is fitted exactly and then turned: 128 x 64 shrinks to 64 x 32, and
        // the turn by 90 makes it 32 x 64.
        EXPECT_EQ(thumb.size(), swap ? QSize(64, 32) : QSize(32, 64)) << orientation;
        expect_quarters(thumb, quarter_colours(ImageProcessor::apply_rotation(full, 90)),
                        std::string("thumbnail, orientation ").append(std::to_string(orientation)));
    }
}

TEST(ImageProcessorLoading, OptimizedFitsBeforeTurning) {
    TempDir dir;
    const auto path = dir / "photo.png";
    test::write_file(path, save_to_bytes(test::quadrants(400, 300), "PNG"));
    struct Case { int rotation; std::optional<QSize> box; QSize want; };
    // The box applies to the picture before it is turned. In the last case 400 x 300 fits 40 x 300
    // as 40 x 30 and turns into 30 x 40; turning first would give 40 x 53. A box larger than the
    // picture does not enlarge it.
    const std::vector<Case> cases = {
        {0, QSize(100, 100), QSize(100, 75)},  {90, QSize(100, 100), QSize(75, 100)},
        {0, QSize(1000, 1000), QSize(400, 300)}, {0, std::nullopt, QSize(400, 300)},
        {270, QSize(40, 300), QSize(30, 40)},
    };
    for (const auto& c : cases) {
        const QImage img = ImageProcessor::load_image_optimized(path.string(), c.rotation, c.box);
        EXPECT_EQ(img.size(), c.want) << c.rotation;
    }
    expect_quarters(ImageProcessor::load_image_optimized(path.string(), 90, QSize(100, 100)), {B, R, Y, G}, "fit+90");
}

TEST(ImageProcessorLoading, FitSizeKeepsTheAspectRatio) {
    struct Case { QSize size, box, want; };
    // The shorter side is derived from the longer one. 112.5 becomes 113 as a height but 112 as a
    // width, so plain rounding does not give both. A side that would come to 0.5, as for 1000 x 10
    // in 50 x 50, is kept at 1 and cannot vanish.
    const std::vector<Case> cases = {
        {{4000, 3000}, {150, 150}, {150, 113}}, {{3000, 4000}, {150, 150}, {112, 150}},
        {{100, 100}, {150, 150}, {100, 100}}, {{1000, 10}, {50, 50}, {50, 1}}, {{10, 1000}, {85, 85}, {1, 85}},
        {{1920, 1080}, {850, 650}, {850, 478}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageProcessor::fit_size(c.size, c.box), c.want) << c.size.width();
}

TEST(ImageProcessorFiles, InfoValidationAndErrors) {
    TempDir dir;
    const auto png = dir / "two_mb.png";
    // Bytes after the end of a PNG are ignored by readers: pad to 2 MiB.
    std::string bytes = save_to_bytes(test::quadrants(20, 10), "PNG");
    bytes.resize(2 * 1048576, '\0');
    test::write_file(png, bytes);
    const Value info = ImageProcessor::get_image_info(png.string());
    EXPECT_EQ(info["width"], 20);
    EXPECT_EQ(info["height"], 10);
    EXPECT_EQ(info["format"], "PNG");
    EXPECT_EQ(info["mode"], "RGB");
    // size_mb counts units of 1048576 bytes, so the padded file gives exactly 2.0.
    EXPECT_DOUBLE_EQ(info["size_mb"].get<double>(), 2.0);
    EXPECT_TRUE(ImageProcessor::validate_image(png.string()));

    // A damaged chunk fails the check without any pixel being decoded.
    const auto damaged = dir / "damaged.png";
    std::string broken = save_to_bytes(test::quadrants(20, 10), "PNG");
    // A PNG ends with 12 bytes of IEND, preceded by the 4-byte CRC of the chunk before. The 20th
    // byte from the end is therefore data of that chunk, whose CRC no longer matches.
    broken[broken.size() - 20] ^= 0x55;
    test::write_file(damaged, broken);
    EXPECT_FALSE(ImageProcessor::validate_image(damaged.string()));
    const auto cut = dir / "cut.png";
    // 60 bytes keep the 8-byte signature and the 25-byte IHDR chunk whole, so a check that stopped
    // at the header would accept this file.
    test::write_file(cut, save_to_bytes(test::quadrants(20, 10), "PNG").substr(0, 60));
    EXPECT_FALSE(ImageProcessor::validate_image(cut.string()));

    const auto junk = dir / "junk.jpg";
    test::write_file(junk, "not an image at all");
    const auto missing = dir / "missing.png";
    // A file that is no image and a file that does not exist are reported alike: the information
    // call returns an object with only an error in it, while both loaders throw.
    for (const auto& p : {junk, missing}) {
        EXPECT_FALSE(ImageProcessor::validate_image(p.string()));
        const Value bad = ImageProcessor::get_image_info(p.string());
        EXPECT_TRUE(bad.contains("error") && bad.size() == 1) << bad.dump();
        EXPECT_THROW(ImageProcessor::load_image_with_rotation(p.string()), ImageLoadError);
        EXPECT_THROW(ImageProcessor::load_image_optimized(p.string(), 0, QSize(10, 10)), ImageLoadError);
    }
}

TEST(ImageProcessorFiles, RefusesImagesAboveFiveHundredMegapixels) {
    TempDir dir;
    const auto path = dir / "huge.png";
    // A valid header for 30000 x 20000 grey pixels; the pixels never come.
    test::write_file(path, make_png(30000, 20000, 0, {std::string(30000, '\0')}));
    // 30000 x 20000 is 600 million pixels, above the limit of 500 million, so the size in the
    // header is enough to refuse the file.
    EXPECT_FALSE(ImageProcessor::validate_image(path.string()));
    EXPECT_THROW(ImageProcessor::load_image_with_rotation(path.string()), ImageTooLargeError);
    // Caught by hand because the message is checked as well; it has to name the size that was
    // refused.
    try {
        ImageProcessor::load_image_optimized(path.string(), 0, QSize(100, 100));
        FAIL() << "no error";
    } catch (const ImageTooLargeError& e) {
        EXPECT_NE(std::string(e.what()).find("30000 x 20000"), std::string::npos);
    }
    // Reading the information still works for an image that is too large to load.
    EXPECT_EQ(ImageProcessor::get_image_info(path.string())["width"], 30000);
}

TEST(ImageProcessorFiles, RotationFromMetadata) {
    struct Case { Value v; int want; };
    // Text is trimmed and may carry a decimal part, and angles are brought into one turn: -90
    // becomes 270 and 450 becomes 90. A boolean is not taken as the number 1; like null and other
    // text, it gives 0.
    const std::vector<Case> cases = {{"90", 90}, {"270", 270}, {180, 180}, {"0", 0}, {" 90.0 ", 90},
                                     {-90, 270}, {450, 90}, {"abc", 0}, {Value(), 0}, {true, 0}};
    for (const auto& c : cases) EXPECT_EQ(ImageProcessor::rotation_from_value(c.v), c.want) << c.v.dump();
}
