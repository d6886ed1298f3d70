/*
 * Blends one colour at a given coverage into the raw memory of an image, and builds every painter
 * here on that single step. draw_shaped_line walks the placed glyphs of a line and hands each one
 * with ink to the outline or the colour-bitmap painter; both end in GlyphCanvas::blend, as does
 * composite_over. blend alone knows the pixel formats and rejects positions outside the image. The
 * canvas holds a bare pointer into the image, so the image must outlive it and keep its buffer
 * meanwhile. The size set on a FreeType face outlasts each glyph, which is why draw_shaped_line
 * tracks the face it sized last.
 */
#include "core/text/glyph_canvas.h"

#include <algorithm>
#include <cmath>

#include FT_OUTLINE_H

namespace mirvalto {

namespace {

// Divides by 255 rounding to nearest, for values from 0 up: 127 gives 0, 128 gives 1.
int div255(int v) { return (v + 127) / 255; }

// Blends over a pixel whose colour is not multiplied by its alpha, changing the four channels in
// place.
void straight(int& r, int& g, int& b, int& a, const Rgb& c, int sa) {
    // When either alpha is 255 the result is opaque, so the division by the resulting alpha drops
    // out and a plain weighted mean is enough.
    if (a == 255 || sa == 255) {
        r = div255(c.r * sa + r * (255 - sa));
        g = div255(c.g * sa + g * (255 - sa));
        b = div255(c.b * sa + b * (255 - sa));
        a = sa == 255 ? 255 : a;
        return;
    }
    // With sa = 128 over a = 128 this is 32640 + 16256 = 48896, so the new alpha is 192. Pure 255
    // over 0 then gives 170, not 128, because the colour is divided by the resulting alpha.
    const int out255 = sa * 255 + a * (255 - sa);  // alpha x 255
    // Guards the division in mix; it takes both alphas at zero to get here.
    if (out255 <= 0) return;
    auto mix = [&](int src, int dst) { return (src * sa * 255 + dst * a * (255 - sa) + out255 / 2) / out255; };
    r = mix(c.r, r);
    g = mix(c.g, g);
    b = mix(c.b, b);
    a = div255(out255);
}

// The stored channels already carry their alpha, so they are only scaled by 255 - sa, while the
// incoming straight colour is multiplied by sa in the same sum.
void premultiplied(int& r, int& g, int& b, int& a, const Rgb& c, int sa) {
    // One rounding step, so an opaque page gets the same pixels in every format.
    r = div255(c.r * sa + r * (255 - sa));
    g = div255(c.g * sa + g * (255 - sa));
    b = div255(c.b * sa + b * (255 - sa));
    a = div255(255 * sa + a * (255 - sa));
    // No premultiplied channel may exceed alpha. The blend keeps that rule by itself, so these
    // limits act only when the old pixel or the colour broke it.
    r = std::min(r, a);
    g = std::min(g, a);
    b = std::min(b, a);
}

}  // namespace

// The non-const bits() detaches an image that shares its data, so the drawing does not show up in
// other copies. Copying the image while the canvas lives would share the buffer again.
GlyphCanvas::GlyphCanvas(QImage& img)
    : w_(img.width()), h_(img.height()), format_(img.format()), bits_(img.bits()),
      stride_(img.bytesPerLine()) {}

// Must name the same formats as the switch in blend: a format accepted here but absent there would
// silently draw nothing.
bool GlyphCanvas::supports(QImage::Format f) {
    switch (f) {
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
        case QImage::Format_RGB32:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBA8888_Premultiplied:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGB888:
            return true;
        default:
            return false;
    }
}

// Callers may pass positions off the image and coverage beyond 255; the first are ignored, the
// second counts as 255.
void GlyphCanvas::blend(int x, int y, const Rgb& c, int coverage) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
    const int sa = std::min(coverage, 255);
    uchar* line = bits_ + stride_ * y;
    switch (format_) {
        case QImage::Format_ARGB32:
        // These pixels are read as one 32-bit QRgb word. Format_RGB32 has no meaningful alpha, so
        // it counts as 255 and is written back as 255.
        case QImage::Format_RGB32: {
            auto* px = reinterpret_cast<QRgb*>(line) + x;
            int r = qRed(*px), g = qGreen(*px), b = qBlue(*px);
            int a = format_ == QImage::Format_RGB32 ? 255 : qAlpha(*px);
            straight(r, g, b, a, c, sa);
            *px = qRgba(r, g, b, format_ == QImage::Format_RGB32 ? 255 : a);
            break;
        }
        case QImage::Format_ARGB32_Premultiplied: {
            auto* px = reinterpret_cast<QRgb*>(line) + x;
            int r = qRed(*px), g = qGreen(*px), b = qBlue(*px), a = qAlpha(*px);
            premultiplied(r, g, b, a, c, sa);
            *px = qRgba(r, g, b, a);
            break;
        }
        case QImage::Format_RGBA8888:
        // Here the order is fixed byte by byte as R, G, B, A, so the pixel cannot be read as a
        // QRgb.
        case QImage::Format_RGBX8888: {
            uchar* p = line + 4 * x;
            int r = p[0], g = p[1], b = p[2];
            int a = format_ == QImage::Format_RGBX8888 ? 255 : p[3];
            straight(r, g, b, a, c, sa);
            p[0] = static_cast<uchar>(r);
            p[1] = static_cast<uchar>(g);
            p[2] = static_cast<uchar>(b);
            p[3] = static_cast<uchar>(format_ == QImage::Format_RGBX8888 ? 255 : a);
            break;
        }
        case QImage::Format_RGBA8888_Premultiplied: {
            uchar* p = line + 4 * x;
            int r = p[0], g = p[1], b = p[2], a = p[3];
            premultiplied(r, g, b, a, c, sa);
            p[0] = static_cast<uchar>(r);
            p[1] = static_cast<uchar>(g);
            p[2] = static_cast<uchar>(b);
            p[3] = static_cast<uchar>(a);
            break;
        }
        // Three bytes per pixel; rows may be padded, so the row start comes from the stride and
        // not from the width.
        case QImage::Format_RGB888: {
            uchar* p = line + 3 * x;
            int r = p[0], g = p[1], b = p[2], a = 255;
            straight(r, g, b, a, c, sa);
            p[0] = static_cast<uchar>(r);
            p[1] = static_cast<uchar>(g);
            p[2] = static_cast<uchar>(b);
            break;
        }
        default:
            break;
    }
}

