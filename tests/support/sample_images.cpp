/*
 * Paints test pictures in memory and can wrap one as a JPEG with a hand-built EXIF segment. The
 * drawn pictures take their shapes from QPainter, with positions in product_photo given as shares
 * of the width and height so that it scales to any size. The noise generator starts from a fixed
 * seed, so repeated calls with one size give the same pixels. jpeg_with_exif_orientation only
 * labels the picture: the pixels keep the order they had in the image passed in.
 */
#include "support/sample_images.h"

#include <algorithm>
#include <random>

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace mirvalto::test {

// A studio-like product photo: a soft backdrop, a shaded bottle with a
// highlight and a shadow, and sensor noise.
QImage product_photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient back(0, 0, 0, h);
    back.setColorAt(0, QColor(214, 226, 236));
    back.setColorAt(1, QColor(150, 168, 186));
    p.fillRect(img.rect(), back);
    // The fade reaches zero alpha at 0.22 of the width while the ellipse extends to 0.24, so the
    // shadow has no hard edge at its left and right ends.
    QRadialGradient shadow(w * 0.5, h * 0.86, w * 0.22);
    shadow.setColorAt(0, QColor(40, 50, 60, 150));
    shadow.setColorAt(1, QColor(40, 50, 60, 0));
    p.setBrush(shadow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.5, h * 0.86), w * 0.24, h * 0.05);
    QPainterPath bottle;
    bottle.addRoundedRect(QRectF(w * 0.36, h * 0.30, w * 0.28, h * 0.56), w * 0.05, w * 0.05);
    bottle.addRect(QRectF(w * 0.455, h * 0.14, w * 0.09, h * 0.18));
    QLinearGradient body(w * 0.36, 0, w * 0.64, 0);
    body.setColorAt(0, QColor(120, 20, 30));
    body.setColorAt(0.35, QColor(205, 60, 70));
    body.setColorAt(1, QColor(90, 10, 20));
    p.setBrush(body);
    // Body and neck overlap between 0.30 and 0.32 of the height. Under the path's default odd-even
    // fill that strip would stay unpainted; simplified() merges the two outlines into one.
    p.drawPath(bottle.simplified());
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(w * 0.40, h * 0.34, w * 0.035, h * 0.45), w * 0.015, w * 0.015);
    p.setBrush(QColor(240, 230, 210));
    p.drawRect(QRectF(w * 0.38, h * 0.50, w * 0.24, h * 0.14));
    // The painter must let go of the image before its scan lines are written directly.
    p.end();
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 3.0);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One value serves all three channels, so the grain changes brightness and not hue.
            // The cast cuts towards zero: 2.9 becomes 2 and -0.7 becomes 0.
            const int n = static_cast<int>(noise(rng));
            // qRgb keeps only the low eight bits, so without the clamp 255 + 4 would wrap to 3, a
            // dark speck in a bright area.
            auto c = [&](int v) { return std::clamp(v + n, 0, 255); };
            line[x] = qRgb(c(qRed(line[x])), c(qGreen(line[x])), c(qBlue(line[x])));
        }
    }
    return img;
}

QImage logo_image() {
    QImage img(300, 120, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; the fill gives the clear background that the shapes are
    // drawn on.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(212, 175, 55));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(8, 8, 104, 104));
    p.setBrush(QColor(255, 255, 255));
    p.drawEllipse(QRectF(36, 36, 48, 48));
    p.setBrush(QColor(34, 49, 63));
    p.drawRoundedRect(QRectF(130, 40, 160, 40), 12, 12);
    return img;
}


QImage quadrants(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Halves round down, so with an odd size the middle line belongs to the right or
            // bottom: at w = 5, columns 0 and 1 are left and 2 to 4 right.
            const bool right = x >= w / 2, bottom = y >= h / 2;
            img.setPixel(x, y, !right && !bottom ? qRgb(255, 0, 0)
                               : right && !bottom ? qRgb(0, 255, 0)
                               : !right          ? qRgb(0, 0, 255)
                                                 : qRgb(255, 255, 0));
        }
    return img;
}

std::string jpeg_with_exif_orientation(const QImage& img, int orientation, int quality) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", quality);
    const std::string jpeg = bytes.toStdString();
    // Little-endian TIFF header. The explicit length keeps the NUL byte, at which a plain literal
    // would end.
    std::string tiff = std::string("II*\0", 4);
    tiff += std::string("\x08\x00\x00\x00", 4);                  // IFD0 at offset 8
    tiff += std::string("\x01\x00", 2);                            // one entry
    tiff += std::string("\x12\x01\x03\x00\x01\x00\x00\x00", 8);  // Orientation, SHORT, count 1
    // The value sits in the low byte of a four-byte field which the next line fills up:
    // orientation 6 gives 06 00 00 00.
    tiff += static_cast<char>(orientation);
    tiff += std::string("\x00\x00\x00", 3);
    tiff += std::string("\x00\x00\x00\x00", 4);  // no next IFD
    const std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The segment length counts its own two bytes but not the marker: 6 + 26 bytes of payload make
    // 34, written high byte first as 00 22.
    const std::size_t len = payload.size() + 2;
    std::string app1 = "\xFF\xE1";
    app1 += static_cast<char>((len >> 8) & 0xFF);
    app1 += static_cast<char>(len & 0xFF);
    // The segment goes right behind the two-byte start marker. If encoding gave no bytes,
    // substr(2) throws std::out_of_range.
    return jpeg.substr(0, 2) + app1 + payload + jpeg.substr(2);
}

}  // namespace mirvalto::test
