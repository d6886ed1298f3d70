/*
 * Round-trips pictures through the lossless page encoder and a decoder built here on plain zlib,
 * so that encoder and decoder do not share code that could be wrong on both sides. page_like draws
 * repeatable input, the encoder packs it, decode unpacks the stream, and expected_bytes supplies
 * the reference rows through Qt. One encoder object runs through all images of a test, so state
 * left from one picture would show in the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include <zlib.h>

#include "core/pdf/page_encoder.h"
#include "core/pdf/page_filter.h"

using namespace mirvalto;
using namespace mirvalto::pdf;

namespace {

// What a PDF reader does with FlateDecode and /Predictor 15: inflate, then
// undo each row's PNG filter. Fails the test on a malformed stream.
std::vector<std::uint8_t> decode(const FlateImage& img) {
    // One byte per channel, and each filtered row has one more byte in front for its filter type:
    // 37 RGB pixels give 111 bytes, 112 with the type.
    const std::size_t rb = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.colours);
    std::vector<std::uint8_t> raw((rb + 1) * static_cast<std::size_t>(img.height));
    // Holds the buffer's capacity going in and the inflated length coming out, so a short stream
    // is caught by the size check and one too long by the return code.
    uLongf n = static_cast<uLongf>(raw.size());
    const int rc = uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(img.data.data()),
                              static_cast<uLong>(img.data.size()));
    EXPECT_EQ(rc, Z_OK);
    EXPECT_EQ(n, raw.size());
    const std::size_t bpp = static_cast<std::size_t>(img.colours);
    std::vector<std::uint8_t> out(rb * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t f = raw[(rb + 1) * static_cast<std::size_t>(y)];
        const std::uint8_t* in = &raw[(rb + 1) * static_cast<std::size_t>(y) + 1];
        std::uint8_t* cur = &out[rb * static_cast<std::size_t>(y)];
        // Points into the rows already decoded, as the filters predict from final pixel bytes;
        // rows must therefore be undone from the top down.
        const std::uint8_t* up = y > 0 ? cur - rb : nullptr;
        EXPECT_LE(f, 4);
        for (std::size_t x = 0; x < rb; ++x) {
            const int a = x >= bpp ? cur[x - bpp] : 0, b = up ? up[x] : 0, c = up && x >= bpp ? up[x - bpp] : 0;
            int pred = 0;
            if (f == 1) pred = a;
            else if (f == 2) pred = b;
            else if (f == 3) pred = (a + b) / 2;
            else if (f == 4) {
                // Paeth takes the neighbour nearest to a + b - c, with ties going to a, then b.
                // For a = 11, b = 40, c = 10, p is 41 and the distances are 30, 1 and 31, so b
                // wins.
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            cur[x] = static_cast<std::uint8_t>(in[x] + pred);
        }
    }
    return out;
}

std::vector<std::uint8_t> expected_bytes(const QImage& img, bool grey) {
    const QImage c = img.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // Counts the used bytes alone, since QImage pads scan lines to four bytes: 37 RGB pixels use
    // 111 bytes of a 112-byte line.
    const std::size_t rb = static_cast<std::size_t>(c.width()) * (grey ? 1 : 3);
    std::vector<std::uint8_t> out;
    for (int y = 0; y < c.height(); ++y) out.insert(out.end(), c.constScanLine(y), c.constScanLine(y) + rb);
    return out;
}

// Noise with flat runs, repeated rows and hard edges: every branch of the filters.
QImage page_like(int w, int h, QImage::Format format, unsigned seed) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        if (y % 7 == 3 && y > 0) {  // the row above again
            std::copy_n(reinterpret_cast<const QRgb*>(img.constScanLine(y - 1)), w, row);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Past the margin come blocks five wide and three high, one in four black, shifting by
            // one block every three rows.
            if (x < w / 4) row[x] = qRgb(250, 248, 240);  // margin
            else if ((x / 5 + y / 3) % 4 == 0) row[x] = qRgb(0, 0, 0);  // text-like edges
            else row[x] = qRgb(int(rng() % 256), int((x * 3 + y) % 256), int(rng() % 256));
        }
    }
    return img.convertToFormat(format);
}

}  // namespace

TEST(PageEncoder, DecodesBackToTheSamePixelsOnAnyThreadCount) {
    // Index i is the grey i, so this palette image must come out with one colour channel.
    QImage grey_palette(29, 11, QImage::Format_Indexed8);
    grey_palette.setColorCount(256);
    for (int i = 0; i < 256; ++i) grey_palette.setColor(i, qRgb(i, i, i));
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 29; ++x) grey_palette.setPixel(x, y, static_cast<uint>((x * 9 + y * 31) % 256));
    struct Case {
        const char* label;
        QImage image;
        bool grey;
    };
    const std::vector<Case> cases = {
        {"RGB32 page, width not a multiple of 16", page_like(37, 23, QImage::Format_RGB32, 1), false},
        {"RGB888", page_like(50, 9, QImage::Format_RGB888, 2), false},
        {"ARGB32, opaque", page_like(33, 5, QImage::Format_ARGB32, 3), false},
        {"RGB16, converted first", page_like(17, 6, QImage::Format_RGB16, 4), false},
        {"grey", page_like(41, 13, QImage::Format_Grayscale8, 5), true},
        {"grey palette", grey_palette, true},
        {"one pixel", page_like(1, 1, QImage::Format_RGB32, 6), false},
        {"one column", page_like(1, 40, QImage::Format_RGB32, 7), false},
        // Rows of 3601 filtered bytes: several 2 MiB strips.
        {"tall page, several strips", page_like(1200, 1900, QImage::Format_RGB32, 8), false},
    };
    LosslessPageEncoder encoder;  // one encoder for all, as a worker keeps it
    FlateImage one, many;
    for (const auto& c : cases) {
        encoder.encode(c.image, one, 1);
        // These stop the test before decode, which sizes its buffers from the same three fields.
        ASSERT_EQ(one.width, c.image.width()) << c.label;
        ASSERT_EQ(one.height, c.image.height()) << c.label;
        ASSERT_EQ(one.colours, c.grey ? 1 : 3) << c.label;
        EXPECT_EQ(decode(one), expected_bytes(c.image, c.grey)) << c.label;
        encoder.encode(c.image, many, 4);
        EXPECT_EQ(many.data, one.data) << c.label << ": the bytes do not depend on the threads";
    }
}

TEST(PageEncoder, PlanesAndFilterRowsDecodeBack) {
    // A soft mask plane with a stride wider than its row.
    const int w = 19, h = 7;
    const std::size_t stride = 32;
    // The 13 bytes after each 19-byte row stay 0xEE, so stepping by the width in place of the
    // stride would bring wrong bytes into the result.
    std::vector<std::uint8_t> plane(stride * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) plane[stride * y + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(x * y * 13);
    LosslessPageEncoder encoder;
    FlateImage img;
    encoder.encode_plane(plane.data(), w, h, 1, stride, img);
    const auto back = decode(img);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(back[static_cast<std::size_t>(y * w + x)], plane[stride * y + static_cast<std::size_t>(x)]);
    EXPECT_THROW(encoder.encode_plane(plane.data(), w, h, 2, stride, img), std::runtime_error);
    EXPECT_THROW(encoder.encode(QImage(), img), std::runtime_error);

    // The row filter on its own: the first row is Sub, a repeated row Up, others Paeth.
    const std::uint8_t r0[6] = {10, 20, 30, 40, 50, 60}, r1[6] = {11, 19, 33, 47, 45, 66};
    std::uint8_t out[7];
    filter_row(r0, nullptr, 6, 3, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[4], 30);  // 40 - 10
    // A row passed as its own predecessor counts as repeated, and Up then leaves zeros.
    filter_row(r0, r0, 6, 3, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[5], 0);
    filter_row(r1, r0, 6, 3, out);
    EXPECT_EQ(out[0], 4);
}