namespace {

// An outline glyph at its exact position: the outline is moved by the
// fractional part of the origin before it is rendered.
void draw_outline_glyph(GlyphCanvas& canvas, FT_Face face, std::uint32_t glyph, double ox, double oy, const Rgb& colour) {
    // Uses the size already set on the face by draw_shaped_line. Hinting is off because it would
    // bend the shape to the pixel grid and undo the exact fractional placement.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return;
    const double fx = std::floor(ox), fy = std::floor(oy);
    // Outlines move in 1/64 pixel with y pointing up, hence the minus: an origin of (10.25, 20.5)
    // shifts the outline by 16 and -32.
    FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((ox - fx) * 64)),
                         -static_cast<FT_Pos>(std::lround((oy - fy) * 64)));
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return;
    const FT_Bitmap& bm = slot->bitmap;
    // The whole-pixel part of the origin comes back here. bitmap_top counts upwards from the
    // baseline, so a baseline at 20 with bitmap_top 12 puts the first row at 8.
    const int left = static_cast<int>(fx) + slot->bitmap_left;
    const int top = static_cast<int>(fy) - slot->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= canvas.height()) continue;
        // Rows are pitch bytes apart, which can be more than the width.
        const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
        for (unsigned col = 0; col < bm.width; ++col)
            if (src[col]) canvas.blend(left + static_cast<int>(col), y, colour, src[col]);
    }
}

// A colour bitmap glyph (emoji), scaled from its strike to `px` pixels per em
// by averaging the strike's pixels under each target pixel.
void draw_colour_glyph(GlyphCanvas& canvas, FT_Face face, std::uint32_t glyph, double px, double ox, double oy) {
    if (face->num_fixed_sizes <= 0) return;
    int best = 0;
    // Takes the strike with the largest y_ppem, so that pictures are shrunk rather than enlarged
    // where possible; among equals the last one wins.
    for (int i = 0; i < face->num_fixed_sizes; ++i)
        if (face->available_sizes[i].y_ppem >= face->available_sizes[best].y_ppem) best = i;
    // This replaces the size set on the face, so draw_shaped_line must not count the face as sized
    // afterwards.
    if (FT_Select_Size(face, best) != 0) return;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0) return;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0) return;
    const double strike = face->available_sizes[best].y_ppem / 64.0;
    if (strike <= 0) return;
    // Target pixels per strike pixel: 32 px from a strike of 128 gives 0.25, so each target pixel
    // averages 4 x 4 strike pixels.
    const double k = px / strike;
    const double left = ox + slot->bitmap_left * k, top = oy - slot->bitmap_top * k;
    const double right = left + bm.width * k, bottom = top + bm.rows * k;
    const int x0 = std::max(0, static_cast<int>(std::floor(left))), x1 = std::min(canvas.width(), static_cast<int>(std::ceil(right)));
    const int y0 = std::max(0, static_cast<int>(std::floor(top))), y1 = std::min(canvas.height(), static_cast<int>(std::ceil(bottom)));
    for (int y = y0; y < y1; ++y) {
        const double sy0 = (y - top) / k, sy1 = (y + 1 - top) / k;
        for (int x = x0; x < x1; ++x) {
            const double sx0 = (x - left) / k, sx1 = (x + 1 - left) / k;
            double sb = 0, sg = 0, sr = 0, sa = 0, area = 0;
            for (int sy = std::max(0, static_cast<int>(std::floor(sy0))); sy < std::min<int>(bm.rows, static_cast<int>(std::ceil(sy1))); ++sy) {
                // Strike rows cut by the edge of the target pixel count only with the part inside
                // it; wx does the same for columns.
                const double wy = std::min<double>(sy + 1, sy1) - std::max<double>(sy, sy0);
                const unsigned char* row = bm.buffer + static_cast<long>(sy) * bm.pitch;
                for (int sx = std::max(0, static_cast<int>(std::floor(sx0))); sx < std::min<int>(bm.width, static_cast<int>(std::ceil(sx1))); ++sx) {
                    const double wx = std::min<double>(sx + 1, sx1) - std::max<double>(sx, sx0);
                    const double w = wx * wy;
                    const unsigned char* p = row + 4 * sx;
                    sb += p[0] * w, sg += p[1] * w, sr += p[2] * w, sa += p[3] * w;
                    area += w;
                }
            }
            if (area <= 0) continue;
            // Coverage of this pixel by the picture, and its colour (the
            // strike is premultiplied).
            const double cover = ((std::min<double>(x + 1, right) - std::max<double>(x, left)) *
                                  (std::min<double>(y + 1, bottom) - std::max<double>(y, top)));
            const double alpha = sa / area;
            if (alpha <= 0) continue;
            // Dividing by the summed alpha undoes the premultiplication, since blend expects a
            // straight colour. The strike stores B, G, R, A, so red comes from p[2].
            const Rgb c{static_cast<int>(std::lround(std::clamp(sr / sa * 255.0, 0.0, 255.0))),
                        static_cast<int>(std::lround(std::clamp(sg / sa * 255.0, 0.0, 255.0))),
                        static_cast<int>(std::lround(std::clamp(sb / sa * 255.0, 0.0, 255.0)))};
            // Border pixels that the picture covers in part get less: alpha 200 at half cover
            // blends at 100.
            canvas.blend(x, y, c, static_cast<int>(std::lround(alpha * std::clamp(cover, 0.0, 1.0))));
        }
    }
}

}  // namespace

void draw_shaped_line(GlyphCanvas& canvas, const text::ShapedLine& line, double scale, double pen_x, double baseline_y,
                      const Rgb& colour) {
    const double px = line.size * scale;
    // Written as a negation so that a NaN size is turned away too.
    if (!(px > 0) || line.glyphs.empty()) return;
    // FreeType takes 1/64 points, and at 72 dpi a point is a pixel: 13.5 px becomes 864. The lower
    // limit of 1 keeps tiny text from asking for size zero.
    const FT_F26Dot6 char_size = std::max<FT_F26Dot6>(1, std::lround(px * 64));
    int current = -1;
    for (const auto& g : line.glyphs) {
        FontFace& face = *line.fonts.faces[g.face];
        if (!face.extents(g.id).ink) continue;
        // Glyph offsets point up from the baseline while pixel rows count down, so y is
        // subtracted.
        const double ox = pen_x + g.x * scale, oy = baseline_y - g.y * scale;
        if (face.colour_bitmaps()) {
            draw_colour_glyph(canvas, face.ft(), g.id, px, ox, oy);
            // Forces the size to be set again before the next outline glyph.
            current = -1;
            continue;
        }
        if (current != g.face) {
            FT_Set_Char_Size(face.ft(), 0, char_size, 72, 72);
            current = g.face;
        }
        draw_outline_glyph(canvas, face.ft(), g.id, ox, oy, colour);
    }
}

void composite_over(GlyphCanvas& canvas, const QImage& overlay, int x0, int y0) {
    // Only the rows and columns that land on the canvas.
    const int y_from = std::max(0, -y0), y_to = std::min(overlay.height(), canvas.height() - y0);
    const int x_from = std::max(0, -x0), x_to = std::min(overlay.width(), canvas.width() - x0);
    for (int y = y_from; y < y_to; ++y) {
        // Read as QRgb words with straight colour, so the overlay has to be 32-bit ARGB; its alpha
        // serves as the coverage.
        const auto* line = reinterpret_cast<const QRgb*>(overlay.constScanLine(y));
        for (int x = x_from; x < x_to; ++x) {
            const QRgb p = line[x];
            if (qAlpha(p)) canvas.blend(x0 + x, y0 + y, Rgb{qRed(p), qGreen(p), qBlue(p)}, qAlpha(p));
        }
    }
}

}  // namespace mirvalto
